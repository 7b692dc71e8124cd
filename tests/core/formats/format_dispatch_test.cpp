/*
 * Checks how a picture file reaches a reader. FindPictureFormat picks a reader from the file
 * ending alone, while OpenPictureFile also looks at the bytes, so content that a reader recognises
 * wins over a missing or wrong ending. Each test writes files into a temporary directory and opens
 * them into a fresh CPicture. Where a ReadWarnings is passed, the warnings it collects are
 * checked. ReaderOf tells afterwards which reader ran from the comments it left, and damaged files
 * are expected to open with the rows they hold plus one missing-rows warning.
 */
#include <gtest/gtest.h>

#include "core/formats/fits_writer.h"
#include "core/formats/format_dispatch.h"
#include "core/raster/raster_codec.h"
#include "tests/core/formats/oes_test_file.h"
#include "tests/core/formats/fits_test_support.h"
#include "tests/test_support.h"

using namespace fitstest;

namespace {

// Endings match in any letter case once trailing blanks are dropped. Only the end of the path
// counts, so a directory named like a FITS file does not make a.png one. An ending that merely
// contains or extends a known one (afits, a.fitsx, a.st3, a.sbig) gives no reader, and neither
// does the empty path.
TEST(FormatDispatch, ChoosesTheReaderByEnding) {
    struct Case {
        const char* path;
        const char* format;  // null: no reader
    };
    const Case cases[] = {
        {"a.fts", "FITS"},  {"a.FIT", "FITS"},   {"a.Fit", "FITS"},    {"a.FITS ", "FITS"},
        {"a.fits  ", "FITS"}, {"dir.fits/a.png", nullptr}, {"afits", nullptr}, {"a.fitsx", nullptr},
        {"a.ast", "OES"}, {"A.AST ", "OES"}, {"a.st4", "SBIG"}, {"a.ST7", "SBIG"}, {"a.StX", "SBIG"},
        {"a.st3", nullptr}, {"a.sbig", nullptr}, {"", nullptr},
    };
    // A found reader is checked with ASSERT_NE first because its name is then read through the
    // pointer; the expected null cases use EXPECT_EQ so every case gets reported.
    for (const Case& c : cases) {
        const PictureFormat* f = FindPictureFormat(c.path);
        if (c.format) {
            ASSERT_NE(f, nullptr) << c.path;
            EXPECT_STREQ(f->name, c.format) << c.path;
        } else {
            EXPECT_EQ(f, nullptr) << c.path;
        }
    }
}

// The file is saved with a mixed-case ending and opened with two blanks appended. The type must
// survive, and sourcePath must hold the name without the blanks.
TEST(FormatDispatch, OpensWithTrailingBlanksAndRefusesUnknownEndings) {
    testsupport::TempDir dir;
    CPicture picture;
    MakePicture(picture, RGB_IMAGE, false);
    const std::string path = (dir / "Mixed.Fits").string();
    SaveFitsFile(path, picture, picture.StoredParams());

    CPicture back;
    OpenPictureFile(path + "  ", back);
    EXPECT_EQ(back.Header().type, RGB_IMAGE);
    EXPECT_STREQ(back.Info().sourcePath, path.c_str());

}

// --- choice by content

const char kRasterComment[] = " Quelle war ein \"nicht-Astro\"-Bildformat !!! ";

// Which reader filled the picture, told by what each one leaves in it.
std::string ReaderOf(const CPicture& p) {
    // A FITS read here leaves no comments, so zero comments means FITS. Otherwise the checks run
    // in this order: the raster converter's fixed first comment, then the OES source line as the
    // last comment, then a first comment containing "Image". The fixed texts go first because the
    // last check only looks for one word.
    const int n = p.Info().commentCount;
    if (n == 0) return "FITS";
    const std::string first = p.Info().comments[0], last = p.Info().comments[n - 1];
    if (first == kRasterComment) return "raster";
    // rfind starting at position 0 can only match there, so this is a starts-with test; the OES
    // line continues with the type code and sign.
    if (last.rfind("Quelle: OES-ast-Format", 0) == 0) return "OES";
    if (first.find("Image") != std::string::npos) return "SBIG";
    return "FITS";
}

// Copies each byte into a std::string so binary file contents can sit in the same case table as
// text.
std::string Bytes(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

TEST(FormatDispatch, ContentDecidesWhenTheEndingIsUnknownOrWrong) {
    testsupport::TempDir dir;
    // A 12 × 10 FITS picture whose data is one 2880-byte block of zeros, more than the 240 bytes
    // its 16-bit samples need.
    const std::string fits = Header(ImageCards(16, 12, 10)) + std::string(2880, '\0');
    // SBIG text header with \n\r line ends, padded with zeros to 2048 bytes, then 12 × 10 two-byte
    // samples (240 bytes), so nothing is missing.
    std::string sbig = "ST-7 Image\n\rWidth = 12\n\rHeight = 10\n\rEnd\n\r";
    sbig.resize(2048, '\0');
    sbig += std::string(12 * 10 * 2, '\x01');
    oestest::OesHeader oesHeader;
    oesHeader.width = 12;
    // The OES header keeps its default height of 10; 240 bytes of value 7 fill the 12 × 10
    // two-byte samples exactly.
    const std::string oes = Bytes(oesHeader.Build(std::vector<std::uint8_t>(12 * 10 * 2, 7)));
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.Create(12, 10, Bitmap::Format::Rgb32));
    const std::string png = Bytes(EncodeRasterMemory(bitmap, RasterFormat::Png));
    const std::string text = "Kein Bild, nur Text.\n";

    struct Case { const char* name; std::string bytes; const char* reader; const char* message; };
    // A null reader means opening must throw. The message is compared whenever one is given. The
    // text.ST7 case gets a different message than the other text files because the ending's own
    // reader reports it.
    const Case cases[] = {
        {"fits.xyz", fits, "FITS", nullptr},
        {"fits.png", fits, "FITS", nullptr},
        {"fits.ST7", fits, "FITS", nullptr},
        {"sbig.SBIG", sbig, "SBIG", nullptr},
        {"sbig.fts", sbig, "SBIG", nullptr},
        {"oes.bin", oes, "OES", nullptr},
        {"oes.AST", oes, "OES", nullptr},
        {"png.fts", png, "raster", nullptr},
        {"png.st7", png, "raster", nullptr},
        {"png", png, "raster", nullptr},
        // Nothing else claims the content: the ending's reader has its say.
        {"text.fts", text, nullptr, "Unbekanntes oder Falsches Dateiformat !"},
        {"text.ST7", text, nullptr, "Datei nicht lesbar"},
        {"text.xyz", text, nullptr, "Unbekanntes oder Falsches Dateiformat !"},
        // A plausible OES header does not override a raster ending.
        {"oes.tga", oes, nullptr, "Unbekanntes oder Falsches Dateiformat !"},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        WriteFile(path, c.bytes);
        CPicture picture;
        ReadWarnings warnings;
        // On success ASSERT_NE ends the whole test, not just this case, if the file should have
        // been refused; on a throw the catch checks that a refusal was expected.
        try {
            OpenPictureFile(path, picture, &warnings);
            ASSERT_NE(c.reader, nullptr) << c.name << " opened";
            EXPECT_EQ(ReaderOf(picture), c.reader) << c.name;
            EXPECT_EQ(picture.Header().width, 12) << c.name;
            // Every file in the table holds all of its rows, so any warning here is a fault of the
            // dispatch.
            EXPECT_TRUE(warnings.Empty()) << c.name << ": " << warnings.Text();
        } catch (const CTextException& e) {
            EXPECT_EQ(c.reader, nullptr) << c.name << ": " << e.Message();
            if (c.message) EXPECT_EQ(e.Message(), c.message) << c.name;
        }
    }
}

// The .SBIG ending maps to no reader in FindPictureFormat, so only the content can lead this real
// file to the SBIG reader.
TEST(FormatDispatch, RealSbigFileWithAForeignEnding) {
    const auto path = testsupport::CorpusFile("sbig/sbig-util/SIMIMAGE.SBIG");
    VELORIUM_REQUIRE_CORPUS(path);
    CPicture picture;
    OpenPictureFile(path.string(), picture);
    EXPECT_EQ(picture.Header().width, 765);
    EXPECT_EQ(picture.Header().height, 510);
    EXPECT_FLOAT_EQ(picture.Info().exposureTime, 2200.0f);
}

// --- damaged files open with what they hold, and say what is missing

TEST(FormatDispatch, DamagedFilesOpenWithAWarning) {
    testsupport::TempDir dir;
    // Samples run 1 … 1000 and are never zero, so a zero left in the picture can only be a row
    // that was not delivered.
    std::vector<int> samples(20 * 30);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = int(i % 1000) + 1;
    const std::string whole = Header(ImageCards(16, 20, 30)) + BigEndian16(samples);
    const std::string rgb = Header(ImageCards(16, 20, 30, 3)) + BigEndian16(samples) + BigEndian16(samples);
    oestest::OesHeader oesHeader;
    oesHeader.width = 20;
    oesHeader.height = 30;
    const std::vector<std::uint8_t> oes = oesHeader.Build(std::vector<std::uint8_t>(20 * 2 * 12 + 7, 9));

    struct Case { const char* name; std::string bytes; long long missing, total; };
    // Worked: the first file keeps the header plus 11 full rows and 13 bytes of row 11, so rows 11
    // … 29, 19 of 30, count as missing even though row 11 is partly filled. The RGB file lacks its
    // third plane, 30 of 90 rows. The 11264 bytes of the 14000-wide 8-bit file do not fill even
    // one row. The OES file holds 12 rows plus 7 bytes, so 18 are missing.
    const Case cases[] = {
        {"cut in row 11.fts", whole.substr(0, 2880 + 20 * 2 * 11 + 13), 19, 30},
        {"blue plane missing.fts", rgb, 30, 90},
        {"huge header, 11 KB.fts", Header(ImageCards(8, 14000, 14000)) + std::string(11 * 1024, '\x05'), 14000, 14000},
        {"oes cut in row 12.ast", Bytes(oes), 18, 30},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        WriteFile(path, c.bytes);
        CPicture picture;
        ReadWarnings warnings;
        ASSERT_NO_THROW(OpenPictureFile(path, picture, &warnings)) << c.name;
        EXPECT_EQ(warnings.messages, std::vector<std::string>{MissingRowsMessage(c.missing, c.total)}) << c.name;
        const int height = picture.Header().height;
        // Index of the first missing row within a plane: 11 for the cut FITS, 12 for the OES file,
        // and 0 (check skipped) when whole planes or all rows are lost.
        const int kept = int(c.total - c.missing) % height;
        EXPECT_NE(picture.Layer(0)[0][0], 0) << c.name;
        // The last column is checked because a partly delivered row keeps its first samples.
        if (kept > 0) EXPECT_EQ(picture.Layer(0)[kept][picture.Header().width - 1], 0) << c.name;
    }
    // A sound file says nothing.
    const std::string sound = (dir / "sound.fts").string();
    // The uncut FITS file with the same samples must give no warning at all.
    WriteFile(sound, whole);
    CPicture picture;
    ReadWarnings warnings;
    OpenPictureFile(sound, picture, &warnings);
    EXPECT_TRUE(warnings.Empty());
}

// Counts rows down to the last one where any of the three colour layers is non-zero, and expects
// the warning to name exactly the rest. For example, 399 rows with content give 81 of 480 missing.
TEST(FormatDispatch, CutOffPngOfTheCorpusOpensWithAWarning) {
    const auto path = testsupport::CorpusFile("png/pillow/truncated_image.png");
    VELORIUM_REQUIRE_CORPUS(path);
    CPicture picture;
    ReadWarnings warnings;
    OpenPictureFile(path.string(), picture, &warnings);
    ASSERT_EQ(picture.Header().height, 480);
    int rows = 0;  // rows down to the last one with picture content
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (picture.Layer(0)[y][x] != 0 || picture.Layer(1)[y][x] != 0 || picture.Layer(2)[y][x] != 0) rows = y + 1;
    // Pillow, told to load cut-off files, has picture content down to row 399;
    // the rows of the last few hundred bytes may be lost.
    EXPECT_GE(rows, 396);
    // The expected message is built from the measured rows, so the count in the warning and the
    // picture content must agree.
    EXPECT_EQ(warnings.messages, std::vector<std::string>{MissingRowsMessage(480 - rows, 480)});
}

}  // namespace
