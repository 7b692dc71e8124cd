// The rejection merge and its sample combination.
#include <gtest/gtest.h>
#include <omp.h>

#include <random>

#include "core/compositing/align_add.h"
#include "core/compositing/rejection.h"
#include "tests/core/processing/processing_fixtures.h"

namespace {

// Below three samples the threshold is 99, which two samples never reach because both distance
// sums are equal; 3 … 6 samples have their own values, and 7 or more share 2.5.
TEST(Rejection, ThresholdTable) {
    EXPECT_FLOAT_EQ(RejectionThreshold(0), 99.0f);
    EXPECT_FLOAT_EQ(RejectionThreshold(2), 99.0f);
    EXPECT_FLOAT_EQ(RejectionThreshold(3), 1.9f);
    EXPECT_FLOAT_EQ(RejectionThreshold(4), 2.3f);
    EXPECT_FLOAT_EQ(RejectionThreshold(5), 2.8f);
    EXPECT_FLOAT_EQ(RejectionThreshold(6), 3.2f);
    EXPECT_FLOAT_EQ(RejectionThreshold(7), 2.5f);
    EXPECT_FLOAT_EQ(RejectionThreshold(600), 2.5f);
}

TEST(Rejection, CombineSamplesExamples) {
    const Sample outlier[4] = {100, 101, 99, 5000};
    // The distance sums are 4902 for 100 and 101, 4904 for 99 and 14700 for 5000. Against the
    // smallest, 4902, the outlier's ratio of 3.0 passes 2.3, so the mean of the rest is 100; the
    // sum form scales the kept 300 by 4 / 3 to 400.
    EXPECT_EQ(CombineSamples(outlier, 4, 2.3f, true), 100);
    EXPECT_EQ(CombineSamples(outlier, 4, 2.3f, false), 400);
    // Two samples are never rejected.
    const Sample two[2] = {10, 30000};
    // Both distance sums are 29990, so the ratio is 1 and the result is (10 + 30000) / 2 = 15005.
    EXPECT_EQ(CombineSamples(two, 2, RejectionThreshold(2), true), 15005);
    // All equal: distances 0, every sample kept.
    const Sample same[5] = {-7, -7, -7, -7, -7};
    // When all distances are zero, the minimum is taken as 1 and every ratio is 0.
    EXPECT_EQ(CombineSamples(same, 5, RejectionThreshold(5), true), -7);
    EXPECT_EQ(CombineSamples(same, 5, RejectionThreshold(5), false), -35);
    // Rounding away from zero at the half, both signs; the sum clamps.
    const Sample halves[2] = {1, 2};
    // 1.5 becomes 2, and −1.5 becomes −2.
    EXPECT_EQ(CombineSamples(halves, 2, 99.0f, true), 2);
    const Sample negHalves[2] = {-1, -2};
    EXPECT_EQ(CombineSamples(negHalves, 2, 99.0f, true), -2);
    const Sample big[3] = {30000, 30000, 30000};
    // 90000 clamps to 32767, and zero samples give 0.
    EXPECT_EQ(CombineSamples(big, 3, 1.9f, false), 32767);
    EXPECT_EQ(CombineSamples(big, 0, 1.9f, false), 0);
}

// The rule as written: pairwise distances summed in single precision.
Sample PairwiseReference(const std::vector<Sample>& v, float threshold, bool average) {
    // In this O(k²) form, a sample counts only if its summed distance to all samples, divided by
    // the smallest such sum, stays below the threshold.
    const int k = int(v.size());
    if (k == 0) return 0;
    std::vector<float> d(k);
    float m = 1e6f;
    for (int i = 0; i < k; ++i) {
        float sum = 0.0f;
        for (int j = 0; j < k; ++j) sum += float(std::abs(int(v[i]) - int(v[j])));
        d[i] = sum;
        m = std::min(m, sum);
    }
    // When all samples are equal this avoids dividing by zero.
    if (m == 0.0f) m = 1.0f;
    std::int64_t S = 0, K = 0;
    for (int i = 0; i < k; ++i)
        if (d[i] / m < threshold) S += v[i], ++K;
    if (K == 0) return 0;
    // R is in units of 1/128; the sum form scales the kept sum by k / K, so rejected samples are
    // replaced by the mean of the kept ones.
    std::int64_t R = average ? (S * 128) / K : (S * 128 * k) / K;
    // Half a unit (64) is added or subtracted before the division truncates toward zero, so halves
    // round away from zero; at R = 0 the result is −64 / 128 = 0.
    R = R < 1 ? R - 64 : R + 64;
    return Sample(std::clamp<std::int64_t>(R / 128, -32768, 32767));
}

TEST(Rejection, SortedDistancesMatchThePairwiseRule) {
    std::mt19937 rng(5);
    std::normal_distribution<float> sky(1000.0f, 30.0f);
    std::uniform_int_distribution<int> any(-32768, 32767), pick(0, 9);
    // The sizes sit around small counts and the threshold change at 7; the rounds cycle through
    // full 16-bit values, many ties among 0 … 9, and sky noise with a 30000 outlier.
    for (int k : {1, 2, 3, 5, 7, 20, 24, 25, 64, 65, 200, 256})
        for (int round = 0; round < 40; ++round) {
            std::vector<Sample> v(k);
            // Sky with outliers, the full 16-bit range, or many ties.
            for (Sample& x : v)
                x = round % 3 == 0 ? Sample(any(rng)) : round % 3 == 1 ? Sample(pick(rng)) : Sample(sky(rng));
            if (round % 3 == 2) v[round % k] = 30000;
            for (bool average : {true, false})
                ASSERT_EQ(CombineSamples(v.data(), k, RejectionThreshold(k), average),
                          PairwiseReference(v, RejectionThreshold(k), average))
                    << k << " samples, round " << round;
        }
}

// A strip accumulator holding one exposure (weight 1) of `value` with a bright column.
std::unique_ptr<CPicture> Partial(int w, int h, int value, int trailColumn) {
    // A trailColumn of −1 leaves the frame without a trail.
    auto p = proctest::MakePicture(w, h, BW_IMAGE, false,
                                   [&](int, int x, int) { return x == trailColumn ? 20000 : value; });
    p->AllocateWeightPlanes(0, 1);
    return p;
}

TEST(Rejection, MergeDropsTheOutlierOfOneExposure) {
    auto acc = proctest::Constant(20, 30, RGB_IMAGE, 0);
    // Layer 1 of the accumulator holds 1000 everywhere; the checks below show the merge touching
    // only layer 1 and rows 10 … 19, the strip the three 10-row parts cover.
    acc->AllocateWeightPlanes(1, 1);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x) acc->Layer(1)[y][x] = 1000;
    std::vector<std::unique_ptr<CPicture>> parts;
    parts.push_back(Partial(20, 10, 1002, -1));
    parts.push_back(Partial(20, 10, 998, 7));  // the trail
    parts.push_back(Partial(20, 10, 1001, -1));
    parts[2]->Header().weightPlanes[0][4][3] = 0;  // one exposure did not cover this pixel
    CPicture* ptrs[3] = {parts[0].get(), parts[1].get(), parts[2].get()};
    MergeWithRejection(*acc, ptrs, 3, 10, true, 1);
    const PictureHeader& h = acc->Header();
    // The trail column holds samples 1000, 1002, 20000 and 1001; the distance sum of 20000, 56997,
    // over the smallest, 19001, is 3.0 > 2.3. The weight still counts all 4 exposures.
    EXPECT_EQ(h.layers[1][15][7], 1001);  // (1000 + 1002 + 1001) / 3, the trail left out
    EXPECT_EQ(h.weightPlanes[1][15][7], 4);
    // Row 4 of the strip is row 14, and part 2's zero weight there leaves 1 + 2.
    EXPECT_EQ(h.weightPlanes[1][14][3], 3);
    EXPECT_EQ(h.layers[1][5][7], 1000);  // rows outside the strip untouched
    EXPECT_EQ(h.weightPlanes[1][5][7], 1);
    EXPECT_EQ(h.layers[0][15][7], 0);    // other layers untouched
}

