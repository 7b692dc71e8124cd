// Data of today's cameras and tools: zero points, scaled and floating-point
// samples, extensions, capture keywords and the standard header form.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/formats/fits_stream_copy.h"
#include "core/formats/fits_writer.h"
#include "core/formats/format_dispatch.h"
#include "tests/test_support.h"
#include "tests/core/formats/fits_test_support.h"

using namespace fitstest;

namespace {

// Collects everything WriteFits emits in memory, so the tests can inspect card and data bytes
// without a file.
struct StringSink : FitsByteSink {
    std::string bytes;
    void Write(const void* data, std::size_t size) override { bytes.append(static_cast<const char*>(data), size); }
};

// Read returns this exact message when neither the primary unit nor any extension holds an image,
// and the tests compare it verbatim.
const std::string kNoImage = "Die FITS-Datei enthält kein Bild (weder im Hauptteil noch in einer Erweiterung)!";

// Encodes each value as an IEEE single when bitpix is −32, or as a double for any other bitpix.
// The bytes come most significant first, as FITS stores them.
std::string BigEndianFloat(const std::vector<double>& values, int bitpix) {
    std::string out;
    for (double v : values) {
        // The value is narrowed to float before bit_cast, so the −32 case fills only the low 32
        // bits and its loop starts at shift 24.
        const std::uint64_t bits = bitpix == -32 ? std::bit_cast<std::uint32_t>(float(v)) : std::bit_cast<std::uint64_t>(v);
        for (int shift = (bitpix == -32 ? 24 : 56); shift >= 0; shift -= 8) out += char((bits >> shift) & 0xFF);
    }
    return out;
}

// Casting to uint64 keeps the two's-complement bits, so INT64_MIN yields 0x80 followed by seven
// zero bytes.
std::string BigEndian64(const std::vector<std::int64_t>& values) {
    std::string out;
    for (std::int64_t v : values)
        for (int shift = 56; shift >= 0; shift -= 8) out += char((std::uint64_t(v) >> shift) & 0xFF);
    return out;
}

// A 10 × 10 grey file with the extra cards and the data, padded.
std::string GreyFile(int bitpix, std::vector<std::string> extraCards, const std::string& data) {
    std::vector<std::string> cards = ImageCards(bitpix, 10, 10);
    cards.insert(cards.end(), extraCards.begin(), extraCards.end());
    std::string bytes = Header(cards) + data;
    // Rounds up to the 2880-byte FITS block, for example 3080 bytes → (3080 + 2879) / 2880 = 2
    // blocks = 5760.
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
    return bytes;
}

template <class T>
std::vector<T> Padded(std::vector<T> head, T fill) {
    // One 10 × 10 plane holds 100 samples, so only the leading values need spelling out. A longer
    // head would be cut to 100.
    head.resize(100, fill);
    return head;
}

// Rows that differ from each other, so that a row read from the wrong place shows.
template <class T>
std::vector<T> Ramp(T start, T step) {
    std::vector<T> v(100);
    // v[i] = start + i·(i % 7 + 1)·step gives offsets 0, 2, 6, 12 … times step for i = 0, 1, 2, 3,
    // so neighbouring rows never repeat.
    for (int i = 0; i < 100; ++i) v[i] = start + T(i * (i % 7 + 1)) * step;
    return v;
}

// Reads the file through FitsRowReader in ranges of rows, each against the
// whole picture: the samples must be the same bit for bit.
void ExpectRowsAsWhole(const std::string& bytes, const CPicture& whole, const std::string& what) {
    testsupport::TempDir dir;
    const std::string path = (dir / "rows.fts").string();
    WriteFile(path, bytes);
    FitsRowReader reader(path);
    ASSERT_TRUE(reader.IsPlain()) << what;
    EXPECT_EQ(reader.ZeroPoint(), whole.ZeroPoint()) << what;
    const PictureHeader& h = whole.Header();
    ASSERT_EQ(reader.Shape().Header().width, h.width) << what;
    ASSERT_EQ(reader.Shape().Header().height, h.height) << what;
    std::vector<Sample> band(std::size_t(h.width) * h.height, Sample(0x5A5A));  // stale values must be overwritten
    // The ranges cover the whole plane, the last three rows, the first three, a single row and a
    // middle run. They reuse the same band, so each read must overwrite what the previous one
    // left.
    for (const auto& [first, count] : {std::pair{0, 10}, std::pair{7, 3}, std::pair{0, 3}, std::pair{3, 1}, std::pair{4, 5}}) {
        std::vector<Sample*> rows;
        for (int i = 0; i < count; ++i) rows.push_back(band.data() + std::size_t(i) * h.width);
        ASSERT_TRUE(reader.ReadRows(0, first, count, rows.data())) << what;
        for (int i = 0; i < count; ++i)
            for (int x = 0; x < h.width; ++x)
                ASSERT_EQ(rows[i][x], whole.Layer(0)[first + i][x]) << what << ": row " << first + i << ", column " << x;
    }
    // Rows 8 to 10 would be 11 rows of a 10-row plane, so ReadRows must return false even though
    // no row pointers are given.
    EXPECT_FALSE(reader.ReadRows(0, 8, 3, nullptr)) << what;  // beyond the last row

    // Saved again strip by strip from the file: the very bytes the whole picture gives,
    // and the same warning for rows the file lacks.
    CPicture opened;
    ReadWarnings openWarnings, copyWarnings;
    OpenPictureFile(path, opened, &openWarnings);
    const std::string wholeCopy = (dir / "whole.fts").string(), streamCopy = (dir / "stream.fts").string();
    SaveFitsFile(wholeCopy, opened, opened.StoredParams());
    // The stream copy reads the source strip by strip and never holds the whole picture. It must
    // still produce the same bytes that saving the fully opened picture gives.
    ASSERT_TRUE(SaveFitsStreamCopy(path, streamCopy, {}, &copyWarnings)) << what;
    EXPECT_EQ(ReadFile(streamCopy), ReadFile(wholeCopy)) << what;
    EXPECT_EQ(copyWarnings.messages, openWarnings.messages) << what;
}

// Takes the first n samples of layer 0 in row-major order, mapping index i to row i / 10 and
// column i % 10, so it assumes a width of 10.
std::vector<Sample> FirstSamples(const CPicture& p, int n) {
    std::vector<Sample> out;
    for (int i = 0; i < n; ++i) out.push_back(p.Layer(0)[i / 10][i % 10]);
    return out;
}

TEST(FitsData, SamplesAndZeroPointPerBitpix) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Sample> samples;  // the first samples
        std::int32_t zeroPoint;
        // A nonzero value means the reader remapped the samples and must record a conversion with
        // that bitpix.
        int sourceBitpix;            // 0: the samples are the stored values
        std::uint64_t nonFinite = 0;
    };
    const Case cases[] = {
        {"unsigned 16-bit keeps the stored values", GreyFile(16, {"BZERO   = 32768", "BSCALE  = 1"}, BigEndian16(Padded<int>({-32768, 0, 32767}, 5))),
         {-32768, 0, 32767, 5}, 32768, 0},
        {"signed 16-bit", GreyFile(16, {"BZERO   = 0"}, BigEndian16(Padded<int>({-5, 7}, 1))), {-5, 7, 1}, 0, 0},
        {"16-bit without BZERO", GreyFile(16, {}, BigEndian16(Padded<int>({-5, 7}, 1))), {-5, 7, 1}, 0, 0},
        {"signed 8-bit", GreyFile(8, {"BZERO   = -128"}, std::string("\x00\x80\xff", 3) + std::string(97, '\x01')),
         {0, 128, 255, 1}, -128, 0},
        {"16-bit scaled by 2 is mapped over its range",
         GreyFile(16, {"BSCALE  = 2.0", "BZERO   = 1"}, BigEndian16(Padded<int>({0, 10, 5}, 5))),
         {-32768, 32767, 0, 0}, 32768, 16},
        {"normalised floats map 0 and 1 onto the unsigned range",
         GreyFile(-32, {}, BigEndianFloat(Padded<double>({0.0, 1.0, 0.5, nan, inf, 0.25}, 0.0), -32)),
         {-32768, 32767, 0, -32768, -32768, Sample(std::lround(0.25 * 65535) - 32768)}, 32768, -32, 2},
        {"doubles outside 0 … 1 are mapped over their range",
         GreyFile(-64, {}, BigEndianFloat(Padded<double>({-5.0, 5.0, 0.0}, 0.0), -64)), {-32768, 32767, 0}, 32768, -64},
        {"BSCALE applies to floats before the choice",
         GreyFile(-32, {"BSCALE  = 1000.0"}, BigEndianFloat(Padded<double>({0.0, 1.0}, 0.0), -32)), {-32768, 32767, -32768},
         32768, -32},
        {"64-bit integers at their limits",
         GreyFile(64, {}, BigEndian64(Padded<std::int64_t>({INT64_MIN, INT64_MAX, 0}, 0))), {-32768, 32767, 0}, 32768, 64},
        {"a constant float image", GreyFile(-32, {}, BigEndianFloat(Padded<double>({}, 7.0), -32)), {-32768, -32768}, 32768, -32},
        {"floats full of NaN", GreyFile(-32, {}, BigEndianFloat(Padded<double>({}, nan), -32)), {-32768, -32768}, 32768, -32, 100},
        {"32-bit integers are mapped over the plane's range, bottom-up rows turned over",
         GreyFile(32, {"BZERO   = 2147483648", "ROWORDER= 'BOTTOM-UP'"}, BigEndian32(Ramp<std::int64_t>(-60000, 1000))),
         {28037, -23984, -15008}, 32768, 32},
        {"scaled 16-bit rows", GreyFile(16, {"BSCALE  = 0.5", "BZERO   = -3.25"}, BigEndian16(Ramp<int>(-900, 17))),
         {-32768, -32574, -32188}, 32768, 16},
        {"doubles with BZERO and BSCALE",
         GreyFile(-64, {"BSCALE  = -2.5", "BZERO   = 1E5"}, BigEndianFloat(Ramp<double>(-1e3, 3.75), -64)),
         {32767, 32573, 32187}, 32768, -64},
        {"a float file that ends after three and a half rows",
         GreyFile(-32, {}, BigEndianFloat(Ramp<double>(0.0, 0.0001), -32)).substr(0, 2880 + 35 * 4),
         {-32768, -32755, -32729}, 32768, -32},
        {"an unsigned 16-bit file that ends after three and a half rows",
         GreyFile(16, {"BZERO   = 32768"}, BigEndian16(Ramp<int>(-30000, 100))).substr(0, 2880 + 35 * 2),
         {-30000, -29800, -29400}, 32768, 0},
    };
    for (const Case& c : cases) {
        CPicture p;
        ASSERT_EQ(Read(c.bytes, p), "") << c.what;
        EXPECT_EQ(FirstSamples(p, int(c.samples.size())), c.samples) << c.what;
        EXPECT_EQ(p.ZeroPoint(), c.zeroPoint) << c.what;
        const auto& conversion = p.Metadata().conversion;
        EXPECT_EQ(conversion.has_value(), c.sourceBitpix != 0) << c.what;
        if (conversion) {
            EXPECT_EQ(conversion->sourceBitpix, c.sourceBitpix) << c.what;
            EXPECT_EQ(conversion->nonFinite, c.nonFinite) << c.what;
        }
        // Every case is also read in row ranges and stream-copied, so the whole reader and the row
        // reader cannot drift apart.
        ExpectRowsAsWhole(c.bytes, p, c.what);
    }
}

