// Camera raw files: a CFA DNG written here with libtiff opens as its raw
// mosaic with the pattern, the camera's metadata and the unsigned zero point;
// LibRaw's own tool sees the same values; damaged files give a message.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/common/text_exception.h"
#include "core/formats/format_dispatch.h"
#include "core/formats/raw_reader.h"
#include "tests/test_support.h"

namespace {

constexpr int kW = 32, kH = 24;  // LibRaw takes no sensor below 22 × 22

std::uint16_t ValueAt(int x, int y) { return std::uint16_t((x * 2749 + y * 1931 + x * y * 7) % 65536); }

// A minimal CFA DNG: 16-bit samples, one strip, a 2 × 2 CFA cell.
void WriteDng(const std::string& path, const std::uint8_t cell[4]) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    const std::uint8_t version[4] = {1, 4, 0, 0};
    const std::uint16_t repeat[2] = {2, 2};
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kH);
    TIFFSetField(tif, TIFFTAG_MAKE, "Velorium");
    TIFFSetField(tif, TIFFTAG_MODEL, "Testkamera");
    TIFFSetField(tif, TIFFTAG_DATETIME, "2024:03:05 21:04:05");
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Velorium Testkamera");
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, cell);
    std::vector<std::uint16_t> strip(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) strip[y * kW + x] = ValueAt(x, y);
    ASSERT_EQ(TIFFWriteEncodedStrip(tif, 0, strip.data(), tmsize_t(strip.size() * 2)), tmsize_t(strip.size() * 2));
    TIFFClose(tif);
}

// LibRaw's own raw values of a file: its unprocessed_raw tool writes the whole
// sensor (margins included) as a 16-bit PGM beside the file and prints the
// margins of the visible area. Empty when the tool is missing.
struct LibRawOwn {
    int width = 0, height = 0, top = 0, left = 0;
    std::vector<int> values;  // width × height, rows top-down
    int At(int x, int y) const { return values[std::size_t(y + top) * width + (x + left)]; }
};

LibRawOwn LibRawOwnValues(const std::string& path) {
    LibRawOwn own;
    const auto run = testsupport::RunCommand("cd " + testsupport::ShellQuote(std::filesystem::path(path).parent_path()) +
                                             " && unprocessed_raw " + testsupport::ShellQuote(path) + " 2>&1");
    std::ifstream in(path + ".pgm", std::ios::binary);
    if (run.status != 0 || !in) return own;
    if (const auto at = run.output.find("Margins: top="); at != std::string::npos)
        std::sscanf(run.output.c_str() + at, "Margins: top=%d, left=%d", &own.top, &own.left);
    std::string magic;
    int max = 0;
    in >> magic >> own.width >> own.height >> max;
    in.get();
    std::vector<unsigned char> bytes(std::size_t(own.width) * own.height * 2);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    own.values.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < own.values.size(); ++i) own.values[i] = bytes[2 * i] << 8 | bytes[2 * i + 1];
    return own;
}

// Every sample of the picture equals LibRaw's raw value at its place in the visible area.
void ExpectLibRawValues(const CPicture& picture, const std::string& path) {
    const LibRawOwn own = LibRawOwnValues(path);
    if (own.values.empty()) {
        if (testsupport::RunningInCi()) ADD_FAILURE() << "unprocessed_raw (libraw-bin) missing";
        return;
    }
    const PictureHeader& h = picture.Header();
    ASSERT_LE(own.left + h.width, own.width);
    ASSERT_LE(own.top + h.height, own.height);
    for (int y = 0; y < h.height; ++y)
        for (int x = 0; x < h.width; ++x)
            ASSERT_EQ(picture.PhysicalValue(picture.Layer(0)[y][x]), own.At(x, y)) << x << "," << y;
}

