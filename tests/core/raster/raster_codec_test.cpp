// The raster codec on files built here: format choice, hostile input,
// placement of metafile bitmaps, and the encoders' round trips.

#include <gtest/gtest.h>

#include <omp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/common/memory.h"
#include "core/common/text_exception.h"
#include "core/raster/raster_codec.h"
#include "tests/core/raster/raster_oracle.h"
#include "tests/test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Messages the codec throws, compared word for word; each hostile case below expects one of them.
constexpr const char* kCorrupt = "Die Datei ist beschädigt oder unvollständig.";
constexpr const char* kUnknown = "Unbekanntes oder Falsches Dateiformat !";
constexpr const char* kSize = "Die Bildgröße in der Datei ist ungültig.";
constexpr const char* kMemory = "Nicht genügend Speicherplatz vorhanden!";
constexpr const char* kVector = "Die Datei enthält nur Vektorgrafik und kein Bild, das gelesen werden kann.";
constexpr const char* kUnsupported = "Diese Variante des Dateiformats wird nicht unterstützt.";

// Little-endian writers, the byte order of BMP and WMF fields.
void Put16(Bytes& b, unsigned v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// An 8-bit BMP: 14 + 40 header bytes, `colours` palette entries, then `bits`.
Bytes Bmp8(int width, int height, std::uint32_t compression, int colours, const Bytes& bits) {
    // File header: magic, then file size and reserved words left at 0, then the pixel offset after
    // the 54 header bytes and the palette.
    Bytes b = {'B', 'M'};
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 54 + 4 * colours);
    // Info header: its size 40, width, height, one plane, 8 bits per pixel, compression, size of
    // the bits, two resolutions of 0, colours used, and important colours 0.
    Put32(b, 40);
    Put32(b, std::uint32_t(width));
    Put32(b, std::uint32_t(height));
    Put16(b, 1);
    Put16(b, 8);
    Put32(b, compression);
    Put32(b, std::uint32_t(bits.size()));
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, std::uint32_t(colours));
    Put32(b, 0);
    // Entry i is (i + 1) times one base colour masked to 24 bits, so the entries differ and none
    // is black.
    for (int i = 0; i < colours; ++i) Put32(b, 0x00102030u * std::uint32_t(i + 1) & 0xFFFFFF);
    b.insert(b.end(), bits.begin(), bits.end());
    return b;
}

// Returns the exception text, or "decoded" when no CTextException was thrown; any other exception
// reaches the test.
std::string Message(const Bytes& data, const std::string& name) {
    try {
        DecodeRasterMemory(data.data(), data.size(), name);
    } catch (const CTextException& e) {
        return e.what();
    }
    return "decoded";
}

TEST(RasterFormatTable, ExtensionsAndContent) {
    // The lookup ignores folders and letter case.
    EXPECT_EQ(RasterFormatForExtension("C:/x/Bild.JPG"), RasterFormat::Jpeg);
    EXPECT_EQ(RasterFormatForExtension("a.rle"), RasterFormat::Bmp);
    EXPECT_EQ(RasterFormatForExtension("tif"), RasterFormat::Tiff);
    EXPECT_EQ(RasterFormatForExtension("x.pct "), RasterFormat::Pict);  // trailing blank
    EXPECT_EQ(RasterFormatForExtension("x.fits"), std::nullopt);
    EXPECT_EQ(RasterFormatForExtension("noextension"), std::nullopt);
    // Each row of the table is reachable by its own extensions, and only the
    // four export formats have encoders.
    for (const RasterFormatInfo& info : RasterFormatTable()) {
        // Takes the first extension of the semicolon-separated list.
        const std::string first = std::string(info.extensions).substr(0, std::string(info.extensions).find(';'));
        EXPECT_EQ(RasterFormatForExtension("f." + first), info.format) << info.name;
        const bool exportable = info.format == RasterFormat::Bmp || info.format == RasterFormat::Jpeg ||
                                info.format == RasterFormat::Png || info.format == RasterFormat::Tiff;
        // A row has an encoder exactly when it is one of the four export formats.
        EXPECT_EQ(info.encode != nullptr, exportable) << info.name;
    }
}

