// Black-box tests of debayer, colour-balance and a colour stack from one list
// of raw mosaic exposures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <vector>

#include "core/formats/fits_writer.h"
#include "core/formats/format_dispatch.h"
#include "tests/cli/cli_test_support.h"
#include "tests/test_support.h"

using testsupport::CommandResult;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

using clitest::Cli;
using clitest::Load;

// Size of every mosaic in these tests.
constexpr int kW = 96, kH = 80;

// A smooth coloured sky with two coloured stars, seen at an offset.
float Scene(int c, float x, float y) {
    // The sky slopes differently in each channel, so swapped or misplaced colours show up as
    // errors.
    const float sky[3] = {900.0f + 3.0f * x, 1100.0f + 2.0f * y, 700.0f + x + y};
    const float star[2][3] = {{6000, 4000, 2000}, {2500, 3000, 5000}};
    // The star centres (x, y). They match the reference points of the stack job once each
    // exposure's shift is added.
    const float at[2][2] = {{30, 25}, {65, 55}};
    float v = sky[c];
    for (int s = 0; s < 2; ++s) {
        const float r2 = (x - at[s][0]) * (x - at[s][0]) + (y - at[s][1]) * (y - at[s][1]);
        // Gaussian profile with a sigma of 4 pixels.
        v += star[s][c] * std::exp(-r2 / (2.0f * 4.0f * 4.0f));
    }
    return v;
}

// A raw RGGB exposure of the scene shifted by (dx, dy), plus a dark level.
void SaveMosaic(const std::string& path, int dx, int dy, float dark) {
    CPicture p;
    p.Create(kW, kH, BW_IMAGE, false);
    p.AllocateLayers(true);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // RGGB layout: even rows alternate R and G, odd rows alternate G and B; c is 0, 1 or 2
            // for R, G or B.
            const int c = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
            // Pixel (x, y) sees the scene at (x - dx, y - dy), so the scene moves by (+dx, +dy).
            // For example, shift (4, 2) puts star 0 at (34, 27).
            p.Layer(0)[y][x] = Sample(std::lround(Scene(c, float(x - dx), float(y - dy)) + dark));
        }
    BayerPattern b;
    b.pattern = CfaPattern::RGGB;
    // The pattern is stored in the file, as info --json shows in the next test.
    p.SetBayer(b);
    SaveFitsFile(path, p, p.StoredParams());
}


TEST(CliColour, StackOfRawExposuresFromOneListBecomesTheColourScene) {
    testsupport::TempDir dir;
    // Offsets (dx, dy) of the three exposures; the first is the unshifted one.
    const int shifts[3][2] = {{0, 0}, {4, 2}, {-3, 3}};
    std::string entries;
    for (int k = 0; k < 3; ++k) {
        const std::string name = "light" + std::to_string(k) + ".fts";
        SaveMosaic((dir / name).string(), shifts[k][0], shifts[k][1], 500.0f);
        // Each entry gives both shifted star centres as its two reference points. For k = 1 these
        // are [34, 27] and [69, 57].
        entries += std::string(k ? "," : "") + "{\"file\": \"" + name + "\", \"ref\": [[" +
                   std::to_string(30 + shifts[k][0]) + ", " + std::to_string(25 + shifts[k][1]) + "], [" +
                   std::to_string(65 + shifts[k][0]) + ", " + std::to_string(55 + shifts[k][1]) + "]]}";
    }
    {
        CPicture dark;
        dark.Create(kW, kH, BW_IMAGE, false);
        dark.AllocateLayers(true);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) dark.Layer(0)[y][x] = 500;
        SaveFitsFile((dir / "dark.fts").string(), dark, dark.StoredParams());
    }
    // The raw exposures and the dark sit in the fourth list, and the first three lists are empty.
    // Debayering uses RCD, with the pattern read from the files.
    std::ofstream(dir / "job.json") << "{\"type\": \"RGB_IMAGE\", \"average\": true, \"removeBorders\": false,\n"
                                       " \"debayer\": {\"method\": \"rcd\", \"pattern\": \"auto\"},\n"
                                       " \"lists\": [{\"entries\": []}, {\"entries\": []}, {\"entries\": []},\n"
                                       "   {\"darkFlat\": {\"dark\": \"dark.fts\", \"useDark\": true}, \"entries\": [" +
                                           entries + "]}]}\n";
    const std::string out = (dir / "colour.fts").string();
    const CommandResult r = RunCommand(Cli("stack " + ShellQuote((dir / "job.json").string()) + " " + ShellQuote(out)));
    ASSERT_EQ(r.status, 0) << r.output;
    const auto colour = Load(out);
    ASSERT_EQ(colour->Header().type, RGB_IMAGE);
    ASSERT_EQ(colour->Header().width, kW);
    // Inside the area every exposure covers, the stack is the scene: dark
    // removed, colours where they belong (the stars' colour ratios too).
    double worst = 0.0;
    // An 8-pixel margin keeps out the border, where the shifts of up to 4 pixels leave parts
    // uncovered. The worst relative error there must stay under 6%.
    for (int c = 0; c < 3; ++c)
        for (int y = 8; y < kH - 8; ++y)
            for (int x = 8; x < kW - 8; ++x)
                worst = std::max(worst, double(std::fabs(colour->Layer(c)[y][x] - Scene(c, float(x), float(y))) /
                                               Scene(c, float(x), float(y))));
    EXPECT_LT(worst, 0.06);
    // The red to blue ratio at star 0's centre (30, 25) must match the scene's within 0.1.
    EXPECT_NEAR(double(colour->Layer(0)[25][30]) / colour->Layer(2)[25][30], Scene(0, 30, 25) / Scene(2, 30, 25), 0.1);

    // The same list without debayering cannot make colour from a grey job type
    std::ofstream(dir / "bad.json") << "{\"type\": \"BW_IMAGE\", \"debayer\": {}, \"lists\": []}";
    // A BW_IMAGE job that asks for debayering is refused with status 1.
    const CommandResult bad = RunCommand(Cli("stack " + ShellQuote((dir / "bad.json").string()) + " " + ShellQuote(out)));
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.output.find("nur für RGB_IMAGE"), std::string::npos) << bad.output;
}

