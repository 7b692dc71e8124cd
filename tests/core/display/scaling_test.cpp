// Automatic scaling, single values with kept ratios, point picks and the step buttons.
#include "core/display/scaling.h"
#include "display_fixture.h"

using namespace displaytest;

namespace {

// Bundles a picture, a counting owner and a display bound to both. owner is declared before d, so
// it outlives the display that holds its address.
struct Scaled {
    std::unique_ptr<CPicture> pic;
    CountingOwner owner;
    CPictureDisplay d;
    // withOwner false binds no owner, for the tests of what the display refuses without one.
    explicit Scaled(std::unique_ptr<CPicture> p, bool withOwner = true) : pic(std::move(p)) {
        EXPECT_EQ(d.Create(pic.get(), withOwner ? &owner : nullptr), 0);
        d.InitFrom(nullptr);
        // The count is reset after setup, so each test counts only the redraws its own calls
        // cause.
        owner.redraws = 0;
    }
    void Set(ChannelValues black, ChannelValues white, std::array<float, 3> weights = {1, 1, 1}) {
        d.SetWeights(weights.data());
        d.SetBlackWhite(&black, &white, 0.0f);
    }
};

// Every value 0 … 9999 once.
std::unique_ptr<CPicture> Ramp() {
    // 100 × 100 samples x + 100y hold each value 0 … 9999 exactly once in every channel, so a
    // count of T pixels from the bottom ends at value T - 1.
    return MakePicture(RGB_IMAGE, 100, 100, [](int, int x, int y) { return x + 100 * y; });
}

}  // namespace

TEST(AutoScale, ThresholdsOfAHundredByHundredPicture) {
    // For 10000 pixels the expected values fit n/40000, n/2000 and n/100, each at least 1,
    // followed by n · 0.08. The 196 000 000-pixel case shows the first three capped at 65535 while
    // the last is not.
    EXPECT_EQ(AutoScaleThresholds(100 * 100), (std::array<std::int32_t, 4>{1, 5, 100, 800}));
    EXPECT_EQ(AutoScaleThresholds(100), (std::array<std::int32_t, 4>{1, 1, 1, 8}));
    EXPECT_EQ(AutoScaleThresholds(14000LL * 14000), (std::array<std::int32_t, 4>{4900, 65535, 65535, 15680000}));
}

TEST(AutoScale, EveryModePicksItsThresholds) {
    // From below the cumulative count reaches T at value T - 1; from above at 10000 - T.
    struct Case { int mode; int black, white; };
    // Black 4 means T = 5 from below. Whites 9900, 9200 and 9995 mean T = 100, 800 and 5 from
    // above. 0 and 9999 are the ramp's own minimum and maximum. Modes -1 and 7, outside 0 … 6, get
    // the full range like modes 2 and 3.
    const Case cases[] = {
        {0, 4, 9900}, {1, 4, 9200}, {2, 0, 9999}, {3, 0, 9999}, {4, 0, 9995},
        {5, 4, 9999}, {6, 4, 9995}, {-1, 0, 9999}, {7, 0, 9999},
    };
    Scaled s(Ramp());
    // With the fourth flag false the channels are not balanced against each other, so each channel
    // gets the ramp's thresholds on its own.
    s.d.SetChannelFlags(std::nullopt, std::nullopt, std::nullopt, false);
    for (const Case& c : cases) {
        ASSERT_EQ(s.d.AutoScale(c.mode), 0);
        EXPECT_EQ(s.d.Black(), (ChannelValues{std::int16_t(c.black), std::int16_t(c.black), std::int16_t(c.black)})) << c.mode;
        EXPECT_EQ(s.d.White(), (ChannelValues{std::int16_t(c.white), std::int16_t(c.white), std::int16_t(c.white)})) << c.mode;
    }
}

TEST(AutoScale, KeepRatioBalancesAndTheEightBitRuleUsesTheWeights) {
    Scaled s(Ramp());
    float w[3] = {1, 2, 1};
    s.d.SetWeights(w);
    ASSERT_EQ(s.d.AutoScale(0), 0);  // black 4, white 9900 balanced over (1, 2, 1)
    // Green has weight 2 and keeps 4 … 9900. Red and blue get twice its range over the same black:
    // 4 + 2 · 9896 = 19796.
    EXPECT_EQ(s.d.White(), (ChannelValues{19796, 9900, 19796}));

    // 289 pixels over 257 values: 0 … 31 occur twice and 32 … 256 once.
    Scaled eight(MakePicture(BW_IMAGE, 17, 17, [](int, int x, int y) { return (x + 17 * y) % 257; }));
    // For 289 pixels every threshold but the last is 1, so without the rule mode 6 would put white
    // at 256. The rule gives 0 and 255 instead.
    ASSERT_EQ(eight.d.AutoScale(6), 0);  // values 0 … 256
    EXPECT_EQ(eight.d.Black(), (ChannelValues{0, 0, 0}));
    EXPECT_EQ(eight.d.White(), (ChannelValues{255, 255, 255}));
    // The rule belongs to mode 6 only. Mode 1: T3 = trunc(289 · 0.08) = 23; values 233 … 256
    // occur once each, so the count from the top reaches 23 at 234.
    ASSERT_EQ(eight.d.AutoScale(1), 0);
    EXPECT_EQ(eight.d.White()[0], 234);
}

