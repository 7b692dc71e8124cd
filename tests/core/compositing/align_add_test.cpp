// Alignment and accumulation: the four transforms, the add modes, the
// overlay, and the covered rectangle.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>

#include "core/compositing/align_add.h"
#include "core/display/picture_display.h"
#include "core/processing/sampling.h"
#include "tests/core/compositing/star_frames.h"
#include "tests/core/processing/processing_fixtures.h"

namespace {

using proctest::At;

// Returns a blank picture whose weight planes all start at weight, so each test can control how
// many exposures the accumulator appears to hold.
std::unique_ptr<CPicture> Accumulator(int w, int h, ImageType type = BW_IMAGE, int weight = 0) {
    auto p = proctest::Blank(w, h, type);
    EXPECT_EQ(p->AllocateWeightPlanes(0xFFFF, std::uint8_t(weight)), PR_OK);
    return p;
}

// The points of a rectangle's corners (B0, B1 = right of B0, B2 = below B0, B3 opposite).
std::array<RefPoint, 4> Corners(float x0, float y0, float x1, float y1) {
    return {{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}};
}

TEST(AlignAdd, EveryMethodReproducesTheIdentity) {
    auto src = proctest::RandomPicture(40, 32, RGB_IMAGE, false, 3, -20000, 20000);
    const auto pts = std::array<RefPoint, 4>{{{5.5f, 4.25f}, {33.0f, 6.0f}, {8.0f, 27.5f}, {30.0f, 29.0f}}};
    // A and B are the same array, so each of the four methods must reduce to the identity. With
    // starting weight 0 the single add must reproduce the source exactly and raise no weight above
    // 1.
    for (int n = 1; n <= 4; ++n) {
        // Corners a power of two apart keep the affine and bilinear
        // coefficients exact in single precision.
        const auto A = n >= 3 ? Corners(0, 0, 32, 16) : pts;
        auto acc = Accumulator(40, 32, RGB_IMAGE);
        ASSERT_EQ(AlignAndAdd(*acc, *src, A.data(), A.data(), n, nullptr, 0, 1.0f, 0, false, nullptr), 0) << n;
        long off = 0;
        for (int l = 0; l < 3; ++l)
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 40; ++x) {
                    off += At(*acc, l, x, y) != At(*src, l, x, y);
                    ASSERT_LE(acc->Header().weightPlanes[l][y][x], 1);
                }
        EXPECT_EQ(off, 0) << "method with " << n << " points";
    }
}

TEST(AlignAdd, ShiftByThreeColumns) {
    auto src = proctest::RandomPicture(30, 20, BW_IMAGE, false, 4, -1000, 1000);
    const RefPoint B[1] = {{10.0f, 8.0f}};
    // Reference B0 (10, 8) matches exposure point A0 (13, 8). Accumulator column x therefore reads
    // source column x + 3, e.g. 26 reads 29.
    const RefPoint A[1] = {{13.0f, 8.0f}};
    auto acc = Accumulator(30, 20);
    ASSERT_EQ(AlignAndAdd(*acc, *src, A, B, 1, nullptr, 0, 1.0f, 0, false, nullptr), 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            // Columns 27 to 29 would read past the source's last column, so they keep weight 0 and
            // value 0.
            const bool covered = x + 3 <= 29;
            EXPECT_EQ(acc->Header().weightPlanes[0][y][x], covered ? 1 : 0);
            EXPECT_EQ(At(*acc, 0, x, y), covered ? At(*src, 0, x + 3, y) : 0) << x << "," << y;
        }
}

TEST(AlignAdd, RotateAddEnlargesTwiceAboutB0) {
    auto src = proctest::RandomPicture(30, 30, BW_IMAGE, false, 5, -1000, 1000);
    const RefPoint A[2] = {{10.0f, 12.0f}, {14.0f, 15.0f}};
    // A1 − A0 = (4, 3) has length 5 and B1 − B0 = (8, 6) has length 10. The source position is
    // thus B0 plus half the offset: (26, 20) maps to (18, 16).
    const RefPoint B[2] = {{10.0f, 12.0f}, {18.0f, 18.0f}};  // same bearing, twice the distance
    for (float y : {0.0f, 12.0f, 20.0f})
        for (float x : {0.0f, 10.0f, 26.0f}) {
            float sx, sy;
            ASSERT_TRUE(SourcePosition(A, B, 2, 1.0f, x, y, &sx, &sy));
            EXPECT_NEAR(sx, 10.0f + (x - 10.0f) / 2.0f, 1e-5f);
            EXPECT_NEAR(sy, 12.0f + (y - 12.0f) / 2.0f, 1e-5f);
        }
    auto acc = Accumulator(30, 30);
    ASSERT_EQ(AlignAndAdd(*acc, *src, A, B, 2, nullptr, 0, 1.0f, 0, false, nullptr), 0);
    // Even offsets from B0 land on source pixels, where interpolation is exact.
    EXPECT_EQ(At(*acc, 0, 10, 12), At(*src, 0, 10, 12));
    // (14, 16) is 4 and 4 from B0 and halves to an offset of 2 and 2, i.e. (12, 14). Likewise (2,
    // 20) maps to (6, 16).
    EXPECT_EQ(At(*acc, 0, 14, 16), At(*src, 0, 12, 14));
    EXPECT_EQ(At(*acc, 0, 2, 20), At(*src, 0, 6, 16));
}

