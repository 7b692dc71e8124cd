/*
 * Tests ReadOesData on OES files assembled in memory by OesHeader::Build. The tests cover how each
 * type code and sample width becomes a 16-bit Sample, the messages for refused headers, and the
 * observation record and text lines copied into the picture info. They also cover the pixel-size
 * rules of OesPixelSize, short files, and reading from disk with ReadOesFile. The byte helpers
 * turn values into the little-endian bytes that Build writes and the reader reads.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/common/text_exception.h"
#include "core/formats/oes_reader.h"
#include "tests/core/formats/oes_test_file.h"
#include "tests/test_support.h"

namespace {

using oestest::Bytes;
using oestest::OesHeader;
using oestest::Put32;

// Only CTextException is caught. An empty result means the read succeeded, so a case table can
// compare every outcome as a string.
std::string ReadError(const Bytes& file) {
    CPicture picture;
    try {
        ReadOesData(file.data(), file.size(), "x.ast", picture);
    } catch (const CTextException& e) {
        return e.Message();
    }
    return "";
}

// `count` copies of one sample's bytes.
Bytes Repeat(const Bytes& sample, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) out.insert(out.end(), sample.begin(), sample.end());
    return out;
}

// Low byte first; the uint8_t casts drop any bits above 16.
Bytes Le16(unsigned v) { return {std::uint8_t(v), std::uint8_t(v >> 8)}; }
// Puts the float's bit pattern in little-endian order. The tests also use it with std::bit_cast to
// carry raw 32-bit integers.
Bytes LeFloat(float f) {
    Bytes b(4);
    Put32(b, 0, std::bit_cast<std::uint32_t>(f));
    return b;
}

// Worked: unsigned one-byte 200 stays 200 and signed reads it as 200 − 256 = −56. Two-byte 40000
// unsigned is limited to 32767, and signed it is 40000 − 65536 = −25536. Floats 0.5 and −0.25 give
// 8192 and −4096, a factor of 16384, while 3.0 and −5.0 end at the range edges as listed. NaN
// gives 0. Type 5 and type 9 keep 200 and 32767 despite the sign flag.
TEST(OesReader, SampleCodings) {
    struct Case { std::uint32_t type, bytes, isSigned; Bytes sample; Sample expected; };
    const Case cases[] = {
        {4, 1, 0, {200}, 200},
        {4, 1, 1, {200}, -56},
        {5, 1, 1, {200}, 200},
        {8, 2, 0, Le16(40000), 32767},
        {8, 2, 0, Le16(1234), 1234},
        {8, 2, 1, Le16(40000), -25536},
        {9, 2, 1, Le16(40000), 32767},
        {34, 4, 0, LeFloat(0.5f), 8192},
        {34, 4, 1, LeFloat(3.0f), 32766},
        {34, 4, 0, LeFloat(-5.0f), -32768},
        {34, 4, 0, LeFloat(-0.25f), -4096},
        {34, 4, 0, LeFloat(std::numeric_limits<float>::quiet_NaN()), 0},
    };
    for (const Case& c : cases) {
        OesHeader h;
        h.type = c.type;
        h.bytes = c.bytes;
        h.isSigned = c.isSigned;
        // 100 samples fill the default 10 × 10 header; the first and last pixels must both carry
        // the coded value.
        const Bytes file = h.Build(Repeat(c.sample, 100));
        CPicture p;
        ReadOesData(file.data(), file.size(), "x.ast", p);
        EXPECT_EQ(p.Layer(0)[0][0], c.expected) << "type " << c.type << " sign " << c.isSigned;
        EXPECT_EQ(p.Layer(0)[9][9], c.expected) << "type " << c.type << " sign " << c.isSigned;
    }
}

// Worked: the range spans 9000. −1000 and 8000 map to the ends, and 3500 is halfway, 0.5 × 65535 −
// 32768 = −0.5, truncated to 0. The zero samples give 1000/9000 × 65535 − 32768 ≈ −25486.3,
// truncated to −25486.
TEST(OesReader, Int32SamplesAreMappedOverTheirRange) {
    // 10 × 10: the first row spans −1000 … 8000, the rest 0; the markers near
    // the 32-bit limits do not count for the range.
    std::vector<std::int32_t> values(100, 0);
    values[0] = -1000;
    values[1] = 8000;
    values[2] = 3500;
    values[3] = 2147483000;   // not counted: maps above max, limited to 1
    values[4] = -2147483000;  // not counted: below min, limited to 0
    Bytes pixels;
    for (std::int32_t v : values) {
        // The integer is bit-cast to float only so that LeFloat writes its raw 32-bit pattern.
        const Bytes b = LeFloat(std::bit_cast<float>(v));
        pixels.insert(pixels.end(), b.begin(), b.end());
    }
    OesHeader h;
    h.type = 16;
    h.bytes = 4;
    const Bytes file = h.Build(pixels);
    CPicture p;
    ReadOesData(file.data(), file.size(), "x.ast", p);
    const Sample* row = p.Layer(0)[0];
    EXPECT_EQ(row[0], -32768);
    EXPECT_EQ(row[1], 32767);
    const float mid = 4500.0f / 9000.0f * 65535.0f - 32768.0f;
    EXPECT_EQ(row[2], Sample(int(mid)));
    EXPECT_EQ(row[3], 32767);
    EXPECT_EQ(row[4], -32768);
    const float zero = 1000.0f / 9000.0f * 65535.0f - 32768.0f;
    EXPECT_EQ(p.Layer(0)[5][5], Sample(int(zero)));
}

// All samples equal 77, so the range is zero wide; every sample is expected at the bottom value
// −32768.
TEST(OesReader, Int32FlatPictureHasNoSpread) {
    OesHeader h;
    h.type = 16;
    h.bytes = 4;
    const Bytes file = h.Build(Repeat(LeFloat(std::bit_cast<float>(std::int32_t(77))), 100));
    CPicture p;
    ReadOesData(file.data(), file.size(), "x.ast", p);
    EXPECT_EQ(p.Layer(0)[3][3], -32768);
}

TEST(OesReader, RefusesWithItsMessages) {
    // Builds a header-only file with no pixel data, so each case is refused on its header alone.
    auto header = [](std::uint32_t w, std::uint32_t hgt, std::uint32_t bytes, std::uint32_t type) {
        OesHeader h;
        h.width = w;
        h.height = hgt;
        h.bytes = bytes;
        h.type = type;
        return h.Build();
    };
    const char* kSize = "Bild hat ungültige Größe (nicht 10x10 ... 14000x14000)!";
    const char* kBytes = "Dieses OES-Datenformat wird nicht unterstützt!";
    const char* kCoding = "Dieses OES-Datenformat wird leider nicht unterstützt!";
    struct Case { const char* what; Bytes file; std::string message; };
    // The table fixes the order of checks. The sample width is checked first, so an empty file,
    // read as width zero, gets the width message, and so do three bytes with a bad size. The size
    // limits 10 … 14000 come next, before the type code. 65546 is 65536 + 10, so its low 16 bits
    // alone would pass as width 10.
    const Case cases[] = {
        {"empty", {}, kBytes},
        {"3 bytes per sample", header(10, 10, 3, 8), kBytes},
        {"3 bytes per sample, bad size too", header(5, 5, 3, 8), kBytes},
        {"type 8 with 4 bytes", header(10, 10, 4, 8), kCoding},
        {"type 34 with 2 bytes", header(10, 10, 2, 34), kCoding},
        {"unknown type", header(10, 10, 2, 99), kCoding},
        {"width 9", header(9, 10, 2, 8), kSize},
        {"height 14001", header(10, 14001, 2, 8), kSize},
        {"width 65546 is not 10", header(65546, 10, 2, 8), kSize},
        {"bad size before unknown coding", header(10, 5, 2, 99), kSize},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadError(c.file), c.message) << c.what;

    // ADD_FAILURE marks the test if opening a missing file does not throw.
    CPicture p;
    try {
        ReadOesFile("/nonexistent/x.ast", p);
        ADD_FAILURE();
    } catch (const CTextException& e) {
        EXPECT_EQ(e.Message(), "Datei konnte nicht geöffnet werden!");
    }
}

// Flags 31 set bit 0, so Build writes the date fields. The date is 512 × year + 32 × month + day,
// giving 15/03/04. 3725 s is 01:02:05 and 86398 s is 23:59:58. Longitude and latitude are in arc
// seconds, read back as 11.5° and 48.25°. The text lines must lose trailing blanks, have the
// Latin-1 ö turned into UTF-8 and be cut at 64 characters; a fifth comment names the type code and
// sign.
TEST(OesReader, ObservationRecordAndComments) {
    OesHeader h;
    h.flags = 31;  // as the FITS writer's compatibility lines give it
    h.date = 512.0f * 2004 + 32 * 3 + 15;
    h.time = 3725.0f;
    h.start = 3600.0f * 23 + 60 * 59 + 58;
    h.julian = 2453080.5f;
    h.pixelWidth = 9.0f;
    h.pixelHeight = 9.0f;
    h.longitude = 11.5f * 3600;
    h.latitude = 48.25f * 3600;
    h.exposure = 120.0f;
    h.temperature = -15.5f;
    h.text = {"M 42   ", "", "Beobachter: J\xf6rg", std::string(64, 'x') + "cut"};
    const Bytes file = h.Build(Repeat(Le16(5), 100));
    CPicture p;
    ReadOesData(file.data(), file.size(), "/data/m42.ast", p);
    EXPECT_EQ(p.Header().type, BW_IMAGE);
    EXPECT_STREQ(p.Info().dateObs, "15/03/04");
    EXPECT_STREQ(p.Info().timeObs, "01:02:05");
    EXPECT_STREQ(p.Info().startTime, "23:59:58");
    EXPECT_DOUBLE_EQ(p.Info().julianDate, double(2453080.5f));
    EXPECT_FLOAT_EQ(p.Info().longitude, 11.5f);
    EXPECT_FLOAT_EQ(p.Info().latitude, 48.25f);
    EXPECT_FLOAT_EQ(p.Info().exposureTime, 120.0f);
    EXPECT_FLOAT_EQ(p.Info().ccdTemperature, -15.5f);
    EXPECT_FLOAT_EQ(p.Header().pixelWidth, 9.0f);
    EXPECT_STREQ(p.Info().sourcePath, "/data/m42.ast");
    ASSERT_EQ(p.Info().commentCount, 5);
    EXPECT_STREQ(p.Info().comments[0], "M 42");
    EXPECT_STREQ(p.Info().comments[1], "");
    EXPECT_STREQ(p.Info().comments[2], "Beobachter: J\xc3\xb6rg");
    EXPECT_EQ(std::string(p.Info().comments[3]), std::string(64, 'x'));
    EXPECT_STREQ(p.Info().comments[4], "Quelle: OES-ast-Format, Typcode=8,  Sign=0");
    EXPECT_EQ(p.Layer(0)[9][9], 5);
}

// Flags 0x12 lack bit 0, so Build moves every field from offset 24 on by 16 bytes. The reader must
// find them there and leave the dates empty. Sizes of 0.009 and 0.0068 come back scaled by a
// thousand. The sign 5 is reported as Sign=1, and 0xFFFE is read as −2.
TEST(OesReader, UnflaggedFilesLieSixteenBytesLater) {
    OesHeader h;
    h.flags = 0x12;  // pixel size and exposure, no dates
    h.pixelWidth = 0.009f;
    h.pixelHeight = 0.0068f;
    h.exposure = 30.0f;
    h.text = {"no dates"};
    h.isSigned = 5;  // any non-zero value means signed
    Bytes pixels = Repeat(Le16(0xFFFE), 100);  // −2 signed
    const Bytes file = h.Build(pixels);
    // 512 header bytes, 16 more for the missing flag bit, and 100 two-byte samples.
    ASSERT_EQ(file.size(), 528u + 200u);
    CPicture p;
    ReadOesData(file.data(), file.size(), "x.ast", p);
    EXPECT_STREQ(p.Info().dateObs, "");
    EXPECT_FLOAT_EQ(p.Info().exposureTime, 30.0f);
    EXPECT_FLOAT_EQ(p.Header().pixelWidth, 9.0f);  // e = −3
    EXPECT_FLOAT_EQ(p.Header().pixelHeight, 6.8f);
    EXPECT_STREQ(p.Info().comments[0], "no dates");
    // Only one text line is given, yet the source line is still the fifth comment, after four text
    // slots.
    EXPECT_STREQ(p.Info().comments[4], "Quelle: OES-ast-Format, Typcode=8,  Sign=1");
    EXPECT_EQ(p.Layer(0)[0][0], -2);
    EXPECT_EQ(p.Layer(0)[9][9], -2);
}

TEST(OesReader, PixelSizeRules) {
    struct Case { float sw, sh; int w, h; float ew, eh; };
    // Given sizes of 9 and 6.8 are kept and 0.009 is scaled to 9. When a size is zero, negative or
    // infinite, both sizes come from the picture dimensions instead. For example, 772 × 580 gives
    // 8 × 8, 772 × 290 gives 8 × 16, 600 × 401 gives 8 × 8, 600 × 400 gives 16 × 16, and 100 × 100
    // gives 16 × 16.
    const Case cases[] = {
        {9.0f, 9.0f, 100, 100, 9.0f, 9.0f},       {0.009f, 0.009f, 100, 100, 9.0f, 9.0f},
        {6.8f, 6.8f, 100, 100, 6.8f, 6.8f},       {0, 0, 772, 580, 8, 8},
        {0, 0, 772, 290, 8, 16},                  {0, 0, 386, 580, 16, 8},
        {0, 0, 386, 290, 16, 16},                 {0, 0, 600, 401, 8, 8},
        {0, 0, 600, 400, 16, 16},                 {9.0f, 0, 772, 580, 8, 8},  // one of two missing
        {-9.0f, 9.0f, 100, 100, 16, 16},          // no logarithm of a negative size
        {std::numeric_limits<float>::infinity(), 9.0f, 100, 100, 16, 16},
    };
    for (const Case& c : cases) {
        float w = 0, h = 0;
        OesPixelSize(c.sw, c.sh, c.w, c.h, &w, &h);
        EXPECT_FLOAT_EQ(w, c.ew) << c.sw << " " << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(h, c.eh) << c.sh << " " << c.w << "x" << c.h;
    }
}

TEST(OesReader, ShortFileKeepsWhatWasDelivered) {
    OesHeader h;
    h.width = 10;
    h.height = 12;
    // Worked: 25 samples on 10-wide rows fill rows 0 and 1 and row 2 up to x = 4. pop_back removes
    // the high byte of that last sample, so only x = 0 … 3 of row 2 keep 300 and every later
    // sample stays 0.
    Bytes file = h.Build(Repeat(Le16(300), 25));  // two rows and a half
    file.pop_back();                               // and half a sample
    CPicture p;
    ReadOesData(file.data(), file.size(), "x.ast", p);
    EXPECT_EQ(p.Layer(0)[1][9], 300);
    EXPECT_EQ(p.Layer(0)[2][3], 300);
    EXPECT_EQ(p.Layer(0)[2][4], 0);
    EXPECT_EQ(p.Layer(0)[11][9], 0);

    // A file that ends inside its header still reads, as zeros.
    const Bytes cut(file.begin(), file.begin() + 100);
    CPicture q;
    ReadOesData(cut.data(), cut.size(), "x.ast", q);
    EXPECT_EQ(q.Layer(0)[0][0], 0);
    EXPECT_FLOAT_EQ(q.Header().pixelWidth, 16.0f);
}

TEST(OesReader, ReadsFromDisk) {
    testsupport::TempDir dir;
    OesHeader h;
    h.type = 5;
    h.bytes = 1;
    const Bytes pixels = Repeat({42}, 100);
    const Bytes file = h.Build(pixels);
    const auto path = dir / "disk.AST";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before ReadOesFile opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    CPicture p;
    ReadOesFile(path.string(), p);
    EXPECT_EQ(p.Layer(0)[4][4], 42);
    // sourcePath must hold the path exactly as passed, including the upper-case ending.
    EXPECT_STREQ(p.Info().sourcePath, path.string().c_str());
}

}  // namespace