TEST(SetScalingValue, KeepRatioMovesTheOtherChannels) {
    Scaled s(Ramp());
    s.Set({0, 0, 0}, {1000, 500, 1000}, {1, 2, 1});
    // With keep ratio on, red's range doubles from 1000 to 2000. Green, with weight 2, gets half
    // of that, 0 … 1000, and blue follows red. The owner is asked for one redraw.
    s.d.SetScalingValue(2000, false, 0, true);
    EXPECT_EQ(s.d.Black(), (ChannelValues{0, 0, 0}));
    EXPECT_EQ(s.d.White(), (ChannelValues{2000, 1000, 2000}));
    EXPECT_EQ(s.owner.redraws, 1);

    // This sets green's black alone, without keep ratio, so the other channels stay put.
    s.d.SetScalingValue(77, true, 1, false);
    EXPECT_EQ(s.d.Black(), (ChannelValues{0, 77, 0}));
    EXPECT_EQ(s.d.White(), (ChannelValues{2000, 1000, 2000}));
    // The tables follow at once: 77 in green now shows as level 0.
    EXPECT_EQ(s.d.LookupTables()[1][77 + kSampleOffset], 0);
    s.d.SetScalingValue(500, false, 9, false);  // channel above 2 is blue
    EXPECT_EQ(s.d.White()[2], 500);
}

TEST(SetScalingValue, AClampedChannelDrivesTheNextPass) {
    Scaled s(Ramp());
    s.Set({0, 32000, 0}, {100, 32100, 100});
    // R to 2100: G would span [32000, 34100] and is clamped to [32000, 32767]; G then drives
    // R and B: half 383.5 around their centres shifted by -666.5.
    s.d.SetScalingValue(2100, false, 0, true);
    EXPECT_EQ(s.d.Black(), (ChannelValues{0, 32000, 0}));
    // 32767 is the top sample value, so green's white is clamped there.
    EXPECT_EQ(s.d.White(), (ChannelValues{767, 32767, 767}));
}

TEST(SetScalingValue, NothingWithoutOwner) {
    Scaled s(Ramp(), false);
    s.Set({0, 0, 0}, {10, 10, 10});
    // Without an owner the value is not applied, and the point picks return 2.
    s.d.SetScalingValue(5000, false, 0, false);
    EXPECT_EQ(s.d.White()[0], 10);
    EXPECT_EQ(s.d.SetBlackPointAt(5, 5), 2);
    EXPECT_EQ(s.d.SetWhitePointAt(5, 5), 2);
}

TEST(PointPick, BlackPointAveragesTheDiscInsideThePicture) {
    Scaled s(MakePicture(RGB_IMAGE, 20, 20, [](int, int x, int y) { return x + 20 * y; }));
    s.d.SetChannelFlags(std::nullopt, std::nullopt, std::nullopt, false);
    s.Set({0, 0, 0}, {1000, 1000, 1000});
    // The radius-5 disc around (10, 10) is symmetric in x and y, so its mean is the centre sample,
    // 10 + 20 · 10 = 210.
    EXPECT_EQ(s.d.SetBlackPointAt(10, 10), 0);  // symmetric disc: the centre value
    EXPECT_EQ(s.d.Black(), (ChannelValues{210, 210, 210}));
    EXPECT_EQ(s.d.White(), (ChannelValues{1000, 1000, 1000}));
    EXPECT_EQ(s.owner.redraws, 1);

    s.d.SetChannelFlags(std::nullopt, std::nullopt, std::nullopt, true);
    EXPECT_EQ(s.d.SetBlackPointAt(-1, -1), 0);  // one pixel off the corner: part of the disc lies inside
    // Pixels with (x+1)² + (y+1)² ≤ 25 inside: x, y ≥ 0. Their values x + 20y average below 40.
    EXPECT_LT(s.d.Black()[0], 40);
    EXPECT_EQ(s.d.White()[0] - s.d.Black()[0], 1000 - 210);  // range kept
    // These return 1 when no disc pixel lies inside. From (-7, -7) the nearest pixel, (0, 0), is
    // at squared distance 98 > 25. From (30, 5), column 19 is 11 away.
    EXPECT_EQ(s.d.SetBlackPointAt(-7, -7), 1);
    EXPECT_EQ(s.d.SetBlackPointAt(30, 5), 1);
}