TEST(AlignAdd, TransformsCarryBOntoA) {
    const RefPoint A[4] = {{12.5f, 9.0f}, {80.2f, 14.7f}, {15.0f, 70.3f}, {77.7f, 66.1f}};
    const RefPoint B[4] = {{10.0f, 10.0f}, {79.0f, 11.0f}, {13.0f, 72.0f}, {80.0f, 70.0f}};
    // One pair only fixes a shift, so the check starts at n = 2. Each reference point B_i must map
    // onto its exposure point A_i.
    for (int n = 2; n <= 4; ++n)
        for (int i = 0; i < n; ++i) {
            float sx, sy;
            ASSERT_TRUE(SourcePosition(A, B, n, 1.0f, B[i].x, B[i].y, &sx, &sy));
            if (n == 2 && i == 1) {
                // Two pairs only fix a similarity: B1 lands on A1's bearing and distance ratio.
                EXPECT_NEAR(std::hypot(sx - A[0].x, sy - A[0].y), std::hypot(A[1].x - A[0].x, A[1].y - A[0].y), 1e-3);
                EXPECT_NEAR(Bearing(A[0].x, A[0].y, sx, sy), Bearing(A[0].x, A[0].y, A[1].x, A[1].y), 1e-3);
                continue;
            }
            EXPECT_NEAR(sx, A[i].x, 2e-3) << n << " " << i;
            EXPECT_NEAR(sy, A[i].y, 2e-3) << n << " " << i;
        }
    // A known rotation: B is A turned by 30° about A0.
    const float a = 30.0f * 3.1415927f / 180.0f;
    // R1 is S1 turned 30° about (20, 20). The point halfway along R's direction must map halfway
    // along S's, to (25, 20).
    const RefPoint R[2] = {{20, 20}, {20 + 10 * std::cos(a), 20 + 10 * std::sin(a)}};
    const RefPoint S[2] = {{20, 20}, {30, 20}};
    float sx, sy;
    ASSERT_TRUE(SourcePosition(S, R, 2, 1.0f, 20.0f + 5.0f * std::cos(a), 20.0f + 5.0f * std::sin(a), &sx, &sy));
    EXPECT_NEAR(sx, 25.0f, 1e-4f);
    EXPECT_NEAR(sy, 20.0f, 1e-4f);
}

TEST(AlignAdd, RunningMeanTruncatesEachStep) {
    auto acc = Accumulator(12, 12);
    const RefPoint P[1] = {{5, 5}};
    // Worked running mean: with weight 0, 10 gives 10. With weight 1, trunc(10·1/2 + 11/2) =
    // trunc(10.5) = 10. With weight 2, trunc(10·2/3 + 12/3) = trunc(10.67) = 10. The weight ends
    // at 3.
    for (int v : {10, 11, 12}) {
        auto src = proctest::Constant(12, 12, BW_IMAGE, v);
        ASSERT_EQ(AlignAndAdd(*acc, *src, P, P, 1, nullptr, 0, 1.0f, 0, true, nullptr), 0);
    }
    EXPECT_EQ(At(*acc, 0, 4, 4), 10);
    EXPECT_EQ(acc->Header().weightPlanes[0][4][4], 3);
}