// Rows of 14000 samples: the writer asks for strips of 37 rows, so a copy of
// 60 bottom-up rows in three planes crosses strip and plane borders.
TEST(FitsData, StreamCopyAcrossStrips) {
    constexpr int kWidth = 14000, kHeight = 60;
    std::vector<int> samples(std::size_t(kWidth) * kHeight * 3);
    std::uint32_t seed = 7;
    // A fixed seed makes the samples reproducible. The upper 16 bits minus 32768 span the full
    // signed 16-bit range.
    for (int& v : samples) v = int((seed = seed * 1664525u + 1013904223u) >> 16) - 32768;
    std::vector<std::string> cards = ImageCards(16, kWidth, kHeight, 3);
    cards.insert(cards.end(), {"BZERO   = 32768", "ROWORDER= 'BOTTOM-UP'", "OBJECT  = 'M 27'"});
    std::string bytes = Header(cards) + BigEndian16(samples);
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
    testsupport::TempDir dir;
    const std::string in = (dir / "wide.fts").string(), whole = (dir / "whole.fts").string(),
                      streamed = (dir / "stream.fts").string();
    WriteFile(in, bytes);
    CPicture picture;
    ReadFitsFile(in, picture);
    SaveFitsFile(whole, picture, picture.StoredParams());
    ASSERT_TRUE(SaveFitsStreamCopy(in, streamed));
    EXPECT_TRUE(ReadFile(streamed) == ReadFile(whole));  // (megabytes: not printed)
    // Not for the copy: compressed data and files of other formats are left to the whole picture.
    WriteFile((dir / "other.fts").string(), "P5\n10 10\n255\n" + std::string(100, 'x'));
    EXPECT_FALSE(SaveFitsStreamCopy((dir / "other.fts").string(), streamed));
}

