// The transfer function and the tables built from it, worked out by hand.
#include "display_fixture.h"

using namespace displaytest;

namespace {

// Checks by hand how a sample value becomes a 0…255 display level, both through MapValue and
// through the per-channel lookup tables. Each test creates a CPictureDisplay on a fixture picture
// and sets black, white and exponent with SetBlackWhite. It then calls BuildLookupTables with
// invert, periodic, level mode and palette, in that order, and reads the result. MapValue follows
// the level mode and palette chosen in that build, so the build has to come first. Each MapCase
// row holds one input, the settings and the expected level, and its `what` text labels a failure.
struct MapCase {
    const char* what;
    int value, black, white;
    float exponent;
    std::uint16_t levelMode;
    bool invert;
    int expected;
};

}  // namespace

TEST(MapValue, StandardStepsContourExponentInvert) {
    const MapCase cases[] = {
        {"white", 1000, 0, 1000, 1, 0, false, 255},
        {"above white", 2000, 0, 1000, 1, 0, false, 255},
        {"middle: 127.5 + 0.5", 500, 0, 1000, 1, 0, false, 128},
        {"below black", -5, 0, 1000, 1, 0, false, 0},
        {"steps: white is 15/16", 1000, 0, 1000, 1, 1, false, 239},
        {"steps: above white skips the steps", 2000, 0, 1000, 1, 1, false, 255},
        {"steps: black", 0, 0, 1000, 1, 1, false, 0},
        {"steps: just above black is 1/16", 1, 0, 1000, 1, 1, false, 16},
        {"contour: trunc(32t) = 16 even, kept", 500, 0, 1000, 1, 2, false, 128},
        {"contour: trunc(32t) = 1 odd, black", 40, 0, 1000, 1, 2, false, 0},
        {"contour: trunc(32t) = 2 even, kept", 70, 0, 1000, 1, 2, false, 18},
        {"exponent 2: 0.25 -> 64", 500, 0, 1000, 2, 0, false, 64},
        {"exponent 2 not applied above white", 1500, 0, 1000, 2, 0, false, 255},
        {"invert black", 0, 0, 1000, 1, 0, true, 255},
        {"invert white", 1000, 0, 1000, 1, 0, true, 0},
        {"invert 0.25 -> 191.75", 250, 0, 1000, 1, 0, true, 191},
        {"negative display: value at white", 0, 1000, 0, 1, 0, false, 255},
        {"negative display: value at black", 1000, 1000, 0, 1, 0, false, 0},
    };
    auto pic = FlatPicture(BW_IMAGE, 10, 10, 0);
    for (const MapCase& c : cases) {
        // Each row gets a fresh renderer, so no table or setting from an earlier row carries over.
        CPictureDisplay d;
        ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
        // With both arrays null the values stay as they are and only the exponent is set; black
        // and white reach MapValue as its own arguments.
        d.SetBlackWhite(nullptr, nullptr, c.exponent);
        d.BuildLookupTables(c.invert, false, c.levelMode, 0);
        // The last argument is the channel, 0 for this grey picture.
        EXPECT_EQ(d.MapValue(c.value, c.black, c.white, 0), c.expected) << c.what;
    }
}

// Each palette maps u, clamped to 0…1, through straight segments per channel. This is why value
// -100 gives black in palette 2.
TEST(MapValue, FalseColourPalettes) {
    struct Case { std::uint16_t palette; int value; std::array<int, 3> rgb; };
    // black 0, white 1000: value 250 is u = 0.25 exactly, 500 is 0.5, 750 is 0.75.
    const Case cases[] = {
        {1, 250, {255, 64, 0}},    // R flat 1; G (u-0.2)·5 = 0.25
        {1, 500, {128, 255, 0}},   // R (0.6-u)·5 = 0.5; G flat
        {1, 750, {0, 255, 191}},   // B (u-0.6)·5 = 0.75
        {1, 1000, {0, 0, 255}},    // G (1-u)·5 = 0
        {1, 0, {0, 0, 0}},
        {2, 250, {0, 64, 191}},    // G (u-0.2)·5; B (0.4-u)·5 = 0.75
        {2, 500, {127, 128, 0}},   // R (u-0.4)·5: 0.4f lies above 0.4, so 127.99999 truncates to 127
        {2, 1000, {255, 255, 255}},
        {2, -100, {0, 0, 0}},      // clamped to u = 0 first
    };
    auto pic = FlatPicture(BW_IMAGE, 10, 10, 0);
    for (const Case& c : cases) {
        CPictureDisplay d;
        ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
        // The fourth argument selects the palette; invert off and level mode 0 keep the ramps
        // unchanged.
        d.BuildLookupTables(false, false, 0, c.palette);
        // Each channel is checked on its own, because one grey value gives a different level in R,
        // G and B.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(d.MapValue(c.value, 0, 1000, k), c.rgb[k]) << "palette " << c.palette << " value " << c.value << " channel " << k;
    }
}

