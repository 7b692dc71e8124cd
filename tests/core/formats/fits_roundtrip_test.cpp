// Write-then-read is exact for every image type, and the files we write are
// judged by two other readers: fitsverify and astropy.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <sstream>

#include "core/formats/fits_writer.h"
#include "tests/core/formats/fits_test_support.h"
#include "tests/test_support.h"

using namespace fitstest;

namespace {

struct Kind {
    ImageType type;
    bool overlay;
    int userLayers;
};

// Builds 14 kinds. Each of the six types is built with and without an overlay, which makes 12;
// only the user-defined ones get 5 layers, the rest get 0. Two more user-defined kinds follow,
// with 1 layer plus overlay and 32 layers without.
std::vector<Kind> EveryKind() {
    std::vector<Kind> kinds;
    for (ImageType t : {BW_IMAGE, RGB_IMAGE, LRGB_IMAGE, CMY_IMAGE, USERDEFINED_IMAGE, CMYK_IMAGE})
        for (bool overlay : {false, true}) kinds.push_back({t, overlay, t == USERDEFINED_IMAGE ? 5 : 0});
    kinds.push_back({USERDEFINED_IMAGE, true, 1});
    kinds.push_back({USERDEFINED_IMAGE, false, 32});
    return kinds;
}

// Label used in failure messages: the type keyword, then "+overlay" if set, then "/n" for
// user-defined kinds. A user-defined kind with overlay and 5 layers gives its keyword followed by
// "+overlay/5".
std::string Describe(const Kind& k) {
    return GetTypeKeyword(k.type) + (k.overlay ? "+overlay" : "") +
           (k.type == USERDEFINED_IMAGE ? "/" + std::to_string(k.userLayers) : "");
}

// For each kind, saves a picture and reads it back from the same file. It then compares the
// header, every sample of every plane, the observation record, the comments and the stored display
// parameters against what MakePicture put in.
TEST(FitsRoundTrip, EveryTypeReadsBackAsWritten) {
    testsupport::TempDir dir;
    for (const Kind& k : EveryKind()) {
        const std::string what = Describe(k);
        CPicture original;
        MakePicture(original, k.type, k.overlay, k.userLayers);
        // One file name serves every kind, so each save replaces the file the previous kind wrote.
        const std::string path = (dir / "round.fits").string();
        SaveFitsFile(path, original, original.StoredParams());
        CPicture back;
        ReadFitsFile(path, back);

        const PictureHeader& a = original.Header();
        const PictureHeader& b = back.Header();
        ASSERT_EQ(b.type, a.type) << what;
        ASSERT_EQ(b.layerCount, a.layerCount) << what;
        ASSERT_EQ(b.hasOverlay, a.hasOverlay) << what;
        ASSERT_EQ(b.width, a.width);
        ASSERT_EQ(b.height, a.height);
        // PlaneCount rather than layerCount, so the overlay plane's name and samples are compared
        // too when there is one.
        for (int l = 0; l < original.PlaneCount(); ++l) {
            EXPECT_STREQ(b.layerNames[l], a.layerNames[l]) << what;
            // memcmp of width·sizeof(Sample) bytes per row through the row pointers, so the
            // samples must match bit for bit, including negative ones.
            for (int y = 0; y < a.height; ++y)
                ASSERT_EQ(0, std::memcmp(original.Layer(l)[y], back.Layer(l)[y], a.width * sizeof(Sample)))
                    << what << " layer " << l << " row " << y;
        }
        // Expected values are the ones MakePicture sets, not taken from the original, so a value
        // lost on both sides would still fail.
        EXPECT_FLOAT_EQ(b.pixelWidth, 6.8f) << what;
        EXPECT_FLOAT_EQ(b.pixelHeight, 9.0f) << what;

        const ObservationInfo& i = back.Info();
        EXPECT_STREQ(i.dateObs, "24/12/03") << what;
        EXPECT_STREQ(i.timeObs, "21:04:05") << what;
        EXPECT_STREQ(i.startTime, "21:00:00") << what;
        EXPECT_DOUBLE_EQ(i.julianDate, 2452998.25) << what;
        EXPECT_FLOAT_EQ(i.exposureTime, 120.5f) << what;
        EXPECT_FLOAT_EQ(i.ccdTemperature, -20.25f) << what;
        EXPECT_FLOAT_EQ(i.longitude, 11.5f) << what;
        EXPECT_FLOAT_EQ(i.latitude, 48.25f) << what;
        // The read picture records the path it came from.
        EXPECT_STREQ(i.sourcePath, path.c_str());
        ASSERT_EQ(i.commentCount, 2) << what;
        EXPECT_STREQ(i.comments[1], "second one, with: punctuation & such");

        const ChannelParams& p = original.StoredParams();
        const ChannelParams& q = back.StoredParams();
        EXPECT_EQ(q.black, p.black) << what;
        EXPECT_EQ(q.white, p.white) << what;
        EXPECT_EQ(q.weights, p.weights) << what;
        EXPECT_EQ(q.exponent, p.exponent) << what;
        // The LRGB bias is expected back only for LRGB images; every other type must read it back
        // as four zeros.
        EXPECT_EQ(q.lrgbBias, k.type == LRGB_IMAGE ? p.lrgbBias : (std::array<std::int16_t, 4>{})) << what;
        // A user-defined picture must bring its matrix back, compared over 3 rows × layerCount
        // columns. Every other type must read back with no matrix at all.
        if (k.type == USERDEFINED_IMAGE) {
            ASSERT_TRUE(q.matrix) << what;
            for (int r = 0; r < 3; ++r)
                for (int l = 0; l < a.layerCount; ++l) EXPECT_EQ((*q.matrix)[r][l], (*p.matrix)[r][l]) << what;
        } else {
            EXPECT_FALSE(q.matrix) << what;
        }
    }
}

// The only reports fitsverify may give: our own cards that are not standard
// FITS and whose layout the format fixes, and the warning about the
// two-digit year of DATE-OBS ("dd/mm/yy", fixed by the format), which the
// old FITS convention reads as 19yy while we mean 20yy for yy ≤ 45.
bool IsExpectedReport(const std::string& line) {
    static const std::regex own(
        R"(Keyword #\d+, (CIMGTYPE|COVERLAY|PARAM0[1-5]|MLAYER\d\d|000[0-4]):)");
    // Anchored at both ends, so only the exact DATE-OBS year warning passes, and only for a year
    // read as 20xx.
    static const std::regex year(R"(^\*\*\* Warning: Keyword #\d+, DATE-OBS \d\d/\d\d/\d\d intends to mean year 20\d\d\?$)");
    return std::regex_search(line, own) || std::regex_search(line, year);
}

// Runs fitsverify on the file and keeps only the lines that start with "*** Error" or "***
// Warning". rfind(…, 0) == 0 is a starts-with test. The exit status is not looked at; only these
// lines count.
std::vector<std::string> FitsverifyReports(const std::string& path) {
    const auto result = testsupport::RunCommand(std::string(VELORIUM_FITSVERIFY) + " " + testsupport::ShellQuote(path));
    std::vector<std::string> reports;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("*** Error", 0) == 0 || line.rfind("*** Warning", 0) == 0) reports.push_back(line);
    return reports;
}

