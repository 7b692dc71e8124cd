// Black-box tests of stack, refpoint and lrgb-bias.
#include <gtest/gtest.h>

#include <fstream>

#include "core/compositing/composite_engine.h"
#include "core/formats/fits_writer.h"
#include "core/formats/format_dispatch.h"
#include "core/settings/app_settings.h"
#include "tests/core/compositing/star_frames.h"
#include "tests/core/processing/processing_fixtures.h"
#include "tests/cli/cli_test_support.h"
#include "tests/test_support.h"

using testsupport::CommandResult;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {


using clitest::Cli;
using clitest::Load;

// The temporary ofstream is destroyed at the end of this statement, so the text is flushed and the
// file closed before the next command reads it; an existing file is overwritten.
void WriteText(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// A reporter that drops every message, so the in-process composite runs silently; only Message is
// overridden, and any other reporter hook keeps the base behaviour.
struct Quiet : CompositeReporter {
    void Message(const std::string&) override {}
};

// The same stack is built twice, once by the command line from a JSON job and once in process from
// a CompositeJob holding the same entries. The two results must match sample for sample for each
// of three variants: the defaults, a winsor combine, and a bias correction.
TEST(CliStack, JobFileRunsTheSameCompositeAsTheEngine) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "frames");
    const auto stars = stacktest::DefaultStars();
    // The first frame has a default Motion and serves as the reference; the other two are moved by
    // their own Motion. The same motions are applied to the catalogue stars below, so each entry's
    // reference points mark the same two stars.
    const stacktest::Motion motions[3] = {{}, {2.5f, -1.5f, 0.02f, 1, 60, 50}, {-3.2f, 2.1f, -0.015f, 1, 60, 50}};
    std::string entries;
    CompositeJob job = NewCompositeJob(BW_IMAGE, 0, AppSettings{});
    job.referencePoints = 2;
    job.removeArtefacts = true;
    job.average = true;
    for (int k = 0; k < 3; ++k) {
        auto frame = stacktest::StarFrame(120, 100, stars, motions[k], 800, 6.0f, 20 + k);
        const std::string name = "f" + std::to_string(k) + ".fts";
        SaveFitsFile((dir / "frames" / name).string(), *frame, frame->StoredParams());
        // The two reference points are stars 0 and 3 moved the way this frame was moved, so they
        // give the exact position of each star in this frame.
        const RefPoint a = motions[k].Apply(stars[0].x, stars[0].y), b = motions[k].Apply(stars[3].x, stars[3].y);
        char line[200];
        // The points are written as truncated integers with an offset of +1 on the first x and -1
        // on the second y, so they are not exact and the refine step has to find the stars. The
        // same integers go into e.x and e.y below, so both paths start from identical points. For
        // k > 0 a leading comma joins the entries into one JSON array.
        std::snprintf(line, sizeof line, "%s{\"file\": \"frames/%s\", \"ref\": [[%d, %d], [%d, %d]]}", k ? "," : "",
                      name.c_str(), int(a.x) + 1, int(a.y), int(b.x), int(b.y) - 1);
        entries += line;
        CompositeEntry e = NewCompositeEntry(job, 0);
        e.file = (dir / "frames" / name).string();
        // There are four point slots; with referencePoints 2 only the first two are filled and the
        // rest stay zero.
        e.x = {float(int(a.x) + 1), float(int(b.x)), 0, 0};
        e.y = {float(int(a.y)), float(int(b.y) - 1), 0, 0};
        job.lists[0].entries.push_back(e);
    }
    // The search radius is 6 for every point, matching "refine": {"search": [6, 6, 6, 6]} in the
    // JSON. RefineJob runs once, before the variant loop, so all variants compare against the same
    // refined points.
    RefSearchSet search;
    for (auto& p : search) p.search = 6;
    RefineJob(job, search);
    // The default artefact rejection, and a further combine mode with its options.
    CombineOptions winsor;
    winsor.method = CombineMethod::Winsor;
    winsor.kappaLow = 2.5f;
    winsor.iterations = 4;
    winsor.normalisation = FrameNormalisation::Additive;
    winsor.weighting = FrameWeighting::Noise;
    // A bias taken off each frame (the list's darkFlat keys).
    auto bias = proctest::Constant(120, 100, BW_IMAGE, 90);
    SaveFitsFile((dir / "frames" / "bias.fts").string(), *bias, bias->StoredParams());
    // The in-process counterpart of the JSON darkFlat object: a bias read from frames/bias.fts and
    // taken off each frame.
    DarkFlatSlot calibrated;
    calibrated.useBias = true;
    calibrated.biasPath = (dir / "frames" / "bias.fts").string();
    // Each variant pairs the JSON fragments for the command line with the options and slot the
    // engine job receives. The darkFlat fragment ends in ", " because it is spliced inside the
    // list object before "entries". The combine fragment starts with "," because it follows
    // "refine". The first two variants hold a copy of the job's original slot, taken before the
    // loop changes it.
    const struct {
        std::string combine, darkFlat;
        CombineOptions options;
        DarkFlatSlot slot;
    } variants[] = {
        {"", "", CombineOptions{}, job.lists[0].darkFlat},
        {",\n \"combine\": {\"method\": \"winsor\", \"kappa\": [2.5, 3], \"iterations\": 4, \"normalize\": \"add\", "
         "\"weights\": \"noise\"}",
         "", winsor, job.lists[0].darkFlat},
        {"", "\"darkFlat\": {\"bias\": \"frames/bias.fts\", \"scaleDark\": false}, ",
         CombineOptions{}, calibrated}};
    for (const auto& [combine, darkFlat, options, slot] : variants) {
        // The job file repeats the engine job's settings. The entry paths are relative to dir,
        // where job.json is written.
        WriteText(dir / "job.json", "{\"type\": \"BW_IMAGE\", \"referencePoints\": 2, \"average\": true,\n"
                                    " \"removeArtefacts\": true, \"lists\": [{" + darkFlat + "\"entries\": [" + entries + "]}],\n"
                                    " \"refine\": {\"search\": [6, 6, 6, 6]}" + combine + "}\n");
        const std::string out = (dir / "out.fts").string();
        const CommandResult r =
            RunCommand(Cli("stack " + ShellQuote((dir / "job.json").string()) + " " + ShellQuote(out)));
        ASSERT_EQ(r.status, 0) << r.output;

        // Both fields are set for every variant, so nothing carries over from the previous one.
        // This matters because the third variant's bias slot would otherwise stay for later runs.
        job.combine = options;
        job.lists[0].darkFlat = slot;
        Quiet quiet;
        auto expect = RunComposite(job, quiet);
        ASSERT_TRUE(expect);
        auto got = Load(out);
        // Differences counts the samples that differ; the combine fragment is printed so a failure
        // shows which variant broke.
        EXPECT_EQ(proctest::Differences(*got, *expect), 0) << combine;
        EXPECT_LT(got->Header().width, 120);  // borders removed (the default)
    }
}

