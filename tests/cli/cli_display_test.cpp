// Black-box tests of veloriumxp-cli histogram and photometry and of the
// shared display options.
#include <gtest/gtest.h>

#include <functional>

#include "core/formats/fits_writer.h"
#include "tests/cli/cli_test_support.h"
#include "tests/test_support.h"

using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

using clitest::Cli;

// A FITS file without stored display values whose layer l holds fill(l, x, y).
std::string SavedPicture(const testsupport::TempDir& dir, const std::string& name, ImageType type, int w, int h,
                         const std::function<int(int, int, int)>& fill) {
    CPicture picture;
    // Create is expected to return nonzero and AllocateLayers PR_OK. EXPECT rather than ASSERT
    // lets the helper go on and return a path.
    EXPECT_NE(picture.Create(std::uint16_t(w), std::uint16_t(h), type, false), 0u);
    EXPECT_EQ(picture.AllocateLayers(true), PR_OK);
    // Fills every layer the type has; fill must cope with each layer index, as the four-value LRGB
    // lambda below does.
    for (int l = 0; l < picture.Header().layerCount; ++l)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) picture.Layer(l)[y][x] = Sample(fill(l, x, y));
    const std::string path = (dir / name).string();
    // Saving default ChannelParams leaves the display values to be computed from the data.
    SaveFitsFile(path, picture, ChannelParams{});
    return path;
}

}  // namespace

