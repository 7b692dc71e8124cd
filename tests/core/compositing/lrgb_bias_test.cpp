// The LRGB bias: most frequent value per layer, or the mean of a small disk.
#include <gtest/gtest.h>

#include "core/compositing/lrgb_bias.h"
#include "tests/core/processing/processing_fixtures.h"

namespace {

TEST(LrgbBias, AutomaticTakesTheMostFrequentValue) {
    // L flat 120; R: 100 and 200 equally often; G: mostly −40; B: a ramp plus a peak.
    auto p = proctest::MakePicture(20, 20, LRGB_IMAGE, false, [](int l, int x, int y) {
        switch (l) {
        case 0: return 120;
        case 1: return x < 10 ? 100 : 200;
        case 2: return y < 15 ? -40 : x;
        default: return x == y ? 7 : 1000 + x + 20 * y;
        }
    });
    std::array<std::int16_t, 4> bias{1, 1, 1, 1};
    ASSERT_EQ(FindLrgbBias(*p, bias), 0);
    EXPECT_EQ(bias, (std::array<std::int16_t, 4>{120, 100, -40, 7}));
}

TEST(LrgbBias, SaturatedCountersLetTheLowerValueWin) {
    // 400 × 400 pixels: 80000 of 60, 10000 of 30, 70000 of 10. Counted in
    // 16 bits, 60 and 10 both stop at 65535 and the lower value wins.
    std::array<std::int16_t, 4> bias{};
    auto q = proctest::MakePicture(400, 400, LRGB_IMAGE, false, [](int, int x, int y) {
        return y * 400 + x < 80000 ? 60 : (y * 400 + x < 90000 ? 30 : 10);
    });
    ASSERT_EQ(FindLrgbBias(*q, bias), 0);
    EXPECT_EQ(bias[1], 10);
}

TEST(LrgbBias, RegionAveragesTheDiskByTruncation) {
    auto p = proctest::MakePicture(40, 40, LRGB_IMAGE, false,
                                   [](int l, int x, int y) { return l == 0 ? ((x + y) % 2 ? 2 : 1) : 10 * l + x; });
    std::array<std::int16_t, 4> bias{};
    ASSERT_EQ(FindLrgbBias(*p, bias, 20.0f, 20.0f), 0);
    EXPECT_EQ(bias[0], 1);  // 81 pixels summing to 125: 125 / 81 = 1
    EXPECT_EQ(bias[1], 30); // symmetric about x = 20
    // At the origin only the quarter disk inside counts: c, r ≥ 0, c² + r² ≤ 25.
    auto q = proctest::MakePicture(40, 40, LRGB_IMAGE, false, [](int, int x, int y) { return x * x + y * y <= 25 ? 9 : 1000; });
    ASSERT_EQ(FindLrgbBias(*q, bias, 0.0f, 0.0f), 0);
    EXPECT_EQ(bias, (std::array<std::int16_t, 4>{9, 9, 9, 9}));
}

TEST(LrgbBias, Refusals) {
    std::array<std::int16_t, 4> bias{5, 6, 7, 8};
    auto rgb = proctest::Constant(20, 20, RGB_IMAGE, 3);
    EXPECT_EQ(FindLrgbBias(*rgb, bias), 1);
    auto lrgb = proctest::Constant(20, 20, LRGB_IMAGE, 3);
    EXPECT_EQ(FindLrgbBias(*lrgb, bias, -6.0f, 3.0f), 1);  // the disk misses the picture
    EXPECT_EQ(bias, (std::array<std::int16_t, 4>{5, 6, 7, 8}));
}

}  // namespace