// Skips when no fitsverify path is configured, but fails in CI so the check cannot silently vanish
// there.
TEST(FitsRoundTrip, FitsverifyReportsOnlyOurOwnCards) {
    if (std::string(VELORIUM_FITSVERIFY).empty()) {
        if (testsupport::RunningInCi()) FAIL() << "fitsverify missing";
        GTEST_SKIP() << "fitsverify not installed (scripts/setup.sh installs it)";
    }
    testsupport::TempDir dir;
    for (const Kind& k : EveryKind())
        for (int form = 0; form < 3; ++form) {  // own header, own header with float data, standard header
            CPicture picture;
            MakePicture(picture, k.type, k.overlay, k.userLayers);
            // Form 0 is written with zero point 0, forms 1 and 2 with 32768.
            picture.SetZeroPoint(form == 0 ? 0 : 32768);
            picture.Metadata().filter = "L";
            FitsWriteOptions options;
            options.floatSamples = form == 1;
            options.standardHeader = form == 2;
            const std::string path = (dir / "verify.fits").string();
            SaveFitsFile(path, picture, picture.StoredParams(), options);
            const auto reports = FitsverifyReports(path);
            const std::string what = Describe(k) + " form " + std::to_string(form);
            // The standard header must draw no report at all; on failure only the first report is
            // shown.
            if (form == 2) {
                EXPECT_TRUE(reports.empty()) << what << ": " << (reports.empty() ? "" : reports[0]);
                continue;
            }
            // The two own-header forms must draw at least one report, and each report must be one
            // of the expected kinds.
            EXPECT_FALSE(reports.empty()) << what << ": CIMGTYPE at least is not standard";
            for (const std::string& r : reports) EXPECT_TRUE(IsExpectedReport(r)) << what << ": " << r;
        }
}

