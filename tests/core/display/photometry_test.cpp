// Aperture statistics, the tool's geometry and the magnitude reference.
#include <cmath>

#include "core/display/photometry.h"
#include "display_fixture.h"

using namespace displaytest;

namespace {

// 11 × 11 aperture with a ring of 1: the aperture holds dx² + dy² ≤ 30.25 (97 pixels),
// the ring 30.25 < dx² + dy² ≤ 42.25 (40 pixels).
constexpr int kAperturePixels = 97;
// The squared distance is an integer, so ≤ 30 picks the same pixels as ≤ 30.25, which is the 97
// counted in kAperturePixels.
bool InAperture(int x, int y, int cx, int cy) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 30; }

}  // namespace

// On a flat picture the ring holds the same value as every aperture pixel. The sum after
// subtracting the background is therefore 0, the noise is 0.0, and the one layer is labelled
// Weiss.
TEST(ApertureStatistics, FlatPictureTextIsExact) {
    auto pic = FlatPicture(BW_IMAGE, 41, 41, 50);
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    d.InitFrom(nullptr);
    std::int32_t total = -1;
    float ratios[3] = {-1, -1, -1};
    const std::string text = ApertureStatistics(*pic, 20, 20, 1, 1, 11, 11, &d, &total, ratios);
    EXPECT_EQ(text,
              "\t   Weiss    \r\n   Pixelwert:\t(  50   )\r\n   Mittelwert:\t(  50.0   )\r\n"
              "   Minimum:\t(  50   )\r\n   Maximum:\t(  50   )\r\n   Max-Min:\t(  0   )\r\n"
              "   Rauschen:\t(  0.0   )\r\n   rel.Pixelsumme:\t(  0   )");
    EXPECT_EQ(total, 0);
    // A total of 0 gives no magnitude; the ratio 0/0 is also shown as "-----".
    EXPECT_EQ(FormatMagnitude(1000.0f, total), "-----");
    EXPECT_EQ(FormatRatios(ratios)[0], "-----");  // 0 / 0
}

// The lone extra 1 at the centre of R is the only spread inside the aperture, which is why only R
// shows a nonzero Max-Min and noise.
TEST(ApertureStatistics, StarAboveBackgroundInEveryLayer) {
    // Background (10, 20, 30); the aperture pixels carry (+5, +10, +20) more; (20, 20) one more in R.
    auto pic = MakePicture(RGB_IMAGE, 41, 41, [](int l, int x, int y) {
        // The aperture adds 5 for R and 10·l for G and B, giving 10 and 20. The background 10·(l +
        // 1) gives 10, 20 and 30.
        const int base = 10 * (l + 1) + (InAperture(x, y, 20, 20) ? (l == 0 ? 5 : 10 * l) : 0);
        return base + (l == 0 && x == 20 && y == 20 ? 1 : 0);
    });
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    d.InitFrom(nullptr);
    // Weight 2 on B doubles B's share of both the total and its ratio.
    float w[3] = {1, 1, 2};
    d.SetWeights(w);
    std::int32_t total = 0;
    float ratios[3];
    // The negative size arguments still give 97-pixel sums, as the expected values show.
    const std::string text = ApertureStatistics(*pic, 20, 20, -1, 1, 11, -11, &d, &total, ratios);
    // Sums: R 97·15 + 1 - 97·10 = 486; G 97·10 = 970; B 97·20 = 1940.
    EXPECT_NE(text.find("\t   Rot  \tGruen  \tBlau    \r\n   Pixelwert:\t(  16 ,\t30 ,\t50   )"), std::string::npos) << text;
    EXPECT_NE(text.find("   Minimum:\t(  15 ,\t30 ,\t50   )\r\n   Maximum:\t(  16 ,\t30 ,\t50   )"), std::string::npos) << text;
    EXPECT_NE(text.find("   Max-Min:\t(  1 ,\t0 ,\t0   )"), std::string::npos) << text;
    EXPECT_NE(text.find("   Rauschen:\t(  0.1 ,\t0.0 ,\t0.0   )"), std::string::npos) << text;
    EXPECT_NE(text.find("   rel.Pixelsumme:\t(  486 ,\t970 ,\t1940   )"), std::string::npos) << text;
    // 486 + 970 + 2·1940 = 5336, which is each layer's sum times its weight.
    EXPECT_EQ(total, 486 + 970 + 2 * 1940);
    // Each ratio is a layer's weighted sum over R's sum. 970/486 ≈ 1.996 prints as 2.00, and
    // 2·1940/486 ≈ 7.98.
    EXPECT_FLOAT_EQ(ratios[0], 1.0f);
    EXPECT_FLOAT_EQ(ratios[1], 970.0f / 486.0f);
    EXPECT_FLOAT_EQ(ratios[2], 1940.0f / 486.0f * 2.0f);
    EXPECT_EQ(FormatRatios(ratios), (std::array<std::string, 3>{"1.00", "2.00", "7.98"}));
}

