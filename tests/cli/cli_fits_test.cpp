// Black-box tests of veloriumxp-cli info and convert.
#include <gtest/gtest.h>

#include <fstream>

#include "core/formats/fits_writer.h"
#include "tests/core/formats/fits_test_support.h"
#include "tests/cli/cli_test_support.h"
#include "tests/test_support.h"

using namespace fitstest;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

using clitest::Cli;

std::string SavedPicture(const testsupport::TempDir& dir, ImageType type, bool overlay, const std::string& name) {
    CPicture picture;
    MakePicture(picture, type, overlay, 3);
    const std::string path = (dir / name).string();
    SaveFitsFile(path, picture, picture.StoredParams());
    return path;
}

TEST(CliInfo, JsonHasExactlyTheDocumentedKeys) {
    testsupport::TempDir dir;
    const std::string user = SavedPicture(dir, USERDEFINED_IMAGE, true, "user.fts");
    // The grey file is saved with an empty ChannelParams, so its JSON must show black, white and
    // matrix as null rather than arrays of zeros.
    const std::string grey = (dir / "grey.fts").string();
    {
        CPicture picture;
        MakePicture(picture, BW_IMAGE, false);
        SaveFitsFile(grey, picture, ChannelParams{});  // no levels stored
    }
    // The checker reads info's JSON from stdin and compares each key list with list(d). Python
    // keeps the keys in the order they were read, so a key that is present but out of order also
    // fails. The branch on sys.argv[1] then checks the values written by each of the two files.
    const char* check = R"PY(
import json, sys
d = json.load(sys.stdin)
assert list(d) == ['type', 'typeName', 'width', 'height', 'layers', 'overlay', 'layerNames', 'pixelWidth',
                   'pixelHeight', 'zeroPoint', 'hdu', 'compressed', 'capture', 'observation', 'channelParams',
                   'bayer'], list(d)
assert (d['zeroPoint'], d['hdu'], d['compressed']) == (0, 0, False), d
assert list(d['capture']) == ['object', 'telescope', 'instrument', 'filter', 'setTemperature', 'gain', 'offset',
                              'bottomUp'] and d['capture']['filter'] is None, d['capture']
assert list(d['observation']) == ['dateObs', 'timeObs', 'startTime', 'julianDate', 'exposureTime',
                                  'ccdTemperature', 'longitude', 'latitude', 'comments', 'sourcePath']
assert list(d['channelParams']) == ['exponent', 'weights', 'black', 'white', 'lrgbBias', 'matrix']
mode = sys.argv[1]
if mode == 'user':
    assert d['type'] == 'USERDEFINED_IMAGE' and d['typeName'] == 'Benutzer', d
    assert (d['width'], d['height'], d['layers'], d['overlay']) == (13, 11, 3, True), d
    assert d['layerNames'] == ['H-alpha', "O'III", 'S II'], d['layerNames']
    assert d['pixelWidth'] == 6.8 and d['pixelHeight'] == 9, d
    o = d['observation']
    assert o['dateObs'] == '24/12/03' and o['julianDate'] == 2452998.25 and o['exposureTime'] == 120.5, o
    assert o['comments'] == ['first comment', 'second one, with: punctuation & such'], o
    assert o['sourcePath'].endswith('user.fts'), o
    p = d['channelParams']
    assert p['exponent'] == 0.75 and p['weights'] == [0.5, 1, 1.25], p
    assert p['black'] == [-100, -200, -300] and p['white'] == [3000, 3100, 3200], p
    assert p['lrgbBias'] == [0, 0, 0, 0], p
    assert p['matrix'] == [[1, 0.5, 0], [0, 1, 0], [0, 0, -1.25]], p['matrix']
else:
    assert d['type'] == 'BW_IMAGE' and d['layerNames'] == ['Weiss'], d
    p = d['channelParams']
    assert p['black'] is None and p['white'] is None and p['matrix'] is None, p
print('ok')
)PY";
    // In a plain shell pipeline the status is Python's, so a failing CLI shows up as a JSON parse
    // error in the checker. The expected result is status 0 and exactly "ok\n". A failed assert
    // exits nonzero and names the dict it checked.
    for (const auto& [path, mode] : {std::pair{user, "user"}, std::pair{grey, "grey"}}) {
        const auto result = RunCommand(Cli("info " + ShellQuote(path) + " --json") + " | " + VELORIUM_PYTHON + " -c " +
                                       ShellQuote(check) + " " + mode);
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(result.output, "ok\n") << mode;
    }
}

// Each expected string is a whole line with its padded label and a trailing newline, so a value
// with extra text before the line end does not match.
TEST(CliInfo, TextNamesTheFields) {
    testsupport::TempDir dir;
    const std::string path = SavedPicture(dir, RGB_IMAGE, false, "rgb.fts");
    const auto result = RunCommand(Cli("info " + ShellQuote(path)));
    ASSERT_EQ(result.status, 0) << result.output;
    for (const char* expected : {"type            RGB_IMAGE (RGB)\n", "size            13 x 11\n",
                                 "layer names     Rot, Gruen, Blau\n", "pixel size      6.8 x 9 um\n",
                                 "black           -100 -200 -300\n", "matrix          none\n"})
        EXPECT_NE(result.output.find(expected), std::string::npos) << expected << "\n" << result.output;
}

