// Black-box tests of stars, register and stacking with "register": "auto".
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "cli/json_reader.h"
#include "core/analysis/auto_register.h"
#include "core/formats/fits_writer.h"
#include "core/formats/format_dispatch.h"
#include "core/settings/app_settings.h"
#include "tests/core/analysis/sky_frames.h"
#include "tests/core/processing/processing_fixtures.h"
#include "tests/cli/cli_test_support.h"
#include "tests/test_support.h"

using testsupport::CommandResult;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

using clitest::Cli;
// stdout alone, stderr alone
CommandResult Out(const std::string& args) { return RunCommand("(" + Cli(args) + " 2>/dev/null)"); }
// Redirections apply from left to right: 2>&1 points stderr at the captured pipe, then >/dev/null
// drops stdout, so only stderr is returned.
CommandResult Err(const std::string& args) { return RunCommand("(" + Cli(args) + " 2>&1 >/dev/null)"); }

// A trailing newline gives no empty last element, so the count equals the number of printed lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Frame size used by every picture in these tests.
constexpr int W = 300, H = 220;

// Saves the picture as FITS with its own stored display values and returns the unquoted path;
// callers quote it themselves for the shell.
std::string Write(const testsupport::TempDir& dir, const std::string& name, CPicture& p) {
    const std::string path = (dir / name).string();
    SaveFitsFile(path, p, p.StoredParams());
    return path;
}

TEST(CliStars, LinesAndJson) {
    testsupport::TempDir dir;
    // Listed brightest first, because the loop below compares output line i with stars[i]. The
    // fractional positions check sub-pixel centroids.
    const std::vector<skytest::CatalogueStar> stars = {{40.25, 30.5, 90000}, {200.75, 150.125, 60000}, {120.5, 100.0, 30000}};
    auto frame = skytest::RenderFrame(W, H, stars, PlaneTransform{}, {});
    frame->Layer(0)[10][250] = 25000;  // a hot pixel is no star
    const std::string in = ShellQuote(Write(dir, "f.fts", *frame));

    CommandResult r = Out("stars " + in);
    ASSERT_EQ(r.status, 0);
    const auto lines = Lines(r.output);
    // Exactly three lines means all three stars are found and the single bright pixel is not.
    ASSERT_EQ(lines.size(), 3u) << r.output;
    // Each line is x, y, flux and FWHM, with three, three, one and three decimals.
    const std::regex line(R"(-?\d+\.\d{3} -?\d+\.\d{3} \d+\.\d \d+\.\d{3})");
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], line)) << lines[i];
        double x, y, flux, fwhm;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf %lf %lf %lf", &x, &y, &flux, &fwhm), 4);
        EXPECT_NEAR(x, stars[i].x, 0.05);  // brightest first
        EXPECT_NEAR(y, stars[i].y, 0.05);
        // Every rendered star must measure within 0.15 of a 3-pixel FWHM.
        EXPECT_NEAR(fwhm, 3.0, 0.15);
    }
    // --max caps the list. A sigma of 5000 puts the detection threshold above every star, so
    // nothing is printed.
    EXPECT_EQ(Lines(Out("stars " + in + " --max 2").output).size(), 2u);
    EXPECT_EQ(Lines(Out("stars " + in + " --sigma 5000").output).size(), 0u);

    r = Out("stars " + in + " --json");
    ASSERT_EQ(r.status, 0);
    const JsonValue root = ParseJson(r.output);
    // The JSON form also reports the frame's background level and noise estimate.
    EXPECT_NEAR(root.Find("background")->number, 1000.0, 2.0);
    EXPECT_GT(root.Find("noise")->number, 30.0);
    const JsonValue& list = *root.Find("stars");
    ASSERT_EQ(list.items.size(), 3u);
    // Item 1 is the second brightest star, the one at x 200.75.
    for (const char* key : {"x", "y", "flux", "peak", "fwhm", "roundness"})
        EXPECT_EQ(list.items[1].Find(key)->kind, JsonValue::Kind::Number) << key;
    EXPECT_EQ(list.items[1].Find("saturated")->kind, JsonValue::Kind::Bool);
    EXPECT_NEAR(list.items[1].Find("x")->number, 200.75, 0.05);

    // Status 2 marks misuse, such as a zero sigma or a missing file argument. Status 1 marks a
    // file that cannot be read, and a message then appears on stderr.
    EXPECT_EQ(RunCommand(Cli("stars " + in + " --sigma 0")).status, 2);
    EXPECT_EQ(RunCommand(Cli("stars")).status, 2);
    r = Err("stars " + ShellQuote((dir / "none.fts").string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.output.empty());
}

