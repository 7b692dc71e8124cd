/*
 * Tests the dark and flat correction of a picture in place. The tests cover single hand-worked
 * pixels, a flat sample of zero, the automatic factor from FlatMean, the order of the type and
 * size checks, a random comparison with a plain per-pixel formula, and the title suffixes
 * CalibrateTitledLight appends. Every test builds its pictures with the fixture helpers, runs
 * DarkFlatCorrect on the light, and reads samples back with At(picture, layer, x, y). The results
 * follow one rule: subtract dark / divisor, multiply by factor / flat where the flat sample is
 * nonzero, add the addend, then clamp to −32768 … 32767 and truncate.
 */
#include <gtest/gtest.h>

#include "core/processing/dark_flat.h"
#include "core/processing/series_calibration.h"
#include "processing_fixtures.h"

using namespace proctest;

namespace {

TEST(DarkFlatCorrect, HandWorkedPixels) {
    // Light, dark and flat constants, then the flat factor, the dark divisor, the addend and the
    // expected sample; a dark of 0 means no dark picture is passed.
    struct Case { int s, d, f; float factor, divisor; int add; int expect; };
    const Case cases[] = {
        {1000, 300, 0, 0, 1.0f, 0, 700},            // dark only
        {-32000, 5000, 0, 0, 1.0f, 0, -32768},      // clamped, not wrapped
        {1000, 300, 0, 0, 2.0f, 0, 850},            // 1000 − 300 / 2
        {1000, 300, 0, 0, 1.0f, 25, 725},           // addend
        {1000, 0, 10000, 20000.0f, 1.0f, 0, 2000},  // 20000 / 10000 · 1000
        {1000, 0, 20000, 20000.0f, 1.0f, 0, 1000},
        {1000, 0, -5000, 10000.0f, 1.0f, 0, -2000}, // a negative flat sample: signed division
        {1000, 300, 0, 10000.0f, 1.0f, 5, 705},     // no flat image in this row (f = 0 → flat unused)
    };
    for (const Case& c : cases) {
        // Every picture is constant, so one pixel such as (3, 3) stands for the whole picture.
        auto pic = Constant(10, 10, BW_IMAGE, c.s);
        auto dark = Constant(10, 10, BW_IMAGE, c.d);
        auto flat = Constant(10, 10, BW_IMAGE, c.f);
        // The flat is passed when the factor is nonzero, not when f is. A zero factor with a flat
        // would instead mean the automatic flat mean. In the last row the all-zero flat is passed,
        // but every flat sample is 0, so no pixel is multiplied: 1000 − 300 + 5 = 705.
        const bool useFlat = c.factor != 0.0f;
        ASSERT_EQ(DarkFlatCorrect(*pic, c.d ? dark.get() : nullptr, useFlat ? flat.get() : nullptr, c.factor,
                                  c.divisor, std::int16_t(c.add)),
                  DF_OK);
        EXPECT_EQ(At(*pic, 0, 3, 3), c.expect) << c.s << " " << c.d << " " << c.f;
    }
}

TEST(DarkFlatCorrect, FlatSampleZeroLeavesTheDarkCorrectedValue) {
    auto pic = Constant(10, 10, BW_IMAGE, 500);
    auto dark = Constant(10, 10, BW_IMAGE, 100);
    // The column x = 0 has flat sample 0, and every other column has 2000.
    auto flat = MakePicture(10, 10, BW_IMAGE, false, [](int, int x, int) { return x == 0 ? 0 : 2000; });
    ASSERT_EQ(DarkFlatCorrect(*pic, dark.get(), flat.get(), 1000.0f, 1.0f, 3), DF_OK);
    // Flat 0 skips the multiplication: 500 − 100 + 3 = 403.
    EXPECT_EQ(At(*pic, 0, 0, 4), 403);
    // 1000 / 2000 · (500 − 100) = 200, plus the addend 3.
    EXPECT_EQ(At(*pic, 0, 1, 4), 203);
}

TEST(DarkFlatCorrect, AutomaticFactorIsTheFlatMean) {
    // Mean 20000: flat 10000 doubles a pixel, flat 20000 keeps it (rows alternate, widths even).
    auto flat = MakePicture(10, 10, BW_IMAGE, false, [](int, int x, int) { return x % 2 ? 10000 : 30000; });
    // Even columns hold 30000 and odd columns 10000, so the mean is 20000.
    EXPECT_EQ(FlatMean(*flat, 0), 20000.0f);
    auto pic = Constant(10, 10, BW_IMAGE, 300);
    // A factor of 0 makes the flat mean the factor: 20000 / 10000 · 300 at odd x, and 20000 /
    // 30000 · 300 at even x.
    ASSERT_EQ(DarkFlatCorrect(*pic, nullptr, flat.get(), 0.0f, 1.0f, 0), DF_OK);
    EXPECT_EQ(At(*pic, 0, 1, 0), 600);
    EXPECT_EQ(At(*pic, 0, 0, 0), 200);
    // Row results are truncated integers: a row 0 … 9 has mean 4 (45 / 10), not 4.5.
    auto ramp = MakePicture(10, 10, BW_IMAGE, false, [](int, int x, int) { return x; });
    EXPECT_EQ(FlatMean(*ramp, 0), 4.0f);
    auto negative = MakePicture(10, 10, BW_IMAGE, false, [](int, int x, int) { return -x; });
    // −45 / 10 truncates towards zero, giving −4 and not −5.
    EXPECT_EQ(FlatMean(*negative, 0), -4.0f);
}

TEST(DarkFlatCorrect, TypeAndSizeChecksInOrderAndGreyServesEveryLayer) {
    // Layer l holds 1000 · (l + 1). The extra layer asked for by true holds 4000, which later
    // shows it is left alone.
    auto rgb = MakePicture(20, 10, RGB_IMAGE, true, [](int l, int, int) { return 1000 * (l + 1); });
    auto greyDark = Constant(20, 10, BW_IMAGE, 100);
    auto twoLayer = Blank(20, 10, USERDEFINED_IMAGE, false, 2);
    auto rgbSmall = Blank(10, 10, RGB_IMAGE);
    auto greySmall = Blank(20, 11, BW_IMAGE);
    // The dark type is checked first, while no flat is passed.
    EXPECT_EQ(DarkFlatCorrect(*rgb, twoLayer.get(), nullptr, 1, 1, 0), DF_DARK_TYPE);
    // The size of an RGB dark is checked before the flat's wrong type is looked at.
    EXPECT_EQ(DarkFlatCorrect(*rgb, rgbSmall.get(), twoLayer.get(), 1, 1, 0), DF_DARK_SIZE);
    // A grey dark is accepted for a colour light, so the flat's type is the next failure.
    EXPECT_EQ(DarkFlatCorrect(*rgb, greyDark.get(), twoLayer.get(), 1, 1, 0), DF_FLAT_TYPE);
    // The grey flat differs only in height (11 against 10).
    EXPECT_EQ(DarkFlatCorrect(*rgb, greyDark.get(), greySmall.get(), 1, 1, 0), DF_FLAT_SIZE);
    EXPECT_EQ(At(*rgb, 0, 0, 0), 1000);  // refused: nothing changed

    // The grey dark's 100 is taken from each of the three colour layers.
    ASSERT_EQ(DarkFlatCorrect(*rgb, greyDark.get(), nullptr, 1, 1.0f, 0), DF_OK);
    EXPECT_EQ(At(*rgb, 0, 5, 5), 900);
    EXPECT_EQ(At(*rgb, 1, 5, 5), 1900);
    EXPECT_EQ(At(*rgb, 2, 5, 5), 2900);
    EXPECT_EQ(At(*rgb, 3, 5, 5), 4000);  // the overlay is not touched

    // A colour dark of the same type serves layer by layer.
    auto colourDark = MakePicture(20, 10, RGB_IMAGE, false, [](int l, int, int) { return l * 10; });
    // The layer-wise dark takes 2 · 10 from layer 2: 2900 − 20 = 2880.
    ASSERT_EQ(DarkFlatCorrect(*rgb, colourDark.get(), nullptr, 1, 1.0f, 0), DF_OK);
    EXPECT_EQ(At(*rgb, 2, 5, 5), 2880);
    EXPECT_EQ(DarkFlatMessage(DF_DARK_TYPE), "Das Dunkelstrombild ist vom falschen Bildtyp!");
    EXPECT_EQ(DarkFlatMessage(DF_FLAT_SIZE),
              "Das Flatfield-Bild hat die falsche Größe\n(muß genauso groß sein, wie das zu bearbeitende Bild!)");
}

TEST(DarkFlatCorrect, ParallelResultEqualsTheDefinitionOnRandomPictures) {
    // Both pictures use seed 31, so copy is an untouched twin of pic that serves as the reference.
    auto pic = RandomPicture(157, 93, RGB_IMAGE, false, 31);
    auto dark = RandomPicture(157, 93, RGB_IMAGE, false, 32, -2000, 2000);
    // The flat range −3 … 30000 includes zero and negative samples, so both the skip and the
    // signed division are exercised.
    auto flat = RandomPicture(157, 93, BW_IMAGE, false, 33, -3, 30000);
    auto copy = RandomPicture(157, 93, RGB_IMAGE, false, 31);
    const float divisor = 1.7f, factor = 0.0f;
    ASSERT_EQ(DarkFlatCorrect(*pic, dark.get(), flat.get(), factor, divisor, -7), DF_OK);
    // The factor of 0 makes the reference use the same automatic mean.
    const float mean = FlatMean(*flat, 0);
    long wrong = 0;
    for (int l = 0; l < 3; ++l)
        for (int y = 0; y < 93; ++y)
            for (int x = 0; x < 157; ++x) {
                float v = float(At(*copy, l, x, y));
                // The order follows the correction: dark / divisor first, then the flat ratio,
                // then the addend. Float results compared exactly depend on this order.
                v = v - float(At(*dark, l, x, y)) / divisor;
                // The single grey flat layer serves all three colour layers.
                const Sample f = At(*flat, 0, x, y);
                if (f != 0) v = mean / float(f) * v;
                v = v + float(-7);
                if (v > 32767.0f) v = 32767.0f;
                if (v < -32768.0f) v = -32768.0f;
                // int(v) truncates towards zero, as the correction does.
                wrong += At(*pic, l, x, y) != Sample(int(v));
            }
    EXPECT_EQ(wrong, 0);
}

TEST(CalibrateTitledLight, TitleFollowsTheImagesUsed) {
    auto dark = Constant(10, 10, BW_IMAGE, 10);
    auto flat = Constant(10, 10, BW_IMAGE, 100);
    struct Case { bool useDark, useFlat; bool giveDark, giveFlat; const char* suffix; int value; };
    // A suffix appears only where the use flag is set and the picture is given. The fourth case
    // asks for both, but it has no dark, so only the flat is named.
    const Case cases[] = {
        {true, true, true, true, "<Dunkel+Flatkorr.>", 90}, {true, false, true, true, "<Dunkelkorr.>", 90},
        {false, true, true, true, "<Flatkorr.>", 100},      {true, true, false, true, "<Flatkorr.>", 100},
        {false, false, true, true, "", 100},                {true, true, false, false, "", 100},
    };
    for (const Case& c : cases) {
        auto pic = Constant(10, 10, BW_IMAGE, 100);
        std::string title = "m31";
        LightCalibration calibration;
        calibration.params.useDark = c.useDark;
        calibration.params.useFlat = c.useFlat;
        // The factor equals the flat's constant 100, so the flat multiplies by 1 and only the dark
        // changes the value (100 − 10 = 90).
        calibration.params.flatFactor = 100.0f;
        calibration.dark = c.giveDark ? dark.get() : nullptr;
        calibration.flat = c.giveFlat ? flat.get() : nullptr;
        // An empty string means success.
        EXPECT_EQ(CalibrateTitledLight(*pic, title, calibration), "");
        EXPECT_EQ(title, std::string("m31") + c.suffix);
        EXPECT_EQ(At(*pic, 0, 1, 1), c.value);
    }
    // A refusal leaves the title alone.
    auto pic = Constant(20, 20, BW_IMAGE, 100);
    std::string title = "x";
    LightCalibration calibration;
    calibration.params.useDark = true;
    calibration.dark = dark.get();
    // The 20 × 20 light against the 10 × 10 dark returns the size message, and the title is not
    // changed.
    EXPECT_EQ(CalibrateTitledLight(*pic, title, calibration), DarkFlatMessage(DF_DARK_SIZE));
    EXPECT_EQ(title, "x");
}

}  // namespace