TEST(RasterDecode, ContentDecidesOverTheName) {
    Bitmap grey;
    ASSERT_TRUE(grey.Create(12, 10, Bitmap::Format::Indexed8));
    // 200 is 0xC8; the check below shows an untouched Indexed8 palette maps it to grey 0xC8C8C8.
    grey.Row(3)[4] = 200;
    const Bytes png = EncodeRasterMemory(grey, RasterFormat::Png);
    // A PNG named .bmp or .tga is still a PNG.
    for (const char* name : {"bild.bmp", "bild.tga", "bild"}) {
        const Bitmap back = DecodeRasterMemory(png.data(), png.size(), name);
        EXPECT_EQ(back.PixelColor(4, 3), 0xC8C8C8u) << name;
    }
    // Sniffing from the bytes alone also finds PNG.
    EXPECT_EQ(SniffRasterFormat(png.data(), png.size()), RasterFormat::Png);
}

// Hostile input: every case ends in its message, never in a crash.
struct BadCase {
    const char* label;
    Bytes data;
    const char* name;
    const char* message;
};

// Each case pairs input bytes with a file name and the expected message; misleading extensions
// check that the content decides.
std::vector<BadCase> BadCases() {
    std::vector<BadCase> cases;
    cases.push_back({"empty", {}, "a.bmp", kCorrupt});
    const std::string text = "Dies ist eine Textdatei und kein Bild.\n";
    cases.push_back({"text named .jpg", Bytes(text.begin(), text.end()), "foto.jpg", kUnknown});
    cases.push_back({"text named .tga", Bytes(text.begin(), text.end()), "foto.tga", kUnknown});
    // A valid 4 × 2 picture with 2 colours and 8 pixel bytes, the base of the truncated cases.
    const Bytes good = Bmp8(4, 2, 0, 2, Bytes(8, 1));
    // 30 bytes end inside the 54-byte header.
    cases.push_back({"bmp cut in header", Bytes(good.begin(), good.begin() + 30), "a.bmp", kCorrupt});
    cases.push_back({"bmp cut in pixels", Bytes(good.begin(), good.end() - 3), "a.bmp", kCorrupt});
    cases.push_back({"bmp 0 wide", Bmp8(0, 2, 0, 2, Bytes(8, 1)), "a.bmp", kSize});
    // 60000 × 60000 is refused by the size check, while 10000 × 10000 passes it and then fails for
    // lack of pixel bytes.
    cases.push_back({"bmp huge, few bytes", Bmp8(60000, 60000, 0, 2, Bytes(8, 1)), "a.bmp", kSize});
    cases.push_back({"bmp large, few bytes", Bmp8(10000, 10000, 0, 2, Bytes(8, 1)), "a.bmp", kCorrupt});
    // Compression 9 is no BMP method. In the next case, RLE8 data {4, 1, 0, 0} gives a run and an
    // end of line but no end of bitmap, although three rows are declared.
    cases.push_back({"bmp unknown compression", Bmp8(4, 2, 9, 2, Bytes(8, 1)), "a.bmp", kUnsupported});
    // RLE8 data that ends before the picture is complete.
    cases.push_back({"rle8 without end", Bmp8(4, 3, 1, 2, Bytes{4, 1, 0, 0}), "a.bmp", kCorrupt});
    // PCX header with a width past the limits, TGA with pixels missing.
    Bytes pcx(128, 0);
    // PCX header: manufacturer 0x0A, version 5, RLE encoding, 8 bits per pixel, one plane.
    pcx[0] = 0x0A, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8, pcx[65] = 1;
    // Maximum x and y of 0xFFFF with minimum 0 give 65536 × 65536, with 0xFFFF bytes per line.
    pcx[8] = 0xFF, pcx[9] = 0xFF, pcx[10] = 0xFF, pcx[11] = 0xFF, pcx[66] = 0xFF, pcx[67] = 0xFF;
    cases.push_back({"pcx 65536 square", pcx, "a.pcx", kSize});
    Bytes tga(18, 0);
    // TGA type 2 at 100 × 100 and 24 bits needs 30000 pixel bytes, but only 100 follow the 18-byte
    // header.
    tga[2] = 2, tga[12] = 100, tga[14] = 100, tga[16] = 24;
    tga.resize(18 + 100);
    cases.push_back({"tga truncated", tga, "a.tga", kCorrupt});
    // 4 × 4 at 8 bits needs 16 bytes; only three follow.
    const std::string pgm = "P5\n4 4\n255\nabc";
    cases.push_back({"pgm truncated", Bytes(pgm.begin(), pgm.end()), "a.pgm", kCorrupt});
    // Plain PGM at 2 × 2 needs four values; three are given.
    const std::string pgmPlain = "P2 2 2 255\n1 2 3";
    cases.push_back({"pgm plain short", Bytes(pgmPlain.begin(), pgmPlain.end()), "a.pgm", kCorrupt});
    // Metafiles without bitmaps.
    Bytes wmf;
    // WMF header in 16-bit words: type 1, header size 9 words, version 0x0300, file size 12 words,
    // no objects, largest record 3 words, no parameters.
    Put16(wmf, 1), Put16(wmf, 9), Put16(wmf, 0x0300), Put32(wmf, 9 + 3), Put16(wmf, 0), Put32(wmf, 3), Put16(wmf, 0);
    Put32(wmf, 3), Put16(wmf, 0);  // end record
    cases.push_back({"wmf vector only", wmf, "a.wmf", kVector});
    Bytes pict(10, 0);  // PICT v2 frame 0,0,20,30 with a rectangle and the end
    const std::uint8_t body[] = {0, 0, 0, 0, 0, 20, 0, 30, 0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00};
    pict.assign(body, body + sizeof body);
    // Prepends the two-byte size field before the frame.
    pict.insert(pict.begin(), 2, 0);
    // The 24 bytes that follow the 0x0C00 header opcode.
    pict.insert(pict.end(), 24, 0);
    // Opcode 0x0031 with the rectangle 1, 1, 5, 5, then 0x00FF for the end of the picture.
    const std::uint8_t draw[] = {0x00, 0x31, 0, 1, 0, 1, 0, 5, 0, 5, 0x00, 0xFF};
    pict.insert(pict.end(), draw, draw + sizeof draw);
    cases.push_back({"pict vector only", pict, "a.pct", kVector});
    // A QuickTime image in a codec other than JPEG is an unsupported variant,
    // not vector graphics.
    auto quickTime = [](std::uint16_t op, const char* codec) {
        // Size field, frame 0, 0, 10, 10, the version opcode and the header opcode, laid out as in
        // the vector-only picture.
        Bytes b = {0, 0, 0, 0, 0, 0, 0, 10, 0, 10, 0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00};
        const Bytes header = {0xFF, 0xFE, 0, 0, 0, 0x48, 0, 0, 0, 0x48, 0, 0, 0, 0, 0, 0, 0, 10, 0, 10, 0, 0, 0, 0};
        b.insert(b.end(), header.begin(), header.end());
        // 68 bytes before the image description, the 86-byte description, and 10 bytes of image
        // data.
        Bytes record(68 + 86 + 10, 0);
        record[3] = 1, record[19] = 1, record[34] = 0x40;  // identity matrix
        record[59] = 10, record[61] = 10;                  // source rectangle 0, 0, 10, 10
        record[68 + 3] = 86;                               // image description size
        // The four-character codec name inside the image description.
        std::memcpy(&record[68 + 4], codec, 4);
        record[68 + 47] = 10;  // data size
        // The opcode, then the record length, both big-endian.
        b.push_back(std::uint8_t(op >> 8)), b.push_back(std::uint8_t(op));
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(std::uint8_t(record.size() >> shift));
        b.insert(b.end(), record.begin(), record.end());
        b.insert(b.end(), {0x00, 0xFF});
        return b;
    };
    cases.push_back({"pict quicktime raw", quickTime(0x8200, "raw "), "a.pct", kUnsupported});
    cases.push_back({"pict uncompressed quicktime", quickTime(0x8201, "raw "), "a.pct", kUnsupported});
    // With a JPEG codec the variant is accepted, so its ten zero data bytes fail as damaged rather
    // than as unsupported.
    cases.push_back({"pict quicktime jpeg broken", quickTime(0x8200, "jpeg"), "a.pct", kCorrupt});
    return cases;
}