TEST(CliRegister, TransformLinesErrorsAndJson) {
    testsupport::TempDir dir;
    const auto field = skytest::RandomCatalogue(200, W, H, 60, 3);
    auto ref = skytest::RenderFrame(W, H, field, PlaneTransform{}, {});
    // truth is the transform the turned frame is rendered with, and the one that register must
    // recover.
    const PlaneTransform truth = skytest::Motion(180.5, 1.0, 12, -8, false, W, H);
    auto turned = skytest::RenderFrame(W, H, field, truth, {});
    // An all-black frame has no stars, so its registration fails.
    CPicture black;
    black.Create(W, H, BW_IMAGE, false);
    black.AllocateLayers(true);
    const std::string r0 = Write(dir, "ref.fts", *ref), r1 = Write(dir, "turned.fts", *turned),
                      r2 = Write(dir, "black.fts", black);
    // The reference comes first, then the black frame that fails, then the turned frame.
    const std::string args = "register " + ShellQuote(r0) + " " + ShellQuote(r2) + " " + ShellQuote(r1);

    CommandResult r = Out(args);
    EXPECT_EQ(r.status, 1);  // one failed, the other still ran
    const auto lines = Lines(r.output);
    ASSERT_EQ(lines.size(), 2u) << r.output;
    // Regex metacharacters in the path are escaped so the file name matches literally, followed by
    // the match summary for the turned frame.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::regex_replace(r1, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                                                      R"( matched \d+ rms \d+\.\d{3} fwhm \d+\.\d{2})")))
        << lines[0];
    PlaneTransform t;
    // The second stdout line holds the six transform coefficients. The black frame adds no stdout
    // line, because its failure goes to stderr.
    ASSERT_EQ(std::sscanf(lines[1].c_str(), "transform %lf %lf %lf %lf %lf %lf", &t.a, &t.b, &t.c, &t.d, &t.e, &t.f), 6)
        << lines[1];
    // TransformError compares the found and the true transform over a W × H frame and must stay
    // below 0.05.
    EXPECT_LT(skytest::TransformError(t, truth, W, H), 0.05);
    r = Err(args);
    EXPECT_EQ(Lines(r.output).size(), 1u) << r.output;
    // rfind(..., 0) == 0 checks that the one stderr line starts with the black frame's path and a
    // colon.
    EXPECT_EQ(r.output.rfind(r2 + ": ", 0), 0u) << r.output;

    r = Out(args + " --json --model affine");
    EXPECT_EQ(r.status, 1);
    const JsonValue root = ParseJson(r.output);
    // The JSON array keeps one item per input file in argument order, including the failed file
    // with its error string.
    ASSERT_EQ(root.items.size(), 2u);
    EXPECT_EQ(root.items[0].Find("file")->text, r2);
    EXPECT_EQ(root.items[0].Find("error")->kind, JsonValue::Kind::String);
    const JsonValue& ok = root.items[1];
    EXPECT_EQ(ok.Find("error"), nullptr);
    for (const char* key : {"matched", "rms", "fwhm", "stars"}) EXPECT_EQ(ok.Find(key)->kind, JsonValue::Kind::Number) << key;
    const JsonValue& m = *ok.Find("transform");
    // The transform is a 2 × 3 matrix of rows (a, b, c) and (d, e, f), so [0][2] is c and [1][1]
    // is e.
    ASSERT_EQ(m.items.size(), 2u);
    ASSERT_EQ(m.items[0].items.size(), 3u);
    EXPECT_NEAR(m.items[0].items[2].number, truth.c, 0.05);
    EXPECT_NEAR(m.items[1].items[1].number, truth.e, 0.001);

    // With only a good frame the status is 0. A single file, or an unknown model, is misuse with
    // status 2.
    EXPECT_EQ(Out("register " + ShellQuote(r0) + " " + ShellQuote(r1)).status, 0);
    EXPECT_EQ(RunCommand(Cli("register " + ShellQuote(r0))).status, 2);
    EXPECT_EQ(RunCommand(Cli(args + " --model twist")).status, 2);
}