TEST(CliColour, DebayerAndColourBalanceCommands) {
    testsupport::TempDir dir;
    const std::string raw = (dir / "raw.fts").string(), colour = (dir / "colour.fts").string();
    SaveMosaic(raw, 0, 0, 0.0f);
    const CommandResult info = RunCommand(Cli("info --json " + ShellQuote(raw)));
    // info --json reports the stored RGGB pattern.
    EXPECT_NE(info.output.find("\"bayer\": {\"pattern\": \"RGGB\""), std::string::npos) << info.output;

    struct Case {
        std::string args;
        int status;
        const char* says;
    };
    // Valid method and pattern values succeed. Unknown values are misuse with status 2, and the
    // message names the option. An empty says matches any output.
    const Case cases[] = {
        {"--method bilinear", 0, ""},
        {"--method superpixel --pattern GRBG", 0, ""},
        {"--method vng", 2, "--method"},
        {"--pattern XYZW", 2, "--pattern"},
    };
    for (const Case& c : cases) {
        const CommandResult r = RunCommand(Cli("debayer " + ShellQuote(raw) + " " + ShellQuote(colour) + " " + c.args));
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    // the colour picture is no mosaic
    const CommandResult again = RunCommand(Cli("debayer " + ShellQuote(colour) + " " + ShellQuote(raw)));
    // Debayering a picture that is already in colour fails with status 1 and a message about
    // Graubild.
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.output.find("Graubild"), std::string::npos) << again.output;

    // Rebuilds the colour picture with the default method for the balance step.
    ASSERT_EQ(RunCommand(Cli("debayer " + ShellQuote(raw) + " " + ShellQuote(colour))).status, 0);
    const std::string balanced = (dir / "balanced.fts").string();
    // The region 26,21,9,9 is x, y, width and height around star 0 at (30, 25). The sums below
    // cover x 26…34 and y 21…29, which is 81 pixels.
    const CommandResult b = RunCommand(Cli("colour-balance " + ShellQuote(colour) + " " + ShellQuote(balanced) +
                                           " --region 26,21,9,9 --apply"));
    ASSERT_EQ(b.status, 0) << b.output;
    const auto p = Load(balanced);
    // After the balance the star (its signal over the background) is neutral.
    std::array<double, 3> star{};
    std::array<double, 3> sky{};
    for (int c = 0; c < 3; ++c) {
        for (int y = 21; y < 30; ++y)
            for (int x = 26; x < 35; ++x) star[c] += p->Layer(c)[y][x];
        std::vector<Sample> all;
        for (int y = 0; y < kH; ++y) all.insert(all.end(), p->Layer(c)[y], p->Layer(c)[y] + kW);
        std::nth_element(all.begin(), all.begin() + all.size() / 2, all.end());
        // The median of each whole layer serves as its sky level.
        sky[c] = all[all.size() / 2];
    }
    for (int c : {0, 2}) {
        EXPECT_NEAR(sky[c], sky[1], 2.0) << c;
        // Balanced means: sky medians within 2 of green's, and the star's excess over the sky
        // within 2% of green's, for red and blue.
        EXPECT_NEAR((star[c] / 81 - sky[c]) / (star[1] / 81 - sky[1]), 1.0, 0.02) << c;
    }
    const CommandResult grey = RunCommand(Cli("colour-balance " + ShellQuote(raw) + " " + ShellQuote(balanced)));
    // A grey picture is refused with status 1.
    EXPECT_EQ(grey.status, 1);
    EXPECT_NE(grey.output.find("RGB-Bilder"), std::string::npos);
}

}  // namespace