// Every combine mode against numpy and astropy's sigma_clip on the same
// frames: frames at the same place (one point, no shift) reach the combiner
// as their own samples, so the result must equal the reference per pixel.
TEST(CliStack, CombineModesAgreeWithNumpy) {
    // Nine 40×30 frames give 1200 samples per output, the count the script must report as all
    // equal.
    testsupport::TempDir dir;
    std::string entries;
    for (int k = 0; k < 9; ++k) {
        // Each frame has its own seed, so the noise differs between frames. The unsigned
        // arithmetic wraps modulo 2^32, so the same sequence is produced on every platform.
        unsigned seed = 31u + unsigned(k);
        // The seed is captured by reference, so it advances once per sample in the order the
        // callback is called. The layer argument is ignored.
        auto frame = proctest::MakePicture(40, 30, BW_IMAGE, false, [&](int, int x, int y) {
            seed = seed * 1664525u + 1013904223u;
            // seed >> 26 keeps the top 6 bits, 0 … 63, and subtracting 32 centres the noise on
            // zero.
            const int noise = int(seed >> 26) - 32;  // −32 … 31
            // Hot pixels in some frames, a dark one in another.
            if ((x + 3 * y + k) % 37 == 0) return 9000 + 10 * k;
            // This applies only in frame 4, for example at x = 2, y = 27: 54 % 53 = 1, so that
            // sample becomes 50.
            if (k == 4 && (x * y) % 53 == 1) return 50;
            return 1000 + 2 * x + noise;
        });
        const std::string name = "f" + std::to_string(k) + ".fts";
        SaveFitsFile((dir / name).string(), *frame, frame->StoredParams());
        entries += std::string(k ? "," : "") + "{\"file\": \"" + name + "\", \"ref\": [[20, 15]]}";
    }
    // The script stacks the nine frames into one array. It computes the reference per pixel for
    // the given method, with kappa 2 low and 2.5 high as in the job. It rounds half away from
    // zero, so 1000.5 → 1001 and -2.5 → -3, and prints how many output samples differ.
    const char* script = R"PY(
import sys, numpy as np
from astropy.io import fits
from astropy.stats import sigma_clip
method, out, frames = sys.argv[1], sys.argv[2], sys.argv[3:]
x = np.array([fits.getdata(f).astype(np.float64) for f in frames])
def dev(a): return np.sqrt(((a - a.mean()) ** 2).sum() / (len(a) - 1))
def winsor(v, kl, kh, rounds):
    v = v.copy()
    for _ in range(rounds):
        if len(v) <= 2: break
        c, s = np.median(v), dev(v)
        for _ in range(10):
            if s <= 0: break
            n = 1.134 * dev(np.clip(v, c - 1.5 * s, c + 1.5 * s))
            settled = abs(n - s) < 0.0005 * s
            s = n
            if settled: break
        keep = v[~((v < c - kl * s) | (v > c + kh * s))]
        if len(keep) == len(v) or len(keep) < 2: break
        v = keep
    return v.mean()
if method == 'mean': ref = x.mean(axis=0)
elif method == 'median': ref = np.median(x, axis=0)
elif method == 'sigma': ref = sigma_clip(x, sigma_lower=2.0, sigma_upper=2.5, maxiters=5, cenfunc='median', stdfunc=lambda a, axis=None: np.nanstd(a, axis=axis, ddof=1), axis=0).mean(axis=0).filled(0)
else: ref = np.apply_along_axis(lambda v: winsor(v, 2.0, 2.5, 5), 0, x)
ref = np.trunc(ref + 0.5 * np.sign(ref))
got = fits.getdata(out).astype(np.float64)
print('DIFFERENT', int((got != ref).sum()), 'OF', got.size)
)PY";
    // Each method writes its own output file. removeBorders false keeps the full 40×30 frame, so
    // the count can be 1200.
    for (const char* method : {"mean", "median", "sigma", "winsor"}) {
        WriteText(dir / "job.json", std::string("{\"referencePoints\": 1, \"average\": true, \"removeBorders\": false,\n"
                                                " \"combine\": {\"method\": \"") + method +
                                        "\", \"kappa\": [2, 2.5]},\n \"lists\": [{\"entries\": [" + entries + "]}]}\n");
        const std::string out = (dir / (std::string(method) + ".fts")).string();
        ASSERT_EQ(RunCommand(Cli("stack " + ShellQuote((dir / "job.json").string()) + " " + ShellQuote(out))).status, 0);
        // The script's arguments are the method, the output file, and the nine frames in order f0
        // … f8.
        std::string command = std::string(VELORIUM_PYTHON) + " -c " + ShellQuote(script) + " " + method + " " +
                              ShellQuote(out);
        for (int k = 0; k < 9; ++k) command += " " + ShellQuote((dir / ("f" + std::to_string(k) + ".fts")).string());
        const CommandResult r = RunCommand(command);
        // A missing Python module skips the test on a developer machine, but in CI it fails, so
        // the comparison cannot silently disappear there.
        if (r.output.find("No module named") != std::string::npos) {
            if (testsupport::RunningInCi()) FAIL() << r.output;
            GTEST_SKIP() << "numpy or astropy missing";
        }
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("DIFFERENT 0 OF 1200"), std::string::npos) << method << ": " << r.output;
    }
}

