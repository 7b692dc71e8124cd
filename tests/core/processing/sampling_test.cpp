/*
 * Checks SampleAt, which interpolates a picture at fractional coordinates with Lagrange nodes per
 * axis or averages a box of samples, and SampleOverlayAt, which reads the overlay by nearest
 * sample. With a null output SampleAt returns one layer's value; with an output array it fills one
 * value per layer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/processing/sampling.h"
#include "processing_fixtures.h"

using namespace proctest;

namespace {

TEST(Sampling, CoefficientsOfFourNodes) {
    // The weights are 1 / ∏(i − j) over the other nodes of 0 … 3, e.g. node 0: 1 / ((0 − 1)(0 −
    // 2)(0 − 3)) = −1/6.
    const float* c = LagrangeCoefficients(4);
    EXPECT_FLOAT_EQ(c[0], -1.0f / 6);
    EXPECT_FLOAT_EQ(c[1], 0.5f);
    EXPECT_FLOAT_EQ(c[2], -0.5f);
    EXPECT_FLOAT_EQ(c[3], 1.0f / 6);
    EXPECT_EQ(LagrangeCoefficients(4), LagrangeCoefficients(4));  // one table for the process
}

TEST(Sampling, InterpolationIsExactAtTheNodesEverywhere) {
    auto p = RandomPicture(17, 13, RGB_IMAGE, false, 41);
    float out[3];
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 17; ++x) {
            EXPECT_EQ(SampleAt(*p, float(x), float(y), 2, nullptr, 1, 1, 3), float(At(*p, 2, x, y)));
            // A 0 × 0 box still returns 0 and fills all three layers.
            EXPECT_EQ(SampleAt(*p, float(x), float(y), 0, out, 0, 0, 3), 0.0f);
            for (int l = 0; l < 3; ++l) EXPECT_EQ(out[l], float(At(*p, l, x, y)));
        }
}

TEST(Sampling, CubicSurfacesAreReproducedBetweenNodes) {
    // Four nodes per axis reproduce any cubic; also near the edges, where the nodes are clamped.
    auto f = [](float x, float y) { return x * x * x - 3.0f * x * x + y * y + 2.0f * x * y - 40.0f; };
    // At integer nodes f is itself an integer, so int() loses nothing and the cubic is stored
    // exactly.
    auto p = MakePicture(12, 12, BW_IMAGE, false, [&](int, int x, int y) { return int(f(float(x), float(y))); });
    for (float x : {0.25f, 1.5f, 5.75f, 10.5f})
        for (float y : {0.5f, 4.25f, 10.75f})
            EXPECT_NEAR(SampleAt(*p, x, y, 0, nullptr, 1, 1, 3), f(x, y), 0.01f) << x << "," << y;
}

TEST(Sampling, BoxFormAveragesAndStaysInsideTheImage) {
    auto p = MakePicture(10, 10, BW_IMAGE, false, [](int, int x, int y) { return x + 10 * y; });
    // A 2 × 2 box at (2.9, 3.2) starts at column 2, row 3: (32 + 33 + 42 + 43)/4 = 37.5.
    EXPECT_EQ(SampleAt(*p, 2.9f, 3.2f, 0, nullptr, 2, 2, 3), (32 + 33 + 42 + 43) / 4.0f);
    // Negative coordinates clamp to 0, so columns 0 and 1 of row 0 average to 0.5.
    EXPECT_EQ(SampleAt(*p, -4.0f, -1.0f, 0, nullptr, 2, 1, 3), 0.5f);
    // At the right edge the box starts one further in: columns 7 … 8, not 8 … 9.
    EXPECT_EQ(SampleAt(*p, 8.0f, 0.0f, 0, nullptr, 2, 1, 3), 7.5f);
}

TEST(Sampling, TooSmallForTheNodesGivesZero) {
    auto p = Constant(10, 10, BW_IMAGE, 9);
    float out[1] = {5};
    EXPECT_EQ(SampleAt(*p, 1, 1, 0, out, 1, 1, 10), 0.0f);  // order above 7 counts as 8 nodes: fine on 10 × 10
    EXPECT_EQ(out[0], 9.0f);
}

TEST(Sampling, OverlayIsReadByNearestSample) {
    auto p = MakePicture(10, 10, BW_IMAGE, true, [](int l, int x, int y) { return l * 1000 + x + 10 * y; });
    // Coordinates round to the nearest sample: 2.5 → 3, 3.49 → 3.
    EXPECT_EQ(SampleOverlayAt(*p, 2.5f, 3.49f, -1), 1000 + 3 + 30);
    // 2.4 → 2 and 3.5 → 4; layer 5, beyond the single layer, still reads the overlay, while layer
    // 0 reads the image layer.
    EXPECT_EQ(SampleOverlayAt(*p, 2.4f, 3.5f, 5), 1000 + 2 + 40);
    EXPECT_EQ(SampleOverlayAt(*p, 2.4f, 3.5f, 0), 2 + 40);
    EXPECT_EQ(SampleOverlayAt(*p, 9.49f, 0.0f, -1), 1000 + 9);
    // Rounding to column 10, or any negative coordinate, falls outside and gives 0 rather than an
    // edge value.
    EXPECT_EQ(SampleOverlayAt(*p, 9.5f, 0.0f, -1), 0);
    EXPECT_EQ(SampleOverlayAt(*p, -0.01f, 0.0f, -1), 0);
    auto plain = MakePicture(10, 10, BW_IMAGE, false, [](int, int x, int) { return x; });
    EXPECT_EQ(SampleOverlayAt(*plain, 4.0f, 4.0f, -1), 4);  // no overlay: layer 0
}

}  // namespace
