/*
 * Exercises the SBIG reader through ReadSbigData on byte buffers built in memory and through
 * ReadSbigFile on paths. The helpers build later-format files (text header lines padded to a
 * 2048-byte block, then pixel rows) and ST-4 files (a 192 × 165 byte image followed by a text
 * trailer), so each test controls exactly which bytes the reader sees. The tests compare the
 * reader's results against values worked out by hand: error text, warning list, samples of layer
 * 0, header and observation fields, comments and stored display levels. The corpus tests at the
 * end check real files against their stored values or against a FITS plate.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/common/text_exception.h"
#include "core/display/progress.h"
#include "core/formats/read_warnings.h"
#include "core/formats/sbig_reader.h"
#include "tests/test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the whole file as bytes; a path that cannot be opened yields an empty vector, because the
// stream iterator then ends at once.
Bytes ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Writes v as two bytes, low byte first, the order the reader uses for 16-bit values; 1000 becomes
// E8 03. Only the low 16 bits of v are kept.
void Append16(Bytes& out, unsigned v) {
    out.push_back(std::uint8_t(v & 0xFF));
    out.push_back(std::uint8_t(v >> 8));
}

// A later-format file: the header lines joined by LF CR, padded to 2048 bytes, then `data`.
Bytes SbigFile(const std::vector<std::string>& lines, const Bytes& data = {}) {
    std::string header;
    for (const auto& line : lines) header += line + "\n\r";
    Bytes out(header.begin(), header.end());
    // Resizing to 2048 pads a short header with zero bytes and cuts a longer one, so the pixel
    // data always start at offset 2048.
    out.resize(2048, 0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Builds the smallest header the reader accepts: a first line, Width and Height, any extra lines,
// then End. Passing another first line selects the compressed format or breaks the signature.
std::vector<std::string> Header(int width, int height, std::vector<std::string> extra = {},
                                const std::string& first = "ST-7 Image") {
    std::vector<std::string> lines{first, "Width = " + std::to_string(width), "Height = " + std::to_string(height)};
    lines.insert(lines.end(), extra.begin(), extra.end());
    lines.push_back("End");
    return lines;
}

// Plain rows of stored values.
Bytes PlainRows(const std::vector<unsigned>& values) {
    // Uncompressed rows are just the values one after another, two bytes each, so a 10 × 10 image
    // needs 200 bytes.
    Bytes out;
    for (unsigned v : values) Append16(out, v);
    return out;
}

// Returns the message of the CTextException the reader throws, or an empty string when the read
// succeeds. The file name matters, because its ending decides between the ST-4 and the later
// format.
std::string ReadError(const Bytes& file, const std::string& name = "image.ST7") {
    CPicture picture;
    try {
        ReadSbigData(file.data(), file.size(), name, picture);
    } catch (const CTextException& e) {
        return e.Message();
    }
    return "";
}

// Collects the comment lines the reader stored, in order, up to commentCount.
std::vector<std::string> Comments(const CPicture& p) {
    std::vector<std::string> out;
    for (int i = 0; i < p.Info().commentCount; ++i) out.emplace_back(p.Info().comments[i]);
    return out;
}

// ST-4: 192 × 165 bytes, then the trailer.
Bytes St4File(const std::string& exposure = "0000012500", char marker = 'v') {
    // 31680 is 192 × 165, one byte per pixel; the pattern (i × 7) mod 256 lets a test recompute
    // any pixel from its position.
    Bytes out(31680);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::uint8_t((i * 7) % 256);
    std::string trailer(1, marker);
    // The trailer starts with the marker. Then come a 71-character note (14 characters plus 57
    // blanks), 7 blanks and four 10-character fields: exposure, focal length, aperture area and
    // calibration factor. The whole trailer is 119 bytes.
    trailer += std::string("Guide star M13") + std::string(71 - 14, ' ');
    trailer += std::string(7, ' ');
    trailer += exposure;
    trailer += "      80.0";
    trailer += "     12.57";
    trailer += "     1.000";
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

const char* kDamaged = "SBIG-Datei Fehlerhaft oder unvollständig";
const char* kBadSize = "Bild hat ungültige Größe (nicht 10x10 ... 14000x14000)!";

TEST(SbigReader, RefusesHostileFilesWithItsMessages) {
    const Bytes st4 = St4File();
    // 31700 bytes keep the whole image but only 20 of the 119 trailer bytes, so the marker is
    // there while the trailer is short.
    const Bytes st4Cut(st4.begin(), st4.begin() + 31700);

    struct Case { const char* what; Bytes file; std::string name; std::string message; };
    // Sides must lie from 10 to 14000, so 9 and 14001 fall just outside. 65546 is 65536 + 10, so a
    // width kept in 16 bits would pass as 10. The 14-digit width does not fit 32 bits and must
    // still be refused.
    const Case cases[] = {
        {"empty later", {}, "a.ST7", "Datei nicht lesbar"},
        {"header 2047 bytes", Bytes(2047, 'x'), "a.STX", "Datei nicht lesbar"},
        {"first line without Image", SbigFile(Header(10, 10, {}, "ST-7 Picture")), "a.ST7", "Kein gültiges SBIG-Format"},
        {"Image only on line 2", SbigFile({"Hello", "ST-7 Image", "Width = 10", "Height = 10", "End"}), "a.ST7",
         "Kein gültiges SBIG-Format"},
        {"no width", SbigFile({"ST-7 Image", "Height = 10", "End"}), "a.ST7", kBadSize},
        {"width 9", SbigFile(Header(9, 10)), "a.ST7", kBadSize},
        {"height 14001", SbigFile(Header(10, 14001)), "a.ST7", kBadSize},
        {"width 65546 is not 10", SbigFile(Header(65546, 10)), "a.ST7", kBadSize},
        {"width beyond 32 bits", SbigFile({"ST-7 Image", "Width = 99999999999999", "Height = 10", "End"}), "a.ST7",
         kBadSize},
        {"ST-4 empty", {}, "a.st4", "Kein gültiges SBIG-Format"},
        {"ST-4 marker not v", St4File("0000012500", 'w'), "a.ST4", "Kein gültiges SBIG-Format"},
        {"ST-4 trailer cut", st4Cut, "a.ST4", kDamaged},
    };
    // Each case reads into a fresh CPicture inside ReadError, so nothing carries over from one
    // refused file to the next.
    for (const Case& c : cases) EXPECT_EQ(ReadError(c.file, c.name), c.message) << c.what;
}

// Pixel data that end early keep the rows that are there; the rest stay 0
// and the reader says how many rows are missing.
TEST(SbigReader, DamagedPixelDataOpenWithAWarning) {
    // Values 1000 to 1099 differ per pixel, so a row read from the wrong place would show.
    std::vector<unsigned> values(10 * 10);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 1000 + unsigned(i);
    Bytes plainShort = SbigFile(Header(10, 10), PlainRows(values));
    // 100 values take 200 bytes. Dropping 25 leaves 175 bytes: eight full 20-byte rows plus 15
    // bytes of row 8. So rows 0 to 7 are kept and 2 rows are missing.
    plainShort.resize(plainShort.size() - 25);  // row 8 cut, row 9 missing
    Bytes compressedTooLong = SbigFile(Header(10, 10, {}, "SBIG Compressed Image"));
    // Each compressed row starts with a two-byte count of the bytes that follow; 19 covers the 5
    // coded bytes and the 14 zero bytes after them.
    Append16(compressedTooLong, 19);
    compressedTooLong.insert(compressedTooLong.end(), {0xE8, 0x03, 0x80, 0xE8, 0x03});  // coded row 0: 1000 … 1000
    // The zero bytes are differences of 0, so every value of row 0 stays 1000.
    compressedTooLong.resize(compressedTooLong.size() + 14, 0);
    Append16(compressedTooLong, 21);  // more than 2 × width bytes
    compressedTooLong.resize(compressedTooLong.size() + 21, 0);
    Bytes compressedCut = SbigFile(Header(10, 10, {}, "SBIG Compressed Image"));
    Append16(compressedCut, 5);
    compressedCut.push_back(1);  // 1 of 5 promised bytes

    struct Case { const char* what; Bytes file; int rowsKept; };
    const Case cases[] = {
        {"no pixel data", SbigFile(Header(10, 10)), 0},
        {"plain data cut in row 8", plainShort, 8},
        {"compressed row longer than a row", compressedTooLong, 1},
        {"compressed row cut", compressedCut, 0},
    };
    for (const Case& c : cases) {
        CPicture p;
        ReadWarnings warnings;
        ASSERT_NO_THROW(ReadSbigData(c.file.data(), c.file.size(), "a.ST7", p, &warnings)) << c.what;
        // Each case expects exactly one warning, giving 10 minus the kept rows as missing out of
        // 10.
        EXPECT_EQ(warnings.messages, std::vector<std::string>{MissingRowsMessage(10 - c.rowsKept, 10)}) << c.what;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                // Kept rows hold the stored value minus 100, since a file without a Pedestal line
                // is shifted by −100. Offset 2048 holds 19 only in the too-long compressed file,
                // where it is row 0's count. The plain file starts with E8, the low byte of 1000,
                // so it is checked against the per-pixel values.
                const Sample expected = y >= c.rowsKept ? 0 : c.file[2048] == 19 ? 1000 - 100 : Sample(values[y * 10 + x] - 100);
                ASSERT_EQ(p.Layer(0)[y][x], expected) << c.what << " at " << x << "," << y;
            }
    }
    EXPECT_NE(MissingRowsMessage(2, 10).find("2 von 10 Bildzeilen fehlen"), std::string::npos);
}

TEST(SbigReader, FileThatCannotBeOpened) {
    testsupport::TempDir dir;
    // A file that does not exist and a directory must both fail with the same open error;
    // ADD_FAILURE catches a read that returns instead of throwing.
    for (const auto& path : {dir / "missing.ST7", dir.path()}) {
        CPicture picture;
        try {
            ReadSbigFile(path.string(), picture);
            ADD_FAILURE() << path;
        } catch (const CTextException& e) {
            EXPECT_EQ(e.Message(), "Datei konnte nicht geöffnet werden!");
        }
    }
}

TEST(SbigReader, St4ImageAndTrailer) {
    const Bytes file = St4File();
    CPicture p;
    ReadSbigData(file.data(), file.size(), "guide.st4 ", p);  // ending compared ignoring case and trailing blanks
    ASSERT_TRUE(p.IsAllocated());
    EXPECT_EQ(p.Header().type, BW_IMAGE);
    EXPECT_EQ(p.Header().width, 192);
    EXPECT_EQ(p.Header().height, 165);
    for (int y : {0, 17, 164})
        for (int x : {0, 100, 191}) EXPECT_EQ(p.Layer(0)[y][x], Sample(((y * 192 + x) * 7) % 256));
    // The exposure field 0000012500 is expected to read as 12.5.
    EXPECT_FLOAT_EQ(p.Info().exposureTime, 12.5f);
    // The ST-4 trailer has no pixel-size field, and both sizes come out as 10.
    EXPECT_FLOAT_EQ(p.Header().pixelWidth, 10.0f);
    EXPECT_FLOAT_EQ(p.Header().pixelHeight, 10.0f);
    const std::vector<std::string> expected{
        "Guide star M13" + std::string(57, ' '), "focal length (inches) =       80.0",
        "aperature area (square inches) =      12.57", "image calibration factor =      1.000"};
    // The note keeps its trailing blanks. The three numeric fields become labelled lines carrying
    // their 10-character text as stored.
    EXPECT_EQ(Comments(p), expected);
    // ST-4 pixels are single bytes, and the stored black and white are 0 and 255 on every channel.
    ASSERT_TRUE(p.StoredParams().black && p.StoredParams().white);
    EXPECT_EQ(*p.StoredParams().black, (std::array<std::int16_t, 3>{0, 0, 0}));
    EXPECT_EQ(*p.StoredParams().white, (std::array<std::int16_t, 3>{255, 255, 255}));
    // The source path is kept exactly as passed, trailing blank included.
    EXPECT_STREQ(p.Info().sourcePath, "guide.st4 ");
}

TEST(SbigReader, HeaderValuesAndComments) {
    // At 87 characters the note is longer than a comment line, so only its first 71 characters
    // survive.
    const std::string longNote = "Note = " + std::string(80, 'n');
    const Bytes file = SbigFile(
        {"ST-7 Image", "File_version = 3", "Exposure = 250", "Exposure_time = 3", "Background = 114", "Range = 624",
         "Width = 10", "Height = 10", "Date = 03/08/95", "Time = 01:03:16", "Temperature = -25.40",
         "X_pixel_size = 0.0090", "Y_pixel_size = 0.0068", "Pedestal = 100", "Observer = M\xfcller   ",
         "User_3 = Exposure = 2200.000, Each_exposure = 2200.000", longNote, "End", "After_end = 1"},
        PlainRows(std::vector<unsigned>(100, 1000)));
    CPicture p;
    ReadSbigData(file.data(), file.size(), "x.ST7", p);
    EXPECT_FLOAT_EQ(p.Info().exposureTime, 2.5f);  // the User_3 line names Exposure but holds no number
    EXPECT_STREQ(p.Info().dateObs, "03/08/95");
    EXPECT_STREQ(p.Info().timeObs, "01:03:16");
    EXPECT_FLOAT_EQ(p.Info().ccdTemperature, -25.4f);
    // The sizes 0.0090 and 0.0068 are multiplied by 1000, giving 9.0 and 6.8.
    EXPECT_FLOAT_EQ(p.Header().pixelWidth, 9.0f);
    EXPECT_FLOAT_EQ(p.Header().pixelHeight, 6.8f);
    // Lines taken into fields are not kept as comments: Exposure, Background, Range, Date, Time,
    // Temperature, the pixel sizes and Pedestal. Neither User_3 nor anything after End appears
    // either. The Observer line has its Latin-1 ü turned into UTF-8 and loses its trailing blanks.
    const std::vector<std::string> expected{"ST-7 Image",        "File_version = 3",
                                            "Exposure_time = 3", "Width = 10",
                                            "Height = 10",       "Observer = M\xc3\xbcller",
                                            std::string(longNote, 0, 71)};
    EXPECT_EQ(Comments(p), expected);
    // Black is Background and white is Background + Range: 114 + 624 = 738. Pedestal 100 means
    // neither level is shifted.
    EXPECT_EQ(*p.StoredParams().black, (std::array<std::int16_t, 3>{114, 114, 114}));
    EXPECT_EQ(*p.StoredParams().white, (std::array<std::int16_t, 3>{738, 738, 738}));
    EXPECT_EQ(p.Layer(0)[9][9], 1000);  // pedestal 100: the stored value itself
}

TEST(SbigReader, MissingPixelSizeAndDisplayValues) {
    const Bytes file = SbigFile(Header(10, 10, {"X_pixel_size = 0.0090"}), PlainRows(std::vector<unsigned>(100, 0)));
    CPicture p;
    ReadSbigData(file.data(), file.size(), "x.ST8", p);
    // With only X_pixel_size present, both sizes fall back to 10; the width does not keep 9.
    EXPECT_FLOAT_EQ(p.Header().pixelWidth, 10.0f);
    EXPECT_FLOAT_EQ(p.Header().pixelHeight, 10.0f);
    EXPECT_FALSE(p.StoredParams().black.has_value());  // background and range 0: the display scales itself
    EXPECT_FALSE(p.StoredParams().white.has_value());
    EXPECT_EQ(p.Layer(0)[0][0], -100);  // stored 0, no pedestal
}

TEST(SbigReader, DecodesCompressedRow) {
    const std::uint8_t row[] = {0x0A, 0x80, 0x02, 0xFE, 0x80, 0x00, 0x00};
    std::uint16_t out[4] = {};
    // The first value is two bytes, low byte first, so 0A 80 is 32778. Each later byte is a signed
    // difference: 02 gives 32780 and FE (−2) gives 32778 again. 80 is an escape whose next two
    // bytes are a full value, here 0. The return value is the number of values written.
    EXPECT_EQ(DecodeSbigRow(row, sizeof row, out, 4), 4);
    EXPECT_EQ(out[0], 32778);
    EXPECT_EQ(out[1], 32780);
    EXPECT_EQ(out[2], 32778);
    EXPECT_EQ(out[3], 0);

    // A difference below 0 wraps like the camera's 16-bit arithmetic; an
    // escape without its two bytes ends the row.
    const std::uint8_t wrap[] = {0x00, 0x00, 0xFF, 0x80, 0x01};
    std::uint16_t out2[10] = {};
    // 00 00 starts at 0, and FF is −1, which wraps to 65535. The escape 80 then has one byte left
    // instead of two, so decoding stops after 2 values.
    EXPECT_EQ(DecodeSbigRow(wrap, sizeof wrap, out2, 10), 2);
    EXPECT_EQ(out2[1], 65535);
}

TEST(SbigReader, CompressedFileMixesCodedAndPlainRows) {
    Bytes data;
    std::vector<unsigned> expected;
    for (int y = 0; y < 10; ++y) {
        if (y % 2) {  // plain row: count = 2 × width
            Append16(data, 20);
            for (int x = 0; x < 10; ++x) {
                Append16(data, 40000 + y * 10 + x);
                expected.push_back(40000 + y * 10 + x);
            }
        } else {  // coded: first value, nine differences of +3
            Append16(data, 11);
            Append16(data, 1000 + y);
            for (int x = 0; x < 9; ++x) data.push_back(3);
            for (int x = 0; x < 10; ++x) expected.push_back(1000 + y + 3 * x);
        }
    }
    // Pedestal 100 leaves stored values unshifted, so all 50 values of the five plain rows, 40000
    // and above, exceed 32767.
    const Bytes file = SbigFile(Header(10, 10, {"Pedestal = 100"}, "SBIG Compressed Image"), data);
    CPicture p;
    ReadSbigData(file.data(), file.size(), "x.ST9", p);
    // 50 % of the values do not fit: everything is halved.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(p.Layer(0)[y][x], Sample(expected[y * 10 + x] / 2)) << x << "," << y;
}

TEST(SbigReader, RangeFittingHalvesOnlyAboveHalfAPercent) {
    // 100 × 100 pixels, pedestal 100 (samples = stored values), `over` of them at 40000.
    struct Case { int over; bool halved; };
    // Of 10000 samples, 50 above 32767 is exactly half a percent and is only capped; 51 crosses
    // the limit and halves the whole image.
    for (const Case c : {Case{50, false}, Case{51, true}, Case{100, true}}) {
        std::vector<unsigned> values(100 * 100, 5001);
        // Steps of 97 spread the marked pixels and always hit index 0 but never index 1, which
        // stays 5001 for the checks.
        for (int i = 0; i < c.over; ++i) values[i * 97] = 40000;
        const Bytes file = SbigFile(Header(100, 100, {"Pedestal = 100", "Background = 1000", "Range = 60001"}),
                                    PlainRows(values));
        CPicture p;
        ReadSbigData(file.data(), file.size(), "x.ST7", p);
        const Sample** rows = const_cast<const Sample**>(p.Layer(0));
        if (c.halved) {
            // Integer halving gives 40000 / 2 = 20000 and 5001 / 2 = 2500. The levels halve too:
            // Background 1000 becomes 500, and Background + Range = 61001 becomes 30500.
            EXPECT_EQ(rows[0][0], 20000) << c.over;
            EXPECT_EQ(rows[0][1], 2500) << c.over;
            EXPECT_EQ((*p.StoredParams().black)[0], 500);
            EXPECT_EQ((*p.StoredParams().white)[0], 30500);
        } else {
            // Without halving, the 50 values at 40000 are capped at 32767 and the rest keep 5001.
            EXPECT_EQ(rows[0][0], 32767) << c.over;
            EXPECT_EQ(rows[0][1], 5001) << c.over;
            EXPECT_EQ((*p.StoredParams().black)[0], 1000);
            EXPECT_EQ((*p.StoredParams().white)[0], 32767);  // 61001 is capped
        }
    }
}

// Background and range are levels of the stored values: they take the same
// shift by pedestal − 100 and the same halving as the samples, so a stored
// value at the background is black and one at background + range white.
TEST(SbigReader, DisplayLevelsFollowTheSamples) {
    struct Case { int pedestal; int over; };
    // Pixel 0 sits at the background (400) and pixel 1 at background + range (900). Sixty values
    // at 65000 exceed half a percent of 10000 and force halving. Pedestal 1000 shifts by +900, so
    // pixel 0 becomes 1300, or 650 when halved. Pedestal 0 shifts by −100, giving 300.
    for (const Case c : {Case{1000, 0}, Case{1000, 60}, Case{0, 0}, Case{100, 60}}) {
        std::vector<unsigned> values(100 * 100, 400);
        values[1] = 900;
        for (int i = 0; i < c.over; ++i) values[2 + i] = 65000;
        const Bytes file = SbigFile(Header(100, 100, {"Pedestal = " + std::to_string(c.pedestal), "Background = 400",
                                                      "Range = 500"}),
                                    PlainRows(values));
        CPicture p;
        ReadSbigData(file.data(), file.size(), "x.ST7", p);
        EXPECT_EQ((*p.StoredParams().black)[0], p.Layer(0)[0][0]) << c.pedestal << " " << c.over;
        EXPECT_EQ((*p.StoredParams().white)[0], p.Layer(0)[0][1]) << c.pedestal << " " << c.over;
        const int shifted = 400 + c.pedestal - 100;
        EXPECT_EQ(p.Layer(0)[0][0], c.over ? shifted / 2 : shifted) << c.pedestal << " " << c.over;
    }
}

TEST(SbigReader, BackgroundAboveRangeBecomesZero) {
    const Bytes file =
        SbigFile(Header(10, 10, {"Background = 40000", "Range = 5"}), PlainRows(std::vector<unsigned>(100, 0)));
    CPicture p;
    ReadSbigData(file.data(), file.size(), "x.ST7", p);
    EXPECT_EQ((*p.StoredParams().black)[0], 0);
    EXPECT_EQ((*p.StoredParams().white)[0], 32767);
}

// Records only what the test checks: the label of each Begin, the last position given to Advance
// and the number of End calls.
class RecordingSink : public ProgressSink {
public:
    void Begin(const std::string& label, int, int, int) override { labels.push_back(label); }
    void Advance(const std::string&, int position) override { last = position; }
    void End() override { ++ends; }
    std::vector<std::string> labels;
    int last = 0, ends = 0;
};

TEST(SbigReader, ReportsProgressPerRowAndEndsItWhenTheDataEndEarly) {
    RecordingSink sink;
    // SetProgressSink returns the previous sink, which is put back afterwards so later tests
    // report to it again.
    ProgressSink* old = SetProgressSink(&sink);
    const Bytes good = SbigFile(Header(10, 40), PlainRows(std::vector<unsigned>(400, 7)));
    CPicture p;
    ReadSbigData(good.data(), good.size(), "x.ST7", p);
    Bytes cut = good;
    // Removing 100 bytes drops the last 50 values, five of the 40 rows, so the second read ends
    // early.
    cut.resize(cut.size() - 100);
    CPicture damaged;
    ReadSbigData(cut.data(), cut.size(), "x.ST7", damaged);
    SetProgressSink(old);

    // Both reads begin and end progress exactly once, the damaged one included, and nothing is
    // left running.
    ASSERT_EQ(sink.labels.size(), 2u);
    EXPECT_EQ(sink.labels[0], "   SBIG-Datei öffnen    % ");
    EXPECT_EQ(sink.ends, 2);
    EXPECT_FALSE(CurrentProgress().running);
}

// --- the third-party corpus

std::vector<unsigned> StoredValues(const Bytes& file, int width, int height) {
    std::vector<unsigned> out;
    // Reads stored values straight from offset 2048, two bytes each, low byte first; it is used
    // here only on uncompressed files.
    for (int i = 0; i < width * height; ++i) out.push_back(file[2048 + 2 * i] | (file[2048 + 2 * i + 1] << 8));
    return out;
}

TEST(SbigCorpus, RealCameraFileAndItsCompressedCopy) {
    const auto original = testsupport::CorpusFile("sbig/sbig-util/SIMIMAGE.SBIG");
    const auto compressed = testsupport::CorpusFile("sbig/derived/SIMIMAGE_compressed.ST7");
    VELORIUM_REQUIRE_CORPUS(original);
    VELORIUM_REQUIRE_CORPUS(compressed);
    const std::vector<unsigned> stored = StoredValues(ReadAll(original), 765, 510);

    // The original and its compressed copy must give the same samples, header values, display
    // levels and comments.
    for (const auto& path : {original, compressed}) {
        CPicture p;
        ReadSbigFile(path.string(), p);
        ASSERT_EQ(p.Header().width, 765);
        ASSERT_EQ(p.Header().height, 510);
        long long mismatches = 0;
        for (int y = 0; y < 510; ++y)
            for (int x = 0; x < 765; ++x)
                mismatches += p.Layer(0)[y][x] != Sample(stored[y * 765 + x] + 900);  // pedestal 1000 − 100
        EXPECT_EQ(mismatches, 0) << path;
        EXPECT_FLOAT_EQ(p.Info().exposureTime, 2200.0f) << path;
        EXPECT_FLOAT_EQ(p.Info().ccdTemperature, -25.4f);
        EXPECT_STREQ(p.Info().dateObs, "03/08/95");
        EXPECT_STREQ(p.Info().timeObs, "01:03:16");
        EXPECT_FLOAT_EQ(p.Header().pixelWidth, 9.0f);
        // Background 114 and Range 624 are stored levels: they move with the
        // samples by pedestal − 100, so the picture is not all white.
        EXPECT_EQ((*p.StoredParams().black)[0], 114 + 900);
        EXPECT_EQ((*p.StoredParams().white)[0], 738 + 900);
        const auto comments = Comments(p);
        EXPECT_NE(std::find(comments.begin(), comments.end(), "Observer = Benoit Schillings"), comments.end());
        EXPECT_STREQ(p.Info().sourcePath, path.string().c_str());
    }
}

// Samples of a 16-bit FITS image, rows as stored (bottom row first), BZERO 0.
std::vector<std::int16_t> FitsSamples(const Bytes& file, int width, int height) {
    std::size_t end = 0;
    while (end + 80 <= file.size() && std::memcmp(&file[end], "END     ", 8) != 0) end += 80;
    // The loop walks the 80-byte header cards until one starts with END, and the data begin at the
    // next multiple of 2880. For example, an END card at offset 2400 puts the data at 2880.
    const std::size_t data = (end / 2880 + 1) * 2880;
    std::vector<std::int16_t> out(std::size_t(width) * height);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>((file.at(data + 2 * i) << 8) | file.at(data + 2 * i + 1));
    return out;
}

TEST(SbigCorpus, CompressedBandOfAFitsPlate) {
    const auto band = testsupport::CorpusFile("sbig/derived/M67band_mixedrows_compressed.ST8");
    const auto fits = testsupport::CorpusFile("fits/photutils/M6707HH.fits");
    VELORIUM_REQUIRE_CORPUS(band);
    VELORIUM_REQUIRE_CORPUS(fits);
    const std::vector<std::int16_t> plate = FitsSamples(ReadAll(fits), 1059, 1059);
    CPicture p;
    ReadSbigFile(band.string(), p);
    ASSERT_EQ(p.Header().width, 1059);
    ASSERT_EQ(p.Header().height, 200);
    // Band row k is row 364 + k of the picture counted from the top (1-based),
    // which the FITS file stores as row 695 − k counted from the bottom.
    long long mismatches = 0;
    for (int k = 0; k < 200; ++k)
        for (int x = 0; x < 1059; ++x) mismatches += p.Layer(0)[k][x] != plate[(695 - k) * 1059 + x] - 100;
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ((*p.StoredParams().black)[0], -100);  // Background 0 with Pedestal 0
    EXPECT_EQ((*p.StoredParams().white)[0], 32767);
    EXPECT_FLOAT_EQ(p.Info().exposureTime, 1.0f);
}

TEST(SbigCorpus, MinimalHeaderAndSt4) {
    const auto st6 = testsupport::CorpusFile("sbig/derived/SIMIMAGE_pgmtosbig.ST6");
    const auto st4 = testsupport::CorpusFile("sbig/derived/SIMIMAGE_crop_pgmtost4.ST4");
    VELORIUM_REQUIRE_CORPUS(st6);
    VELORIUM_REQUIRE_CORPUS(st4);
    {
        const Bytes file = ReadAll(st6);
        const std::vector<unsigned> stored = StoredValues(file, 765, 510);
        CPicture p;
        ReadSbigFile(st6.string(), p);
        // The sample is the stored value minus 100, as for a file with no pedestal, and no display
        // levels are stored.
        EXPECT_EQ(p.Layer(0)[300][400], Sample(stored[300 * 765 + 400] - 100));
        EXPECT_FLOAT_EQ(p.Header().pixelWidth, 10.0f);
        EXPECT_FALSE(p.StoredParams().black.has_value());
        // The comments keep the file's own line order and spelling, here Height before Width and
        // no blanks around the equals sign.
        EXPECT_EQ(Comments(p), (std::vector<std::string>{"ST-6 Image", "Height=510", "Width=765", "Sat_level=65535"}));
    }
    {
        CPicture p;
        ReadSbigFile(st4.string(), p);
        long long sum = 0;
        for (int y = 0; y < 165; ++y)
            for (int x = 0; x < 192; ++x) sum += p.Layer(0)[y][x];
        // The pixel sum acts as a checksum over all 31680 samples of the ST-4 file.
        EXPECT_EQ(sum, 848166);
        EXPECT_FLOAT_EQ(p.Info().exposureTime, 0.007f);
        ASSERT_EQ(p.Info().commentCount, 4);
        EXPECT_STREQ(p.Info().comments[1], "focal length (inches) =          8");
    }
}

}  // namespace
