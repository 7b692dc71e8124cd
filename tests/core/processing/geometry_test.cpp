/*
 * Checks the geometry operations against results computed independently. Resample is compared
 * sample for sample with ReferenceResample, which calls SampleAt and SampleOverlayAt once per
 * destination sample with the same step, box and order 3. Crop, mirror and rotate are checked by
 * direct index relations on pictures filled with known or seeded random values. The size dialog
 * helpers are driven through a sequence of edits on one state, so each step starts from the
 * previous result. Global state (the progress sink, the available-memory override) is set around
 * one call and restored before the assertions.
 */
#include <gtest/gtest.h>

#include "core/common/memory.h"
#include "core/display/progress.h"
#include "core/processing/crop.h"
#include "core/processing/resample.h"
#include "core/processing/rotate_mirror.h"
#include "core/processing/sampling.h"
#include "processing_fixtures.h"

using namespace proctest;

namespace {

// Converts an interpolated value to a sample the way Resample is expected to: clamp to the 16-bit
// range first, then int() truncates toward zero, so 0.7 and −0.7 both give 0 and 40000 gives
// 32767.
Sample Clamp(float v) {
    if (v < -32768.0f) v = -32768.0f;
    if (v > 32767.0f) v = 32767.0f;
    return Sample(int(v));
}

// Resample by its definition: one SampleAt per destination sample.
std::unique_ptr<CPicture> ReferenceResample(const CPicture& src, int w, int h, float f, const float* gains, int t) {
    // The result copies the source's type, overlay flag and layer count, so Differences compares
    // the same planes Resample fills, including the overlay it adds.
    auto dst = Blank(w, h, src.Header().type, src.Header().hasOverlay, src.Header().layerCount);
    const PictureHeader& s = src.Header();
    float rx, ry;
    int bw = 1, bh = 1;
    // A positive f is a scale factor: each destination step is 1/f source pixels with a 1 × 1 box,
    // e.g. f = 0.8 steps 1.25.
    if (f > 0) {
        rx = ry = 1.0f / f;
    } else {
        // Otherwise the first and last samples map onto each other, so w and h must exceed 1. The
        // box is the whole step: 123 → 61 gives 122/60 ≈ 2.03 and a box of 2, while 123 → 200
        // gives about 0.61 and a box of 1. The 0.0001 keeps a ratio that should be whole from
        // truncating one too low.
        rx = float(s.width - 1) / float(w - 1);
        ry = float(s.height - 1) / float(h - 1);
        bw = std::max(1, int(rx + 0.0001f));
        bh = std::max(1, int(ry + 0.0001f));
    }
    float out[32];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            SampleAt(src, float(x) * rx, float(y) * ry, 0, out, std::uint16_t(bw), std::uint16_t(bh), 3);
            // With t nonzero only destination layer t is written, from the source's first value
            // out[0] scaled by gains[0]; the other layers stay blank.
            if (t != 0) dst->Layer(t)[y][x] = Clamp(gains ? out[0] * gains[0] : out[0]);
            else
                for (int l = 0; l < s.layerCount; ++l) dst->Layer(l)[y][x] = Clamp(gains ? out[l] * gains[l] : out[l]);
            // The overlay plane follows the colour layers and is taken by nearest sample, without
            // gains; the −1 argument reads the overlay, as the sampling tests show.
            if (s.hasOverlay) dst->Layer(s.layerCount)[y][x] = SampleOverlayAt(src, float(x) * rx, float(y) * ry, -1);
        }
    return dst;
}