TEST(RasterDecode, HostileInputGivesItsMessage) {
    for (const BadCase& c : BadCases()) EXPECT_EQ(Message(c.data, c.name), c.message) << c.label;
}

// A PNG or JPEG cut off in its data keeps the rows before the cut, leaves
// the rest black and counts them; an interlaced PNG has no complete row.
TEST(RasterDecode, CutOffPngAndJpegKeepTheirFirstRows) {
    // Noise, so that the PNG data span many of libpng's read blocks.
    constexpr int kWidth = 256, kHeight = 120;
    Bitmap picture;
    ASSERT_TRUE(picture.Create(kWidth, kHeight, Bitmap::Format::Rgb32));
    std::uint32_t state = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            state = state * 1664525u + 1013904223u;
            // Random 24-bit colours compress poorly, so the byte position of a cut follows the row
            // position.
            picture.Row32(y)[x] = (state >> 8) & 0xFFFFFFu;
        }
    for (const RasterFormat format : {RasterFormat::Png, RasterFormat::Jpeg}) {
        const Bytes whole = EncodeRasterMemory(picture, format);
        const Bitmap reference = DecodeRasterMemory(whole.data(), whole.size());
        RasterDecodeNotes notes;
        // Keeps the first 60 % of the encoded bytes.
        const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 6 / 10));
        // Passing notes allows a partial result, and missingRows reports how many rows at the
        // bottom were not decoded.
        const Bitmap partial = DecodeRasterMemory(cut.data(), cut.size(), {}, &notes);
        ASSERT_GT(notes.missingRows, 0) << int(format);
        // Cutting 40 % of the bytes must leave fewer than 60 of the 120 rows missing.
        ASSERT_LT(notes.missingRows, kHeight / 2) << int(format);
        const int kept = kHeight - notes.missingRows;
        // Rows above the cut must equal the full decode; rows below it must be 0, black.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(partial.PixelColor(x, y), y < kept ? reference.PixelColor(x, y) : 0u)
                    << int(format) << " at " << x << "," << y;
        RasterDecodeNotes sound;
        // A complete file reports no missing rows.
        DecodeRasterMemory(whole.data(), whole.size(), {}, &sound);
        EXPECT_EQ(sound.missingRows, 0);
        // A caller that cannot pass the news on (a JPEG inside a BMP or PICT) gets a refusal.
        EXPECT_EQ(Message(cut, "cut"), kCorrupt) << int(format);
    }
}

