#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "core/common/memory.h"

namespace {

// The helper faults pages in while another thread writes the block from the
// front, as a decoder does: every value written must survive, whichever of
// the two reaches a page first, and the pages it reaches alone read as zero.
TEST(Memory, BackgroundPrefaultKeepsWhatIsWritten) {
    constexpr std::uint64_t kBytes = std::uint64_t(48) << 20;
    auto* block = static_cast<std::uint32_t*>(velorium::AllocateGuarded(kBytes));
    ASSERT_NE(block, nullptr);
    const std::size_t count = kBytes / 4, written = count / 2;
    {
        const velorium::BackgroundPrefault prefault(block, kBytes);
        std::thread writer([&] {
            for (std::size_t i = 0; i < written; ++i) block[i] = std::uint32_t(i * 2654435761u) | 1u;
        });
        writer.join();
    }
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < count; ++i) wrong += block[i] != (i < written ? std::uint32_t(i * 2654435761u) | 1u : 0u);
    EXPECT_EQ(wrong, 0u);
    velorium::FreeGuarded(block);
}

}  // namespace