// Stacks through the CLI with automatic registration, then checks that the output equals, sample
// by sample, the same job registered and stacked in process.
TEST(CliStack, RegisterAutoStacksWithoutPoints) {
    testsupport::TempDir dir;
    const auto field = skytest::RandomCatalogue(200, W, H, 60, 5);
    std::string entries;
    // job mirrors the CLI job file: same files, average on, and no star points, so registration
    // must supply the alignment.
    CompositeJob job = NewCompositeJob(BW_IMAGE, 0, AppSettings{});
    job.average = true;
    const PlaneTransform motions[3] = {PlaneTransform{}, skytest::Motion(179.0, 1, 5, 3, false, W, H),
                                       skytest::Motion(1.5, 1, -6, 4, false, W, H)};
    for (int k = 0; k < 3; ++k) {
        skytest::FrameOptions o;
        // Each frame gets its own noise seed.
        o.seed = k;
        auto p = skytest::RenderFrame(W, H, field, motions[k], o);
        const std::string name = "n" + std::to_string(k) + ".fts";
        Write(dir, name, *p);
        // Builds the JSON entries list for the CLI job file alongside the in-process job.
        entries += std::string(k ? ", " : "") + "{\"file\": \"" + name + "\"}";
        CompositeEntry e = NewCompositeEntry(job, 0);
        e.file = (dir / name).string();
        job.lists[0].entries.push_back(e);
    }
    // sigma 6 and minMatches 10 here must equal the options set below, or the two stacks would
    // differ.
    std::ofstream(dir / "job.json") << "{\"register\": \"auto\", \"registerOptions\": {\"sigma\": 6, \"minMatches\": 10},"
                                       " \"average\": true, \"lists\": [{\"entries\": [" + entries + "]}]}";
    const std::string out = (dir / "out.fts").string();
    const CommandResult r = RunCommand(Cli("stack " + ShellQuote((dir / "job.json").string()) + " " + ShellQuote(out)));
    ASSERT_EQ(r.status, 0) << r.output;

    // Reporter that discards every message.
    struct Quiet : CompositeReporter {
        void Message(const std::string&) override {}
    } quiet;
    RegisterOptions options;
    options.detection.sigma = 6;
    options.matching.minMatches = 10;
    ASSERT_TRUE(RegisterJob(job, options, quiet).ok);
    const auto expect = RunComposite(job, quiet);
    ASSERT_TRUE(expect);
    CPicture got;
    OpenPictureFile(out, got);
    // Zero differences: the CLI stack equals the library's result.
    EXPECT_EQ(proctest::Differences(got, *expect), 0);
}

// The new keys of the job file, wrong in every way a hand or a script gets them wrong.
TEST(CliStack, RegisterKeysAreChecked) {
    testsupport::TempDir dir;
    // Each malformed job must fail with status 1 and a message that names the job file
    // (Auftragsdatei).
    const char* bad[] = {
        "{\"register\": \"manual\"}",
        "{\"register\": true}",
        "{\"registerOptions\": {\"sigma\": 5}}",  // without "register": "auto"
        "{\"register\": \"auto\", \"registerOptions\": {\"sigma\": 0}}",
        "{\"register\": \"auto\", \"registerOptions\": {\"sigma\": \"5\"}}",
        "{\"register\": \"auto\", \"registerOptions\": {\"maxStars\": 2.5}}",
        "{\"register\": \"auto\", \"registerOptions\": {\"keepBestPercent\": 0}}",
        "{\"register\": \"auto\", \"registerOptions\": {\"keepBestPercent\": 101}}",
        "{\"register\": \"auto\", \"registerOptions\": {\"maxFwhm\": -1}}",
        "{\"register\": \"auto\", \"registerOptions\": {\"minMatches\": 1e300}}",
        "{\"register\": \"auto\", \"registerOptions\": {\"model\": \"affine\"}}",
        "{\"register\": \"auto\", \"registerOptions\": [5]}",
        "{\"lists\": [{\"entries\": [{\"file\": \"a.fts\"}]}]}",  // points needed without "register"
    };
    // The same job.json is overwritten for each case.
    for (const char* json : bad) {
        std::ofstream(dir / "job.json") << json;
        const CommandResult r =
            RunCommand(Cli("stack " + ShellQuote((dir / "job.json").string()) + " " + ShellQuote((dir / "o.fts").string())));
        EXPECT_EQ(r.status, 1) << json;
        EXPECT_NE(r.output.find("Auftragsdatei"), std::string::npos) << json << ": " << r.output;
    }
}

}  // namespace