// A palette requested for an RGB picture still returns 0, but FalseColour() stays 0.
TEST(LookupTables, FalseColourOnlyForGreyPictures) {
    auto rgb = FlatPicture(RGB_IMAGE, 10, 10, 0);
    CPictureDisplay d;
    ASSERT_EQ(d.Create(rgb.get(), nullptr), 0);
    EXPECT_EQ(d.BuildLookupTables(false, false, 0, 1), 0);
    EXPECT_EQ(d.FalseColour(), 0);
}

// Every channel uses its own black and white. R is 50 of 0…100 and G is 0 of -100…100, so both
// give 0.5 → 128. B runs from 200 down to 100, so it maps reversed. Indices are value +
// kSampleOffset, and 0 and 65535 are the two ends.
TEST(LookupTables, NormalTablesFollowEachChannelsValues) {
    auto pic = FlatPicture(RGB_IMAGE, 10, 10, 0);
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    const ChannelValues black{0, -100, 200}, white{100, 100, 100};
    d.SetBlackWhite(&black, &white, 1.0f);
    d.BuildLookupTables(false, false, 0, 0);
    const auto& t = d.LookupTables();
    EXPECT_EQ(t[0][50 + kSampleOffset], 128);
    EXPECT_EQ(t[1][0 + kSampleOffset], 128);
    EXPECT_EQ(t[2][200 + kSampleOffset], 0);    // white below black: negative
    EXPECT_EQ(t[2][100 + kSampleOffset], 255);
    EXPECT_EQ(t[0][0], 0);                      // -32768
    EXPECT_EQ(t[0][65535], 255);                // 32767
}

// Periodic tables repeat the ramp every |white - black| + 1 values, so 10 starts again at 0 and -1
// gives 255. Swapping black and white gives the same table. Value 5 gives 5/9·255 = 141.67 + 0.5 →
// 142.
TEST(LookupTables, PeriodicTablesRiseInEveryPeriodWhateverTheOrder) {
    auto pic = FlatPicture(RGB_IMAGE, 10, 10, 0);
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    // R: black 0, white 9; G: black 9, white 0 (same ramp); B another period.
    const ChannelValues black{0, 9, 100}, white{9, 0, 103};
    d.SetBlackWhite(&black, &white, 1.0f);
    // The second argument true selects the periodic tables.
    d.BuildLookupTables(false, true, 0, 0);
    const auto& t = d.LookupTables();
    const struct { int value, level; } r[] = {
        {0, 0}, {9, 255}, {5, 142}, {10, 0}, {19, 255}, {-1, 255}, {-10, 0},
        {-32768, 57},  // period [-32770, -32761]: t = 2/9
        {32767, 198},  // period [32760, 32769]: t = 7/9
    };
    for (auto c : r) {
        EXPECT_EQ(t[0][c.value + kSampleOffset], c.level) << c.value;
        EXPECT_EQ(t[1][c.value + kSampleOffset], c.level) << c.value;
    }
    EXPECT_EQ(t[2][100 + kSampleOffset], 0);
    EXPECT_EQ(t[2][103 + kSampleOffset], 255);
    EXPECT_EQ(t[2][104 + kSampleOffset], 0);  // period of 4 values
}

// CopyLookupTables returns 1 when both arguments are null or the source is the renderer's own set,
// 2 for an empty source, and 0 once copied. A null source with an output set copies the renderer's
// tables out.
TEST(LookupTables, CopyBetweenRenderers) {
    auto pic = FlatPicture(RGB_IMAGE, 10, 10, 0);
    CPictureDisplay a, b;
    ASSERT_EQ(a.Create(pic.get(), nullptr), 0);
    ASSERT_EQ(b.Create(pic.get(), nullptr), 0);
    a.BuildLookupTables(true, false, 0, 0);
    b.BuildLookupTables(false, false, 0, 0);
    EXPECT_EQ(b.CopyLookupTables(nullptr, nullptr), 1);
    EXPECT_EQ(b.CopyLookupTables(&b.LookupTables(), nullptr), 1);
    // A default LookupTableSet has no entries, so it gives 2.
    LookupTableSet empty;
    EXPECT_EQ(b.CopyLookupTables(&empty, nullptr), 2);
    EXPECT_EQ(b.CopyLookupTables(&a.LookupTables(), nullptr), 0);
    EXPECT_EQ(b.LookupTables(), a.LookupTables());
    LookupTableSet out;
    // Every entry is filled with 7 beforehand, so the comparison below shows that every one was
    // overwritten.
    for (auto& t : out) t.assign(kLookupSize, 7);
    EXPECT_EQ(b.CopyLookupTables(nullptr, &out), 0);
    EXPECT_EQ(out, a.LookupTables());
}