TEST(RawReader, DngOpensAsItsMosaicWithPatternAndMetadata) {
    testsupport::TempDir dir;
    struct Case {
        std::uint8_t cell[4];
        CfaPattern want;
    };
    const Case cases[] = {{{0, 1, 1, 2}, CfaPattern::RGGB}, {{1, 0, 2, 1}, CfaPattern::GRBG}, {{2, 1, 1, 0}, CfaPattern::BGGR}};
    for (const Case& c : cases) {
        const std::string path = (dir / "test.dng").string();
        WriteDng(path, c.cell);
        CPicture picture;
        OpenPictureFile(path, picture);  // through the format table, by the ending
        const PictureHeader& h = picture.Header();
        ASSERT_EQ(h.type, BW_IMAGE);
        ASSERT_EQ(h.width, kW);
        ASSERT_EQ(h.height, kH);
        EXPECT_EQ(picture.Bayer().Effective(kH), c.want);
        EXPECT_EQ(picture.ZeroPoint(), 32768);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) ASSERT_EQ(picture.PhysicalValue(picture.Layer(0)[y][x]), ValueAt(x, y)) << x << "," << y;
        EXPECT_STREQ(picture.Info().dateObs, "05/03/24");
        EXPECT_STREQ(picture.Info().timeObs, "21:04:05");
        ASSERT_GE(picture.Info().commentCount, 1);
        EXPECT_NE(std::string(picture.Info().comments[0]).find("Testkamera"), std::string::npos);

        ExpectLibRawValues(picture, path);
    }
}

// A real camera's file: a Canon EOS 30D CR2 (lossless JPEG inside, sensor
// margins around the visible area) that Debian's rawtran-doc package ships.
TEST(RawReader, RealCanonCr2EqualsLibRawsOwnValues) {
    const std::filesystem::path shipped = "/usr/share/doc/rawtran/IMG_5952.CR2";
    if (!std::filesystem::exists(shipped)) {
        if (testsupport::RunningInCi()) FAIL() << "missing " << shipped << " (Debian package rawtran-doc)";
        GTEST_SKIP() << "missing " << shipped << " (Debian package rawtran-doc)";
    }
    testsupport::TempDir dir;
    const std::string path = (dir / "IMG_5952.CR2").string();  // LibRaw's tool writes beside it
    std::filesystem::create_symlink(shipped, path);
    CPicture picture;
    OpenPictureFile(path, picture);
    const PictureHeader& h = picture.Header();
    ASSERT_EQ(h.width, 3522);
    ASSERT_EQ(h.height, 2348);
    EXPECT_EQ(picture.Bayer().Effective(h.height), CfaPattern::RGGB);
    EXPECT_FLOAT_EQ(picture.Info().exposureTime, 1.0f / 400.0f);
    EXPECT_STREQ(picture.Info().dateObs, "21/07/09");
    const std::vector<std::string> comments(picture.Info().comments, picture.Info().comments + picture.Info().commentCount);
    EXPECT_NE(std::find(comments.begin(), comments.end(), "Kamera: Canon EOS 30D"), comments.end());
    EXPECT_NE(std::find(comments.begin(), comments.end(), "ISO: 640"), comments.end());
    ExpectLibRawValues(picture, path);

    // Cut short in its directories or inside its compressed data: the German message, nothing half read.
    std::ifstream in(shipped, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    for (std::size_t keep : {std::size_t(100), std::size_t(70000), bytes.size() / 2}) {
        CPicture cut;
        try {
            ReadRawMemory(bytes.data(), keep, "cut.cr2", cut);
            ADD_FAILURE() << "no message for " << keep << " bytes";
        } catch (const CTextException& e) {
            EXPECT_NE(e.Message().find("Kamera-Rohdatei"), std::string::npos) << keep;
        }
    }
}

TEST(RawReader, DamagedFilesGiveAMessage) {
    testsupport::TempDir dir;
    const std::string path = (dir / "test.dng").string();
    const std::uint8_t cell[4] = {0, 1, 1, 2};
    WriteDng(path, cell);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    for (std::size_t keep : {std::size_t(0), std::size_t(8), std::size_t(200), bytes.size() / 2}) {
        CPicture picture;
        try {
            ReadRawMemory(bytes.data(), keep, "cut.dng", picture);
            // a cut strip may still decode; what it lacks must then be defined samples
            EXPECT_TRUE(picture.IsAllocated()) << keep;
        } catch (const CTextException& e) {
            EXPECT_FALSE(e.Message().empty()) << keep;
        }
    }
    CPicture none;
    EXPECT_THROW(ReadRawFile((dir / "missing.cr2").string(), none), CTextException);
    const std::string text = "kein Rohbild";
    EXPECT_THROW(ReadRawMemory(text.data(), text.size(), "text.nef", none), CTextException);
}

}  // namespace