TEST(AlignAdd, WeightedSumsRoundAndClamp) {
    auto acc = Accumulator(12, 12, RGB_IMAGE);
    const RefPoint P[1] = {{5, 5}};
    auto src = proctest::MakePicture(12, 12, RGB_IMAGE, false, [](int l, int, int) { return l == 2 ? 30000 : -7; });
    // Per-layer factors: layer 0 gives 0.5 × −7 = −3.5, which rounds to −3 by adding 0.5 and
    // truncating toward zero. Layer 1 gives 2 × −7 = −14 → −13.5 → −13. Layer 2 gives 30000 per
    // add, and two adds exceed 32767.
    const float factors[3] = {0.5f, 2.0f, 1.0f};
    ASSERT_EQ(AlignAndAdd(*acc, *src, P, P, 1, factors, 0, 1.0f, 0, true, nullptr), 0);
    ASSERT_EQ(AlignAndAdd(*acc, *src, P, P, 1, factors, 0, 1.0f, 0, true, nullptr), 0);
    EXPECT_EQ(At(*acc, 0, 3, 3), 2 * int(0.5f * -7 + 0.5f));  // trunc(−3.0) twice
    EXPECT_EQ(At(*acc, 1, 3, 3), -26);                        // trunc(−13.5) = −13, twice
    EXPECT_EQ(At(*acc, 2, 3, 3), 32767);                      // clamped
    EXPECT_EQ(acc->Header().weightPlanes[2][3][3], 2);
}

TEST(AlignAdd, SingleLayerModesAddOneLayer) {
    const RefPoint P[1] = {{5, 5}};
    // A grey exposure into layer 2 of an RGB accumulator (mode 1).
    auto acc = Accumulator(12, 12, RGB_IMAGE);
    auto grey = proctest::Constant(12, 12, BW_IMAGE, 77);
    // The grey exposure goes only into layer 2. Layer 0 keeps its value and its weight of 0.
    ASSERT_EQ(AlignAndAdd(*acc, *grey, P, P, 1, nullptr, 2, 1.0f, 0, true, nullptr), 0);
    EXPECT_EQ(At(*acc, 0, 4, 4), 0);
    EXPECT_EQ(At(*acc, 2, 4, 4), 77);
    EXPECT_EQ(acc->Header().weightPlanes[0][4][4], 0);
    EXPECT_EQ(acc->Header().weightPlanes[2][4][4], 1);
    // Layer 1 of an RGB exposure into a one-layer accumulator with factors (mode 3).
    auto one = Accumulator(12, 12);
    auto rgb = proctest::MakePicture(12, 12, RGB_IMAGE, false, [](int l, int, int) { return 100 * (l + 1); });
    const float factors[3] = {1.0f, 3.0f, 5.0f};
    // Source layer 1 holds 200, and factor 3 for that layer gives 600.
    ASSERT_EQ(AlignAndAdd(*one, *rgb, P, P, 1, factors, 0, 1.0f, 1, true, nullptr), 0);
    EXPECT_EQ(At(*one, 0, 4, 4), 600);
    // A source layer beyond the source's count becomes layer 0 (mode 2).
    auto again = Accumulator(12, 12);
    // Source layer 9 does not exist in a grey picture, so its layer 0 value of 77 is added.
    ASSERT_EQ(AlignAndAdd(*again, *grey, P, P, 1, factors, 5, 1.0f, 9, true, nullptr), 0);
    EXPECT_EQ(At(*again, 0, 4, 4), 77);
}

TEST(AlignAdd, Refusals) {
    auto src = proctest::Constant(12, 12, BW_IMAGE, 1);
    auto noWeights = proctest::Blank(12, 12, BW_IMAGE);
    const RefPoint P[4] = {{1, 1}, {5, 1}, {1, 5}, {5, 5}};
    // An accumulator without weight planes is refused with return 1.
    EXPECT_EQ(AlignAndAdd(*noWeights, *src, P, P, 1, nullptr, 0, 1.0f, 0, false, nullptr), 1);
    auto acc = Accumulator(12, 12);
    // Point counts of 0 and 5 are outside 1 to 4 and are refused. The accumulator keeps value and
    // weight 0.
    EXPECT_EQ(AlignAndAdd(*acc, *src, P, P, 0, nullptr, 0, 1.0f, 0, false, nullptr), 1);
    EXPECT_EQ(AlignAndAdd(*acc, *src, P, P, 5, nullptr, 0, 1.0f, 0, false, nullptr), 1);
    EXPECT_EQ(At(*acc, 0, 3, 3), 0);
    EXPECT_EQ(acc->Header().weightPlanes[0][3][3], 0);
    // Three collinear points define no map: the exposure adds nothing.
    const RefPoint line[3] = {{1, 1}, {5, 5}, {9, 9}};
    // Collinear points are not refused, but every pixel is skipped, so the total weight stays 0.
    ASSERT_EQ(AlignAndAdd(*acc, *src, line, line, 3, nullptr, 0, 1.0f, 0, false, nullptr), 0);
    long covered = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) covered += acc->Header().weightPlanes[0][y][x];
    EXPECT_EQ(covered, 0);
}