TEST(CliStack, FailuresAndJobErrors) {
    testsupport::TempDir dir;
    const std::string out = ShellQuote((dir / "out.fts").string());
    // Each call overwrites job.json and runs stack with the same output path.
    auto run = [&](const std::string& json) {
        WriteText(dir / "job.json", json);
        return RunCommand(Cli("stack " + ShellQuote((dir / "job.json").string()) + " " + out));
    };
    // The job is valid but its only image cannot be opened. The run must exit with 1 and create no
    // output file.
    CommandResult r = run("{\"lists\": [{\"entries\": [{\"file\": \"missing.fts\", \"ref\": [[1, 2], [3, 4]]}]}]}");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("Es wurde kein Gültiges, zu verwendendes Bild gefunden!"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.fts"));

    // Every message in German, naming where in the file the fault is.
    struct Bad { const char* json; const char* message; };
    // Each job breaks one rule, and its message names the place by a JSON path under "Auftrag", or
    // by line and column for a syntax error. In the first job, column 22 is the "}" that follows
    // the comma at column 21, where a key name was expected. "job.json" serves as a pattern that
    // matches an existing file, so the pattern check passes and the next rule is the one reported.
    const Bad bad[] = {
        {"{\"type\": \"RGB_IMAGE\",}", "Zeile 1, Spalte 22: Schlüsselname erwartet"},
        {"{\"sizeFactor\": 0}", "Auftrag.sizeFactor: muss im Bereich 0.01 … 100 liegen"},
        {"{\"colour\": true}", "Auftrag: unbekannter Schlüssel \"colour\""},
        {"{\"type\": \"GREY\"}",
         "Auftrag.type: unbekannter Bildtyp \"GREY\" (BW_IMAGE, RGB_IMAGE, LRGB_IMAGE, CMY_IMAGE, USERDEFINED_IMAGE)"},
        {"{\"type\": 3}", "Auftrag.type: erwartet: ein Text, gefunden: eine Zahl"},
        {"{\"lists\": [{}, {}]}", "Auftrag.lists: dieser Bildtyp hat 1 Liste (die Gesamtliste)"},
        {"{\"lists\": [{\"entries\": [{\"file\": \"a.fts\", \"ref\": [[1, 2]]}]}]}",
         "Auftrag.lists[0].entries[0].ref: braucht 2 … 4 Punkte [x, y]"},
        {"{\"lists\": [{\"entries\": [{\"file\": \"\", \"ref\": [[1, 2], [3, 4]]}]}]}",
         "Auftrag.lists[0].entries[0].file: leerer Dateiname"},
        {"{\"referencePoints\": 2.5}", "Auftrag.referencePoints: muss eine ganze Zahl sein"},
        {"{\"type\": \"USERDEFINED_IMAGE\"}", "Auftrag: \"layers\" ist für USERDEFINED_IMAGE nötig"},
        {"{\"combine\": {\"method\": \"average\"}}",
         "Auftrag.combine.method: unbekannter Wert \"average\" (rejection, mean, median, sigma, winsor)"},
        {"{\"combine\": {\"kappa\": [3]}}", "Auftrag.combine.kappa: braucht zwei Werte [unten, oben]"},
        {"{\"combine\": {\"normalize\": \"mult\", \"scale\": 2}}", "Auftrag.combine: unbekannter Schlüssel \"scale\""},
        {"{\"referencePoints\": 1, \"lists\": [{\"entries\": \"lights/*.fits\"}]}",
         "Auftrag.lists[0].entries: Das Muster \"lights/*.fits\" passt auf keine Datei!"},
        {"{\"lists\": [{\"entries\": [\"job.json\"]}]}",
         "Auftrag.lists[0].entries[0]: Bilder aus einem Muster haben keine Referenzpunkte: dafür ist \"register\": "
         "\"auto\" nötig (oder \"referencePoints\": 1 für schon ausgerichtete Bilder)"},
        {"{\"calibration\": {\"dark\": \"d.fits\"}}", "Auftrag.calibration: unbekannter Schlüssel \"dark\""},
        {"{\"calibration\": {\"darks\": {\"files\": \"darks/*.fts\"}}}",
         "Auftrag.calibration.darks.files: Das Muster \"darks/*.fts\" passt auf keine Datei!"},
        {"{\"calibration\": {\"bias\": {\"files\": \"job.json\", \"method\": \"rejection\"}}}",
         "Auftrag.calibration.bias.method: unbekannter Wert \"rejection\" (mean, median, sigma, winsor)"},
    };
    for (const Bad& b : bad) {
        r = run(b.json);
        EXPECT_EQ(r.status, 1) << b.json;
        // The whole output must be exactly the prefix, the message and one newline, with nothing
        // else printed.
        EXPECT_EQ(r.output, std::string("Fehler in der Auftragsdatei: ") + b.message + "\n") << b.json;
    }
    // Leaving out the output path is a usage error with status 2, apart from status 1 for a bad or
    // unreadable job.
    EXPECT_EQ(RunCommand(Cli("stack " + ShellQuote((dir / "job.json").string()))).status, 2);
    EXPECT_EQ(RunCommand(Cli("stack " + ShellQuote((dir / "none.json").string()) + " " + out)).status, 1);
}

// A night from folders: patterns, the calibration block, the log beside the result.
TEST(CliStack, NightFromFoldersWithCalibration) {
    testsupport::TempDir dir;
    // Each call writes a constant frame with the given exposure and adds hot to the sample at
    // Layer(0)[7][9]. It creates the subfolder first.
    auto write = [&](const std::string& name, int value, float exposure, int hot) {
        auto p = proctest::Constant(40, 30, BW_IMAGE, value);
        ObservationInfo info;
        info.exposureTime = exposure;
        p->SetObservationInfo(&info);
        p->Layer(0)[7][9] = std::int16_t(value + hot);
        std::filesystem::create_directories((dir / name).parent_path());
        SaveFitsFile((dir / name).string(), *p, p->StoredParams());
    };
    for (int k = 0; k < 3; ++k) {
        const std::string n = std::to_string(k) + ".fts";
        // The light is 1400 and each dark is 500 at twice the exposure, so the dark is scaled by
        // 30/60 = 0.5. The result is 1400 − 300 − 0.5·200 = 1000. At the hot pixel the light has
        // 3000 extra and the dark 6000, and 0.5·6000 removes exactly the 3000. The flat is
        // constant, so normalising it by its own level leaves every sample unchanged.
        write("lights/l" + n, 300 + 100 + 1000, 30, 3000);  // bias, dark current, sky; a hot pixel
        write("bias/b" + n, 300, 0, 0);
        write("darks/d" + n, 300 + 200, 60, 6000);  // twice the exposure
        write("flats/f" + n, 300 + 10000, 1, 0);
    }
    // "bias" names a folder, darks is a list of patterns combined by median, flats is one pattern,
    // and masters names the cache folder checked below. referencePoints 1 lets pattern entries in
    // without points.
    WriteText(dir / "job.json",
              "{\"referencePoints\": 1, \"average\": true, \"removeBorders\": false,\n"
              " \"calibration\": {\"bias\": \"bias\", \"darks\": {\"files\": [\"darks/d*.fts\"], \"method\": \"median\"},\n"
              "                 \"flats\": \"flats/*.fts\", \"masters\": \"cache\"},\n"
              " \"lists\": [{\"entries\": \"lights/*.fts\"}]}\n");
    const std::string out = (dir / "night.fts").string();
    const CommandResult r = RunCommand(Cli("stack " + ShellQuote((dir / "job.json").string()) + " " + ShellQuote(out)));
    ASSERT_EQ(r.status, 0) << r.output;
    const auto stacked = Load(out);
    // Adding the zero point compares physical values, whatever offset the saved file uses.
    EXPECT_EQ(stacked->Layer(0)[0][0] + stacked->ZeroPoint(), 1000);
    EXPECT_EQ(stacked->Layer(0)[7][9] + stacked->ZeroPoint(), 1000);  // the hot pixel went with the scaled dark
    // The log is expected beside the result, named after the output with .log in place of .fts.
    std::ifstream log(dir / "night.log");
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("Bias+Dunkel(x0.500)+Flat | Referenz"), std::string::npos) << text;
    EXPECT_NE(text.find("3 von 3 Bildern im Stapel."), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(dir / "cache"));

    // A list's own correction beside the calibration block would correct twice: refused, for a bias too.
    for (const char* slot : {"{\"dark\": \"darks/d0.fts\"}", "{\"bias\": \"bias/b0.fts\"}"}) {
        WriteText(dir / "twice.json", "{\"referencePoints\": 1, \"calibration\": {\"bias\": \"bias\"},\n"
                                      " \"lists\": [{\"darkFlat\": " + std::string(slot) + ", \"entries\": \"lights/*.fts\"}]}\n");
        const CommandResult twice =
            RunCommand(Cli("stack " + ShellQuote((dir / "twice.json").string()) + " " + ShellQuote(out)));
        EXPECT_EQ(twice.status, 1) << slot;
        EXPECT_NE(twice.output.find("Liste 1: Dunkel-/Flatfeldkorrektur und Kalibrierung zusammen würden doppelt korrigieren!"),
                  std::string::npos)
            << slot << ": " << twice.output;
    }
}