// CRC-32 with the reflected polynomial 0xEDB88320, the checksum PNG stores after each chunk.
std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// 57-byte PNGs whose text, profile or unknown chunk claims 1 GiB: refused as
// damaged, and the decoder's memory stays in proportion to the file
// (measured in a child process, whose peak resident size is its own).
TEST(RasterDecode, ChunkLengthBeyondTheFileCostsNoMemory) {
    for (const char* type : {"tEXt", "zTXt", "iCCP", "abCd"}) {
        Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        // Appends the big-endian length, the type and the body; the CRC is added separately where
        // one is wanted.
        auto chunk = [&png](const char* name, std::uint32_t length, const Bytes& body) {
            for (int shift = 24; shift >= 0; shift -= 8) png.push_back(std::uint8_t(length >> shift));
            png.insert(png.end(), name, name + 4);
            png.insert(png.end(), body.begin(), body.end());
        };
        // IHDR of a 16 × 16 picture, 8 bits, greyscale.
        chunk("IHDR", 13, {0, 0, 0, 16, 0, 0, 0, 16, 8, 0, 0, 0, 0});
        // IHDR's type and data: 4 + 13 = 17 bytes, starting after the 8-byte signature and the
        // 4-byte length.
        const std::uint32_t crc = Crc32(png.data() + 12, 17);
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(std::uint8_t(crc >> shift));
        // Claims 0x40000000 bytes, 1 GiB, while the file ends at 57 bytes.
        chunk(type, 0x40000000u, {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0, 'x', 'y', 'z', 'z'});
        // 8 signature + 25 IHDR + 8 length and type + 13 body = 54 bytes, padded with 'x' to 57.
        png.resize(57, 'x');
        EXPECT_EQ(Message(png, "text.png"), kCorrupt) << type;

        // A child process, so the peak resident size measured belongs to this decode alone.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rusage before{}, after{};
            getrusage(RUSAGE_SELF, &before);
            try {
                DecodeRasterMemory(png.data(), png.size());
            } catch (const CTextException&) {
            }
            getrusage(RUSAGE_SELF, &after);
            // The growth divided by 1024 gives the MiB figure the parent checks, capped at 255 to
            // fit an exit status; _exit ends the child without running exit handlers.
            _exit(int(std::min<long>(255, (after.ru_maxrss - before.ru_maxrss) / 1024)));  // MiB
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // 16 MiB or more fails.
        EXPECT_LT(WEXITSTATUS(status), 16) << "MiB touched while decoding a 57-byte PNG with " << type;
    }
}