// Runs Python with astropy on each written file and checks that it sees the same samples,
// dimensions and keyword values as the writer meant.
TEST(FitsRoundTrip, AstropyReadsTheSameSamplesAndKeywords) {
    testsupport::TempDir dir;
    // The script silences warnings so they do not mix into the parsed output. It prints repr() of
    // each keyword that is present, so strings keep their quotes. It flattens the data with
    // ravel(), giving plane-major, then row, then column order.
    const char* script = R"PY(
import sys, warnings
warnings.simplefilter('ignore')
from astropy.io import fits
with fits.open(sys.argv[1]) as hdul:
    hdu = hdul[0]
    h = hdu.header
    for key in ['NAXIS', 'NAXIS1', 'NAXIS2', 'NAXIS3', 'DATE-OBS', 'TIME-OBS', 'JULIAN', 'EXPTIME',
                'ABSTEMP', 'PIXWIDTH', 'PIXHEIGH', 'LONGITUD', 'LATITUDE', 'EXPONENT', 'WEIGHTB',
                'LRGBBIAL', 'LAYERN02']:
        if key in h:
            print('KEY', key, repr(h[key]))
    print('DTYPE', hdu.data.dtype.name)
    print('DATA', ' '.join(str(int(v)) for v in hdu.data.ravel()))
)PY";
    for (const Kind& k : EveryKind()) {
        const std::string what = Describe(k);
        CPicture picture;
        MakePicture(picture, k.type, k.overlay, k.userLayers);
        const std::string path = (dir / "astropy.fits").string();
        SaveFitsFile(path, picture, picture.StoredParams());
        const auto result = testsupport::RunCommand(std::string(VELORIUM_PYTHON) + " -c " +
                                                    testsupport::ShellQuote(script) + " " + testsupport::ShellQuote(path));
        // Missing astropy is detected from the script's output text. The skip happens inside the
        // loop, so it ends the whole test at the first kind.
        if (result.output.find("No module named 'astropy'") != std::string::npos) {
            if (testsupport::RunningInCi()) FAIL() << "astropy missing";
            GTEST_SKIP() << "python3-astropy not installed";
        }
        ASSERT_EQ(result.status, 0) << result.output;
        std::map<std::string, std::string> keys;
        std::string data, dtype;
        std::istringstream lines(result.output);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("KEY ", 0) == 0) {
                // The key runs from offset 4 to the next blank and the value is the rest. "KEY
                // NAXIS 3" gives keys["NAXIS"] = "3".
                const auto space = line.find(' ', 4);
                keys[line.substr(4, space - 4)] = line.substr(space + 1);
            } else if (line.rfind("DATA ", 0) == 0) {
                data = line.substr(5);
            } else if (line.rfind("DTYPE ", 0) == 0) {
                dtype = line.substr(6);
            }
        }
        // Samples are joined by single blanks in the same order ravel() uses on a planes × height
        // × width array, so both strings compare directly.
        std::string expected;
        for (int l = 0; l < picture.PlaneCount(); ++l)
            for (int y = 0; y < picture.Header().height; ++y)
                for (int x = 0; x < picture.Header().width; ++x)
                    expected += (expected.empty() ? "" : " ") + std::to_string(picture.Layer(l)[y][x]);
        // astropy must see raw 16-bit integers, not data rescaled to float.
        EXPECT_EQ(dtype, "int16") << what;
        EXPECT_EQ(data, expected) << what;
        // Only grey without overlay is a 2-D image; grey with overlay and every other type get a
        // third axis.
        const bool cube = !(k.type == BW_IMAGE && !k.overlay);
        EXPECT_EQ(keys["NAXIS"], cube ? "3" : "2") << what;
        // 13 × 11 is MakePicture's default size.
        EXPECT_EQ(keys["NAXIS1"], "13") << what;
        EXPECT_EQ(keys["NAXIS2"], "11") << what;
        if (cube) {
            EXPECT_EQ(keys["NAXIS3"], std::to_string(picture.PlaneCount())) << what;
        }
        EXPECT_EQ(keys["DATE-OBS"], "'24/12/03'") << what;
        EXPECT_EQ(keys["TIME-OBS"], "'21:04:05'") << what;
        // Values are Python reprs of the parsed numbers, so "120.50" in the card reads as 120.5
        // and "9.00" as 9.0.
        EXPECT_EQ(keys["JULIAN"], "2452998.25") << what;
        EXPECT_EQ(keys["EXPTIME"], "120.5") << what;
        EXPECT_EQ(keys["ABSTEMP"], "-20.25") << what;
        EXPECT_EQ(keys["PIXWIDTH"], "6.8") << what;
        EXPECT_EQ(keys["PIXHEIGH"], "9.0") << what;
        EXPECT_EQ(keys["LONGITUD"], "11.5") << what;
        EXPECT_EQ(keys["LATITUDE"], "48.25") << what;
        EXPECT_EQ(keys["EXPONENT"], "0.75") << what;
        EXPECT_EQ(keys["WEIGHTB"], "1.25") << what;
        if (k.type == LRGB_IMAGE) {
            EXPECT_EQ(keys["LRGBBIAL"], "10") << what;
        }
        if (k.type == USERDEFINED_IMAGE && k.userLayers > 1) {
            // MakePicture names layer 2 O'III. The card doubles the quote, astropy undoes that,
            // and repr of a string holding a single quote uses double quotes.
            EXPECT_EQ(keys["LAYERN02"], "\"O'III\"") << what;
        }
    }
}

}  // namespace
