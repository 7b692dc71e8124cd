#pragma once
// Allocation guarded against over-commit: Linux hands out address space it
// cannot back, and touching it later kills the process. Large image buffers
// are therefore checked against the memory the system reports as available
// before they are requested, so that a too-large picture is refused with the
// program's "not enough memory" answer instead of an out-of-memory kill.

#include <cstddef>
#include <cstdint>

namespace velorium {

// Bytes the system can still hand out without swapping or killing processes:
// MemAvailable from /proc/meminfo, lowered to a cgroup limit when one is set.
std::uint64_t AvailableMemoryBytes();

// True when a request of `bytes` may be served (leaves a safety margin).
bool CanAllocate(std::uint64_t bytes);

// Zero-filled allocation of `bytes`, or nullptr when it cannot be served.
// Free with FreeGuarded. Large blocks come straight from the kernel as zero
// pages, so clearing costs nothing up front.
void* AllocateGuarded(std::uint64_t bytes);
void FreeGuarded(void* block);

// Faults the pages of a fresh block in on another thread while the caller
// fills it from the front, as a decoder writes rows: the kernel's zeroing of
// new pages (on this kind of machine often slower than the decoding itself)
// then runs beside the caller's work instead of inside it. Contents are never
// touched: a page already in place is left as it is, so the caller may write
// anywhere meanwhile. Does nothing for small blocks or where the kernel
// cannot populate pages on request. The destructor stops the helper and waits.
class BackgroundPrefault {
public:
    BackgroundPrefault(void* block, std::uint64_t bytes);
    ~BackgroundPrefault();
    BackgroundPrefault(const BackgroundPrefault&) = delete;
    BackgroundPrefault& operator=(const BackgroundPrefault&) = delete;

private:
    struct State;
    State* m_state = nullptr;
};

// Tests: pretend the system has only `bytes` available (0 restores the real value).
void SetAvailableMemoryOverride(std::uint64_t bytes);

}  // namespace velorium