TEST(CliStack, RefpointAndLrgbBias) {
    testsupport::TempDir dir;
    // A single star at a fractional position, 27.25, 21.75, so the found centre can be checked
    // against it.
    auto star = stacktest::StarFrame(60, 50, {{27.25f, 21.75f, 4000}}, {}, 300, 0, 1);
    const std::string in = (dir / "star.fts").string();
    SaveFitsFile(in, *star, star->StoredParams());
    CommandResult r = RunCommand(Cli("refpoint " + ShellQuote(in) + " 25 20"));
    ASSERT_EQ(r.status, 0) << r.output;
    // The command with no options must print exactly what FindReference gives with
    // PositiveCentroid and the search values 12 and 4, to two decimals.
    const RefSearchResult expect = FindReference(*star, PositiveCentroid, 25, 20, 12, 4);
    char line[64];
    std::snprintf(line, sizeof line, "%.2f %.2f\n", expect.x, expect.y);
    EXPECT_EQ(r.output, line);
    // With --method 4 the typed point comes back unchanged.
    EXPECT_EQ(RunCommand(Cli("refpoint " + ShellQuote(in) + " 25.5 20.25 --method 4")).output, "25.50 20.25\n");
    // From 20, 15 with search 10, method 2 reaches the star at 27.25, 21.75 and prints it at whole
    // pixels, 27.00 22.00.
    EXPECT_EQ(RunCommand(Cli("refpoint " + ShellQuote(in) + " 20 15 --method 2 --search 10")).output, "27.00 22.00\n");
    EXPECT_EQ(RunCommand(Cli("refpoint " + ShellQuote(in) + " 20 15 --method 5")).status, 2);

    // Layer l holds 10·l − 5, which is −5, 5, 15, 25 for layers 0 … 3, except column 4, which is
    // 900 in every layer. The expected output is those four levels, so the bright column must not
    // affect them.
    auto lrgb = proctest::MakePicture(30, 30, LRGB_IMAGE, false, [](int l, int x, int) { return x == 4 ? 900 : 10 * l - 5; });
    const std::string l = (dir / "lrgb.fts").string();
    SaveFitsFile(l, *lrgb, lrgb->StoredParams());
    EXPECT_EQ(RunCommand(Cli("lrgb-bias " + ShellQuote(l))).output, "-5 5 15 25\n");
    EXPECT_EQ(RunCommand(Cli("lrgb-bias " + ShellQuote(l) + " 15 15")).output, "-5 5 15 25\n");
    // A point outside the picture and a file that is not LRGB both fail with 1. A single
    // coordinate is a usage error with status 2.
    EXPECT_EQ(RunCommand(Cli("lrgb-bias " + ShellQuote(l) + " -20 15")).status, 1);
    EXPECT_EQ(RunCommand(Cli("lrgb-bias " + ShellQuote(in))).status, 1);
    EXPECT_EQ(RunCommand(Cli("lrgb-bias " + ShellQuote(l) + " 15")).status, 2);
}

}  // namespace
