#include "core/common/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <thread>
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

namespace {

// Every block is preceded by a small record that says how it was obtained.
// Large blocks are mapped straight from the kernel (zero pages, page aligned)
// and marked for huge pages, which saves thousands of page faults when a big
// picture is first written.
struct BlockRecord {
    std::uint64_t mappedBytes;  // 0: from calloc
    std::uint64_t offset;       // bytes from the allocation's start to the block
};
constexpr std::uint64_t kMapThreshold = std::uint64_t(4) << 20;
constexpr std::uint64_t kPage = 4096;
constexpr std::uint64_t kCallocHeader = 64;

}  // namespace

void* AllocateGuarded(std::uint64_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes > std::numeric_limits<std::size_t>::max() - kPage || !CanAllocate(bytes)) return nullptr;
    if (bytes >= kMapThreshold) {
        const std::uint64_t total = bytes + kPage;
        void* base = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) return nullptr;
        ::madvise(base, total, MADV_HUGEPAGE);
        char* block = static_cast<char*>(base) + kPage;
        *reinterpret_cast<BlockRecord*>(block - sizeof(BlockRecord)) = {total, kPage};
        return block;
    }
    char* base = static_cast<char*>(std::calloc(1, static_cast<std::size_t>(bytes + kCallocHeader)));
    if (!base) return nullptr;
    char* block = base + kCallocHeader;
    *reinterpret_cast<BlockRecord*>(block - sizeof(BlockRecord)) = {0, kCallocHeader};
    return block;
}

void FreeGuarded(void* block) {
    if (!block) return;
    const BlockRecord record = *reinterpret_cast<BlockRecord*>(static_cast<char*>(block) - sizeof(BlockRecord));
    char* base = static_cast<char*>(block) - record.offset;
    if (record.mappedBytes) ::munmap(base, record.mappedBytes);
    else std::free(base);
}

struct BackgroundPrefault::State {
    std::atomic<bool> stop{false};
    std::thread helper;
};

BackgroundPrefault::BackgroundPrefault(void* block, std::uint64_t bytes) {
#ifdef MADV_POPULATE_WRITE
    if (!block || bytes < kMapThreshold || std::thread::hardware_concurrency() < 2) return;
    // Whole pages inside the block only, in slices, front to back.
    const auto first = (reinterpret_cast<std::uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kPage - 1);
    if (end <= first) return;
    m_state = new State;
    m_state->helper = std::thread([state = m_state, first, end] {
        constexpr std::uintptr_t kSlice = std::uintptr_t(2) << 20;
        for (std::uintptr_t at = first; at < end && !state->stop.load(std::memory_order_relaxed); at += kSlice) {
            const std::size_t length = static_cast<std::size_t>(std::min(kSlice, end - at));
            if (::madvise(reinterpret_cast<void*>(at), length, MADV_POPULATE_WRITE) != 0) return;
        }
    });
#else
    (void)block;
    (void)bytes;
#endif
}

BackgroundPrefault::~BackgroundPrefault() {
    if (!m_state) return;
    m_state->stop.store(true, std::memory_order_relaxed);
    m_state->helper.join();
    delete m_state;
}

void SetAvailableMemoryOverride(std::uint64_t bytes) { g_override.store(bytes); }

}  // namespace velorium
