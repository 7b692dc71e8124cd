/*
 * Tests two sample operations on pictures built by the proctest fixtures. Combine adds weighted
 * samples of a second picture into the first at an offset. UnsharpMask writes a cropped picture of
 * o · source − m · blurred. Combine is checked for its rounding (add 0.5, truncate toward zero,
 * clamp to the 16-bit range), for changing only the overlap, for ORing overlay bits, and for
 * starting no progress when nothing overlaps. UnsharpMask is checked against a reference built
 * from MaskFilter with the same blur mask, then combined pixel by pixel in double.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/display/progress.h"
#include "core/processing/filter_masks.h"
#include "core/processing/mask_filter.h"
#include "core/processing/unsharp_mask.h"
#include "processing_fixtures.h"

using namespace proctest;

namespace {

// Counts Begin calls only, to show whether Combine starts a progress display.
struct CountingSink : ProgressSink {
    int begins = 0;
    void Begin(const std::string&, int, int, int) override { ++begins; }
    void Advance(const std::string&, int) override {}
    void End() override {}
};

TEST(Combine, WeightedSumsRoundAsDefined) {
    // A · fA + 0.5 + B · fB: −1.7 → −1 (−1.2 truncated), −1.2 → 0 (−0.7 truncated).
    struct Case { int a, b; float fA, fB; int addend; int expect; };
    // 3 · 3 − 2 · 2 + 0.5 = 5.5 → 5; 30000 + 30000 saturates at 32767 and −60000 at −32768; with
    // addend −3, 5 + 5 + 0.5 − 3 = 7.5 → 7.
    const Case cases[] = {
        {17, 0, -0.1f, 0.0f, 0, -1}, {12, 0, -0.1f, 0.0f, 0, 0},   {3, 2, 3.0f, -2.0f, 0, 5},
        {30000, 30000, 1.0f, 1.0f, 0, 32767}, {-30000, 30000, 1.0f, -1.0f, 0, -32768}, {5, 5, 1.0f, 1.0f, -3, 7},
    };
    for (const Case& c : cases) {
        auto a = Constant(10, 10, BW_IMAGE, c.a);
        auto b = Constant(10, 10, BW_IMAGE, c.b);
        Combine(*a, *b, 0, 0, c.fA, c.fB, c.addend);
        // All pixels are equal, so the centre one stands for the whole picture.
        EXPECT_EQ(At(*a, 0, 4, 4), c.expect) << c.a << " " << c.b;
    }
}

TEST(Combine, OnlyTheOverlapChangesAndOverlaysAreOred) {
    // Layer 1 is the overlay: 0x0100 everywhere in a and 0x0001 in b, so an OR shows up as 0x0101.
    auto a = MakePicture(20, 20, BW_IMAGE, true, [](int l, int, int) { return l ? 0x0100 : 10; });
    auto b = MakePicture(10, 10, BW_IMAGE, true, [](int l, int x, int y) { return l ? 0x0001 : x + 100 * y; });
    // Offset (15, −5): b's pixel (x, y) lands on a's (x + 15, y − 5), so the overlap is a's
    // columns 15 to 19 and rows 0 to 4.
    Combine(*a, *b, 15, -5, 1.0f, 1.0f, 0);
    // Column 14 is left of the overlap and keeps 10.
    EXPECT_EQ(At(*a, 0, 14, 0), 10);
    // a(15, 0) receives b(0, 5) = 0 + 100 · 5.
    EXPECT_EQ(At(*a, 0, 15, 0), 10 + 0 + 100 * 5);
    EXPECT_EQ(At(*a, 0, 19, 4), 10 + 4 + 100 * 9);
    // Row 5 would need b's row 10, which does not exist.
    EXPECT_EQ(At(*a, 0, 15, 5), 10);
    EXPECT_EQ(At(*a, 1, 16, 2), 0x0101);
    // Column 10 is outside the overlap, so only a's own overlay bit is there.
    EXPECT_EQ(At(*a, 1, 10, 2), 0x0100);

    // Wholly outside: nothing changes and no progress starts.
    CountingSink sink;
    // The previous sink is kept and put back once both calls are done.
    ProgressSink* old = SetProgressSink(&sink);
    auto before = MakePicture(20, 20, BW_IMAGE, true, [](int l, int, int) { return l ? 0x0100 : 10; });
    // Offset 20 starts b at a's width, and offset −10 ends it just before column 0, so neither
    // call overlaps.
    Combine(*before, *b, 20, 0, 2.0f, 2.0f, 5);
    Combine(*before, *b, -10, 0, 2.0f, 2.0f, 5);
    SetProgressSink(old);
    EXPECT_EQ(sink.begins, 0);
    EXPECT_EQ(Differences(*before, *MakePicture(20, 20, BW_IMAGE, true, [](int l, int, int) { return l ? 0x0100 : 10; })), 0);
}

TEST(UnsharpMask, ConstantPicturesAndSizes) {
    auto src = Constant(100, 100, BW_IMAGE, 1234);
    for (int index = 0; index < kUnsharpMasks; ++index) {
        // The output loses r columns and r rows, so dst is sized 100 − r.
        const int r = UnsharpMaskReduction(index);
        auto dst = Blank(100 - r, 100 - r, BW_IMAGE);
        // m = 2 and o = 3 in o · source − m · blurred; a blur of a constant is the same constant.
        UnsharpMask(*dst, *src, std::uint16_t(index), 2.0f, 3.0f, 0);  // 3k − 2k = k
        EXPECT_EQ(Differences(*dst, *Constant(100 - r, 100 - r, BW_IMAGE, 1234)), 0) << index;
        UnsharpMask(*dst, *src, std::uint16_t(index), 1.0f, 1.0f, 0);  // k − k = 0
        EXPECT_EQ(Differences(*dst, *Blank(100 - r, 100 - r, BW_IMAGE)), 0) << index;
    }
    auto dst = Constant(92, 92, BW_IMAGE, 7);
    UnsharpMask(*dst, *src, 7, 2.0f, 3.0f, 0);  // index out of range: nothing happens
    EXPECT_EQ(At(*dst, 0, 0, 0), 7);
}

TEST(UnsharpMask, EqualsBlurThenCombineAtTheCentre) {
    auto src = RandomPicture(90, 70, RGB_IMAGE, true, 21, -4000, 4000);
    for (int index : {0, 3, 5}) {
        const int r = UnsharpMaskReduction(index);
        auto dst = Blank(90 - r, 70 - r, RGB_IMAGE, true);
        UnsharpMask(*dst, *src, std::uint16_t(index), 2.0f, 3.0f, 2);
        // The definition: blur, then o · source − m · blurred, pixel by pixel in double.
        auto blur = Blank(90 - r, 70 - r, RGB_IMAGE, true);
        // The same blur mask and the same trailing argument as the UnsharpMask call above.
        MaskFilter(*blur, *src, UnsharpMaskBlur(index).data(), 2);
        long wrong = 0;
        for (int l = 0; l < 4; ++l)
            for (int y = 0; y < 70 - r; ++y)
                for (int x = 0; x < 90 - r; ++x) {
                    // Output pixel (x, y) is centred on source pixel (x + r/2, y + r/2).
                    const int s = At(*src, l, x + r / 2, y + r / 2);
                    int expect;
                    if (l == 3) {
                        expect = s;  // the overlay: centre sample OR itself
                    } else {
                        // Same rounding as Combine: add 0.5, truncate, then clamp to the 16-bit
                        // range.
                        double v = std::trunc(double(At(*blur, l, x, y)) * -2.0 + 0.5 + double(s) * 3.0);
                        expect = int(std::fmin(std::fmax(v, -32768.0), 32767.0));
                    }
                    wrong += At(*dst, l, x, y) != expect;
                }
        EXPECT_EQ(wrong, 0) << index;
    }
}

}  // namespace