TEST(FitsData, RefusesAScaleOfZero) {
    CPicture p;
    // A scale of zero would collapse every sample to BZERO, and Read rejects it with this message.
    EXPECT_EQ(Read(GreyFile(16, {"BSCALE  = 0"}, BigEndian16(Padded<int>({}, 1))), p),
              "Die FITS-Datei hat einen ungültigen Skalierungsfaktor (BSCALE = 0)!");
}

TEST(FitsData, UnsignedFileSavesBackUnchanged) {
    const std::string data = BigEndian16(Padded<int>({-32768, -1, 0, 32767, 1234}, -20000));
    CPicture p;
    ASSERT_EQ(Read(GreyFile(16, {"BZERO   = 32768", "BSCALE  = 1"}, data), p), "");
    StringSink sink;
    WriteFits(p, p.StoredParams(), sink);
    const auto cards = CardsOf(sink.bytes);
    // The unsigned layout is written back with BZERO 32768, so the data bytes can equal the input.
    EXPECT_NE(std::find(cards.begin(), cards.end(), Card("BZERO   =                32768")), cards.end());
    // Header cards take 80 bytes each, rounded up to a 2880-byte block. Up to 36 cards start the
    // data at 2880.
    const std::size_t dataStart = (cards.size() * 80 + 2879) / 2880 * 2880;
    EXPECT_EQ(sink.bytes.substr(dataStart, data.size()), data);
}

