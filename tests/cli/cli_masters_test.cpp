// Black-box test of a night's calibration with veloriumxp-cli: masters of
// bias, dark and flat frames, a defect map, and one light calibrated with a
// dark of another exposure time.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/formats/fits_writer.h"
#include "core/formats/format_dispatch.h"
#include "tests/core/processing/processing_fixtures.h"
#include "tests/cli/cli_test_support.h"
#include "tests/test_support.h"

using testsupport::CommandResult;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {


using clitest::Cli;
using clitest::Load;

constexpr int kW = 64, kH = 48;
constexpr int kBias = 400;

// An unsigned 16-bit camera frame: bias + dark current·t + signal·flat, with noise and one hot pixel.
std::string Frame(const testsupport::TempDir& dir, const std::string& name, float exposure, double darkRate,
                  double signal, std::mt19937& rng) {
    std::normal_distribution<double> noise(0.0, 3.0);
    auto p = proctest::MakePicture(kW, kH, BW_IMAGE, false, [&](int, int x, int y) {
        const double vignetting = 1.0 - 0.0001 * ((x - 32) * (x - 32) + (y - 24) * (y - 24));
        double v = kBias + darkRate * exposure + signal * vignetting + noise(rng);
        if (x == 10 && y == 20) v += 20.0 * exposure;  // a hot pixel
        return int(std::lround(v)) - 32768;
    });
    p->SetZeroPoint(32768);
    proctest::SetExposureTime(*p, exposure);
    const std::string path = (dir / name).string();
    SaveFitsFile(path, *p, p->StoredParams());
    return path;
}

std::string Series(const testsupport::TempDir& dir, const std::string& stem, int count, float exposure,
                   double signal, std::mt19937& rng) {
    std::string list;
    for (int i = 0; i < count; ++i)
        list += " " + ShellQuote(Frame(dir, stem + std::to_string(i) + ".fts", exposure, 2.0, signal, rng));
    return list;
}

TEST(CliMasters, ANightFromFramesToACalibratedLight) {
    testsupport::TempDir dir;
    std::mt19937 rng(7);
    const std::string bias = (dir / "bias.fts").string(), dark = (dir / "dark.fts").string(),
                      flat = (dir / "flat.fts").string(), map = (dir / "defects.txt").string(),
                      out = (dir / "light_cal.fts").string();
    ASSERT_EQ(RunCommand(Cli("master " + ShellQuote(bias) + Series(dir, "b", 7, 0.0f, 0.0, rng) +
                             " --kind bias --method median")).status, 0);
    // Darks of 120 s, bias taken off, strip-wise within the smallest limit.
    const CommandResult d = RunCommand(Cli("master " + ShellQuote(dark) + Series(dir, "d", 7, 120.0f, 0.0, rng) +
                                           " --kind dark --bias " + ShellQuote(bias) + " --memory 16"));
    ASSERT_EQ(d.status, 0) << d.output;
    ASSERT_EQ(RunCommand(Cli("master " + ShellQuote(flat) + Series(dir, "f", 7, 1.0f, 20000.0, rng) +
                             " --kind flat --bias " + ShellQuote(bias) + " --method winsor --kappa 2.5,3")).status, 0);
    const auto masterDark = Load(dark);
    EXPECT_EQ(masterDark->ZeroPoint(), 0);
    EXPECT_NEAR(proctest::At(*masterDark, 0, 30, 30), 240, 3);  // 2 counts/s for 120 s
    EXPECT_EQ(masterDark->Metadata().calibration.value_or(""), "B");

    const CommandResult m = RunCommand(Cli("cosmetic-map " + ShellQuote(dark) + " " + ShellQuote(map)));
    ASSERT_EQ(m.status, 0) << m.output;
    EXPECT_NE(m.output.find("hot 1\ncold 0"), std::string::npos) << m.output;

    // A 60 s light: half the dark is taken off, the flat divides, the hot pixel is replaced.
    const std::string light = Frame(dir, "light.fts", 60.0f, 2.0, 5000.0, rng);
    const CommandResult c = RunCommand(Cli("calibrate " + ShellQuote(light) + " " + ShellQuote(out) + " --bias " +
                                           ShellQuote(bias) + " --dark " + ShellQuote(dark) + " --dark-scale auto --flat " +
                                           ShellQuote(flat) + " --cosmetic " + ShellQuote(map)));
    ASSERT_EQ(c.status, 0) << c.output;
    const auto cal = Load(out);
    // Flat-fielded, the light is flat: 5000 · (the flat's mean / the centre) everywhere, edge or centre.
    const double centre = cal->PhysicalValue(proctest::At(*cal, 0, 32, 24));
    const double corner = cal->PhysicalValue(proctest::At(*cal, 0, 2, 2));
    const double hot = cal->PhysicalValue(proctest::At(*cal, 0, 10, 20));
    EXPECT_NEAR(corner / centre, 1.0, 0.01);
    EXPECT_NEAR(hot / centre, 1.0, 0.01);
    // Without scaling, the 120 s dark takes twice the dark current off: 120 counts more, divided by
    // the flat there (0.99 of the centre; the mean is 0.947 of it).
    const std::string unscaled = (dir / "unscaled.fts").string();
    ASSERT_EQ(RunCommand(Cli("calibrate " + ShellQuote(light) + " " + ShellQuote(unscaled) + " --bias " +
                             ShellQuote(bias) + " --dark " + ShellQuote(dark) + " --flat " + ShellQuote(flat))).status, 0);
    const auto plain = Load(unscaled);
    EXPECT_NEAR(cal->PhysicalValue(proctest::At(*cal, 0, 40, 30)) - plain->PhysicalValue(proctest::At(*plain, 0, 40, 30)),
                120.0 * 0.947 / 0.99, 4.0);

    const CommandResult replaced = RunCommand(Cli("cosmetic " + ShellQuote(light) + " " + ShellQuote(unscaled) +
                                                  " --map " + ShellQuote(map)));
    EXPECT_NE(replaced.output.find("Es wurden 1 Pixel ersetzt !"), std::string::npos) << replaced.output;
}

TEST(CliMasters, BadInputLeavesNoMaster) {
    testsupport::TempDir dir;
    std::mt19937 rng(8);
    const std::string frames = Series(dir, "b", 2, 0.0f, 0.0, rng);
    auto small = proctest::Constant(30, 20, BW_IMAGE, 0);
    const std::string other = (dir / "small.fts").string();
    SaveFitsFile(other, *small, small->StoredParams());
    const std::string out = (dir / "master.fts").string();
    const CommandResult mixed = RunCommand(Cli("master " + ShellQuote(out) + frames + " " + ShellQuote(other)));
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.output.find("small.fts"), std::string::npos) << mixed.output;
    EXPECT_FALSE(std::filesystem::exists(out));
    // A disk that fills while the master is written (a file size limit here): a message, and
    // neither the master nor its temporary file is left behind.
    const CommandResult full =
        RunCommand("sh -c " + ShellQuote("trap '' XFSZ; ulimit -f 8; " + Cli("master " + ShellQuote(out) + frames)));
    EXPECT_EQ(full.status, 1) << full.output;
    EXPECT_NE(full.output.find("master.fts"), std::string::npos) << full.output;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);  // the three inputs
    const struct {
        std::string args;
        int status;
    } cases[] = {
        {"master " + ShellQuote(out), 2},
        {"master " + ShellQuote(out) + frames + " --method average", 2},
        {"master " + ShellQuote(out) + frames + " --kappa 1,2,3", 2},
        {"master " + ShellQuote(out) + frames + " --dark-scale auto", 2},
        {"master " + ShellQuote(out) + frames + " --kind bias --bias " + ShellQuote(other), 1},
        {"cosmetic " + ShellQuote(other) + " " + ShellQuote(out), 2},
        {"cosmetic " + ShellQuote(other) + " " + ShellQuote(out) + " --map " + ShellQuote(other), 1},
        {"calibrate " + ShellQuote(other) + " " + ShellQuote(out) + " --dark-scale sometimes", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunCommand(Cli(c.args)).status, c.status) << c.args;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.args;
    }
}

}  // namespace
