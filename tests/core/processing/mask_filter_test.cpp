/*
 * Checks the filter mask tables and MaskFilter. A mask is a float array: width, height, then width
 * × height coefficients row by row. MaskFilter writes the valid region, which is the source size
 * minus the mask size plus 1. It divides by the mask sum, or by 1 when the sum is near zero, and
 * returns that divisor, or kMaskFilterRefused. Results are compared with ReferenceFilter, a plain
 * per-sample accumulation, and with values worked out by hand on ramps, steps and constants.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/processing/filter_masks.h"
#include "core/processing/mask_filter.h"
#include "processing_fixtures.h"

using namespace proctest;

namespace {

// The definition, written plainly: one accumulator per output sample.
std::unique_ptr<CPicture> ReferenceFilter(const CPicture& src, const float* mask, std::uint32_t layerMask) {
    // The mask's size comes from its first two entries; the coefficients start at mask[2].
    const int kw = int(mask[0]), kh = int(mask[1]);
    const PictureHeader& s = src.Header();
    // Only positions where the whole mask fits: 30 × 30 with a 5 × 5 mask gives 26 × 26.
    auto out = Blank(s.width - kw + 1, s.height - kh + 1, s.type, s.hasOverlay);
    float sum = 0.0f;
    for (int k = 0; k < kw * kh; ++k) sum += mask[2 + k];
    // A sum within ±0.0001 of zero, as in edge masks, leaves the accumulation undivided.
    const float divisor = (sum > -0.0001f && sum < 0.0001f) ? 1.0f : sum;
    for (int l = 0; l < out->PlaneCount(); ++l)
        for (int y = 0; y < out->Header().height; ++y)
            for (int x = 0; x < out->Header().width; ++x) {
                Sample v;
                // Overlay planes and layers not chosen by layerMask are not filtered. They take
                // the source sample under the mask's centre, offset ((kw − 1)/2, (kh − 1)/2), e.g.
                // (2, 1) for a 5 × 3 mask, so they stay aligned with the filtered layers.
                if (l < s.layerCount && LayerSelected(layerMask, l)) {
                    float acc = 0.0f;
                    for (int j = 0; j < kh; ++j)
                        for (int i = 0; i < kw; ++i) acc += float(s.layers[l][y + j][x + i]) * mask[2 + j * kw + i];
                    // Clamp before the int conversion, which truncates toward zero.
                    float f = acc / divisor;
                    if (f < -32768.0f) f = -32768.0f;
                    if (f > 32767.0f) f = 32767.0f;
                    v = Sample(int(f));
                } else {
                    v = s.layers[l][y + (kh - 1) / 2][x + (kw - 1) / 2];
                }
                out->Layer(l)[y][x] = v;
            }
    return out;
}

struct TableSum { bool highpass; int size, strength; float sum; };

// Rows are the three sizes 3, 5 and 7 and columns the four strengths; each mask's sum is its
// divisor.
TEST(FilterMasks, EveryTableMaskHasItsStatedSum) {
    const float high[3][4] = {{16, 6, 7, 2}, {12, 8, 10, 7}, {12, 12, 10, 12}};
    const float low[3][4] = {{20, 20, 12, 9}, {35, 20, 40, 51}, {52, 74, 76, 70}};
    for (int size = 0; size < 3; ++size)
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(HighpassMask(size, s)[0], float(3 + 2 * size));
            EXPECT_EQ(MaskSum(HighpassMask(size, s).data()), high[size][s]) << "highpass " << size << "," << s;
            EXPECT_EQ(MaskSum(LowpassMask(size, s).data()), low[size][s]) << "lowpass " << size << "," << s;
        }
    // Special masks sum to zero, so they are applied without division.
    for (int t = 0; t < kSpecialFilterTypes; ++t) EXPECT_EQ(MaskSum(SpecialFilterMask(t).data()), 0.0f) << t;
    const float blur[7] = {5, 14, 25, 54, 94, 176, 144};
    const int size[7] = {3, 3, 5, 7, 7, 9, 9};
    for (int i = 0; i < kUnsharpMasks; ++i) {
        EXPECT_EQ(MaskSum(UnsharpMaskBlur(i).data()), blur[i]) << i;
        EXPECT_EQ(UnsharpMaskBlur(i)[0], float(size[i]));
        // The reduction is size − 1, the border a mask of that width removes: a 9 × 9 blur shrinks
        // the picture by 8.
        EXPECT_EQ(UnsharpMaskReduction(i), size[i] - 1);
    }
    // Masks are symmetric about the centre where the tables say so: spot check.
    EXPECT_EQ(HighpassMask(2, 3)[2 + 3 * 7 + 3], 120.0f);
    // For the 3 × 3 lowpass, coefficient 4 is the centre.
    EXPECT_EQ(LowpassMask(0, 3)[2 + 4], 1.0f);
    EXPECT_STREQ(SpecialFilterName(6), "Sobel (diagonal)");
}

TEST(MaskFilter, ConstantPictureStaysConstantUnderEveryHighpassAndLowpassMask) {
    // A constant c times the mask sum, divided by that sum, gives c again, also at 32767 and for
    // negative values; the return value must be the divisor used.
    for (int value : {0, 1234, -777, 32767}) {
        auto src = Constant(30, 25, BW_IMAGE, value);
        for (int size = 0; size < 3; ++size)
            for (int s = 0; s < 4; ++s)
                for (bool high : {true, false}) {
                    const float* mask = high ? HighpassMask(size, s).data() : LowpassMask(size, s).data();
                    const int k = 3 + 2 * size;
                    auto dst = Blank(30 - k + 1, 25 - k + 1, BW_IMAGE);
                    EXPECT_EQ(MaskFilter(*dst, *src, mask, 0), MaskSum(mask));
                    auto expect = Constant(30 - k + 1, 25 - k + 1, BW_IMAGE, value);
                    EXPECT_EQ(Differences(*dst, *expect), 0) << value << " " << high << size << s;
                }
    }
}

TEST(MaskFilter, ValidRegionIsCentredOnTheSource) {
    // 100 × 80 with a 5 × 5 mask: 96 × 76, pixel (0, 0) centred on source (2, 2).
    auto src = MakePicture(100, 80, BW_IMAGE, false, [](int, int x, int y) { return x * 100 + y; });
    auto dst = Blank(96, 76, BW_IMAGE);
    // Aggregate initialisation zeroes all the other coefficients.
    float mask[2 + 25] = {5, 5};
    mask[2 + 12] = 1.0f;  // identity: the centre sample
    EXPECT_EQ(MaskFilter(*dst, *src, mask, 0), 1.0f);
    EXPECT_EQ(At(*dst, 0, 0, 0), 2 * 100 + 2);
    // The last output (95, 75) is centred on source (97, 77).
    EXPECT_EQ(At(*dst, 0, 95, 75), 97 * 100 + 77);

    // A destination larger than the valid region receives it at the centre and nothing else.
    auto big = MakePicture(100, 80, BW_IMAGE, false, [](int, int, int) { return -5; });
    MaskFilter(*big, *src, mask, 0);
    EXPECT_EQ(At(*big, 0, 2, 2), 2 * 100 + 2);
    EXPECT_EQ(At(*big, 0, 1, 1), -5);
    EXPECT_EQ(At(*big, 0, 98, 78), -5);
}

TEST(MaskFilter, RefusesBadMasksAndSmallDestinations) {
    auto src = RandomPicture(40, 40, BW_IMAGE, false, 1);
    auto dst = Blank(38, 38, BW_IMAGE);
    // Both masks have an even width, and MaskFilter refuses them.
    float two[2 + 4] = {2, 2, 1, 1, 1, 1};
    float sixteen[2 + 16 * 3] = {16, 3};
    EXPECT_EQ(MaskFilter(*dst, *src, two, 0), kMaskFilterRefused);
    EXPECT_EQ(MaskFilter(*dst, *src, sixteen, 0), kMaskFilterRefused);
    // One column short of the 38 × 38 a 3 × 3 mask needs: refused, and left blank.
    auto small = Blank(37, 38, BW_IMAGE);
    EXPECT_EQ(MaskFilter(*small, *src, LowpassMask(0, 3).data(), 0), kMaskFilterRefused);
    EXPECT_EQ(Differences(*small, *Blank(37, 38, BW_IMAGE)), 0);
    // A zero-sum mask reports divisor 0 and adds plainly.
    EXPECT_EQ(MaskFilter(*dst, *src, SpecialFilterMask(0).data(), 0), 0.0f);
}

TEST(MaskFilter, LayerMaskFiltersOnlyChosenLayersAndKeepsOthersAligned) {
    // Values limited to ±1000 keep the filtered sums in range; the result must match the reference
    // for layer mask 2.
    auto src = RandomPicture(30, 30, RGB_IMAGE, true, 2, -1000, 1000);
    auto dst = Blank(26, 26, RGB_IMAGE, true);
    MaskFilter(*dst, *src, LowpassMask(1, 3).data(), 2);
    EXPECT_EQ(Differences(*dst, *ReferenceFilter(*src, LowpassMask(1, 3).data(), 2)), 0);
    for (int l : {0, 2, 3})  // red, blue and the overlay: centre samples
        EXPECT_EQ(At(*dst, l, 5, 7), At(*src, l, 7, 9));
    // Mask 2 selects only layer 1, so its sample is the only one that changes.
    EXPECT_NE(At(*dst, 1, 5, 7), At(*src, 1, 7, 9));
}

TEST(MaskFilter, BrightStarIsClampedNotWrapped) {
    auto src = MakePicture(20, 20, BW_IMAGE, false, [](int, int x, int y) { return x == 10 && y == 10 ? 30000 : 10; });
    auto dst = Blank(18, 18, BW_IMAGE);
    // The star at source (10, 10) is output (9, 9). The surround sums to −8, so (10 · 30000 − 8 ·
    // 10) / 2 = 149960, which clamps to 32767.
    MaskFilter(*dst, *src, HighpassMask(0, 3).data(), 0);  // centre 10, sum 2
    EXPECT_EQ(At(*dst, 0, 9, 9), 32767);
    EXPECT_LT(At(*dst, 0, 8, 9), 0);  // the neighbours dip below the background
}

TEST(MaskFilter, SpecialFiltersOnEdgesAndConstants) {
    // Sizes 12 → 10 and 20 → 18 show the special masks are 3 × 3.
    auto flat = Constant(12, 12, BW_IMAGE, 4321);
    auto step = MakePicture(20, 20, BW_IMAGE, false, [](int, int x, int) { return x < 10 ? 0 : 1000; });
    for (int t = 0; t < kSpecialFilterTypes; ++t) {
        auto dst = Blank(10, 10, BW_IMAGE);
        // A zero-sum mask turns any constant into 0.
        MaskFilter(*dst, *flat, SpecialFilterMask(t).data(), 0);
        EXPECT_EQ(Differences(*dst, *Blank(10, 10, BW_IMAGE)), 0) << t;
    }
    auto horizontal = Blank(18, 18, BW_IMAGE), vertical = Blank(18, 18, BW_IMAGE);
    MaskFilter(*horizontal, *step, SpecialFilterMask(2).data(), 0);
    MaskFilter(*vertical, *step, SpecialFilterMask(3).data(), 0);
    for (int x = 0; x < 18; ++x) {
        // Output column x is centred on source column x + 1; the edge lies between 9 and 10.
        const int expect = (x + 1 == 9 || x + 1 == 10) ? -3000 : 0;
        EXPECT_EQ(At(*horizontal, 0, x, 5), expect) << x;
        // Mask 3 gives 0 on every column because this step does not change along y.
        EXPECT_EQ(At(*vertical, 0, x, 5), 0);
    }
}

TEST(MaskFilter, ParallelResultEqualsTheDefinitionOnRandomPictures) {
    auto src = RandomPicture(203, 157, LRGB_IMAGE, true, 3);
    // Masks of size 7, 5, 3 and 9 on an LRGB picture with an overlay, with all five planes
    // compared.
    const float* masks[] = {HighpassMask(2, 3).data(), LowpassMask(1, 1).data(), SpecialFilterMask(6).data(),
                            UnsharpMaskBlur(6).data()};
    for (const float* mask : masks) {
        const int k = int(mask[0]);
        auto dst = Blank(203 - k + 1, 157 - k + 1, LRGB_IMAGE, true);
        MaskFilter(*dst, *src, mask, 0);
        EXPECT_EQ(Differences(*dst, *ReferenceFilter(*src, mask, 0)), 0) << k;
    }
    // An odd, non-square mask with fractional coefficients.
    float odd[2 + 15] = {5, 3};
    // The coefficients run from −0.37 to 1.03 and sum to 4.95, so division by a sum that is not
    // whole is exercised.
    for (int i = 0; i < 15; ++i) odd[2 + i] = 0.1f * float(i) - 0.37f;
    auto dst = Blank(199, 155, LRGB_IMAGE, true);
    // Layer mask 9 has bits 0 and 3 set.
    MaskFilter(*dst, *src, odd, 9);
    EXPECT_EQ(Differences(*dst, *ReferenceFilter(*src, odd, 9)), 0);
}

}  // namespace
