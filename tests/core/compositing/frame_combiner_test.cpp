// Combining frames: the per-pixel rules on tiny stacks with planted outliers,
// strips of partly covering frames, and frame levels for normalisation.
#include <gtest/gtest.h>
#include <omp.h>

#include <random>

#include "core/compositing/frame_combiner.h"
#include "core/compositing/rejection.h"
#include "tests/core/processing/processing_fixtures.h"

namespace {

CombineOptions Method(CombineMethod m, float kappa = 3.0f, bool sum = false) {
    CombineOptions o;
    o.method = m;
    o.kappaLow = o.kappaHigh = kappa;
    o.sum = sum;
    return o;
}

TEST(FrameCombiner, RulesOnASmallStackWithAnOutlier) {
    const std::vector<double> sky{100, 102, 98, 101, 99, 5000};
    const std::vector<double> ones(sky.size(), 1.0);
    struct Case {
        CombineOptions options;
        Sample expected;
    } cases[] = {
        {Method(CombineMethod::Mean), 917},
        {Method(CombineMethod::Median), 101},                   // 100.5 rounds away from zero
        {Method(CombineMethod::SigmaClip, 3.0f), 917},          // six samples: the outlier is within 3 σ
        {Method(CombineMethod::SigmaClip, 2.0f), 100},
        {Method(CombineMethod::Winsor, 3.0f), 100},             // winsorized σ is not inflated by it
        {Method(CombineMethod::Mean, 3.0f, true), 5500},        // a sum over all six
        {Method(CombineMethod::Rejection), 100},
        {Method(CombineMethod::Rejection, 3.0f, true), 600},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CombineValues(sky.data(), ones.data(), 6, c.options), c.expected) << int(c.options.method);
    // High and low kappa apply to their own side.
    const std::vector<double> low{100, 102, 98, 101, 99, -5000};
    CombineOptions lopsided = Method(CombineMethod::SigmaClip, 2.0f);
    lopsided.kappaLow = 10.0f;
    EXPECT_EQ(CombineValues(low.data(), ones.data(), 6, lopsided), -750);
    lopsided.kappaLow = 2.0f;
    lopsided.kappaHigh = 10.0f;
    EXPECT_EQ(CombineValues(low.data(), ones.data(), 6, lopsided), 100);
}

TEST(FrameCombiner, WeightsRoundingAndSmallSets) {
    const double pair[2] = {100, 200}, weights[2] = {3, 1}, equal[2] = {1, 1};
    EXPECT_EQ(CombineValues(pair, weights, 2, Method(CombineMethod::Mean)), 125);
    EXPECT_EQ(CombineValues(pair, weights, 2, Method(CombineMethod::SigmaClip)), 125);
    // Clipping never leaves fewer than two samples.
    EXPECT_EQ(CombineValues(pair, equal, 2, Method(CombineMethod::SigmaClip, 0.01f)), 150);
    const double negative[2] = {-1, -2};
    EXPECT_EQ(CombineValues(negative, equal, 2, Method(CombineMethod::Mean)), -2);
    const double high[2] = {30000, 32000};
    EXPECT_EQ(CombineValues(high, equal, 2, Method(CombineMethod::Mean, 3.0f, true)), 32767);
    EXPECT_EQ(CombineValues(pair, equal, 0, Method(CombineMethod::Median)), 0);
}

// Five frames of 1000 + i, frame 4 at 1010 and only from row 1 on, frame 2
// with a hot pixel; the target holds nothing yet (weight 0).
TEST(FrameCombiner, StripOfPartlyCoveringFrames) {
    std::vector<std::unique_ptr<CPicture>> frames;
    std::vector<CombineInput> inputs;
    for (int i = 0; i < 5; ++i) {
        const int value = i == 4 ? 1010 : 1000 + i;
        frames.push_back(proctest::MakePicture(12, 10, BW_IMAGE, false, [&](int, int, int) { return value; }));
        frames.back()->AllocateWeightPlanes(0, 1);
        inputs.push_back({frames.back().get(), 0, 20});
    }
    frames[2]->Layer(0)[4][3] = 9000;
    frames[4]->Header().weightPlanes[0][0][5] = 0;
    auto target = proctest::Constant(12, 40, BW_IMAGE, 0);
    target->AllocateWeightPlanes(0, 0);
    CombineStrip(*target, 0, 20, 30, inputs, Method(CombineMethod::SigmaClip, 2.0f));
    const PictureHeader& h = target->Header();
    // Without the hot pixel the first round clips 1010 (2 σ = 7.9 around 1002).
    EXPECT_EQ(h.layers[0][25][3], 1002);  // (1000 + 1001 + 1002 + 1003) / 4
    // The hot pixel goes in the first round; then 1010 stays (2 σ = 9.0 around 1002).
    EXPECT_EQ(h.layers[0][24][3], 1004);  // (1000 + 1001 + 1003 + 1010) / 4
    EXPECT_EQ(h.weightPlanes[0][25][3], 5);
    EXPECT_EQ(h.layers[0][20][5], 1002);  // frame 4 missing: 4006 / 4
    EXPECT_EQ(h.weightPlanes[0][20][5], 4);
    EXPECT_EQ(h.weightPlanes[0][19][5], 0);  // outside the strip
    EXPECT_EQ(h.weightPlanes[0][30][5], 0);
}

TEST(FrameCombiner, EveryModeIsTheSameOnAnyThreadCount) {
    std::mt19937 rng(3);
    std::normal_distribution<float> sky(1000.0f, 40.0f);
    std::vector<std::unique_ptr<CPicture>> frames;
    std::vector<CombineInput> inputs;
    for (int i = 0; i < 9; ++i) {
        frames.push_back(proctest::MakePicture(150, 130, BW_IMAGE, false,
                                               [&](int, int, int) { return int(sky(rng)) + (i == 3 ? 3000 : 0); }));
        inputs.push_back({frames.back().get(), 0, 0, 1.0 + 0.01 * i, -3.0 * i, 1.0 / (1 + i)});
    }
    for (CombineMethod m : {CombineMethod::Rejection, CombineMethod::Mean, CombineMethod::Median,
                            CombineMethod::SigmaClip, CombineMethod::Winsor}) {
        std::unique_ptr<CPicture> out[2];
        for (int t = 0; t < 2; ++t) {
            out[t] = proctest::Constant(150, 130, BW_IMAGE, 0);
            out[t]->AllocateWeightPlanes(0, 0);
            omp_set_num_threads(t == 0 ? 1 : 3);
            CombineStrip(*out[t], 0, 0, 130, inputs, Method(m));
        }
        omp_set_num_threads(omp_get_num_procs());
        EXPECT_EQ(proctest::Differences(*out[0], *out[1]), 0) << int(m);
    }
}

TEST(FrameCombiner, FrameLevelsAndNormalisation) {
    // Samples 1 … 100: mean and median 50.5, median absolute deviation 25.
    auto ramp = proctest::MakePicture(10, 10, BW_IMAGE, false, [](int, int x, int y) { return 1 + x + 10 * y; });
    const FrameLevels l = MeasureFrame(*ramp, 0);
    EXPECT_DOUBLE_EQ(l.mean, 50.5);
    EXPECT_DOUBLE_EQ(l.median, 50.5);
    EXPECT_NEAR(l.noise, 1.4826 * 25.0, 1e-9);
    EXPECT_DOUBLE_EQ(MeasureFrame(*ramp, 0, 2.0).median, 101.0);

    std::vector<CombineInput> inputs(2);
    const std::vector<FrameLevels> levels{{1000, 900, 10}, {2000, 1900, 40}};
    CombineOptions o;
    o.normalisation = FrameNormalisation::Multiplicative;
    o.weighting = FrameWeighting::Noise;
    ApplyFrameLevels(inputs, levels, o);
    EXPECT_DOUBLE_EQ(inputs[1].scale, 0.5);
    EXPECT_DOUBLE_EQ(inputs[1].weight, 0.25);  // noise 20 after scaling against 10
    o.normalisation = FrameNormalisation::Additive;
    o.weighting = FrameWeighting::None;
    ApplyFrameLevels(inputs, levels, o);
    EXPECT_DOUBLE_EQ(inputs[1].scale, 1.0);
    EXPECT_DOUBLE_EQ(inputs[1].offset, -1000.0);
    EXPECT_DOUBLE_EQ(inputs[1].weight, 1.0);

    // Weights from the registration's figures: sharper and richer frames count
    // more; a frame without figures keeps 1.
    std::vector<CombineInput> three(3);
    std::vector<FrameLevels> figures(3);
    figures[0].fwhm = 3.0, figures[0].stars = 400;
    figures[1].fwhm = 6.0, figures[1].stars = 100;
    o = CombineOptions{};
    o.weighting = FrameWeighting::Fwhm;
    ApplyFrameLevels(three, figures, o);
    EXPECT_DOUBLE_EQ(three[1].weight, 0.25);
    EXPECT_DOUBLE_EQ(three[2].weight, 1.0);
    o.weighting = FrameWeighting::Stars;
    ApplyFrameLevels(three, figures, o);
    EXPECT_DOUBLE_EQ(three[1].weight, 0.25);
    EXPECT_DOUBLE_EQ(three[2].weight, 1.0);
}

}  // namespace
