/*
 * Tests DetectStars on frames rendered with no motion, so every detection can be compared with its
 * catalogue star through Near. The tests cover centroid, FWHM and flux accuracy, immunity to
 * background structure, splitting blended stars, hot-pixel and saturation flags, and flat frames.
 * They also cover the BackgroundMap of the detection plane for whole and fractional samples, the
 * choice between luminance and one colour layer, and identical results for one or many threads.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include "core/analysis/background_map.h"
#include "core/analysis/star_detection.h"
#include "tests/core/analysis/sky_frames.h"

namespace {

using skytest::CatalogueStar;

// Passed as the frame motion so that rendered stars land at their catalogue positions.
const PlaneTransform kIdentity;

// The detected star nearest (x, y), or null when none lies within 2 pixels.
const Star* Near(const StarField& f, double x, double y) {
    const Star* best = nullptr;
    // Starting at 2 means only detections strictly closer than 2 px qualify. On a tie the first
    // detection in the list is kept.
    double bestD = 2.0;
    for (const Star& s : f.stars) {
        const double d = std::hypot(s.x - x, s.y - y);
        if (d < bestD) bestD = d, best = &s;
    }
    return best;
}

struct CentroidCase {
    double fx, fy, fwhm;
};

class IsolatedStar : public testing::TestWithParam<CentroidCase> {};

// SNR well above 50: the centroid lands within 0.05 px, the FWHM within 5 %.
TEST_P(IsolatedStar, CentroidAndFwhmAreAccurate) {
    const CentroidCase c = GetParam();
    std::vector<CatalogueStar> stars;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) stars.push_back({30.0 + 40 * i + c.fx, 30.0 + 40 * j + c.fy, 60000.0});
    skytest::FrameOptions o;
    o.fwhm = c.fwhm;
    o.seed = 7;
    const auto frame = skytest::RenderFrame(140, 140, stars, kIdentity, o);
    const StarField f = DetectStars(*frame, {});
    EXPECT_EQ(f.stars.size(), stars.size());
    EXPECT_NEAR(f.background, 1000.0, 2.0);
    // The sky of 1000 carries shot noise of variance 1000, added to read-noise variance 64, giving
    // about 32.6.
    EXPECT_NEAR(f.noise, std::sqrt(8.0 * 8.0 + 1000.0), 2.0);
    for (const CatalogueStar& s : stars) {
        const Star* d = Near(f, s.x, s.y);
        ASSERT_NE(d, nullptr) << s.x << "," << s.y;
        EXPECT_NEAR(d->x, s.x, 0.05);
        EXPECT_NEAR(d->y, s.y, 0.05);
        EXPECT_NEAR(d->fwhm, c.fwhm, 0.05 * c.fwhm);
        EXPECT_GT(d->roundness, 0.9);
        EXPECT_TRUE(d->Usable());
        EXPECT_NEAR(d->flux, s.flux, 0.15 * s.flux);  // isophotal: the wings below the threshold are missing
    }
}

// The offsets cover whole-pixel, half-pixel and arbitrary phases; the FWHM ranges from 2 to 6 px.
INSTANTIATE_TEST_SUITE_P(Offsets, IsolatedStar,
                         testing::Values(CentroidCase{0.0, 0.0, 2.5}, CentroidCase{0.5, 0.5, 2.5},
                                         CentroidCase{0.27, 0.81, 2.0}, CentroidCase{0.63, 0.12, 4.0},
                                         CentroidCase{0.91, 0.44, 6.0}));

// A gradient, vignetting and a bright nebula make no stars; the real stars
// on top of them are all found.
TEST(StarDetection, BackgroundStructureMakesNoStars) {
    const int W = 400, H = 300;
    std::vector<CatalogueStar> stars;
    for (int i = 0; i < 12; ++i) stars.push_back({20.0 + 31.3 * i, 40.0 + 19.7 * i, 40000.0});
    skytest::FrameOptions o;
    o.seed = 3;
    auto frame = skytest::RenderFrame(W, H, stars, kIdentity, o);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double r2 = (x - 200.0) * (x - 200.0) + (y - 150.0) * (y - 150.0);
            const double nebula = 3000.0 * std::exp(-((x - 300.0) * (x - 300.0) + (y - 80.0) * (y - 80.0)) / (2 * 40.0 * 40.0));
            // The added structure comprises a gradient of up to 1596 + 598, a vignette reaching
            // −625 at the corners (r² = 62500), and a nebula of peak 3000 with a 40 px sigma
            // centred at (300, 80).
            const double add = 4.0 * x + 2.0 * y - 0.01 * r2 + nebula;
            frame->Layer(0)[y][x] = Sample(std::clamp(frame->Layer(0)[y][x] + add, -32768.0, 32767.0));
        }
    const StarField f = DetectStars(*frame, {});
    EXPECT_EQ(f.stars.size(), stars.size());
    for (const CatalogueStar& s : stars) EXPECT_NE(Near(f, s.x, s.y), nullptr) << s.x << "," << s.y;
}

// Two stars whose light overlaps are split and both measured near their places.
TEST(StarDetection, TouchingPairIsSplit) {
    // The stars are about 5.85 px apart, roughly twice the 3 px FWHM, so their profiles overlap.
    const std::vector<CatalogueStar> stars = {{50.0, 50.0, 60000.0}, {55.5, 52.0, 30000.0}};
    skytest::FrameOptions o;
    o.fwhm = 3.0;
    const auto frame = skytest::RenderFrame(100, 100, stars, kIdentity, o);
    const StarField f = DetectStars(*frame, {});
    ASSERT_EQ(f.stars.size(), 2u);
    for (const CatalogueStar& s : stars) {
        const Star* d = Near(f, s.x, s.y);
        ASSERT_NE(d, nullptr);
        EXPECT_LT(std::hypot(d->x - s.x, d->y - s.y), 0.4);
    }
    StarDetectionOptions joined;
    joined.deblend = false;
    // With deblending off, the overlapping light forms a single detection.
    EXPECT_EQ(DetectStars(*frame, joined).stars.size(), 1u);
}

TEST(StarDetection, HotPixelsAndSaturatedStarsAreFlagged) {
    // At 4e6 the peak is about 4e6 / (2π · 1.27²) ≈ 390000. RenderFrame clips that to 32767, which
    // flattens the core.
    const std::vector<CatalogueStar> stars = {{30.0, 30.0, 40000.0}, {70.0, 70.0, 4.0e6}};
    skytest::FrameOptions o;
    auto frame = skytest::RenderFrame(100, 100, stars, kIdentity, o);
    // A single bright pixel at x = 80, y = 20; Layer is indexed [y][x].
    frame->Layer(0)[20][80] = 20000;  // a hot pixel
    const StarField f = DetectStars(*frame, {});
    ASSERT_EQ(f.stars.size(), 3u);
    const Star* hot = Near(f, 80, 20);
    const Star* bright = Near(f, 70, 70);
    const Star* normal = Near(f, 30, 30);
    ASSERT_TRUE(hot && bright && normal);
    EXPECT_TRUE(hot->hot);
    EXPECT_TRUE(bright->saturated);
    EXPECT_TRUE(normal->Usable());
    // The hot pixel and the saturated star are both unusable, which leaves only the normal star.
    EXPECT_EQ(f.UsableCount(), 1);
    EXPECT_NEAR(f.MedianFwhm(), 3.0, 0.15);
}

TEST(StarDetection, FlatAndBlackFramesHaveNoStars) {
    // Zero, the top of the sample range and a negative level are tested. The background must equal
    // the level exactly, with no star found.
    for (Sample level : {Sample(0), Sample(32767), Sample(-5)}) {
        CPicture p;
        p.Create(64, 48, BW_IMAGE, false);
        p.AllocateLayers(true);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) p.Layer(0)[y][x] = level;
        const StarField f = DetectStars(p, {});
        EXPECT_TRUE(f.stars.empty()) << level;
        EXPECT_EQ(f.background, float(level));
    }
}

// The sky's level and noise come out right for whole-number samples (grey)
// and for fractional ones (the luminance of a colour picture whose blue layer
// is one step brighter), above and below zero; both agree to rounding.
TEST(StarDetection, BackgroundOfWholeAndFractionalSamplesAgrees) {
    const auto stars = skytest::RandomCatalogue(15, 256, 192, 0, 5);
    for (double sky : {1000.0, -200.0}) {
        skytest::FrameOptions o;
        o.sky = sky;
        // Without shot noise the sky's noise is the read noise alone, 8.
        o.shotNoise = false;
        o.hotPixels = 30;
        const auto grey = skytest::RenderFrame(256, 192, stars, kIdentity, o);
        // RenderFrame writes the same values into each colour layer. Raising blue by one step
        // shifts an equal-weight luminance by 1/3, which the expected level checks.
        const auto rgb = skytest::RenderFrame(256, 192, stars, kIdentity, o, RGB_IMAGE);
        for (int y = 0; y < 192; ++y)
            for (int x = 0; x < 256; ++x) ++rgb->Layer(2)[y][x];
        const BackgroundMap g(DetectionPlane(*grey, -1), {}), c(DetectionPlane(*rgb, -1), {});
        EXPECT_NEAR(g.Level(), sky, 1.0) << sky;
        EXPECT_NEAR(g.Noise(), o.readNoise, 0.1 * o.readNoise) << sky;
        EXPECT_NEAR(c.Level(), g.Level() + 1.0f / 3.0f, 0.01) << sky;
        EXPECT_NEAR(c.Noise(), g.Noise(), 0.01) << sky;
    }
}

// Colour pictures: the luminance finds the stars, a chosen layer its own.
TEST(StarDetection, ColourPicturesUseLuminanceOrALayer) {
    const std::vector<CatalogueStar> stars = {{30.3, 40.6, 50000.0}, {80.2, 20.9, 50000.0}};
    const auto rgb = skytest::RenderFrame(120, 80, stars, kIdentity, {}, RGB_IMAGE);
    for (int x = 0; x < 120; ++x)
        for (int y = 0; y < 80; ++y) rgb->Layer(2)[y][x] = 1000;  // a blue layer without stars
    const StarField lum = DetectStars(*rgb, {});
    ASSERT_EQ(lum.stars.size(), 2u);
    EXPECT_NEAR(Near(lum, 30.3, 40.6)->x, 30.3, 0.05);
    StarDetectionOptions blue;
    blue.layer = 2;
    EXPECT_TRUE(DetectStars(*rgb, blue).stars.empty());
    blue.layer = 0;
    EXPECT_EQ(DetectStars(*rgb, blue).stars.size(), 2u);
}

TEST(StarDetection, ResultsDoNotDependOnThreads) {
    const auto stars = skytest::RandomCatalogue(300, 300, 200, 0, 11);
    skytest::FrameOptions o;
    o.hotPixels = 20;
    const auto frame = skytest::RenderFrame(300, 200, stars, kIdentity, o);
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const StarField one = DetectStars(*frame, {});
    // At least three threads are used so that the parallel path really splits the work. The prior
    // count is restored before the asserts can stop the test.
    omp_set_num_threads(std::max(threads, 3));
    const StarField many = DetectStars(*frame, {});
    omp_set_num_threads(threads);
    ASSERT_GT(one.stars.size(), 100u);
    ASSERT_EQ(one.stars.size(), many.stars.size());
    // Detections must agree in order and bit for bit, not just in number.
    for (std::size_t i = 0; i < one.stars.size(); ++i) {
        EXPECT_EQ(one.stars[i].x, many.stars[i].x);
        EXPECT_EQ(one.stars[i].flux, many.stars[i].flux);
        EXPECT_EQ(one.stars[i].fwhm, many.stars[i].fwhm);
    }
}

}  // namespace
