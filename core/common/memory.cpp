#include "core/common/memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

namespace velorium {
namespace {

std::atomic<std::uint64_t> g_override{0};

std::uint64_t ReadMemAvailable() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t value = 0;
    std::string unit;
    while (in >> key >> value) {
        std::getline(in, unit);
        if (key == "MemAvailable:") return value * 1024;
    }
    return std::numeric_limits<std::uint64_t>::max();
}

std::uint64_t ReadCgroupRoom() {
    // cgroup v2: memory.max minus memory.current of our own group.
    std::ifstream maxFile("/sys/fs/cgroup/memory.max");
    std::string maxText;
    if (!(maxFile >> maxText) || maxText == "max") return std::numeric_limits<std::uint64_t>::max();
    std::uint64_t limit = std::strtoull(maxText.c_str(), nullptr, 10);
    std::ifstream curFile("/sys/fs/cgroup/memory.current");
    std::uint64_t current = 0;
    curFile >> current;
    return limit > current ? limit - current : 0;
}

}  // namespace

std::uint64_t AvailableMemoryBytes() {
    if (std::uint64_t o = g_override.load()) return o;
    std::uint64_t a = ReadMemAvailable();
    std::uint64_t c = ReadCgroupRoom();
    return a < c ? a : c;
}

bool CanAllocate(std::uint64_t bytes) {
    // Small requests are always tried; large ones must leave an eighth of the
    // available memory for the rest of the program.
    if (bytes < (std::uint64_t(1) << 20) && g_override.load() == 0) return true;
    std::uint64_t avail = AvailableMemoryBytes();
    return bytes <= avail - avail / 8;
}

void* AllocateGuarded(std::uint64_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes > std::numeric_limits<std::size_t>::max() || !CanAllocate(bytes)) return nullptr;
    return std::calloc(1, static_cast<std::size_t>(bytes));
}

void FreeGuarded(void* block) { std::free(block); }

void SetAvailableMemoryOverride(std::uint64_t bytes) { g_override.store(bytes); }

}  // namespace velorium