// The cases cover enlargement, binned reduction by about 2 and 3, one axis unchanged (30 × 87),
// gains, explicit factors above and below 1, and t of 1 and 2. The seeded source has an overlay
// that the destinations lack.
TEST(Resample, EqualsSampleAtForEveryDestinationSample) {
    auto src = RandomPicture(123, 87, RGB_IMAGE, true, 51);
    const float gains[3] = {0.5f, 1.25f, 3.0f};
    struct Case { int w, h; float f; bool gains; int t; };
    const Case cases[] = {
        {200, 150, 0, false, 0}, {61, 43, 0, false, 0}, {40, 29, 0, true, 0}, {30, 87, 0, false, 0},
        {100, 90, 0, true, 0},   {150, 100, 1.37f, true, 0}, {150, 100, 0.8f, false, 2}, {50, 50, 0, false, 1},
    };
    for (const Case& c : cases) {
        auto dst = Blank(c.w, c.h, RGB_IMAGE, false);
        Resample(*dst, *src, c.f, c.gains ? gains : nullptr, std::uint16_t(c.t));
        ASSERT_TRUE(dst->Header().hasOverlay);  // the source's overlay was added
        auto expect = ReferenceResample(*src, c.w, c.h, c.f, c.gains ? gains : nullptr, c.t);
        // Zero differences, not a tolerance: Resample must reproduce the reference's arithmetic
        // and truncation exactly.
        EXPECT_EQ(Differences(*dst, *expect), 0) << c.w << "x" << c.h << " f " << c.f << " t " << c.t;
    }
}

TEST(Resample, BinningAndIdentity) {
    // A 100 × 100 ramp halved to 50 × 50 steps by 99/49 ≈ 2.02 and averages 2 × 2 boxes;
    // destination (0, 0) averages source values 0, 7, −3 and 4 to 2.
    auto src = MakePicture(100, 100, BW_IMAGE, false, [](int, int x, int y) { return x * 7 - y * 3; });
    auto half = Blank(50, 50, BW_IMAGE);
    Resample(*half, *src, 0, nullptr, 0);
    EXPECT_EQ(At(*half, 0, 0, 0), int((0 + 7 - 3 + 4) / 4.0f));
    // Ratio 99/49: the last column's box is columns 97 … 98, truncated toward zero.
    const float last = (97 * 7 + 98 * 7) * 2 / 4.0f - (0 + 0 + 3 + 3) / 4.0f;
    EXPECT_EQ(At(*half, 0, 49, 0), Sample(int(last)));

    // Same size: the step is 99/99 = 1 with box 1, and sampling exactly at nodes returns the node
    // values, so the copy is exact.
    auto same = Blank(100, 100, BW_IMAGE);
    Resample(*same, *src, 0, nullptr, 0);
    EXPECT_EQ(Differences(*same, *src), 0);

    // t not below the destination's layer count counts as 0.
    auto t = Blank(100, 100, BW_IMAGE);
    Resample(*t, *src, 0, nullptr, 4);
    EXPECT_EQ(Differences(*t, *src), 0);
}

TEST(Resample, OvershootIsClampedAndSmallValuesTruncateTowardZero) {
    // Cubic interpolation across a full-range step overshoots on both sides.
    auto step = MakePicture(10, 10, BW_IMAGE, false, [](int, int x, int) { return x < 5 ? -32768 : 32767; });
    // Enlarging 10 → 40 wide steps by 9/39 ≈ 0.23, so many destination samples fall between the
    // step's nodes.
    auto big = Blank(40, 10, BW_IMAGE);
    Resample(*big, *step, 0, nullptr, 0);
    float out[1];
    // At 5.5 both neighbouring nodes hold 32767, but the four-node window reaches back to −32768
    // at column 4 and pushes the value above the range; 3.5 mirrors this below.
    SampleAt(*step, 5.5f, 0.0f, 0, out, 1, 1, 3);
    EXPECT_GT(out[0], 32767.0f);
    SampleAt(*step, 3.5f, 0.0f, 0, out, 1, 1, 3);
    EXPECT_LT(out[0], -32768.0f);
    // Row 3 of the result must reach both limits exactly, which shows overshoot is clamped rather
    // than wrapped.
    int highest = -40000, lowest = 40000;
    for (int x = 0; x < 40; ++x) {
        highest = std::max<int>(highest, At(*big, 0, x, 3));
        lowest = std::min<int>(lowest, At(*big, 0, x, 3));
    }
    EXPECT_EQ(highest, 32767);
    EXPECT_EQ(lowest, -32768);

    auto src = MakePicture(10, 10, BW_IMAGE, false, [](int, int x, int) { return x == 5 ? 7 : x == 6 ? -7 : 0; });
    auto small = Blank(10, 10, BW_IMAGE);
    // One gain suffices for a one-layer picture; at the same size the results are 7 × 0.1 and −7 ×
    // 0.1.
    const float gain = 0.1f;
    Resample(*small, *src, 0, &gain, 0);
    EXPECT_EQ(At(*small, 0, 5, 0), 0);  // 0.7 → 0
    EXPECT_EQ(At(*small, 0, 6, 0), 0);  // −0.7 → 0, not −1
}