TEST(Rejection, ParallelMergeMatchesOneThread) {
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> d(-500, 500);
    auto a = proctest::MakePicture(200, 150, BW_IMAGE, false, [&](int, int, int) { return d(rng); });
    // a and b start as identical copies, and each part's values grow with its index.
    auto b = proctest::MakePicture(200, 150, BW_IMAGE, false, [&](int, int x, int y) { return a->Layer(0)[y][x]; });
    a->AllocateWeightPlanes(0, 1);
    b->AllocateWeightPlanes(0, 1);
    std::vector<std::unique_ptr<CPicture>> parts;
    for (int i = 0; i < 6; ++i) {
        parts.push_back(proctest::MakePicture(200, 150, BW_IMAGE, false, [&](int, int, int) { return d(rng) * (i + 1); }));
        parts.back()->AllocateWeightPlanes(0, 1);
    }
    std::vector<CPicture*> ptrs;
    for (auto& p : parts) ptrs.push_back(p.get());
    omp_set_num_threads(1);
    // The same inputs are merged with one and with four threads; the thread count goes back to the
    // processor count afterwards.
    MergeWithRejection(*a, ptrs.data(), 6, 0, false, 0);
    omp_set_num_threads(4);
    MergeWithRejection(*b, ptrs.data(), 6, 0, false, 0);
    omp_set_num_threads(omp_get_num_procs());
    EXPECT_EQ(proctest::Differences(*a, *b), 0);
}

}  // namespace
