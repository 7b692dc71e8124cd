// Creation, initialisation and the parameter operations of the renderer.
#include "core/common/memory.h"
#include "display_fixture.h"

using namespace displaytest;

// Create returns 0 on success and 1 if the renderer already has tables. It returns 2 when the
// available memory, forced here to 1000, is too small. A renderer without tables refuses
// BuildLookupTables with 1.
TEST(PictureDisplayCreate, AllocatesTablesOnceAndReportsShortMemory) {
    auto pic = FlatPicture(RGB_IMAGE, 10, 10, 0);
    CPictureDisplay d;
    EXPECT_EQ(d.Create(pic.get(), nullptr), 0);
    EXPECT_TRUE(d.HasTables());
    EXPECT_EQ(d.Exponent(), 1.0f);
    EXPECT_EQ(d.Weights(), (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(d.Create(pic.get(), nullptr), 1);

    velorium::SetAvailableMemoryOverride(1000);
    CPictureDisplay starved;
    EXPECT_EQ(starved.Create(pic.get(), nullptr), 2);
    // The override is reset at once, so the checks and tests that follow are not short of memory.
    velorium::SetAvailableMemoryOverride(0);
    EXPECT_FALSE(starved.HasTables());
    EXPECT_EQ(starved.BuildLookupTables(), 1);
}

// InitFrom(nullptr) takes the stored black and white and balances the whites over the weights, so
// B's 400 rises to the widest span of 1000. It writes the result back into the stored parameters.
// A stored exponent of 0 becomes 1, the histogram range follows black and white, and the tables
// are built, so B at 500 gives 128.
TEST(PictureDisplayInit, StoredParametersAreBalancedAndWrittenBack) {
    auto pic = FlatPicture(RGB_IMAGE, 10, 10, 0);
    ChannelParams& stored = pic->StoredParams();
    stored.black = ChannelValues{0, 0, 0};
    stored.white = ChannelValues{1000, 1000, 400};
    stored.weights = std::array<float, 3>{1, 1, 1};
    stored.exponent = 0.0f;  // none stored
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    d.InitFrom(nullptr);
    EXPECT_EQ(d.White(), (ChannelValues{1000, 1000, 1000}));
    EXPECT_EQ(*stored.white, (ChannelValues{1000, 1000, 1000}));
    EXPECT_EQ(d.Exponent(), 1.0f);
    EXPECT_TRUE(d.OverlayVisible());
    EXPECT_TRUE(d.KeepRatio());
    EXPECT_TRUE(d.ChannelFlag(0) && d.ChannelFlag(1) && d.ChannelFlag(2));
    EXPECT_EQ(d.HistogramLow(), 0);
    EXPECT_EQ(d.HistogramHigh(), 1000);
    EXPECT_EQ(d.LookupTables()[2][1000 + kSampleOffset], 255);
    EXPECT_EQ(d.LookupTables()[2][500 + kSampleOffset], 128);
}

TEST(PictureDisplayInit, WithoutStoredValuesAnEightBitPictureShowsZeroTo255OverWeights) {
    // Values 0 … 100; balanced over weights (1, 2, 1) the whites are (200, 100, 200),
    // inside 0 … 256, so the picture is shown over 0 … 255 / weight.
    auto pic = MakePicture(RGB_IMAGE, 20, 20, [](int l, int x, int y) { return (x * 10 + y) % 101; });
    pic->StoredParams().weights = std::array<float, 3>{1, 2, 1};
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    d.InitFrom(nullptr);
    EXPECT_EQ(d.Black(), (ChannelValues{0, 0, 0}));
    EXPECT_EQ(d.White(), (ChannelValues{255, 128, 255}));  // trunc(255 / 2 + 0.5)
    EXPECT_EQ(d.HistogramLow(), 0);
    EXPECT_EQ(d.HistogramHigh(), 255);
}

// Everything set on a, including the tables, must come out the same on b.
TEST(PictureDisplayInit, FromAnotherRendererCopiesEverything) {
    auto pic = MakePicture(BW_IMAGE, 40, 30, [](int, int x, int y) { return x * y; });
    CPictureDisplay a, b;
    ASSERT_EQ(a.Create(pic.get(), nullptr), 0);
    ASSERT_EQ(b.Create(pic.get(), nullptr), 0);
    a.InitFrom(nullptr);
    float w[3] = {2, 1, 1};
    a.SetWeights(w);
    const ChannelValues black{5, 6, 7}, white{300, 400, 500};
    a.SetBlackWhite(&black, &white, 2.5f);
    // The arguments are invert, periodic, level mode and palette; a grey picture accepts palette
    // 2.
    a.BuildLookupTables(true, true, 1, 2);
    a.SetOverlayVisible(false);
    a.SetChannelFlags(false, true, false, false);
    a.SetHistogramRange(-50, 70);
    a.SetZoom(3.0f);
    a.SetVisibleRect({1, 2, 3, 4});
    b.InitFrom(&a);
    EXPECT_EQ(b.Weights(), a.Weights());
    EXPECT_EQ(b.Black(), black);
    EXPECT_EQ(b.White(), white);
    EXPECT_EQ(b.Exponent(), 2.5f);
    EXPECT_TRUE(b.Invert() && b.Periodic());
    EXPECT_EQ(b.GetLevelMode(), 1);
    EXPECT_EQ(b.FalseColour(), 2);
    EXPECT_FALSE(b.OverlayVisible());
    EXPECT_FALSE(b.ChannelFlag(0));
    EXPECT_TRUE(b.ChannelFlag(1));
    // This is false because the fourth flag passed to SetChannelFlags above was false.
    EXPECT_FALSE(b.KeepRatio());
    EXPECT_EQ(b.HistogramLow(), -50);
    EXPECT_EQ(b.HistogramHigh(), 70);
    EXPECT_EQ(b.Zoom(), 3.0f);
    EXPECT_EQ(b.VisibleRect(), (std::array<std::int32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(b.LookupTables(), a.LookupTables());
}

// Weights at or below 0 become 0.01 in the caller's array as well, and a null array returns 2.
TEST(PictureDisplayParams, WeightsAtOrBelowZeroBecomeOneHundredth) {
    auto pic = FlatPicture(RGB_IMAGE, 10, 10, 0);
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    float w[3] = {0.0f, -3.0f, 2.0f};
    EXPECT_EQ(d.SetWeights(w), 0);
    EXPECT_EQ(w[0], 0.01f);
    EXPECT_EQ(w[1], 0.01f);
    EXPECT_EQ(d.Weights(), (std::array<float, 3>{0.01f, 0.01f, 2.0f}));
    EXPECT_EQ(d.SetWeights(nullptr), 2);
}

// For user-defined layers, SetMatrix(nullptr) sends layer l to channel l % 3, with that channel's
// layers sharing it equally. With 7 layers, R gets layers 0, 3 and 6 at a third each. An RGB
// picture gets no matrix.
TEST(PictureDisplayParams, DefaultMatrixSharesEachChannelAmongItsLayers) {
    struct Case { int layers; std::vector<std::tuple<int, int, float>> nonZero; };
    const Case cases[] = {
        {1, {{0, 0, 1.0f}}},
        {5, {{0, 0, 0.5f}, {0, 3, 0.5f}, {1, 1, 0.5f}, {1, 4, 0.5f}, {2, 2, 1.0f}}},
        {7, {{0, 0, 1 / 3.0f}, {0, 3, 1 / 3.0f}, {0, 6, 1 / 3.0f}, {1, 1, 0.5f}, {1, 4, 0.5f}, {2, 2, 0.5f}, {2, 5, 0.5f}}},
    };
    for (const Case& c : cases) {
        auto pic = FlatPicture(USERDEFINED_IMAGE, 10, 10, 0, c.layers);
        CPictureDisplay d;
        ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
        d.SetMatrix(nullptr);
        ASSERT_TRUE(d.Params().matrix);
        MappingMatrix expected{};
        for (auto [k, l, v] : c.nonZero) expected[k][l] = v;
        EXPECT_EQ(*d.Params().matrix, expected) << c.layers << " layers";
    }
    auto rgb = FlatPicture(RGB_IMAGE, 10, 10, 0);
    CPictureDisplay d;
    ASSERT_EQ(d.Create(rgb.get(), nullptr), 0);
    d.SetMatrix(nullptr);
    EXPECT_FALSE(d.Params().matrix);
}

// Each colour offset is 3·L·c / s, where each bias c is at least 1 and s is their sum. Setting the
// bias marks the histogram counts invalid.
TEST(PictureDisplayParams, LrgbBiasDerivesOffsetsAndInvalidatesCounts) {
    auto pic = FlatPicture(LRGB_IMAGE, 10, 10, 100);
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    ASSERT_EQ(d.ComputeHistogram(), 0);
    EXPECT_TRUE(pic->Histogram().valid);
    // 3·100·10/60 = 50, 3·100·20/60 = 100 and 3·100·30/60 = 150.
    d.SetLrgbBias(100, 10, 20, 30);  // s = 60
    EXPECT_EQ(d.Params().lrgbOffset, (std::array<std::int32_t, 3>{50, 100, 150}));
    EXPECT_FALSE(pic->Histogram().valid);
    d.SetLrgbBias(300, 0, -5, 0);  // every colour bias below 1 counts as 1
    EXPECT_EQ(d.Params().lrgbOffset, (std::array<std::int32_t, 3>{300, 300, 300}));
    d.SetLrgbBias(-7, 0, 0, 0);  // truncated toward zero
    EXPECT_EQ(d.Params().lrgbOffset, (std::array<std::int32_t, 3>{-7, -7, -7}));
}

// Equal black and white are pulled one apart. White normally moves up, as 5 → 6 does. Black moves
// down at 32767, so both stay inside 16 bits. An exponent of 0 keeps the current one, while others
// are clamped to 0.1…10.
TEST(PictureDisplayParams, SetBlackWhiteSeparatesEqualValuesAndClampsTheExponent) {
    auto pic = FlatPicture(RGB_IMAGE, 10, 10, 0);
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    const ChannelValues black{32767, 5, -32768}, white{32767, 5, -32768};
    d.SetBlackWhite(&black, &white, 0.0f);
    EXPECT_EQ(d.Black(), (ChannelValues{32766, 5, -32768}));
    EXPECT_EQ(d.White(), (ChannelValues{32767, 6, -32767}));
    EXPECT_EQ(d.Exponent(), 1.0f);
    const struct { float in, out; } exps[] = {{0.05f, 0.1f}, {20.0f, 10.0f}, {2.0f, 2.0f}, {0.0f, 2.0f}};
    for (auto e : exps) {
        d.SetBlackWhite(nullptr, nullptr, e.in);
        EXPECT_EQ(d.Exponent(), e.out) << e.in;
    }
    d.SetBlackWhite(&black, nullptr, 1.0f);  // one array alone changes no values
    EXPECT_EQ(d.Black(), (ChannelValues{32766, 5, -32768}));
}

// Every white is set so that (white - black)·weight equals one common span. That span is the
// largest positive one, or the most negative if none is positive. It is then shrunk so no white
// passes 32767 or -32768; in the fifth row R's black of 30000 leaves only 2767 for all three.
TEST(PictureDisplayParams, BalanceWhitePoints) {
    struct Case { std::array<float, 3> weights; ChannelValues black, white, expected; };
    const Case cases[] = {
        {{1, 2, 1}, {0, 0, 0}, {1000, 500, 1000}, {1000, 500, 1000}},          // already balanced
        {{1, 1, 1}, {0, 0, 0}, {100, 200, 50}, {200, 200, 200}},               // widest wins
        {{1, 1, 1}, {0, 0, 0}, {-100, 50, 10}, {50, 50, 50}},                  // any positive: positive case
        {{1, 1, 1}, {100, 100, 100}, {0, 50, 90}, {0, 0, 0}},                  // all negative: the most negative
        {{1, 1, 1}, {30000, 0, 0}, {31000, 1000, 5000}, {32767, 2767, 2767}},  // limited at 32767
        {{1, 1, 1}, {-30000, 0, 0}, {-31000, -1000, -5000}, {-32768, -2768, -2768}},
        {{4, 1, 1}, {0, 0, 0}, {100, 100, 100}, {100, 400, 400}},
    };
    auto pic = FlatPicture(RGB_IMAGE, 10, 10, 0);
    for (const Case& c : cases) {
        CPictureDisplay d;
        ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
        std::array<float, 3> w = c.weights;
        d.SetWeights(w.data());
        ChannelValues white = c.white;
        d.BalanceWhitePoints(c.black, white);
        EXPECT_EQ(white, c.expected) << c.white[0] << "," << c.white[1] << "," << c.white[2];
    }
}

// Only a real change clears a cache. Setting the overlay to its current state keeps the thumbnail,
// and the fourth channel flag keeps the histogram picture, but a colour flag does not.
TEST(PictureDisplayParams, CacheFlagsFollowTheirCauses) {
    auto pic = FlatPicture(BW_IMAGE, 10, 10, 0);
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    d.InitFrom(nullptr);
    d.SetThumbnailValid(true);
    d.SetOverlayVisible(true);  // unchanged
    EXPECT_TRUE(d.ThumbnailValid());
    d.SetOverlayVisible(false);
    EXPECT_FALSE(d.ThumbnailValid());

    ASSERT_EQ(d.ComputeHistogram(), 0);
    ASSERT_EQ(d.DrawHistogramPicture(40, 30), 0);
    d.SetChannelFlags(std::nullopt, std::nullopt, std::nullopt, false);
    EXPECT_TRUE(d.HistogramPictureValid());
    d.SetChannelFlags(std::nullopt, false, std::nullopt, std::nullopt);
    EXPECT_FALSE(d.HistogramPictureValid());
}

// The histogram records which renderer computed it, and destroying that renderer sets the record
// back to null.
TEST(PictureDisplayParams, DestroyedRendererNoLongerOwnsTheCounts) {
    auto pic = FlatPicture(LRGB_IMAGE, 10, 10, 1);
    {
        CPictureDisplay d;
        ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
        ASSERT_EQ(d.ComputeHistogram(), 0);
        EXPECT_EQ(pic->Histogram().computedBy, &d);
    }
    EXPECT_EQ(pic->Histogram().computedBy, nullptr);
}
