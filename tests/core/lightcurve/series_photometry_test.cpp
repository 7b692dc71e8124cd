// The measurement of one star: exact aperture shares, the clipped ring, the
// noise equation, and photutils as the judge of the fluxes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "core/analysis/series_photometry.h"
#include "examples/lightcurve/transit_field.h"
#include "tests/test_support.h"

namespace {

void FillPicture(CPicture& p, int w, int h, int value) {
    // Fatal assertions inside this void helper only return from the helper. The calling test keeps
    // running after a failed Create or AllocateLayers.
    ASSERT_NE(p.Create(std::uint16_t(w), std::uint16_t(h), BW_IMAGE, false), 0u);
    ASSERT_EQ(p.AllocateLayers(true), PR_OK);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.Layer(0)[y][x] = Sample(value);
}

}  // namespace

// CircleBoxOverlap gives the area shared by a circle of radius r centred on the origin and the
// axis-aligned box from (x0, y0) to (x1, y1).
TEST(CircleBoxOverlap, HandValues) {
    const double pi = std::numbers::pi;
    struct Case {
        double r, x0, y0, x1, y1, area;
    } cases[] = {
        {1.0, -0.5, -0.5, 0.5, 0.5, 1.0},             // box inside the circle
        {1.0, 2.0, 2.0, 3.0, 3.0, 0.0},               // far outside
        {1.0, 0.0, 0.0, 2.0, 2.0, pi / 4.0},          // one quadrant of the disc
        {1.0, -2.0, 0.0, 2.0, 2.0, pi / 2.0},         // the upper half
        {1.0, -0.5, -3.0, 0.5, 3.0, 2.0 * (0.5 * std::sqrt(0.75) + std::asin(0.5))},  // a vertical strip
        {0.3, -0.5, -0.5, 0.5, 0.5, pi * 0.09},       // circle inside the box
    };
    // The strip case is the integral of 2√(1 − x²) for |x| ≤ 0.5, which is 2(0.5·√0.75 + asin 0.5)
    // ≈ 1.913.
    for (const Case& c : cases)
        EXPECT_NEAR(CircleBoxOverlap(c.r, c.x0, c.y0, c.x1, c.y1), c.area, 1e-12) << c.r << " " << c.x0 << " " << c.y0;
    // The shares of all pixels add up to the disc, wherever its centre lies.
    double sum = 0.0;
    // The 11 × 11 pixel grid, shifted by (-0.37, 0.21), covers -5.87 to 5.13 in x. That fully
    // contains the circle of radius 3.3, so the pixel shares must add up to the whole disc, π·3.3²
    // ≈ 34.21.
    for (int row = -5; row <= 5; ++row)
        for (int col = -5; col <= 5; ++col)
            sum += CircleBoxOverlap(3.3, col - 0.37 - 0.5, row + 0.21 - 0.5, col - 0.37 + 0.5, row + 0.21 + 0.5);
    EXPECT_NEAR(sum, pi * 3.3 * 3.3, 1e-10);
}

TEST(MeasureStar, SumsSkyPeakAndFlags) {
    CPicture p;
    FillPicture(p, 41, 41, 100);
    // On a flat sky of 100, the two star pixels add 1000 and 500 above sky, which is the expected
    // flux of 1500.
    p.Layer(0)[20][20] = 1100;
    p.Layer(0)[20][21] = 600;
    // Both outliers lie 11 px from the centre, inside the 8 to 12 px ring. Because they are
    // clipped, the sky stays exactly 100 with zero spread.
    p.Layer(0)[20][31] = 5000;  // hot pixels in the ring: clipped away
    p.Layer(0)[9][20] = -3000;
    const ApertureGeometry ap{2.0, 8.0, 12.0};
    StarMeasurement m = MeasureStar(p, 20.0, 20.0, ap, {});
    ASSERT_TRUE(m.measured) << m.reason;
    EXPECT_DOUBLE_EQ(m.sky, 100.0);
    EXPECT_DOUBLE_EQ(m.skySigma, 0.0);
    EXPECT_NEAR(m.area, std::numbers::pi * 4.0, 1e-12);
    EXPECT_NEAR(m.flux, 1500.0, 1e-9);
    // The peak is measured above sky: 1100 − 100.
    EXPECT_DOUBLE_EQ(m.peak, 1000.0);
    EXPECT_FALSE(m.saturated);

    // A pixel half inside the aperture counts by its share.
    const double share = CircleBoxOverlap(2.0, 1.5, -0.5, 2.5, 0.5);
    // With the centre at x = 19, the pixel at x = 20 lies fully inside the circle. The pixel at x
    // = 21 spans 1.5 to 2.5 from the centre and counts only by its share.
    m = MeasureStar(p, 19.0, 20.0, ap, {});
    EXPECT_NEAR(m.flux, 1000.0 + 500.0 * share, 1e-9);

    p.Layer(0)[21][20] = 32767;
    EXPECT_TRUE(MeasureStar(p, 20.0, 20.0, ap, {}).saturated);
    CcdParams lowLevel;
    // After the 32767 pixel is put back to sky, a saturation level of 1000 still flags the same
    // star.
    lowLevel.saturation = 1000.0;
    p.Layer(0)[21][20] = 100;
    EXPECT_TRUE(MeasureStar(p, 20.0, 20.0, ap, lowLevel).saturated);

    // With the ring at 12 px, the star fits only for 12 ≤ x ≤ 28 in a 41-pixel row. So x = 8, 32.8
    // and -3 fail, and NaN fails with the same reason.
    for (double x : {8.0, 32.8, -3.0, std::nan("")}) {
        m = MeasureStar(p, x, 20.0, ap, {});
        EXPECT_FALSE(m.measured) << x;
        EXPECT_EQ(m.reason, "Stern (mit Ring) liegt nicht ganz im Bild");
    }
}