// For LRGB the total is the luminance layer alone, 50·97 = 4850. The ratios come from the colour
// layers 10, 20 and 40 relative to R, which gives 1, 2 and 4.
TEST(ApertureStatistics, LrgbReportsTheBrightnessLayer) {
    auto pic = MakePicture(LRGB_IMAGE, 41, 41, [](int l, int x, int y) {
        const int star[4] = {50, 10, 20, 40};
        return 100 + (InAperture(x, y, 20, 20) ? star[l] : 0);
    });
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    d.InitFrom(nullptr);
    std::int32_t total = 0;
    float ratios[3];
    ASSERT_FALSE(ApertureStatistics(*pic, 20, 20, 1, 1, 11, 11, &d, &total, ratios).empty());
    EXPECT_EQ(total, 50 * kAperturePixels);
    EXPECT_FLOAT_EQ(ratios[0], 1.0f);
    EXPECT_FLOAT_EQ(ratios[1], 2.0f);
    EXPECT_FLOAT_EQ(ratios[2], 4.0f);
}

TEST(ApertureStatistics, NothingReadableGivesAnEmptyTextAndLeavesTheOutputs) {
    auto pic = FlatPicture(BW_IMAGE, 20, 20, 5);
    std::int32_t total = 123;
    // A centre at x = -30 on a 20-pixel-wide picture gives an empty text and leaves total
    // unchanged.
    EXPECT_EQ(ApertureStatistics(*pic, -30, 5, 1, 1, 11, 11, nullptr, &total, nullptr), "");
    EXPECT_EQ(total, 123);
    // Without a renderer there is a text but no brightness.
    EXPECT_FALSE(ApertureStatistics(*pic, 10, 10, 1, 1, 5, 5, nullptr, &total, nullptr).empty());
    EXPECT_EQ(total, 123);
}

// For a 100 × 80 picture the centre moves inward until aperture and ring fit. With an 11-pixel
// width, x = 2 becomes 11/2 + 1 = 6, and 99 becomes 99 - 6 = 93. Sizes are at least 1, and height
// is at most h - 2 = 78, which leaves a ring of (80 - 78)/2 = 1. Width is at most 98, and width 31
// allows a ring of (100 - 31)/2 = 34.
TEST(PhotometryGeometry, ClampedToPictureAndLimits) {
    struct Case { PhotometryGeometry in, out; };
    const Case cases[] = {
        {{2, 2, 11, 11, 1, 1}, {6, 6, 11, 11, 1, 1}},          // moved inward to W/2 + RX
        {{99, 79, 11, 11, 1, 1}, {93, 73, 11, 11, 1, 1}},
        {{50, 40, 0, 150, 0, 99}, {50, 40, 1, 78, 1, 1}},      // H at most h - 2, ring at most (h - H) / 2
        {{50, 40, 121, 11, 61, 1}, {50, 40, 98, 11, 1, 1}},
        {{50, 40, 101, 11, 61, 1}, {50, 40, 98, 11, 1, 1}},
        {{50, 40, 31, 11, 61, 1}, {50, 40, 31, 11, 34, 1}},    // ring at most (100 - 31) / 2
        {{50, 40, 71, 11, 61, 1}, {50, 40, 71, 11, 14, 1}},    // ring at most (100 - 71) / 2 = 14 and (123 - 71) / 2 = 26
    };
    for (const Case& c : cases) {
        // The picture is 100 wide and 80 high.
        const PhotometryGeometry g = ClampPhotometryGeometry(c.in, 100, 80);
        EXPECT_EQ(std::tie(g.x, g.y, g.apertureWidth, g.apertureHeight, g.ringX, g.ringY),
                  std::tie(c.out.x, c.out.y, c.out.apertureWidth, c.out.apertureHeight, c.out.ringX, c.out.ringY))
            << c.in.x << "," << c.in.y << " " << c.in.apertureWidth << "x" << c.in.apertureHeight;
    }
}