TEST(PointPick, WhitePointTakesThePixel) {
    Scaled s(MakePicture(RGB_IMAGE, 20, 20, [](int l, int x, int y) { return 100 * l + x + 20 * y; }));
    s.d.SetChannelFlags(std::nullopt, std::nullopt, std::nullopt, false);
    s.Set({0, 0, 0}, {1, 1, 1});
    // The white point is the single pixel (3, 4): 3 + 80 = 83, plus 100 per layer.
    EXPECT_EQ(s.d.SetWhitePointAt(3, 4), 0);
    EXPECT_EQ(s.d.White(), (ChannelValues{83, 183, 283}));
    s.d.SetChannelFlags(std::nullopt, std::nullopt, std::nullopt, true);
    EXPECT_EQ(s.d.SetWhitePointAt(3, 4), 0);
    // With the fourth flag on, all three channels take 283, the highest of the pixel's three
    // values.
    EXPECT_EQ(s.d.White(), (ChannelValues{283, 283, 283}));
    // Column 20 is just past the 20-wide picture.
    EXPECT_EQ(s.d.SetWhitePointAt(20, 0), 1);
}

TEST(ScalingSteps, RangeButtonsAndGamma) {
    struct Case { ScalingStep step; ChannelValues black, white; bool changed; ChannelValues b2, w2; };
    // Brightness steps move both limits by a tenth of the range; contrast steps move them apart or
    // together by a twentieth. A step of 0 still counts as a change. In the last case green's
    // white 32700 would rise by 70 to 32770 > 32767, so the whole step is refused and nothing
    // changes.
    const Case cases[] = {
        {ScalingStep::BrightnessMinus, {0, 0, 0}, {1000, 1000, 1000}, true, {100, 100, 100}, {1100, 1100, 1100}},
        {ScalingStep::BrightnessPlus, {0, 0, 0}, {1000, 1000, 1000}, true, {-100, -100, -100}, {900, 900, 900}},
        {ScalingStep::ContrastMinus, {0, 0, 0}, {1000, 1000, 1000}, true, {-50, -50, -50}, {1050, 1050, 1050}},
        {ScalingStep::ContrastPlus, {0, 0, 0}, {1000, 1000, 1000}, true, {50, 50, 50}, {950, 950, 950}},
        {ScalingStep::ContrastPlus, {0, 0, 0}, {10, 10, 10}, true, {0, 0, 0}, {10, 10, 10}},  // d = 0
        {ScalingStep::ContrastPlus, {100, 0, 0}, {0, 10, 10}, true, {95, 0, 0}, {5, 10, 10}},  // negative range
        {ScalingStep::BrightnessMinus, {0, 32000, 0}, {10, 32700, 10}, false, {0, 32000, 0}, {10, 32700, 10}},
    };
    for (const Case& c : cases) {
        Scaled s(Ramp());
        s.Set(c.black, c.white);
        EXPECT_EQ(ApplyScalingStep(s.d, c.step), c.changed) << int(c.step);
        EXPECT_EQ(s.d.Black(), c.b2) << int(c.step);
        EXPECT_EQ(s.d.White(), c.w2) << int(c.step);
        // Each accepted step asks for one redraw, and a refused one asks for none.
        EXPECT_EQ(s.owner.redraws, c.changed ? 1 : 0);
    }
    Scaled s(Ramp());
    // Null limits leave black and white as they are and set only the exponent.
    s.d.SetBlackWhite(nullptr, nullptr, 3.95f);
    // Gamma steps are 0.1. 4.05 is accepted and 4.15 is refused; at the low end 0.15 is accepted
    // and 0.1 is refused.
    EXPECT_TRUE(ApplyScalingStep(s.d, ScalingStep::GammaPlus));
    EXPECT_NEAR(s.d.Exponent(), 4.05f, 1e-6);
    EXPECT_FALSE(ApplyScalingStep(s.d, ScalingStep::GammaPlus));
    s.d.SetBlackWhite(nullptr, nullptr, 0.2f);
    EXPECT_FALSE(ApplyScalingStep(s.d, ScalingStep::GammaMinus));
    s.d.SetBlackWhite(nullptr, nullptr, 0.25f);
    EXPECT_TRUE(ApplyScalingStep(s.d, ScalingStep::GammaMinus));
    EXPECT_NEAR(s.d.Exponent(), 0.15f, 1e-6);
}

TEST(ScalingTool, KeepRatioCheckAndPresets) {
    Scaled s(Ramp());
    s.d.SetChannelFlags(std::nullopt, std::nullopt, std::nullopt, false);
    s.Set({0, 0, 0}, {100, 300, 200});
    // With equal weights, keep ratio gives every channel white 300, the widest of the three ranges
    // over black 0, and redraws once.
    SetKeepRatioChecked(s.d, true);
    EXPECT_TRUE(s.d.KeepRatio());
    EXPECT_EQ(s.d.White(), (ChannelValues{300, 300, 300}));
    EXPECT_EQ(s.owner.redraws, 1);
    // Preset 3 on the ramp sets 0 … 9999 and rebuilds the tables, so 9999 shows as 255.
    EXPECT_EQ(ApplyScalingPreset(s.d, 3), 0);  // "Planet / Landschaft"
    EXPECT_EQ(s.d.Black()[0], 0);
    EXPECT_EQ(s.d.White()[0], 9999);
    EXPECT_EQ(s.d.LookupTables()[0][9999 + kSampleOffset], 255);
    // RoundForDisplay keeps two decimals.
    EXPECT_FLOAT_EQ(RoundForDisplay(1.23456f), 1.23f);
}