TEST(CcdNoise, Equation) {
    CcdParams ccd;
    ccd.gain = 2.0;
    ccd.readNoise = 5.0;
    // N = 20000 e⁻, S = 200 e⁻, n = 50, m = 200: σ² = 20000 + 50·1.25·(200 + 25).
    const NoiseEstimate n = CcdNoise(10000.0, 100.0, 50.0, 200, ccd);
    const double sigma = std::sqrt(20000.0 + 50.0 * 1.25 * 225.0);
    EXPECT_NEAR(n.fluxError, sigma / 2.0, 1e-9);
    EXPECT_NEAR(n.snr, 20000.0 / sigma, 1e-9);
    // The magnitude error is 2.5/ln 10 ≈ 1.0857 times the relative error σ/N.
    EXPECT_NEAR(n.magError, 2.5 / std::log(10.0) * sigma / 20000.0, 1e-12);
    // No light: no SNR, no magnitude error, but the noise of sky and read-out stays.
    const NoiseEstimate dark = CcdNoise(0.0, 100.0, 50.0, 200, ccd);
    EXPECT_EQ(dark.snr, 0.0);
    EXPECT_EQ(dark.magError, 0.0);
    EXPECT_GT(dark.fluxError, 0.0);
}

TEST(MeasureStar, FluxesEqualPhotutils) {
    const std::string python = VELORIUM_PYTHON;
    if (python.empty() || testsupport::RunCommand(python + " -c 'import photutils'").status != 0) {
        if (testsupport::RunningInCi()) FAIL() << "python3-photutils missing";
        GTEST_SKIP() << "python3-photutils missing";
    }
    testsupport::TempDir dir;
    transit_field::Frame f;
    f.width = 160, f.height = 120, f.sigma = 1.6;
    const std::vector<transit_field::Star> stars = {
        {30.3, 40.7, 4e5}, {120.8, 30.2, 9e4}, {80.55, 90.45, 2e4}, {45.0, 95.0, 6e5}};
    std::mt19937_64 rng(7);
    const auto samples = transit_field::Render(stars, f, rng);
    const std::string path = (dir / "field.fits").string();
    ASSERT_TRUE(transit_field::WriteFits(path, f.width, f.height, samples, {}));
    CPicture p;
    FillPicture(p, f.width, f.height, 0);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) p.Layer(0)[y][x] = samples[std::size_t(y) * std::size_t(f.width) + std::size_t(x)];

    const ApertureGeometry ap{5.5, 9.0, 14.0};
    // The reference script receives the path, the aperture radius 5.5 and the ring 9 to 14, then
    // one x,y pair per star. It prints an aperture sum and a sky value per star, in the same
    // order.
    std::string cmd = python + " " VELORIUM_SOURCE_DIR "/tests/core/lightcurve/photutils_reference.py " + path + " 5.5 9 14";
    // Offsetting the positions by (0.13, -0.21) keeps the centres off pixel centres, so partial
    // pixel shares matter. std::to_string prints six decimals.
    for (const auto& s : stars) cmd += " " + std::to_string(s.x + 0.13) + "," + std::to_string(s.y - 0.21);
    const auto r = testsupport::RunCommand(cmd);
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream lines(r.output);
    for (const auto& s : stars) {
        double sum = 0.0, sky = 0.0;
        ASSERT_TRUE(lines >> sum >> sky) << r.output;
        const StarMeasurement m = MeasureStar(p, s.x + 0.13, s.y - 0.21, ap, {});
        ASSERT_TRUE(m.measured);
        EXPECT_NEAR(m.sky, sky, 1e-6);
        // The reference flux subtracts the sky over the exact disc area π·5.5², matching how
        // MeasureStar counts partial pixels.
        const double reference = sum - sky * std::numbers::pi * 5.5 * 5.5;
        EXPECT_NEAR(m.flux, reference, 1e-3 * std::abs(reference)) << s.x;
        // This second bound is relative to the raw sum rather than the flux, so a faint star
        // cannot hide a difference larger than rounding.
        EXPECT_NEAR(m.flux, reference, 1e-6 * sum) << "exact shares should agree to rounding";
    }
}