TEST(ImageSizeDialog, Recalculation) {
    // Starts from 1000 × 500 with the aspect kept: width 250 gives height 125 and 25 % on both
    // axes.
    ImageSizeState s = InitialImageSize(1000, 500);
    s.width = 250;
    RecalculateImageSize(s, ImageSizeField::Width);
    EXPECT_EQ(s.height, 125);
    EXPECT_FLOAT_EQ(s.percentX, 25.0f);
    EXPECT_FLOAT_EQ(s.percentY, 25.0f);

    s.keepAspect = false;
    s.percentY = 33.37f;
    RecalculateImageSize(s, ImageSizeField::PercentY);
    EXPECT_EQ(s.width, 250);
    EXPECT_EQ(s.height, 167);  // 166.85 + 0.5
    EXPECT_FLOAT_EQ(s.percentY, 33.4f);  // from the rounded height, one decimal

    s.keepAspect = true;
    s.width = 5;  // clamped to 10, percentages follow the clamped size
    RecalculateImageSize(s, ImageSizeField::Width);
    EXPECT_EQ(s.width, 10);
    EXPECT_EQ(s.height, 10);  // 0.5 % of 500 → 2.5 → clamped
    EXPECT_FLOAT_EQ(s.percentX, 1.0f);
    // Percentages follow the clamped sizes: 10 of 1000 is 1 % and 10 of 500 is 2 %.
    EXPECT_FLOAT_EQ(s.percentY, 2.0f);

    s.height = 400;
    RecalculateImageSize(s, ImageSizeField::Height);
    // The aspect is kept from the original 2 : 1, so height 400 gives width 800.
    EXPECT_EQ(s.width, 800);
    // 6688² is about 44.7 megapixels and 14000² is 196, so the confirmation limit lies between
    // them; the question text states the 196.
    EXPECT_FALSE(ImageSizeNeedsConfirmation(6688, 6688));
    EXPECT_TRUE(ImageSizeNeedsConfirmation(14000, 14000));
    EXPECT_EQ(ImageSizeQuestion(14000, 14000).substr(0, 35), "Es wird ein Bild mit 196 Megapixeln");
}

TEST(Crop, CopiesTheRectangleOfEveryLayer) {
    auto src = MakePicture(40, 30, LRGB_IMAGE, true, [](int l, int x, int y) { return l * 5000 + x + 100 * y; });
    auto dst = Blank(12, 10, LRGB_IMAGE, true);
    // Crop at (7, 20): destination (x, y) is source (x + 7, y + 20), so (0, 0) reads 7 + 100·20
    // and (11, 9) reads 18 + 100·29 on all five planes, four layers and the overlay.
    Crop(*dst, 7, 20, *src);
    for (int l = 0; l < 5; ++l) {
        EXPECT_EQ(At(*dst, l, 0, 0), l * 5000 + 7 + 2000);
        EXPECT_EQ(At(*dst, l, 11, 9), l * 5000 + 18 + 2900);
    }
}

// The status bar must not stand at "Ausschnitt    %" for the whole crop.
TEST(Crop, ReportsItsProgressToTheEnd) {
    // Keeps only the label of the last Begin or Advance, which is what the status bar would show
    // at the end.
    struct LastLabel : ProgressSink {
        std::string label;
        void Begin(const std::string& l, int, int, int) override { label = l; }
        void Advance(const std::string& l, int) override { label = l; }
        void End() override {}
    } sink;
    // The previous sink is restored before asserting, so a failing check does not leave later
    // tests with this sink.
    ProgressSink* old = SetProgressSink(&sink);
    auto src = MakePicture(300, 200, RGB_IMAGE, false, [](int, int x, int) { return x; });
    auto dst = Blank(250, 200, RGB_IMAGE, false);  // 600 rows in all: steps of 20 end on 100 %
    Crop(*dst, 10, 0, *src);
    SetProgressSink(old);
    EXPECT_EQ(sink.label, FormatProgressLabel("Ausschnitt", 100));
}

