// Camera raw files: a CFA DNG written here with libtiff opens as its raw
// mosaic with the pattern, the camera's metadata and the unsigned zero point;
// LibRaw's own tool sees the same values; damaged files give a message.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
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

// The 16-bit PGM LibRaw's unprocessed_raw writes beside a file, or empty.
std::vector<int> LibRawOwnValues(const std::string& path) {
    const auto run = testsupport::RunCommand("cd " + testsupport::ShellQuote(std::filesystem::path(path).parent_path()) +
                                             " && unprocessed_raw -q " + testsupport::ShellQuote(path) + " 2>&1");
    std::ifstream in(path + ".pgm", std::ios::binary);
    if (run.status != 0 || !in) return {};
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    std::vector<int> values;
    for (int i = 0; i < w * h; ++i) {
        const int hi = in.get(), lo = in.get();
        values.push_back(hi << 8 | lo);
    }
    return values;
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

        const std::vector<int> own = LibRawOwnValues(path);
        if (own.empty()) continue;  // libraw-bin not installed
        ASSERT_EQ(own.size(), std::size_t(kW * kH));
        for (int i = 0; i < kW * kH; ++i) ASSERT_EQ(picture.PhysicalValue(picture.Layer(0)[i / kW][i % kW]), own[i]) << i;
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