// The coefficient is the brightness of magnitude 10. A reference B at magnitude m contributes B /
// 100^((10 - m)/5), and several references are averaged. A magnitude is 10 - 2.5·log10(total /
// coefficient), so a total of 100 against 1000 gives 12.5.
TEST(PhotometryReference, ResetAddAndMagnitude) {
    CPicture pic;
    pic.photometricCoefficient = 55.0f;
    pic.photometricReferenceCount = 4;
    ResetPhotometricReference(pic);
    EXPECT_EQ(pic.photometricCoefficient, 0.0f);
    EXPECT_EQ(pic.photometricReferenceCount, 0);
    EXPECT_TRUE(AddPhotometricReference(pic, 1000, 10.0f));
    EXPECT_FLOAT_EQ(pic.photometricCoefficient, 1000.0f);
    EXPECT_EQ(pic.photometricReferenceCount, 1);
    EXPECT_EQ(FormatMagnitude(pic.photometricCoefficient, 100), "12.50");
    EXPECT_EQ(FormatMagnitude(pic.photometricCoefficient, 1000), "10.00");
    // A star of magnitude 9 with 3000: 3000 / 100^0.2 ≈ 1194.3; the mean of both ≈ 1097.2.
    EXPECT_TRUE(AddPhotometricReference(pic, 3000, 9.0f));
    EXPECT_NEAR(pic.photometricCoefficient, (1000.0 + 3000.0 / std::pow(100.0, 0.2)) / 2.0, 0.01);
    EXPECT_EQ(pic.photometricReferenceCount, 2);
    // A brightness of 0 is refused, and so is another reference once the count is 99.
    EXPECT_FALSE(AddPhotometricReference(pic, 0, 9.0f));
    pic.photometricReferenceCount = 99;
    EXPECT_FALSE(AddPhotometricReference(pic, 100, 9.0f));
    // A coefficient of 0 or a negative total gives no magnitude.
    EXPECT_EQ(FormatMagnitude(0.0f, 100), "-----");
    EXPECT_EQ(FormatMagnitude(1000.0f, -5), "-----");
    EXPECT_EQ(FormatMagnitude(1.0e38f, 1), "-----");  // 10 + 95: beyond 99.9
}

TEST(PhotometryReference, CoefficientEditStoresOnlyRealChanges) {
    CPicture pic;
    // An edit to 0 is raised to 0.001. An edit within 0.1 % of the current value, such as 1000.5
    // against 1000, changes nothing. Any other value is stored and sets the count to 1.
    ApplyCoefficientEdit(pic, 0.0f);
    EXPECT_FLOAT_EQ(pic.photometricCoefficient, 0.001f);
    EXPECT_EQ(pic.photometricReferenceCount, 1);
    pic.photometricCoefficient = 1000.0f;
    pic.photometricReferenceCount = 3;
    ApplyCoefficientEdit(pic, 1000.5f);  // within 0.1 %
    EXPECT_EQ(pic.photometricCoefficient, 1000.0f);
    EXPECT_EQ(pic.photometricReferenceCount, 3);
    ApplyCoefficientEdit(pic, 1100.0f);
    EXPECT_EQ(pic.photometricCoefficient, 1100.0f);
    EXPECT_EQ(pic.photometricReferenceCount, 1);
}

// Ratios print with two decimals, rounded so 0.456 becomes 0.46. A single negative ratio turns all
// three into "-----".
TEST(PhotometryTexts, RatiosAndScreenColour) {
    const float good[3] = {1.0f, 0.456f, 12.345f}, negative[3] = {1.0f, -0.1f, 2.0f};
    EXPECT_EQ(FormatRatios(good), (std::array<std::string, 3>{"1.00", "0.46", "12.35"}));
    EXPECT_EQ(FormatRatios(negative), (std::array<std::string, 3>{"-----", "-----", "-----"}));
    auto pic = MakePicture(RGB_IMAGE, 10, 10, [](int l, int, int) { return 5 + 100 * l; });
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    // After IdentityScaling, screen (1, 1) reads 5, 105 and 205, right-aligned to three
    // characters. x = 10 is past the last column and gives empty texts.
    IdentityScaling(d);
    EXPECT_EQ(ScreenColourTexts(d, 1, 1), (std::array<std::string, 3>{"  5", "105", "205"}));
    EXPECT_EQ(ScreenColourTexts(d, 10, 1), (std::array<std::string, 3>{}));
}