TEST(FitsData, FloatOutputHoldsPhysicalValues) {
    CPicture p;
    ASSERT_EQ(Read(GreyFile(16, {"BZERO   = 32768"}, BigEndian16(Padded<int>({-32768, 100}, 0))), p), "");
    StringSink sink;
    FitsWriteOptions options;
    options.floatSamples = true;
    WriteFits(p, p.StoredParams(), sink, options);
    const auto cards = CardsOf(sink.bytes);
    EXPECT_EQ(cards[1], Card("BITPIX  =                  -32"));
    EXPECT_NE(std::find(cards.begin(), cards.end(), Card("BZERO   =                    0")), cards.end());
    const std::size_t dataStart = (cards.size() * 80 + 2879) / 2880 * 2880;
    // With BZERO 0 the floats hold physical values: −32768 + 32768 = 0, 100 + 32768 = 32868, and
    // the zero padding gives 32768.
    EXPECT_EQ(sink.bytes.substr(dataStart, 12), BigEndianFloat({0.0, 32868.0, 32768.0}, -32));
    EXPECT_EQ(sink.bytes.size() % 2880, 0u);
}

TEST(FitsData, ImageInAnExtension) {
    const std::string primary = Header({"SIMPLE  =                    T", "BITPIX  =                    8",
                                        "NAXIS   =                    0", "EXTEND  =                    T",
                                        "OBJECT  = 'M 51    '", "EXPTIME =                 30.0"});
    // A binary table first (2 rows of 3 bytes, padded), then the image.
    std::string table = Header({"XTENSION= 'BINTABLE'", "BITPIX  =                    8", "NAXIS   =                    2",
                                "NAXIS1  =                    3", "NAXIS2  =                    2",
                                "PCOUNT  =                    0", "GCOUNT  =                    1"});
    table += std::string(2880, '\0');
    std::string image = Header({"XTENSION= 'IMAGE   '", "BITPIX  =                   16", "NAXIS   =                    2",
                                "NAXIS1  =                   10", "NAXIS2  =                   10", "BZERO   =                32768",
                                "PCOUNT  =                    0", "GCOUNT  =                    1"});
    image += BigEndian16(Padded<int>({-32768, 42}, 0));
    image.resize((image.size() + 2879) / 2880 * 2880, '\0');

    CPicture p;
    ASSERT_EQ(Read(primary + table + image, p), "");
    // Units are counted from 0, so the primary is 0, the table is 1 and the image is 2.
    EXPECT_EQ(p.Metadata().hdu, 2);
    EXPECT_EQ(p.ZeroPoint(), 32768);
    EXPECT_EQ(FirstSamples(p, 2), (std::vector<Sample>{-32768, 42}));
    // OBJECT and EXPTIME come from the primary header, while the samples and BZERO come from the
    // image extension.
    EXPECT_EQ(p.Metadata().object, "M 51");           // from the primary header
    EXPECT_FLOAT_EQ(p.Info().exposureTime, 30.0f);

    // A primary with no data, a file that ends after the table, and a table header cut short all
    // give the same no-image message.
    for (const std::string& broken : {primary, primary + table, primary + table.substr(0, 100)}) {
        CPicture q;
        EXPECT_EQ(Read(broken, q), kNoImage);
    }
}

