/*
 * Checks NoiseFilter, which shrinks a picture by one sample on every side and works on the 3 × 3
 * neighbourhood chosen by a 9-entry flag mask. It has four types: maximum, minimum, median and
 * threshold. For the threshold type it returns how many samples were replaced. Results and counts
 * are compared with ReferenceNoise on random pictures, and with values worked out by hand on small
 * ones.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/processing/noise_filter.h"
#include "processing_fixtures.h"

using namespace proctest;

namespace {

// The definition as written, including the median's selection loop.
std::unique_ptr<CPicture> ReferenceNoise(const CPicture& src, const std::uint8_t* maskFlags, int type, int threshold,
                                         std::uint32_t layerMask, std::uint32_t* count) {
    const PictureHeader& s = src.Header();
    // The output is 2 smaller on each axis; output (x, y) is centred on source (x + 1, y + 1).
    auto out = Blank(s.width - 2, s.height - 2, s.type, s.hasOverlay);
    std::uint8_t flags[9];
    for (int i = 0; i < 9; ++i) flags[i] = maskFlags[i];
    // The threshold type leaves out the centre, so its mean is that of the neighbours alone.
    if (type == 3) flags[4] = 0;
    *count = 0;
    for (int l = 0; l < out->PlaneCount(); ++l)
        for (int y = 0; y < s.height - 2; ++y)
            for (int x = 0; x < s.width - 2; ++x) {
                const int centre = s.layers[l][y + 1][x + 1];
                // Overlay planes and unselected layers copy the centre; layerMask 0 selects every
                // layer.
                if (l >= s.layerCount || !(layerMask == 0 || (layerMask >> l) & 1)) {
                    out->Layer(l)[y][x] = Sample(centre);
                    continue;
                }
                std::vector<int> m;
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i)
                        if (flags[j * 3 + i]) m.push_back(s.layers[l][y + j][x + i]);
                int v = 0;
                if (type == 0) {
                    v = -32768;
                    for (int a : m) v = std::max(v, a);
                } else if (type == 1) {
                    v = 32767;
                    for (int a : m) v = std::min(v, a);
                } else if (type == 2) {
                    // Repeatedly removes the smallest value. The last one removed after n/2 + 1
                    // picks is the median: the 3rd of 5, or the 5th of 8, which is the upper of
                    // the middle pair. With <= a tie picks the last equal value, which changes
                    // only which duplicate is erased.
                    const int picks = int(m.size()) / 2 + 1;
                    for (int pick = 0; pick < picks; ++pick) {
                        int best = 0;
                        for (int k = 1; k < int(m.size()); ++k)
                            if (m[k] <= m[best]) best = k;
                        v = m[best];
                        m.erase(m.begin() + best);
                    }
                } else {
                    int sum = 0;
                    for (int a : m) sum += a;
                    // Integer division truncates toward zero, e.g. −7 / 2 = −3.
                    const int mean = sum / int(m.size());
                    // Inside mean ± threshold the centre stays; otherwise it becomes the mean and
                    // is counted.
                    if (mean - threshold <= centre && centre <= mean + threshold) v = centre;
                    else {
                        v = mean;
                        ++*count;
                    }
                }
                out->Layer(l)[y][x] = Sample(v);
            }
    return out;
}

TEST(NoiseFilter, ThresholdReplacesOnlyOutliers) {
    struct Case { int hot; int expectCentre; int expectNeighbour; std::uint32_t count; };
    // 800 in a field of 100: the neighbours' means (187) stay within 100 of 100.
    // 5000: the neighbours' means reach 712, so they are replaced as well.
    for (const Case& c : {Case{800, 100, 100, 1}, Case{5000, 100, 712, 9}}) {
        auto src = MakePicture(20, 20, BW_IMAGE, false, [&](int, int x, int y) { return x == 10 && y == 10 ? c.hot : 100; });
        auto dst = Blank(18, 18, BW_IMAGE);
        EXPECT_EQ(NoiseFilter(*dst, *src, NoiseFilterMask(2).data(), NOISE_THRESHOLD, 100, 0), c.count);
        EXPECT_EQ(At(*dst, 0, 9, 9), c.expectCentre);
        EXPECT_EQ(At(*dst, 0, 8, 9), c.expectNeighbour);
        EXPECT_EQ(At(*dst, 0, 2, 2), 100);
    }
    EXPECT_EQ(NoiseReplacedMessage(9), "Es wurden 9 Pixel ersetzt !");
}

TEST(NoiseFilter, MedianMaximumMinimumOnSmallCases) {
    // Cross mask with 1, 2, 3, 4, 100 around (1, 1): the median is 3.
    auto src = MakePicture(12, 12, BW_IMAGE, false, [](int, int x, int y) {
        if (x == 1 && y == 0) return 100;
        if (x == 0 && y == 1) return 4;
        if (x == 1 && y == 1) return 1;
        if (x == 2 && y == 1) return 3;
        if (x == 1 && y == 2) return 2;
        return 50;
    });
    auto dst = Blank(10, 10, BW_IMAGE);
    // Only the threshold type counts replacements, so the median returns 0.
    EXPECT_EQ(NoiseFilter(*dst, *src, NoiseFilterMask(0).data(), NOISE_MEDIAN, 0, 0), 0u);
    EXPECT_EQ(At(*dst, 0, 0, 0), 3);

    auto negative = MakePicture(12, 12, BW_IMAGE, false, [](int, int x, int y) { return -1000 - x - y; });
    NoiseFilter(*dst, *negative, NoiseFilterMask(2).data(), NOISE_MAXIMUM, 0, 0);
    EXPECT_EQ(At(*dst, 0, 0, 0), -1000);  // not 0: the maximum starts at −32768
    NoiseFilter(*dst, *negative, NoiseFilterMask(1).data(), NOISE_MINIMUM, 0, 0);
    // Mask 1 includes source (2, 2), whose −1004 is the smallest value in the window.
    EXPECT_EQ(At(*dst, 0, 0, 0), -1004);
}

TEST(NoiseFilter, EveryTypeAndMaskEqualsTheDefinitionOnRandomPictures) {
    auto src = RandomPicture(131, 77, RGB_IMAGE, true, 11);
    // Many equal values, so the order rules of the median are exercised too.
    auto coarse = RandomPicture(64, 40, RGB_IMAGE, true, 12, -3, 3);
    for (const CPicture* p : {src.get(), coarse.get()})
        for (int type = 0; type < 4; ++type)
            for (int mask = 0; mask < 3; ++mask)
                for (std::uint32_t layers : {0u, 5u}) {
                    const int w = p->Header().width, h = p->Header().height;
                    auto dst = Blank(w - 2, h - 2, RGB_IMAGE, true);
                    // Threshold 1 is passed for every type; only the threshold type reads it.
                    const std::uint32_t got = NoiseFilter(*dst, *p, NoiseFilterMask(mask).data(), std::uint8_t(type), 1,
                                                          layers);
                    std::uint32_t expectCount = 0;
                    auto expect = ReferenceNoise(*p, NoiseFilterMask(mask).data(), type, 1, layers, &expectCount);
                    EXPECT_EQ(Differences(*dst, *expect), 0) << "type " << type << " mask " << mask;
                    EXPECT_EQ(got, expectCount);
                }
}

}  // namespace
