/*
 * Tests the registration chain on synthetic data with known answers. FitTransform must recover
 * each model from exact position pairs. PairsFromTransform must choose reference points whose
 * SourcePosition mapping reproduces a given transform. RegisterExposure must match stars detected
 * in a rendered reference against an exposure rendered through a known Motion, and the fit is
 * scored against that Motion with TransformError. Every frame and catalogue is built from fixed
 * seeds, so each run sees the same stars and the same noise.
 */
#include <gtest/gtest.h>

#include "core/analysis/auto_register.h"
#include "core/analysis/reference_pairs.h"
#include "core/compositing/align_add.h"
#include "tests/core/analysis/sky_frames.h"

namespace {

using skytest::Motion;

// Each model recovers a transform of its own kind exactly from noiseless pairs.
TEST(PlaneTransform, FitRecoversEachModel) {
    // mirrored is passed to FitTransform, so the fit may produce a transform with a negative
    // determinant.
    struct Case {
        TransformModel model;
        PlaneTransform truth;
        bool mirrored;
    };
    // shift sets only the translation terms c and f; every other coefficient keeps its default
    // value.
    PlaneTransform shift, similarity, mirrored, affine, bilinear;
    shift.c = 12.5, shift.f = -7.25;
    similarity = Motion(133.0, 1.03, 40, -20, false, 500, 400);
    mirrored = Motion(47.0, 0.97, -10, 5, true, 500, 400);
    affine = similarity;
    // Perturbing b and d breaks the equal-cos, opposite-sin structure of the rotation, so only the
    // affine and bilinear models can represent it.
    affine.b += 0.02, affine.d -= 0.01;
    bilinear = affine;
    // g and h are nonzero only in this transform, so the bilinear case is the only one needing
    // those coefficients.
    bilinear.g = 2e-5, bilinear.h = -1e-5;
    // The mirrored similarity needs the mirroring flag. The affine model fits the same transform
    // without the flag because Motion gives it determinant −scale², here −0.97² ≈ −0.941, which a
    // general linear part can carry.
    const Case cases[] = {{TransformModel::Shift, shift, false},
                          {TransformModel::Similarity, similarity, false},
                          {TransformModel::Similarity, mirrored, true},
                          {TransformModel::Affine, mirrored, false},
                          {TransformModel::Affine, affine, false},
                          {TransformModel::Bilinear, bilinear, false}};
    for (const Case& c : cases) {
        std::vector<PositionPair> pairs;
        for (int i = 0; i < 12; ++i) {
            // x runs 3, 40, 77 … 410 and y runs 0, 97, 194, 291, 388, 85 …, so the twelve points
            // are spread out rather than collinear.
            const double x = 37.0 * i + 3, y = (i * 97) % 400;
            double u, v;
            c.truth.Apply(x, y, u, v);
            pairs.push_back({x, y, u, v});
        }
        PlaneTransform fit;
        ASSERT_TRUE(FitTransform(pairs, c.model, fit, c.mirrored));
        // The pairs are noiseless, so any residual above 1e-6 px means the wrong model was fitted.
        // The model number is printed to identify the failing case.
        EXPECT_LT(skytest::TransformError(fit, c.truth, 500, 400), 1e-6) << int(c.model);
    }
    // All three points lie on y = x, which leaves the affine map undetermined, so the fit must
    // report failure.
    std::vector<PositionPair> line = {{0, 0, 1, 1}, {1, 1, 2, 2}, {2, 2, 3, 3}};
    PlaneTransform fit;
    EXPECT_FALSE(FitTransform(line, TransformModel::Affine, fit));
}

// Points made from a fit drive the alignment (SourcePosition, as the add
// operations map pixels) to the same positions as the fit, over the frame.
TEST(ReferencePairs, AlignmentReproducesTheFit) {
    // The catalogue has margin 0, so every star lies inside the 600×400 frame and can be chosen as
    // a reference point.
    const int W = 600, H = 400;
    const auto catalogue = skytest::RandomCatalogue(80, W, H, 0, 5);
    std::vector<RefPoint> stars;
    for (const auto& s : catalogue) stars.push_back({float(s.x), float(s.y)});
    PlaneTransform affine = Motion(200.0, 1.02, 30, -12, true, W, H);
    affine.b += 0.01;
    PlaneTransform bilinear = Motion(-15.0, 1.0, 5, 9, false, W, H);
    bilinear.g = 1e-6;
    struct Case {
        int n;
        PlaneTransform t;
        double tolerance;
    };
    // Each point count selects an alignment method: 1 point gives a shift, 2 a similarity, 3 an
    // affine map (here a mirrored one), and 4 is tried on a plain similarity and on a transform
    // with a bilinear term. The bilinear case gets the looser 0.05 px tolerance.
    const Case cases[] = {{1, Motion(0, 1, 17.3, -4.6, false, W, H), 1e-3},
                          {2, Motion(181.5, 0.96, 60, 10, false, W, H), 2e-3},
                          {3, affine, 2e-3},
                          {4, Motion(33, 1.01, 0, 0, false, W, H), 2e-3},
                          {4, bilinear, 0.05}};
    for (const Case& c : cases) {
        ReferencePairs pairs;
        ASSERT_TRUE(PairsFromTransform(c.t, c.n, stars, W, H, pairs)) << c.n;
        EXPECT_EQ(pairs.count, c.n);
        double worst = 0;
        for (int y = 0; y < H; y += 20)
            for (int x = 0; x < W; x += 20) {
                float sx, sy;
                // The exposure points are passed as A and the reference points as B, so (sx, sy)
                // is where reference pixel (x, y) falls in the exposure. That is the same
                // direction in which Apply maps reference positions to frame positions.
                ASSERT_TRUE(SourcePosition(pairs.exposure.data(), pairs.reference.data(), c.n, 1.0f, float(x),
                                           float(y), &sx, &sy));
                double u, v;
                c.t.Apply(x, y, u, v);
                worst = std::max(worst, std::hypot(sx - u, sy - v));
            }
        EXPECT_LT(worst, c.tolerance) << "n = " << c.n;
    }
    // Points on one line cannot carry an affine map.
    std::vector<RefPoint> line;
    // The points (0,0), (10,5), (20,10) … all lie on y = x/2.
    for (int i = 0; i < 10; ++i) line.push_back({10.0f * i, 5.0f * i});
    ReferencePairs pairs;
    // The default transform is irrelevant here; the refusal comes from the collinear candidate
    // points.
    EXPECT_FALSE(PairsFromTransform(PlaneTransform{}, 3, line, W, H, pairs));
}

// what labels the failure message. degrees, scale, dx, dy and mirrored feed Motion, lost becomes
// the exposure's lostFraction, and model is the matching model requested.
struct FrameCase {
    const char* what;
    double degrees, scale, dx, dy;
    bool mirrored;
    double lost;
    TransformModel model;
};

class RegisterFrame : public testing::TestWithParam<FrameCase> {};

// Frames of one real-looking field moved by known transforms: the fit lies
// within 0.05 px of the truth over the whole frame.
TEST_P(RegisterFrame, FitsTheTrueTransform) {
    const FrameCase c = GetParam();
    const int W = 512, H = 400;
    // A 300 px margin puts many of the 600 stars outside the frame. The moved exposure therefore
    // shows stars the reference lacks, and the reverse.
    const auto catalogue = skytest::RandomCatalogue(600, W, H, 300, 21);
    skytest::FrameOptions ro;
    ro.hotPixels = 30;
    ro.seed = 100;
    const auto ref = skytest::RenderFrame(W, H, catalogue, PlaneTransform{}, ro);
    const PlaneTransform truth = Motion(c.degrees, c.scale, c.dx, c.dy, c.mirrored, W, H);
    skytest::FrameOptions eo = ro;
    // A different seed gives the exposure its own noise and its own 30 hot pixels, so hot pixels
    // never coincide between the two frames.
    eo.seed = 200;
    eo.lostFraction = c.lost;
    // RenderFrame widens the stars by sqrt|det| = scale. The measured FWHM is therefore expected
    // near 3.4 × scale, e.g. 3.57 for the 1.05 case.
    eo.fwhm = 3.4;
    const auto exposure = skytest::RenderFrame(W, H, catalogue, truth, eo);
    RegisterOptions options;
    options.matching.model = c.model;
    const Registration r = RegisterExposure(DetectStars(*ref, {}), *exposure, options);
    ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
    EXPECT_GE(r.quality.matched, 20) << c.what;
    EXPECT_LT(skytest::TransformError(r.transform, truth, W, H), 0.05) << c.what;
    EXPECT_LT(r.quality.rms, 0.2) << c.what;
    EXPECT_NEAR(r.quality.fwhm, 3.4 * c.scale, 0.2) << c.what;
}

// The cases run from no motion to a pure 128/−100 px shift, 180° turns, scaling by ±5 % with 30 %
// of stars lost, and mirroring. Mirroring is fitted with the affine model because a similarity is
// only allowed to mirror when asked.
INSTANTIATE_TEST_SUITE_P(
    Motions, RegisterFrame,
    testing::Values(FrameCase{"still", 0, 1, 0, 0, false, 0, TransformModel::Similarity},
                    FrameCase{"shift only", 0, 1, 128, -100, false, 0, TransformModel::Shift},
                    FrameCase{"turned", 37, 1, 40, -25, false, 0, TransformModel::Similarity},
                    FrameCase{"meridian flip", 180, 1, -60, 90, false, 0, TransformModel::Similarity},
                    FrameCase{"turned and enlarged", 271.5, 1.05, 10, 10, false, 0, TransformModel::Similarity},
                    FrameCase{"reduced, 30 % lost", 123, 0.95, -128, 64, false, 0.3, TransformModel::Similarity},
                    FrameCase{"mirrored", 60, 1, 20, 0, true, 0, TransformModel::Affine},
                    FrameCase{"affine flip", 180, 1.02, 0, -40, false, 0.3, TransformModel::Affine},
                    FrameCase{"bilinear", 350, 1, 5, 5, false, 0, TransformModel::Bilinear}));

// A sparse field: eight stars in common (and a few of each frame's own) are enough.
TEST(RegisterFrame, EightCommonStarsSuffice) {
    const int W = 300, H = 300;
    // Shifting the 150×150 block by 75 puts the common stars within about 106 px of the centre.
    // They stay inside both frames after the 145° turn and the 12/−7 shift.
    std::vector<skytest::CatalogueStar> common = skytest::RandomCatalogue(8, 150, 150, 0, 4);
    for (auto& s : common) s.x += 75, s.y += 75, s.flux = 60000;  // inside both frames, unsaturated
    auto refStars = common, expStars = common;
    // Three stars seen only in the reference.
    for (auto s : skytest::RandomCatalogue(3, W, H, 0, 8)) refStars.push_back({s.x, s.y, 60000});
    const PlaneTransform truth = Motion(145, 1, 12, -7, false, W, H);
    const double det = truth.Determinant();
    // Three stars seen only in the exposure. Each position is mapped through the inverse of the
    // truth, using 1/det · [e −b; −d a] after removing c and f. RenderFrame's forward mapping then
    // places the star at s in the exposure.
    for (auto s : skytest::RandomCatalogue(3, W, H, 0, 9)) {
        // where the exposure shows it at s: the inverse of the truth
        const double u = s.x - truth.c, v = s.y - truth.f;
        expStars.push_back({(truth.e * u - truth.b * v) / det, (-truth.d * u + truth.a * v) / det, 60000});
    }
    const auto ref = skytest::RenderFrame(W, H, refStars, PlaneTransform{}, {});
    const auto exposure = skytest::RenderFrame(W, H, expStars, truth, {});
    const Registration r = RegisterExposure(DetectStars(*ref, {}), *exposure, {});
    ASSERT_TRUE(r.ok) << r.error;
    // Each frame holds 11 stars: 8 common ones plus 3 of its own. Only the 8 common stars may be
    // matched.
    EXPECT_EQ(r.quality.stars, 11);
    EXPECT_EQ(r.quality.matched, 8);
    EXPECT_LT(skytest::TransformError(r.transform, truth, W, H), 0.05);
}

TEST(RegisterFrame, FailuresSayWhy) {
    const int W = 200, H = 150;
    const auto catalogue = skytest::RandomCatalogue(120, W, H, 0, 2);
    const auto ref = skytest::RenderFrame(W, H, catalogue, PlaneTransform{}, {});
    const StarField refStars = DetectStars(*ref, {});
    // a landscape: smooth light with texture, no stars
    CPicture landscape;
    landscape.Create(W, H, BW_IMAGE, false);
    landscape.AllocateLayers(true);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) landscape.Layer(0)[y][x] = Sample(y < 90 ? 8000 + 20 * x : 2000 + 300 * ((x / 7 + y / 5) % 3));
    const Registration none = RegisterExposure(refStars, landscape, {});
    EXPECT_FALSE(none.ok);
    EXPECT_FALSE(none.error.empty());
    // another field altogether
    const auto other = skytest::RenderFrame(W, H, skytest::RandomCatalogue(120, W, H, 0, 99), PlaneTransform{}, {});
    const Registration wrong = RegisterExposure(refStars, *other, {});
    EXPECT_FALSE(wrong.ok);
    // mirrored, but the model cannot mirror
    const auto mirrored = skytest::RenderFrame(W, H, catalogue, Motion(10, 1, 0, 0, true, W, H), {});
    const Registration m = RegisterExposure(refStars, *mirrored, {});
    EXPECT_FALSE(m.ok);
    EXPECT_NE(m.error.find("gespiegelt"), std::string::npos) << m.error;
}

}  // namespace