TEST(AlignAdd, OverlayIsOredAtEveryPixel) {
    // The source's overlay layer has 0x11 in column 6 and 0 elsewhere. The accumulator's overlay
    // is preset to 0x100 at (4, 3).
    auto src = proctest::MakePicture(20, 20, BW_IMAGE, true, [](int l, int x, int) { return l == 1 ? (x == 6 ? 0x11 : 0) : 5; });
    auto acc = Accumulator(20, 20);
    ASSERT_TRUE(acc->SetOverlay(true));
    acc->Layer(1)[3][4] = 0x100;
    const RefPoint B[1] = {{4, 3}};
    const RefPoint A[1] = {{6, 3}};
    // The shift maps accumulator column 4 to source column 6. (4, 3) becomes 0x100 | 0x11 = 0x111,
    // and (4, 10) gets 0x11 alone.
    ASSERT_EQ(AlignAndAdd(*acc, *src, A, B, 1, nullptr, 0, 1.0f, 0, false, nullptr), 0);
    EXPECT_EQ(At(*acc, 1, 4, 3), 0x111);
    EXPECT_EQ(At(*acc, 1, 4, 10), 0x11);
    // With the no-overlay flag nothing is copied.
    auto plain = Accumulator(20, 20);
    // With this flag set, the accumulator never gains an overlay.
    ASSERT_EQ(AlignAndAdd(*plain, *src, A, B, 1, nullptr, 0, 1.0f, 0, true, nullptr), 0);
    EXPECT_FALSE(plain->Header().hasOverlay);
}

TEST(AlignAdd, ColourFiltersOfTheOverlayTransfer) {
    struct Case { std::uint32_t colour; bool active[4]; };
    const Case cases[] = {
        {0xFFFFFF, {false, false, true, true}},
        {0x000000, {true, true, false, false}},
        {0x808080, {true, false, true, true}},
        {0x7F7F7F, {true, false, false, true}},  // green above 0x7F00 counts as bright
        {0x00007F, {true, true, false, true}},
        {0x000080, {true, false, true, true}},
    };
    for (const Case& c : cases)
        for (int f = 0; f < 4; ++f) EXPECT_EQ(OverlayColourActive(c.colour, std::uint16_t(f)), c.active[f]) << std::hex << c.colour << " " << f;
    // The packed values place red in 0x7C00, green in 0x3E0 and blue in 0x1F. A false second
    // argument also sets 0x8000, as the green case shows.
    EXPECT_EQ(std::uint16_t(OverlayColourValue(0xFF0000, true)), 0x7C00);
    EXPECT_EQ(std::uint16_t(OverlayColourValue(0x00FF00, false)), 0x8000 | 0x3E0);
    EXPECT_EQ(std::uint16_t(OverlayColourValue(0x0000FF, true)), 0x1F);
}

TEST(AlignAdd, ColourTransferPaintsTheRenderedImage) {
    // A grey chart: black background, one white square.
    auto chart = proctest::MakePicture(20, 20, BW_IMAGE, false,
                                       [](int, int x, int y) { return x >= 5 && x < 9 && y >= 5 && y < 9 ? 1000 : 0; });
    CPictureDisplay display;
    ASSERT_EQ(display.Create(chart.get(), nullptr), 0);
    display.InitFrom(nullptr);
    const ChannelValues black{0, 0, 0}, white{1000, 1000, 1000};
    // The display maps 0 to black and 1000 to white, so the square renders white and the
    // background black.
    display.SetBlackWhite(&black, &white, 1.0f);
    ASSERT_EQ(display.BuildLookupTables(), 0);
    auto acc = Accumulator(20, 20);
    const RefPoint P[1] = {{0, 0}};
    // With the black filter, only the white square is written into the overlay, as 0xFFFF. The
    // sample layer and the weights stay unchanged.
    ASSERT_EQ(AlignAndAdd(*acc, *chart, P, P, 1, nullptr, 0, 1.0f, OverlayFilterBlack, false, &display), 0);
    ASSERT_TRUE(acc->Header().hasOverlay);
    EXPECT_EQ(std::uint16_t(At(*acc, 1, 6, 6)), 0xFFFF);  // white, opaque
    EXPECT_EQ(At(*acc, 1, 2, 2), 0);                     // black is inactive
    EXPECT_EQ(acc->Header().weightPlanes[0][6][6], 0);   // no weight change
    EXPECT_EQ(At(*acc, 0, 6, 6), 0);
}