TEST(FitsData, CaptureKeywordsTravelThroughTheFile) {
    std::string data;
    // Each stored row holds its own index, so the row order is visible in any sample.
    for (int y = 0; y < 10; ++y) data += BigEndian16(std::vector<int>(10, y));
    const std::string bytes = GreyFile(16, {"DATE-OBS= '2007-05-08T01:29:41.25'", "EXPOSURE=                 12.5",
                                            "XPIXSZ  =                 3.76", "YPIXSZ  =                 3.76",
                                            "CCD-TEMP=                -10.3", "SET-TEMP=                -10.0",
                                            "GAIN    =                  120", "OFFSET  =                   30",
                                            "FILTER  = 'Ha 7nm  '", "OBJECT  = 'NGC 7000'", "TELESCOP= 'RC8     '",
                                            "INSTRUME= 'ZWO ASI1600MM Pro'", "ROWORDER= 'BOTTOM-UP'",
                                            "CIMGTYPE= 'BW_IMAGE'", "COVERLAY= 'NO      '"},
                                       data);
    CPicture p;
    ASSERT_EQ(Read(bytes, p), "");
    // The ISO DATE-OBS is split into a day/month/two-digit-year date and a time cut to whole
    // seconds.
    EXPECT_STREQ(p.Info().dateObs, "08/05/07");
    EXPECT_STREQ(p.Info().timeObs, "01:29:41");
    EXPECT_FLOAT_EQ(p.Info().exposureTime, 12.5f);
    // XPIXSZ becomes the header's pixel width.
    EXPECT_FLOAT_EQ(p.Header().pixelWidth, 3.76f);
    EXPECT_FLOAT_EQ(p.Info().ccdTemperature, -10.3f);
    const PictureMetadata& m = p.Metadata();
    EXPECT_EQ(m.setTemperature, -10.0);
    EXPECT_EQ(m.gain, 120.0);
    EXPECT_EQ(m.offset, 30.0);
    EXPECT_EQ(m.filter, "Ha 7nm");
    EXPECT_EQ(m.telescope, "RC8");
    EXPECT_EQ(m.instrument, "ZWO ASI1600MM Pro");
    EXPECT_TRUE(m.bottomUp);
    // The row order was turned on reading, so row 0 in memory holds the value of stored row 9.
    EXPECT_EQ(p.Layer(0)[0][0], 9);  // the last stored row is the top row
    EXPECT_EQ(p.Layer(0)[9][0], 0);

    // Written back: the same cards and the rows in the stored order.
    StringSink sink;
    WriteFits(p, p.StoredParams(), sink);
    CPicture q;
    ASSERT_EQ(Read(sink.bytes, q), "");
    EXPECT_EQ(q.Metadata().filter, "Ha 7nm");
    EXPECT_EQ(q.Metadata().instrument, "ZWO ASI1600MM Pro");
    EXPECT_EQ(q.Metadata().gain, 120.0);
    // The bottom-up flag stays in the metadata, and the writer turns the rows back, so a second
    // read again gives 9 at the top.
    EXPECT_TRUE(q.Metadata().bottomUp);
    EXPECT_EQ(q.Layer(0)[0][0], 9);
    const auto cards = CardsOf(sink.bytes);
    EXPECT_NE(std::find(cards.begin(), cards.end(), Card("ROWORDER= 'BOTTOM-UP'")), cards.end());
    // CCD-TEMP is written with two decimals.
    EXPECT_NE(std::find(cards.begin(), cards.end(), Card("CCD-TEMP=               -10.30")), cards.end());
}