TEST(RasterDecode, OpenFailures) {
    try {
        DecodeRasterFile("/nonexistent/bild.png");
        FAIL();
    } catch (const CTextException& e) {
        EXPECT_STREQ(e.what(), "Datei konnte nicht geöffnet werden!");
    }
}

TEST(RasterDecode, RunsPastTheRowAndIndicesPastThePaletteStayInside) {
    // RLE8: a run of 200 pixels in a 4-wide row, then end of bitmap; index 7
    // of a 2-colour palette.
    const Bytes rle = {200, 7, 0, 0, 2, 1, 0, 1};
    // Compression 1 selects RLE8; after the first run come an end of line (0, 0), a run of 2 ×
    // index 1, and an end of bitmap (0, 1).
    const Bytes bmp = Bmp8(4, 2, 1, 2, rle);
    const Bitmap b = DecodeRasterMemory(bmp.data(), bmp.size());
    EXPECT_EQ(b.Row(1)[3], 7);          // bottom row (stored first), clipped at the row end
    EXPECT_EQ(b.Row(0)[1], 1);          // next row starts fresh
    EXPECT_EQ(b.PixelColor(0, 1), 0u);  // undefined palette entry is black
    EXPECT_EQ(b.Row(0)[2], 0);          // pixels the file does not give are 0
}

TEST(RasterDecode, MemoryGuardRefusesBeforeAllocating) {
    // 3000 × 2000 one-byte pixels, 6,000,000 bytes, far above the 1 MiB the override allows.
    Bytes bits(std::size_t(3000) * 2000, 1);
    const Bytes bmp = Bmp8(3000, 2000, 0, 2, bits);
    // Pretends 1 MiB is free, so the decoder must refuse from the header's dimensions alone.
    velorium::SetAvailableMemoryOverride(1 << 20);
    EXPECT_EQ(Message(bmp, "a.bmp"), kMemory);
    // 0 removes the override, and the same file then decodes.
    velorium::SetAvailableMemoryOverride(0);
    EXPECT_EQ(Message(bmp, "a.bmp"), "decoded");
}

TEST(RasterDecode, EmfBitmapLandsInItsDestination) {
    const fs::path fixture = fs::path(VELORIUM_SOURCE_DIR) / "tests/data/raster/stretchdibits.emf";
    ASSERT_TRUE(fs::exists(fixture));
    // Frame 100 × 50 px; a 2 × 2 DIB (bottom row red, green; top row blue,
    // white) stretched to (10, 10) … (29, 29).
    const Bitmap b = DecodeRasterFile(fixture.string());
    ASSERT_EQ(b.Width(), 100);
    ASSERT_EQ(b.Height(), 50);
    // PixelColor is 0xRRGGBB; outside the destination the background stays white.
    EXPECT_EQ(b.PixelColor(9, 9), 0xFFFFFFu);
    // The 2 × 2 DIB stretched over 20 × 20 pixels makes each source pixel a 10 × 10 block, here
    // blue from (10, 10) to (19, 19).
    EXPECT_EQ(b.PixelColor(10, 10), 0x0000FFu);
    EXPECT_EQ(b.PixelColor(19, 19), 0x0000FFu);
    EXPECT_EQ(b.PixelColor(20, 10), 0xFFFFFFu);
    // Bottom left block red, bottom right green; (30, 30) lies past (29, 29) and stays white.
    EXPECT_EQ(b.PixelColor(10, 29), 0xFF0000u);
    EXPECT_EQ(b.PixelColor(29, 29), 0x00FF00u);
    EXPECT_EQ(b.PixelColor(30, 30), 0xFFFFFFu);
}

