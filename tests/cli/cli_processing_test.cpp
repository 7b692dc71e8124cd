// Black-box tests of the processing commands of veloriumxp-cli.
#include <gtest/gtest.h>

#include <fstream>

#include "core/formats/format_dispatch.h"
#include "core/formats/fits_writer.h"
#include "core/processing/filter_masks.h"
#include "core/processing/mask_filter.h"
#include "tests/core/processing/processing_fixtures.h"
#include "tests/cli/cli_test_support.h"
#include "tests/test_support.h"

using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::CommandResult;

namespace {

using clitest::Cli;
using clitest::Load;

// Save writes the picture with its own stored channel parameters and returns the path, ready to be
// passed to the CLI.
std::string Save(const testsupport::TempDir& dir, CPicture& picture, const std::string& name) {
    const std::string path = (dir / name).string();
    SaveFitsFile(path, picture, picture.StoredParams());
    return path;
}


TEST(CliProcessing, FiltersWriteTheValidRegion) {
    testsupport::TempDir dir;
    auto src = proctest::RandomPicture(40, 30, RGB_IMAGE, true, 5, 0, 20000);
    const std::string in = Save(dir, *src, "in.fts");
    const std::string out = (dir / "out.fts").string();
    // The CLI output must equal, sample for sample, the library call MaskFilter with
    // LowpassMask(1, 3) into a 36×26 blank. With --size 5, 2 pixels are lost on each side, taking
    // 40×30 to 36×26.
    ASSERT_EQ(RunCommand(Cli("filter lowpass " + ShellQuote(in) + " " + ShellQuote(out) +
                             " --size 5 --strength 4 --layers 1")).status, 0);
    auto got = Load(out);
    auto expect = proctest::Blank(36, 26, RGB_IMAGE, true);
    MaskFilter(*expect, *Load(in), LowpassMask(1, 3).data(), 2);
    EXPECT_EQ(proctest::Differences(*got, *expect), 0);

    const CommandResult noise = RunCommand(Cli("filter noise " + ShellQuote(in) + " " + ShellQuote(out) +
                                               " --type threshold --mask box --threshold 30000"));
    EXPECT_EQ(noise.status, 0);
    // The threshold of 30000 lies above the 20000 passed as RandomPicture's last argument, so no
    // pixel is replaced.
    EXPECT_NE(noise.output.find("Es wurden 0 Pixel ersetzt !"), std::string::npos) << noise.output;
    // The box mask costs 1 pixel per side here, so a width of 40 becomes 38.
    EXPECT_EQ(Load(out)->Header().width, 38);
}

TEST(CliProcessing, GeometryRoundTripsThroughFiles) {
    testsupport::TempDir dir;
    auto src = proctest::RandomPicture(31, 17, LRGB_IMAGE, true, 6);
    const std::string in = Save(dir, *src, "in.fts");
    const std::string a = (dir / "a.fts").string(), b = (dir / "b.fts").string();
    // A 90° turn swaps the sides, so 31×17 becomes 17 wide.
    ASSERT_EQ(RunCommand(Cli("rotate " + ShellQuote(in) + " " + ShellQuote(a) + " 90")).status, 0);
    EXPECT_EQ(Load(a)->Header().width, 17);
    ASSERT_EQ(RunCommand(Cli("rotate " + ShellQuote(a) + " " + ShellQuote(b) + " -90")).status, 0);
    // Turning back by −90° and then mirroring twice on the same axis must reproduce the input
    // exactly.
    ASSERT_EQ(RunCommand(Cli("mirror " + ShellQuote(b) + " " + ShellQuote(a) + " h")).status, 0);
    ASSERT_EQ(RunCommand(Cli("mirror " + ShellQuote(a) + " " + ShellQuote(b) + " h")).status, 0);
    EXPECT_EQ(proctest::Differences(*Load(b), *Load(in)), 0);
    // The crop starts at x 3, y 4, so the output's origin in layer 2 is the input's sample at (3,
    // 4).
    ASSERT_EQ(RunCommand(Cli("crop " + ShellQuote(in) + " " + ShellQuote(a) + " 3 4 12 10")).status, 0);
    EXPECT_EQ(proctest::At(*Load(a), 2, 0, 0), proctest::At(*src, 2, 3, 4));
    // Resizing to the input's own 31×17 must leave every sample unchanged.
    ASSERT_EQ(RunCommand(Cli("resize " + ShellQuote(in) + " " + ShellQuote(a) + " 31 17")).status, 0);
    EXPECT_EQ(proctest::Differences(*Load(a), *Load(in)), 0);
}

TEST(CliProcessing, CalibrateRepairAndConversions) {
    testsupport::TempDir dir;
    // Each sample is 1000·(layer+1)+x, so every column has a known value; for example, layer 1 at
    // x 3 is 2003.
    auto src = proctest::MakePicture(20, 20, RGB_IMAGE, false, [](int l, int x, int) { return 1000 * (l + 1) + x; });
    auto dark = proctest::Constant(20, 20, BW_IMAGE, 100);
    const std::string in = Save(dir, *src, "in.fts"), d = Save(dir, *dark, "dark.fts");
    const std::string out = (dir / "out.fts").string();
    ASSERT_EQ(RunCommand(Cli("calibrate " + ShellQuote(in) + " " + ShellQuote(out) + " --dark " + ShellQuote(d) +
                             " --add 5")).status, 0);
    // The expected value is 2003, minus the dark's 100, plus the --add of 5.
    EXPECT_EQ(proctest::At(*Load(out), 1, 3, 3), 2000 + 3 - 100 + 5);

    // A 30×20 dark against a 20×20 light is refused with exit 1 and the size message.
    auto small = proctest::Constant(30, 20, BW_IMAGE, 0);
    const std::string s = Save(dir, *small, "small.fts");
    const CommandResult refused =
        RunCommand(Cli("calibrate " + ShellQuote(in) + " " + ShellQuote(out) + " --dark " + ShellQuote(s)));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("Das Dunkelstrombild hat die falsche Größe"), std::string::npos);