TEST(CliHistogram, TextAndJsonSummaries) {
    testsupport::TempDir dir;
    // Values x + 20y run from 0 to 399, each exactly once, so maxCount is 1.
    const std::string ramp = SavedPicture(dir, "ramp.fts", BW_IMAGE, 20, 20, [](int, int x, int y) { return x + 20 * y; });
    auto r = RunCommand(Cli("histogram " + ShellQuote(ramp)));
    EXPECT_EQ(r.status, 0) << r.output;
    // A grey picture reports the same min and max for R, G and B. Without --auto no black or white
    // lines follow.
    EXPECT_EQ(r.output, "maxCount 1\nR 0 399\nG 0 399\nB 0 399\n");
    // Mode 0 on 400 pixels: T1 = trunc(0.2) → 1, T2 = 4: black 0, white 399 - 3.
    r = RunCommand(Cli("histogram " + ShellQuote(ramp) + " --auto 0"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "maxCount 1\nR 0 399\nG 0 399\nB 0 399\nblack 0 0 0\nwhite 396 396 396\n");
    // Mode 2 puts the black and white points at the extremes 0 and 399.
    r = RunCommand(Cli("histogram " + ShellQuote(ramp) + " --json --auto 2"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output,
              "{\"maxCount\": 1, \"channels\": [{\"min\": 0, \"max\": 399}, {\"min\": 0, \"max\": 399}, "
              "{\"min\": 0, \"max\": 399}], \"auto\": {\"black\": [0, 0, 0], \"white\": [399, 399, 399]}}\n");
    r = RunCommand(Cli("histogram " + ShellQuote(ramp) + " --json"));
    // Without --auto the JSON still carries the auto key, set to null.
    EXPECT_NE(r.output.find("\"auto\": null}"), std::string::npos) << r.output;
}

TEST(CliHistogram, LrgbBiasOptionChangesTheComposition) {
    testsupport::TempDir dir;
    // One constant per layer: each channel's min equals its max, and maxCount counts all 100
    // pixels.
    const int values[4] = {90, 10, 20, 60};
    const std::string lrgb =
        SavedPicture(dir, "lrgb.fts", LRGB_IMAGE, 10, 10, [&](int l, int, int) { return values[l]; });
    // Without bias: s = 90, channels 270·10/90, 270·20/90, 270·60/90.
    auto r = RunCommand(Cli("histogram " + ShellQuote(lrgb)));
    EXPECT_EQ(r.output, "maxCount 100\nR 30 30\nG 60 60\nB 180 180\n");
    // Bias R 10, G 20: r = g = 1, b = 60, s = 62: trunc(270/62) = 4, trunc(16200/62) = 261.
    r = RunCommand(Cli("histogram " + ShellQuote(lrgb) + " --lrgb-bias 0,10,20,0"));
    EXPECT_EQ(r.output, "maxCount 100\nR 4 4\nG 4 4\nB 261 261\n");
}

TEST(CliDisplayOptions, MisuseAndFailures) {
    testsupport::TempDir dir;
    const std::string pic = SavedPicture(dir, "p.fts", BW_IMAGE, 10, 10, [](int, int x, int) { return x; });
    // Wrong value counts, out-of-range values, options histogram does not accept and stray
    // arguments are all misuse, status 2.
    for (const char* bad : {"--black 1,2", "--black 40000", "--lut-mode 3", "--palette -1", "--exponent 0",
                            "--weights 1,2", "--auto 9", "--lrgb-bias 1,2,3", "--zoom 2", "--invert 1"}) {
        const auto r = RunCommand(Cli("histogram " + ShellQuote(pic) + " " + bad));
        EXPECT_EQ(r.status, 2) << bad << ": " << r.output;
    }
    // A full valid option set. One --black value applies to all three channels, while --white
    // gives one per channel, as the output line below checks.
    const auto ok = RunCommand(Cli("histogram " + ShellQuote(pic) +
                                   " --black 1 --white 5,6,7 --exponent 2 --weights 1,1,1 --lut-mode 1 --palette 2"
                                   " --invert --periodic --no-overlay --auto -1"));
    EXPECT_EQ(ok.status, 0) << ok.output;
    EXPECT_NE(ok.output.find("black 1 1 1\nwhite 5 6 7\n"), std::string::npos) << ok.output;
    // A missing file gives status 1 and a message.
    const auto missing = RunCommand(Cli("histogram " + ShellQuote((dir / "none.fts").string())));
    EXPECT_EQ(missing.status, 1) << missing.output;
    EXPECT_FALSE(missing.output.empty());
}

TEST(CliPhotometry, FlatPictureAndStar) {
    testsupport::TempDir dir;
    const std::string flat = SavedPicture(dir, "flat.fts", BW_IMAGE, 41, 41, [](int, int, int) { return 50; });
    auto r = RunCommand(Cli("photometry " + ShellQuote(flat) + " 20 20"));
    EXPECT_EQ(r.status, 0) << r.output;
    // The tool's German text block ends its lines with \r\n, then come the brightness, ratios and
    // magnitude lines. A flat picture has a relative sum of 0, so ratios and magnitude show
    // dashes.
    EXPECT_EQ(r.output,
              "\t   Weiss    \r\n   Pixelwert:\t(  50   )\r\n   Mittelwert:\t(  50.0   )\r\n"
              "   Minimum:\t(  50   )\r\n   Maximum:\t(  50   )\r\n   Max-Min:\t(  0   )\r\n"
              "   Rauschen:\t(  0.0   )\r\n   rel.Pixelsumme:\t(  0   )\n"
              "brightness 0\nratios ----- ----- -----\nmagnitude -----\n");

    // A star of +10 on 10 in the 97 aperture pixels of an 11 × 11 ellipse: relative sum 970 in
    // each of the three equal channels of a grey picture, so the brightness is 2910.
    const std::string star = SavedPicture(dir, "star.fts", BW_IMAGE, 41, 41, [](int, int x, int y) {
        // Pixels with r² ≤ 30 around (20, 20) are 20, the rest are 10.
        return (x - 20) * (x - 20) + (y - 20) * (y - 20) <= 30 ? 20 : 10;
    });
    // The ring 1,1 samples the background of 10. With the coefficient equal to the brightness
    // 2910, the printed magnitude is 10.00.
    r = RunCommand(Cli("photometry " + ShellQuote(star) + " 20 20 --aperture 11,11 --ring 1,1 --coefficient 2910"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("rel.Pixelsumme:\t(  970   )\nbrightness 2910\nratios 1.00 1.00 1.00\nmagnitude 10.00\n"),
              std::string::npos)
        << r.output;
    // Ten times fainter than the coefficient: 2.5 magnitudes more.
    r = RunCommand(Cli("photometry " + ShellQuote(star) + " 20 20 --coefficient 29100"));
    EXPECT_NE(r.output.find("magnitude 12.50\n"), std::string::npos) << r.output;
}

TEST(CliPhotometry, PositionIsClampedAsInTheTool) {
    testsupport::TempDir dir;
    const std::string ramp = SavedPicture(dir, "ramp.fts", BW_IMAGE, 41, 41, [](int, int x, int y) { return x + 100 * y; });
    // (0, 0) moves to (W/2 + RX, H/2 + RY) = (6, 6).
    auto r = RunCommand(Cli("photometry " + ShellQuote(ramp) + " 0 0"));
    EXPECT_EQ(r.status, 0) << r.output;
    // The ramp value x + 100y at (6, 6) is 606.
    EXPECT_NE(r.output.find("Pixelwert:\t(  606   )"), std::string::npos) << r.output;
    // Aperture widths 0 and 122, ring 62 and a negative coefficient are out of range and count as
    // misuse.
    for (const char* bad : {"--aperture 0,5", "--aperture 122,5", "--ring 62,1", "--coefficient -1"}) {
        r = RunCommand(Cli("photometry " + ShellQuote(ramp) + " 5 5 " + bad));
        EXPECT_EQ(r.status, 2) << bad << ": " << r.output;
    }
    // A coordinate far beyond the picture is refused with status 2 instead of being clamped.
    r = RunCommand(Cli("photometry " + ShellQuote(ramp) + " 14000 5"));
    EXPECT_EQ(r.status, 2) << r.output;
}

#include "core/raster/raster_codec.h"

TEST(CliRender, WholePictureRectangleAndZoom) {
    testsupport::TempDir dir;
    // A grey ramp 0 … 190 across; black 0 and white 190 map it onto 0 … 255.
    const std::string ramp = SavedPicture(dir, "ramp.fts", BW_IMAGE, 20, 10, [](int, int x, int) { return x * 10; });
    const std::string out = (dir / "r.png").string();
    // Output size equals the picture size at zoom 1.
    auto r = RunCommand(Cli("render " + ShellQuote(ramp) + " " + ShellQuote(out) + " --black 0 --white 190"));
    ASSERT_EQ(r.status, 0) << r.output;
    Bitmap b = DecodeRasterFile(out);
    ASSERT_EQ(b.Width(), 20);
    ASSERT_EQ(b.Height(), 10);
    // PixelColor takes (x, y). Column 0 holds 0 and so renders black; column 19 holds 190 and
    // renders white.
    EXPECT_EQ(b.PixelColor(0, 3), 0x000000u);
    EXPECT_EQ(b.PixelColor(19, 3), 0xFFFFFFu);

    // Zoom 2 doubles every pixel; a rectangle of the zoomed picture is cut out.
    r = RunCommand(Cli("render " + ShellQuote(ramp) + " " + ShellQuote(out) +
                       " --black 0 --white 190 --zoom 2 --rect 38,0,40,4"));
    ASSERT_EQ(r.status, 0) << r.output;
    b = DecodeRasterFile(out);
    ASSERT_EQ(b.Width(), 2);
    ASSERT_EQ(b.Height(), 4);
    EXPECT_EQ(b.PixelColor(0, 0), 0xFFFFFFu);
    EXPECT_EQ(b.PixelColor(1, 3), 0xFFFFFFu);

    // Zoom 0, an empty rectangle (x0 = x1 = 5) and a rectangle of three numbers are all misuse.
    for (const char* bad : {" --zoom 0", " --rect 5,5,5,9", " --rect 1,2,3"}) {
        r = RunCommand(Cli("render " + ShellQuote(ramp) + " " + ShellQuote(out) + bad));
        EXPECT_EQ(r.status, 2) << bad << r.output;
    }
}

TEST(CliConvert, ExportUsesTheDisplayOptions) {
    testsupport::TempDir dir;
    const std::string ramp = SavedPicture(dir, "ramp.fts", BW_IMAGE, 20, 10, [](int, int x, int) { return x * 10; });
    const std::string out = (dir / "r.bmp").string();
    // --invert swaps the ends, so column 0 comes out white and column 19 black.
    auto r = RunCommand(Cli("convert " + ShellQuote(ramp) + " " + ShellQuote(out) + " --black 0 --white 190 --invert"));
    ASSERT_EQ(r.status, 0) << r.output;
    const Bitmap b = DecodeRasterFile(out);
    EXPECT_EQ(b.GetFormat(), Bitmap::Format::Indexed8);  // grey pictures go out as 8-bit BMP
    EXPECT_EQ(b.PixelColor(0, 0), 0xFFFFFFu);             // inverted
    EXPECT_EQ(b.PixelColor(19, 0), 0x000000u);
}

// The fraction of pixels outside the central disc (the sky around the object)
// brighter than a dark grey.
double LitSkyFraction(const Bitmap& b) {
    // The sky is everything outside a disc of radius 0.3 × the smaller side around the centre. A
    // pixel counts as lit when its low byte exceeds 16.
    const double cx = b.Width() / 2.0, cy = b.Height() / 2.0, r = 0.3 * std::min(b.Width(), b.Height());
    int lit = 0, sky = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) continue;
            ++sky;
            lit += (b.PixelColor(x, y) & 0xFF) > 16;
        }
    return double(lit) / sky;
}

TEST(CliRender, StretchRevealsTheFaintOuterParts) {
    testsupport::TempDir dir;
    // Example picture from the source tree.
    const std::string m13 = std::string(VELORIUM_SOURCE_DIR) + "/examples/m13.fits";
    const std::string deepsky = (dir / "deepsky.png").string(), mtf = (dir / "mtf.png").string(),
                      asinh = (dir / "asinh.png").string();
    ASSERT_EQ(RunCommand(Cli("render " + ShellQuote(m13) + " " + ShellQuote(deepsky) + " --auto 0")).status, 0);
    auto r = RunCommand(Cli("render " + ShellQuote(m13) + " " + ShellQuote(mtf) + " --stretch mtf:0.25"));
    ASSERT_EQ(r.status, 0) << r.output;
    r = RunCommand(Cli("render " + ShellQuote(m13) + " " + ShellQuote(asinh) + " --stretch asinh"));
    ASSERT_EQ(r.status, 0) << r.output;
    // Linear auto levels leave under 20% of the sky lit, mtf:0.25 lights over 80%, and asinh more
    // than twice the linear share.
    const double linearLit = LitSkyFraction(DecodeRasterFile(deepsky));
    const double mtfLit = LitSkyFraction(DecodeRasterFile(mtf));
    const double asinhLit = LitSkyFraction(DecodeRasterFile(asinh));
    EXPECT_LT(linearLit, 0.2);
    EXPECT_GT(mtfLit, 0.8);
    EXPECT_GT(asinhLit, 2 * linearLit);

    // Bad stretch specs count as misuse: mtf parameters of 1 or 0, a negative asinh, an unknown
    // name, a parameter on linear and a non-number.
    for (const char* bad : {"mtf:1", "mtf:0", "asinh:-2", "log", "linear:3", "mtf:x"}) {
        r = RunCommand(Cli("render " + ShellQuote(m13) + " " + ShellQuote(mtf) + " --stretch " + bad));
        EXPECT_EQ(r.status, 2) << bad << r.output;
    }
}