// Every hostile file kept in tests/data/malformed: a message or a picture.
TEST(RasterDecode, FuzzFindingsAreHandled) {
    const fs::path dir = fs::path(VELORIUM_SOURCE_DIR) / "tests/data/malformed";
    ASSERT_TRUE(fs::is_directory(dir));
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Only files named raster_… belong to this test.
        if (name.rfind("raster_", 0) != 0) continue;
        ++seen;
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The name says which decoder the fuzzer drove: raster_<format>_….
        const std::string format = name.substr(7, name.find('_', 7) - 7);
        const auto chosen = RasterFormatForExtension(format);
        ASSERT_TRUE(chosen.has_value()) << name;
        try {
            // Calls the format's decoder directly, without sniffing, and with no notes.
            const Bitmap b = RasterFormatInfoFor(*chosen).decode(data.data(), data.size(), nullptr);
            EXPECT_FALSE(b.IsNull()) << name;
        } catch (const CTextException& e) {
            EXPECT_GT(std::strlen(e.what()), 0u) << name;
        }
    }
    // An empty or misplaced folder would otherwise pass with nothing checked.
    EXPECT_GE(seen, 4);
}

// --- encoders ---------------------------------------------------------------

Bitmap GreyRamp() {
    Bitmap b;
    b.Create(37, 23, Bitmap::Format::Indexed8);  // odd width: row padding
    // Values wrap at 256 through the & 0xFF.
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) b.Row(y)[x] = std::uint8_t((x * 7 + y * 3) & 0xFF);
    return b;
}

Bitmap ColourPicture() {
    Bitmap b;
    b.Create(41, 19, Bitmap::Format::Rgb32);
    // Red rises with x, green with y and blue with x + y; each stays below 256 at 41 × 19 (40 · 6
    // = 240, 18 · 13 = 234, 58 · 4 = 232).
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            b.Row32(y)[x] = (std::uint32_t(x * 6) << 16) | (std::uint32_t(y * 13) << 8) | std::uint32_t((x + y) * 4);
    return b;
}

Bitmap PalettePicture() {
    Bitmap b = GreyRamp();
    // Replaces the grey palette: red rises with the index and blue falls, so neighbouring indices
    // differ in colour.
    for (int i = 0; i < 256; ++i) b.Palette()[i] = std::uint32_t(i) << 16 | std::uint32_t(255 - i);
    return b;
}

// Largest difference in any of the three low bytes of PixelColor, over a's size, so b must be at
// least as large.
int WorstDifference(const Bitmap& a, const Bitmap& b) {
    int worst = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            for (int s = 0; s <= 16; s += 8)
                worst = std::max(worst, std::abs(int((a.PixelColor(x, y) >> s) & 0xFF) - int((b.PixelColor(x, y) >> s) & 0xFF)));
    return worst;
}

// One encoder: its format, its file extension and the largest channel difference allowed after
// reading back.
struct EncodeCase {
    RasterFormat format;
    const char* extension;
    int tolerance;
    bool greyStaysIndexed;
};

TEST(RasterEncode, WriteThenReadAndImageMagickAgrees) {
    // Lossless formats must read back exactly; JPEG may differ by up to 12 per channel.
    const EncodeCase cases[] = {{RasterFormat::Bmp, "bmp", 0, true},
                                {RasterFormat::Png, "png", 0, true},
                                {RasterFormat::Tiff, "tif", 0, true},
                                {RasterFormat::Jpeg, "jpg", 12, true}};
    testsupport::TempDir dir;
    const Bitmap pictures[] = {GreyRamp(), ColourPicture(), PalettePicture()};
    for (const EncodeCase& c : cases) {
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(std::string(c.extension) + " picture " + std::to_string(i));
            const Bitmap& original = pictures[i];
            const fs::path file = dir / ("out" + std::to_string(i) + "." + c.extension);
            EncodeRasterFile(original, file.string(), c.format);
            const Bitmap back = DecodeRasterFile(file.string());
            ASSERT_EQ(back.Width(), original.Width());
            ASSERT_EQ(back.Height(), original.Height());
            // The grey ramp must come back as Indexed8 in every format, JPEG included.
            if (i == 0) {
                EXPECT_EQ(back.GetFormat(), Bitmap::Format::Indexed8);
            }
            // JPEG's chroma subsampling cannot keep the palette picture's
            // pixel-to-pixel colour changes; the smooth pictures must stay close.
            if (!(c.format == RasterFormat::Jpeg && i == 2)) {
                EXPECT_LE(WorstDifference(back, original), c.tolerance);
            }
            // Without ImageMagick the cross-check against a separate reader is skipped.
            if (!rastertest::HaveImageMagick()) continue;
            const rastertest::RgbImage oracle = rastertest::ImageMagickPixels(file, dir.path());
            ASSERT_EQ(oracle.width, original.Width());
            int worst = 0;
            for (int y = 0; y < original.Height(); ++y)
                for (int x = 0; x < original.Width(); ++x)
                    for (int s = 0; s <= 16; s += 8)
                        worst = std::max(worst, std::abs(int((oracle.At(x, y) >> s) & 0xFF) -
                                                         int((back.PixelColor(x, y) >> s) & 0xFF)));
            EXPECT_LE(worst, 2);  // ImageMagick reads what we read back
        }
    }
    if (rastertest::HaveImageMagick()) {
        // out1.tif holds ColourPicture, 41 × 19.
        const auto identify = testsupport::RunCommand("identify " + testsupport::ShellQuote((dir / "out1.tif").string()));
        EXPECT_EQ(identify.status, 0) << identify.output;
        EXPECT_NE(identify.output.find("41x19"), std::string::npos);
    }
}