TEST(Mirror, OddSizesKeepTheMiddleAndTwiceRestores) {
    auto src = RandomPicture(11, 13, CMY_IMAGE, true, 61);
    auto p = RandomPicture(11, 13, CMY_IMAGE, true, 61);
    // A horizontal mirror on 11 columns maps x to 10 − x and keeps column 5 in place.
    Mirror(*p, false);
    EXPECT_EQ(At(*p, 1, 0, 4), At(*src, 1, 10, 4));
    EXPECT_EQ(At(*p, 3, 5, 4), At(*src, 3, 5, 4));
    // The vertical mirror maps y to 12 − y on 13 rows, so after both mirrors (0, 0) holds source
    // (10, 12) and row 6 of column 5 stays.
    Mirror(*p, true);
    EXPECT_EQ(At(*p, 2, 0, 0), At(*src, 2, 10, 12));
    EXPECT_EQ(At(*p, 2, 5, 6), At(*src, 2, 5, 6));
    // Each mirror is its own inverse, so repeating both restores the source.
    Mirror(*p, true);
    Mirror(*p, false);
    EXPECT_EQ(Differences(*p, *src), 0);
}

TEST(Rotate, QuarterTurnsMapPixelsAndExchangeSizes) {
    auto src = RandomPicture(37, 21, RGB_IMAGE, true, 71);
    src->SetPixelSize(9.0f, 6.5f);
    // An identically seeded copy: src stays as the reference while p is rotated.
    auto p = RandomPicture(37, 21, RGB_IMAGE, true, 71);
    p->SetPixelSize(9.0f, 6.5f);
    // Direction 1 is a quarter turn: sizes and pixel sizes swap, and source (j, r) lands at (20 −
    // r, j).
    ASSERT_TRUE(Rotate(*p, 1));
    ASSERT_EQ(p->Header().width, 21);
    ASSERT_EQ(p->Header().height, 37);
    EXPECT_EQ(p->Header().pixelWidth, 6.5f);
    EXPECT_EQ(p->Header().pixelHeight, 9.0f);
    long wrong = 0;
    for (int l = 0; l < 4; ++l)
        for (int r = 0; r < 21; ++r)
            for (int j = 0; j < 37; ++j) wrong += At(*p, l, 21 - 1 - r, j) != At(*src, l, j, r);
    EXPECT_EQ(wrong, 0);
    // Direction 2 undoes direction 1, and four turns of it return to the start.
    ASSERT_TRUE(Rotate(*p, 2));
    EXPECT_EQ(Differences(*p, *src), 0);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Rotate(*p, 2));
    EXPECT_EQ(Differences(*p, *src), 0);
    // Direction 0 is a half turn: (0, 0) takes source (36, 20), and two of them restore the
    // picture.
    ASSERT_TRUE(Rotate(*p, 0));
    EXPECT_EQ(At(*p, 0, 0, 0), At(*src, 0, 36, 20));
    ASSERT_TRUE(Rotate(*p, 0));
    EXPECT_EQ(Differences(*p, *src), 0);
    // Any other direction is refused.
    EXPECT_FALSE(Rotate(*p, 3));

    // A layer replaced after rotation is freed and usable again: the picture rotates wide again.
    ASSERT_TRUE(Rotate(*p, 1));
    ASSERT_TRUE(Rotate(*p, 1));
    ASSERT_TRUE(Rotate(*p, 1));
    ASSERT_TRUE(Rotate(*p, 1));
    EXPECT_EQ(Differences(*p, *src), 0);
}

TEST(Rotate, WithoutMemoryThePictureIsUnchanged) {
    auto src = RandomPicture(300, 200, RGB_IMAGE, false, 81);
    auto p = RandomPicture(300, 200, RGB_IMAGE, false, 81);
    // With available memory limited to 1000, a quarter turn of a 300 × 200 RGB picture cannot get
    // its new layers; the override is set back to 0 before any assertion.
    velorium::SetAvailableMemoryOverride(1000);
    const bool ok = Rotate(*p, 1);
    velorium::SetAvailableMemoryOverride(0);
    // A refused rotation must leave the size and the samples as they were.
    EXPECT_FALSE(ok);
    EXPECT_EQ(p->Header().width, 300);
    EXPECT_EQ(Differences(*p, *src), 0);
}

}  // namespace
