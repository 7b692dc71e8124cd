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

// Tests: pretend the system has only `bytes` available (0 restores the real value).
void SetAvailableMemoryOverride(std::uint64_t bytes);

}  // namespace velorium