    // Only layer 2 is repaired. Its column 0 takes 3001, the value of its neighbour at x 1, while
    // layer 1 keeps its 2000.
    ASSERT_EQ(RunCommand(Cli("repair column " + ShellQuote(in) + " " + ShellQuote(out) +
                             " --at 0 --from 0 --to 20 --layer 2")).status, 0);
    EXPECT_EQ(proctest::At(*Load(out), 2, 0, 7), 3001);
    EXPECT_EQ(proctest::At(*Load(out), 1, 0, 7), 2000);

    // split writes one file per layer, named by the prefix plus the layer's name. The green layer
    // at x 4 holds 2004.
    const std::string prefix = (dir / "p_").string();
    const CommandResult split = RunCommand(Cli("split " + ShellQuote(in) + " " + ShellQuote(prefix)));
    ASSERT_EQ(split.status, 0);
    EXPECT_EQ(proctest::At(*Load(prefix + "Gruen-Anteil.fts"), 0, 4, 4), 2004);

    // With weights 1,1,0 the grey value is red plus green, 1002 + 2002 at x 2, and the type
    // becomes BW_IMAGE.
    ASSERT_EQ(RunCommand(Cli("to-gray " + ShellQuote(in) + " " + ShellQuote(out) + " --weights 1,1,0")).status, 0);
    auto grey = Load(out);
    EXPECT_EQ(grey->Header().type, BW_IMAGE);
    EXPECT_EQ(proctest::At(*grey, 0, 2, 2), 1002 + 2002);
}

// A series into a folder gives every exposure exactly what a single
// calibrate gives it; a bad input is named and the others are still written.
TEST(CliProcessing, CalibrateSeriesMatchesSingleCalibrations) {
    testsupport::TempDir dir;
    auto dark = proctest::MakePicture(40, 30, BW_IMAGE, false, [](int, int x, int y) { return (x * 7 + y) % 90; });
    auto flat = proctest::MakePicture(40, 30, BW_IMAGE, false, [](int, int x, int y) { return 9000 + 40 * x - 25 * y; });
    const std::string d = Save(dir, *dark, "dark.fts"), f = Save(dir, *flat, "flat.fts");
    std::vector<std::string> inputs;
    for (int k = 0; k < 5; ++k) {
        // One RGB light among the grey ones and a .fit ending on the last make the series handle
        // mixed types and endings.
        auto light = proctest::MakePicture(40, 30, k == 2 ? RGB_IMAGE : BW_IMAGE, false,
                                           [k](int l, int x, int y) { return 1200 + 100 * k + 13 * x + 3 * y + l; });
        inputs.push_back(Save(dir, *light, "light" + std::to_string(k) + (k == 4 ? ".fit" : ".fts")));
    }
    const std::string broken = (dir / "broken.fts").string();
    // The broken file starts like a FITS header but is cut off, so it is opened and then fails to
    // read.
    std::ofstream(broken) << "SIMPLE  = T";
    const std::string options = " --dark " + ShellQuote(d) + " --flat " + ShellQuote(f) + " --add 7";
    std::string all;
    for (const auto& in : inputs) all += " " + ShellQuote(in);
    const std::string outDir = (dir / "out").string();
    // The broken file comes last, so status 1 and its named error must not stop the outputs for
    // the good files.
    const CommandResult r =
        RunCommand(Cli("calibrate --out-dir " + ShellQuote(outDir) + options + all + " " + ShellQuote(broken)));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("broken.fts: "), std::string::npos) << r.output;
    for (const auto& in : inputs) {
        const std::string single = (dir / "single.fts").string();
        ASSERT_EQ(RunCommand(Cli("calibrate " + ShellQuote(in) + " " + ShellQuote(single) + options)).status, 0);
        // Each series output keeps its input's file name inside the output folder. It is compared
        // with a single calibrate written to single.fts, which is overwritten on each pass.
        const std::string series = (std::filesystem::path(outDir) / std::filesystem::path(in).filename()).string();
        EXPECT_EQ(proctest::Differences(*Load(series), *Load(single)), 0) << in;
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(outDir) / "broken.fts"));
    // Writing into the inputs' own folder would overwrite them: refused before anything is done.
    const CommandResult same = RunCommand(Cli("calibrate --out-dir " + ShellQuote(dir.path().string()) + all));
    EXPECT_EQ(same.status, 1);
    EXPECT_NE(same.output.find("Eingabedatei"), std::string::npos) << same.output;
    // A folder with no inputs is a usage error, exit 2.
    EXPECT_EQ(RunCommand(Cli("calibrate --out-dir " + ShellQuote(outDir))).status, 2);
}

// Each line breaks one argument rule of its command. None of the inputs exist, so the expected
// exit 2, rather than the 1 of a missing file, shows the error is caught before a.fts is opened.
TEST(CliProcessing, UsageErrorsExitWithTwo) {
    const char* bad[] = {
        "filter highpass a.fts b.fts --size 4 --strength 1", "filter noise a.fts b.fts --type mean --mask box",
        "filter unsharp a.fts b.fts --mask 2 --original 3", "rotate a.fts b.fts 45", "mirror a.fts b.fts x",
        "resize a.fts b.fts 5 100", "filter lowpass a.fts b.fts --size 3 --strength 1 --layers 40",
    };
    for (const char* args : bad) EXPECT_EQ(RunCommand(Cli(args)).status, 2) << args;
}

}  // namespace