// A TIFF of several strips: strips are compressed side by side, and the file
// is the same for any number of threads and reads back exactly.
TEST(RasterEncode, ManyStripTiffIsTheSameOnAnyThreadCount) {
    Bitmap colour, grey;
    colour.Create(301, 290, Bitmap::Format::Rgb32);
    grey.Create(301, 290, Bitmap::Format::Indexed8);
    std::uint32_t seed = 11;
    for (int y = 0; y < 290; ++y)
        for (int x = 0; x < 301; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // Six low bits of noise per channel plus gradients in red and blue; both stay below
            // 256 (63 + 150 and 63 + 144).
            colour.Row32(y)[x] = ((seed >> 8) & 0x3F3F3Fu) + std::uint32_t(x / 2) * 0x010000u + std::uint32_t(y / 2);
            // seed >> 28 adds 0 to 15 of noise to the grey ramp.
            grey.Row(y)[x] = std::uint8_t((x + y + (seed >> 28)) & 0xFF);
        }
    // Saved so the process-wide thread count is restored after each pair of encodes.
    const int threads = omp_get_max_threads();
    for (const Bitmap* b : {&colour, &grey}) {
        omp_set_num_threads(1);
        const std::vector<std::uint8_t> one = EncodeRasterMemory(*b, RasterFormat::Tiff);
        omp_set_num_threads(3);
        const std::vector<std::uint8_t> three = EncodeRasterMemory(*b, RasterFormat::Tiff);
        omp_set_num_threads(threads);
        // The bytes must not depend on how strips were spread over threads.
        EXPECT_EQ(one, three);
        const Bitmap back = DecodeRasterMemory(three.data(), three.size(), "strips.tif", nullptr);
        ASSERT_EQ(back.Height(), b->Height());
        // Grey stays Indexed8 and colour keeps its format.
        EXPECT_EQ(back.GetFormat(), b->GetFormat());
        EXPECT_EQ(WorstDifference(back, *b), 0);
    }
}

TEST(RasterEncode, FailuresAndNoEncoder) {
    const Bitmap picture = GreyRamp();
    // The table has no encoder for Tga.
    EXPECT_THROW(EncodeRasterMemory(picture, RasterFormat::Tga), CTextException);
    // An empty Bitmap cannot be encoded.
    EXPECT_THROW(EncodeRasterMemory(Bitmap(), RasterFormat::Png), CTextException);
    try {
        EncodeRasterFile(picture, "/nonexistent-folder/x.png", RasterFormat::Png);
        FAIL();
    } catch (const CTextException& e) {
        EXPECT_STREQ(e.what(), "Datei konnte nicht geschrieben werden!");
    }
}

TEST(RasterEncode, FailedWriteKeepsTheOldFile) {
    testsupport::TempDir dir;
    const fs::path file = dir / "keep.bmp";
    EncodeRasterFile(GreyRamp(), file.string(), RasterFormat::Bmp);
    const auto before = fs::file_size(file);
    // The failing encode targets the existing file, which must keep its old size.
    EXPECT_THROW(EncodeRasterFile(Bitmap(), file.string(), RasterFormat::Bmp), CTextException);
    EXPECT_EQ(fs::file_size(file), before);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "keep.bmp");  // no temporary left behind
}

}  // namespace