TEST(FitsData, StandardHeaderReadsBackTheSame) {
    for (const ImageType type : {BW_IMAGE, RGB_IMAGE, USERDEFINED_IMAGE}) {
        CPicture p;
        MakePicture(p, type, true);
        FitsWriteOptions options;
        options.standardHeader = true;
        StringSink standard, own;
        WriteFits(p, p.StoredParams(), standard, options);
        WriteFits(p, p.StoredParams(), own);
        // The standard form leaves out the cards starting with "0000" or "PARAM". The type, stored
        // parameters, pixel width and capture time must still read back as in the writer's own
        // form.
        for (const std::string& card : CardsOf(standard.bytes)) {
            EXPECT_NE(card.substr(0, 4), "0000") << type;
            EXPECT_NE(card.substr(0, 5), "PARAM") << type;
        }
        CPicture a, b;
        ASSERT_EQ(Read(standard.bytes, a), "") << type;
        ASSERT_EQ(Read(own.bytes, b), "") << type;
        EXPECT_EQ(a.Header().type, b.Header().type);
        EXPECT_EQ(a.Header().hasOverlay, 1);
        EXPECT_EQ(a.StoredParams().black, b.StoredParams().black) << type;
        EXPECT_EQ(a.StoredParams().weights, b.StoredParams().weights) << type;
        EXPECT_EQ(a.StoredParams().matrix, b.StoredParams().matrix) << type;
        EXPECT_FLOAT_EQ(a.Header().pixelWidth, b.Header().pixelWidth) << type;
        EXPECT_STREQ(a.Info().dateObs, b.Info().dateObs) << type;
        EXPECT_STREQ(a.Info().timeObs, b.Info().timeObs) << type;
        // The final 2880-byte block, at the end of the data, is the same for both header forms, so
        // only the header differs.
        EXPECT_EQ(standard.bytes.substr(standard.bytes.size() - 2880), own.bytes.substr(own.bytes.size() - 2880));
    }
}

}  // namespace