TEST(CliInfo, ExitCodes) {
    testsupport::TempDir dir;
    {
        // The file exists but holds text under a .png name, so info gets past opening it and must
        // report the format error, not the open error.
        std::ofstream text(dir / "picture.png");
        text << "not a picture\n";
    }
    struct Case {
        std::string args;
        int status;
        // The expected text is searched for with find, so it may be only the start or a part of
        // the whole output.
        std::string output;  // expected in the output
    };
    // File problems exit with 1 and argument problems with 2. The filter, render, convert and
    // bogus cases use the same exit codes and messages for unknown options, missing or bad option
    // values, wrong argument counts and unknown commands.
    const Case cases[] = {
        {"info " + ShellQuote((dir / "missing.fts").string()), 1, "Datei konnte nicht geöffnet werden!\n"},
        {"info " + ShellQuote((dir / "picture.png").string()), 1, "Unbekanntes oder Falsches Dateiformat !\n"},
        {"info", 2, "Aufruf: veloriumxp-cli info FILE [--json]"},
        {"info a.fts b.fts", 2, "Falsche Anzahl von Argumenten: 1 erwartet, 2 angegeben\nAufruf:"},
        {"info a.fts --jsn", 2, "Unbekannte Option --jsn\nAufruf:"},
        // An unknown option is named as such, wherever it stands.
        {"info --bogus a.fts", 2, "Unbekannte Option --bogus\n"},
        {"filter highpass --bogus a.fts b.fts", 2, "Unbekannte Option --bogus\n"},
        {"filter --bogus", 2, "Unbekannte Option --bogus\n"},
        {"render a.fts b.png --zoom", 2, "Die Option --zoom braucht einen Wert\n"},
        {"render a.fts b.png --zoom x", 2, "Ungültige Zahl für --zoom: x\n"},
        {"convert a.fts", 2, "Aufruf: veloriumxp-cli convert IN OUT"},
        {"bogus", 2, "Unbekannter Befehl: bogus\nAufruf:"},
    };
    // Each case runs the CLI on its own; a wrong status or a missing message reports the arguments
    // that caused it.
    for (const Case& c : cases) {
        const auto result = RunCommand(Cli(c.args));
        EXPECT_EQ(result.status, c.status) << c.args;
        EXPECT_NE(result.output.find(c.output), std::string::npos) << c.args << ": " << result.output;
    }
}

TEST(CliConvert, WritesFitsByEndingAndRefusesOthers) {
    testsupport::TempDir dir;
    const std::string in = SavedPicture(dir, LRGB_IMAGE, true, "in.fts");
    // The ending is upper case, so a successful run that can be read back as FITS shows that .FITS
    // is recognised whatever its case.
    const std::string out = (dir / "OUT.FITS").string();
    auto result = RunCommand(Cli("convert " + ShellQuote(in) + " " + ShellQuote(out)));
    ASSERT_EQ(result.status, 0) << result.output;
    // A successful convert prints nothing at all.
    EXPECT_EQ(result.output, "");
    // Same samples and parameters; only the source path differs.
    CPicture a, b;
    ReadFitsFile(in, a);
    ReadFitsFile(out, b);
    // The read-back source path is the output's path, so it is the one Info field expected to
    // differ from the input.
    EXPECT_STREQ(b.Info().sourcePath, out.c_str());
    EXPECT_EQ(b.StoredParams().lrgbBias, a.StoredParams().lrgbBias);
    EXPECT_EQ(b.StoredParams().white, a.StoredParams().white);
    // Every sample of every layer is compared, and a mismatch stops the test at the first
    // differing pixel.
    for (int l = 0; l < a.PlaneCount(); ++l)
        for (int y = 0; y < a.Header().height; ++y)
            for (int x = 0; x < a.Header().width; ++x) ASSERT_EQ(a.Layer(l)[y][x], b.Layer(l)[y][x]);
    // Both whole files are compared byte for byte, so the differing sourcePath must come from the
    // path that was read, not from the file's contents.
    std::string headerA = ReadFile(in), headerB = ReadFile(out);
    EXPECT_EQ(headerA, headerB);

    // Export endings render through the display mapping; others are refused.
    for (const char* ending : {"x.png", "x.bmp"}) {
        result = RunCommand(Cli("convert " + ShellQuote(in) + " " + ShellQuote((dir / ending).string())));
        EXPECT_EQ(result.status, 0) << ending << result.output;
        EXPECT_TRUE(std::filesystem::exists(dir / ending)) << ending;
    }
    // The two refusals differ: .txt is an unknown ending, while .gif is known but cannot be
    // written, which gives its own message. Each refused case must exit 1 and write nothing.
    const struct {
        const char* ending;
        const char* message;
    } refused[] = {
        {"x.txt", "Unbekannte Dateinamenerweiterung! Speichern abgebrochen.\n"},
        {"x.gif", "Error saving the file: In diesem Dateiformat können sie nicht speichern: Wählen Sie "
                  "\"Speichern unter\"\n"},
    };
    for (const auto& r : refused) {
        result = RunCommand(Cli("convert " + ShellQuote(in) + " " + ShellQuote((dir / r.ending).string())));
        EXPECT_EQ(result.status, 1) << r.ending;
        EXPECT_EQ(result.output, r.message) << r.ending;
        EXPECT_FALSE(std::filesystem::exists(dir / r.ending)) << r.ending;
    }
    // A missing input gives the open error and exit 1 even though the output name is a valid FITS
    // target.
    result = RunCommand(Cli("convert " + ShellQuote((dir / "none.fts").string()) + " " + ShellQuote(out)));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "Datei konnte nicht geöffnet werden!\n");
}

}  // namespace