// The per-pixel definition, written plainly with SampleAt.
std::unique_ptr<CPicture> Definition(const CPicture& src, const RefPoint* A, const RefPoint* B, int n) {
    auto acc = Accumulator(src.Header().width, src.Header().height, src.Header().type, 1);
    for (int l = 0; l < acc->Header().layerCount; ++l)
        for (int y = 0; y < acc->Header().height; ++y)
            for (int x = 0; x < acc->Header().width; ++x) acc->Layer(l)[y][x] = Sample(50 * l + x);
    const PictureHeader& h = acc->Header();
    for (int y = 0; y < h.height; ++y)
        for (int x = 0; x < h.width; ++x) {
            float sx, sy;
            if (!SourcePosition(A, B, n, 1.0f, float(x), float(y), &sx, &sy)) continue;
            if (!(sx >= 0 && sy >= 0 && sx <= src.Header().width - 1 && sy <= src.Header().height - 1)) continue;
            float out[3];
            SampleAt(src, sx, sy, 0, out, 1, 1, 3);
            for (int l = 0; l < h.layerCount; ++l) {
                const float N = float(h.weightPlanes[l][y][x]);
                float v = std::trunc(float(h.layers[l][y][x]) * N / (N + 1.0f) + out[l] / (N + 1.0f));
                h.layers[l][y][x] = Sample(std::clamp(v, -32768.0f, 32767.0f));
                ++h.weightPlanes[l][y][x];
            }
        }
    return acc;
}

TEST(AlignAdd, ParallelRowsMatchThePlainDefinition) {
    auto src = proctest::RandomPicture(150, 140, RGB_IMAGE, false, 8, -30000, 30000);
    const RefPoint A[4] = {{12.5f, 9.0f}, {130.2f, 14.7f}, {15.0f, 120.3f}, {127.7f, 126.1f}};
    const RefPoint B[4] = {{10.0f, 10.0f}, {129.0f, 11.0f}, {13.0f, 122.0f}, {130.0f, 120.0f}};
    for (int n = 1; n <= 4; ++n) {
        auto expect = Definition(*src, A, B, n);
        // Each point count is checked with 1, 2 and 4 threads. Any difference between row
        // partitions shows up as a nonzero Differences count.
        for (int threads : {1, 2, 4}) {
            omp_set_num_threads(threads);
            auto acc = Accumulator(150, 140, RGB_IMAGE, 1);
            for (int l = 0; l < 3; ++l)
                for (int y = 0; y < 140; ++y)
                    for (int x = 0; x < 150; ++x) acc->Layer(l)[y][x] = Sample(50 * l + x);
            ASSERT_EQ(AlignAndAdd(*acc, *src, A, B, n, nullptr, 0, 1.0f, 0, true, nullptr), 0);
            EXPECT_EQ(proctest::Differences(*acc, *expect), 0) << n << " points, " << threads << " threads";
        }
    }
    // The thread count is reset so that later tests run with all processors.
    omp_set_num_threads(omp_get_num_procs());
}

TEST(CoveredRect, FindsTheRegionEveryExposureCovered) {
    // Every pixel starts at weight 2, meaning two exposures covered it.
    auto acc = Accumulator(30, 20, BW_IMAGE, 2);
    const PictureHeader& h = acc->Header();
    // Uniform weights: the whole picture.
    CoveredRect r = FindCoveredRect(*acc, -1, -1);
    EXPECT_EQ(r.left, 0); EXPECT_EQ(r.top, 0); EXPECT_EQ(r.right, 29); EXPECT_EQ(r.bottom, 19);
    // A second exposure shifted by 3 columns and 2 rows left a border of weight 1.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            if (x >= 27 || y < 2) h.weightPlanes[0][y][x] = 1;
    r = FindCoveredRect(*acc, -1, -1);
    // The left edge is tested before the top edge moves off row 1, so it gives up column 0.
    EXPECT_EQ(r.left, 1); EXPECT_EQ(r.right, 26); EXPECT_EQ(r.top, 2); EXPECT_EQ(r.bottom, 19);
    // A hole near the top-left corner pulls the nearer edges in.
    h.weightPlanes[0][3][1] = 0;
    r = FindCoveredRect(*acc, 15, 10);
    // The hole at (1, 3) forces either the left edge past column 1 or the top edge past row 3.
    // Either way every pixel inside the result must have weight 2.
    EXPECT_TRUE(r.left >= 2 || r.top >= 4);
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x) ASSERT_EQ(h.weightPlanes[0][y][x], 2) << x << "," << y;
    // No weight planes: everything.
    auto plain = proctest::Blank(30, 20, BW_IMAGE);
    // Without weight planes there is nothing to test, so the whole picture is returned.
    r = FindCoveredRect(*plain, 4, 4);
    EXPECT_EQ(r.right, 29); EXPECT_EQ(r.bottom, 19);
}

}  // namespace
