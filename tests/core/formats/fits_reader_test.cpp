/*
 * The FITS reader is checked against crafted headers, sample data of each bit depth, third-party
 * and malformed corpus files, and the Rice tile completeness check. Most cases build a file in
 * memory from header cards plus big-endian samples and pass it to Read, which yields the reader's
 * error message or an empty string. File-based cases call ReadFitsFile and catch CTextException to
 * get the message. Two tests change global state, the progress sink and the available-memory
 * override, and each restores it before asserting on the result.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/common/memory.h"
#include "core/display/progress.h"
#include "core/formats/rice_tile_check.h"
#include "tests/core/formats/fits_test_support.h"
#include "tests/test_support.h"

using namespace fitstest;

namespace {

// The reader's messages are compared verbatim, so any change to their wording must be mirrored in
// these constants.
const std::string kUnknown = "Unbekanntes oder Falsches Dateiformat !";
const std::string kUnsupported = "Kein unterstützter FITS-Standard !";
const std::string kUnknownBitpix = "Es können nur FITS-Daten mit BITPIX 8, 16, 32, 64, -32 oder -64 gelesen werden!";
const std::string kNoImage = "Die FITS-Datei enthält kein Bild (weder im Hauptteil noch in einer Erweiterung)!";
const std::string kBadSize = "Bild hat ungültige Größe (nicht 10x10 ... 14000x14000)!";

// The cards are taken by value and returned with the extra cards appended. The caller's vector is
// left untouched, so many cases can start from the same ImageCards result.
std::vector<std::string> With(std::vector<std::string> cards, const std::vector<std::string>& more) {
    cards.insert(cards.end(), more.begin(), more.end());
    return cards;
}

// Each case pairs bad header bytes with the one message expected. Several case names also fix the
// order of checks: a missing END is reported before a bad BITPIX, and NAXIS before BITPIX.
TEST(FitsReader, RefusesHostileHeadersWithTheirMessage) {
    // The constant noEnd is 32 header blocks of spaces, and blocksOfCards is 32 × 36 COMMENT
    // cards. Neither holds an END card, so the header scan must give up with kUnknown.
    const std::string noEnd(32 * 2880, ' ');
    std::string blocksOfCards;
    for (int i = 0; i < 32 * 36; ++i) blocksOfCards += Card("COMMENT filler");
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    // The values 65546 (2^16 + 10) and 4294967306 (2^32 + 10) would come out as 10, a legal size,
    // if cut to 16 or 32 bits. They must be refused whole. The NAXIS2 case overwrites the 80-byte
    // card at offset 320, the fifth card, with the oversized value. "33 user layers" and
    // "user-defined overlay only" (one plane taken by the overlay) fall outside the layer range
    // and give kBadSize.
    const Case cases[] = {
        {"empty file", "", kUnknown},
        {"garbage", std::string("\x01\xff\x80garbage\n", 11), kUnknown},
        {"header cut before END", Header(ImageCards(16, 20, 20), false).substr(0, 1500), kUnknown},
        {"32 blank blocks", noEnd, kUnknown},
        {"32 full blocks without END", Header(With(ImageCards(16, 20, 20), {}), false) + blocksOfCards, kUnknown},
        {"no END beats bad BITPIX", Header(ImageCards(-32, 20, 20), false), kUnknown},
        {"BITPIX 24", Header(ImageCards(24, 20, 20)), kUnknownBitpix},
        {"BITPIX -16", Header(ImageCards(-16, 20, 20)), kUnknownBitpix},
        {"no BITPIX", Header({"SIMPLE  = T", "NAXIS   = 2", "NAXIS1  = 20", "NAXIS2  = 20"}), kUnknownBitpix},
        {"NAXIS 0 and nothing after it", Header({"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 0"}), kNoImage},
        {"NAXIS 4", Header(With(ImageCards(16, 20, 20, 3), {"NAXIS   = 4"})), kUnsupported},
        {"NAXIS beats BITPIX", Header({"SIMPLE  = T", "BITPIX  = -32", "NAXIS   = 1"}), kUnsupported},
        {"SIMPLE F", Header(With(ImageCards(16, 20, 20), {"SIMPLE  =                    F"})), kUnsupported},
        {"no SIMPLE", Header({"BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 20", "NAXIS2  = 20"}), kUnsupported},
        {"width 9", Header(ImageCards(16, 9, 20)), kBadSize},
        {"height 14001", Header(ImageCards(16, 20, 14001)), kBadSize},
        {"width 65546 is not 10", Header(ImageCards(16, 65546, 20)), kBadSize},
        {"height 4294967306 is not 10", Header(ImageCards(16, 20, 10) ) .replace(320, 80, Card("NAXIS2  = 4294967306")), kBadSize},
        {"negative width", Header(ImageCards(16, -100, 20)), kBadSize},
        {"three axes, no planes", Header(ImageCards(16, 20, 20, 0)), kBadSize},
        {"33 user layers", Header(ImageCards(16, 20, 20, 33)), kBadSize},
        {"65546 planes are not 10", Header(ImageCards(16, 20, 20, 65546)), kBadSize},
        {"user-defined overlay only", Header(With(ImageCards(16, 20, 20, 1), {"NAXIS   = 3", "NAXIS3  = 1", "COVERLAY= YES", "CIMGTYPE= USERDEFINED_IMAGE"})), kBadSize},
    };
    // Each case reads into a fresh CPicture, so no state carries over from a previous case.
    for (const Case& c : cases) {
        CPicture picture;
        EXPECT_EQ(Read(c.bytes, picture), c.message) << c.what;
    }
}

// The names vector lists only the layer names to check, from index 0. An empty list leaves the
// names unchecked.
struct TypeCase {
    const char* what;
    std::vector<std::string> cards;
    ImageType type;
    int layers;
    bool overlay;
    std::vector<std::string> names;
};

// The plane count picks the default type: two axes give BW, three planes RGB, four or more
// user-defined. CIMGTYPE overrides that default, but NO_IMAGE and unknown words fall back to it,
// and the later card wins. With an overlay the last plane becomes the overlay, so four planes read
// as RGB give three layers. LAYERN cards beyond the layer count are ignored, '' gives an empty
// name, and a doubled quote becomes one quote.
TEST(FitsReader, TypeAndLayersFollowCardsAndPlanes) {
    const TypeCase cases[] = {
        {"two axes", ImageCards(16, 10, 10), BW_IMAGE, 1, false, {"Weiss"}},
        {"three planes", ImageCards(16, 10, 10, 3), RGB_IMAGE, 3, false, {"Rot", "Gruen", "Blau"}},
        {"four planes", ImageCards(16, 10, 10, 4), USERDEFINED_IMAGE, 4, false,
         {"Layer #01", "Layer #02", "Layer #03", "Layer #04"}},
        {"RGB with overlay", With(ImageCards(16, 10, 10, 4), {"CIMGTYPE= RGB_IMAGE", "COVERLAY= yes"}), RGB_IMAGE, 3,
         true, {"Rot", "Gruen", "Blau", "Overlay"}},
        {"NO_IMAGE falls back", With(ImageCards(16, 10, 10, 3), {"CIMGTYPE= NO_IMAGE"}), RGB_IMAGE, 3, false, {}},
        {"unknown type word", With(ImageCards(16, 10, 10), {"CIMGTYPE= RGB_IMAGES"}), BW_IMAGE, 1, false, {}},
        {"later type wins", With(ImageCards(16, 10, 10, 4), {"CIMGTYPE= CMYK_IMAGE", "CIMGTYPE= LRGB_IMAGE"}),
         LRGB_IMAGE, 4, false, {"Helligkeit", "Rot", "Gruen", "Blau"}},
        {"overlay switched off again", With(ImageCards(16, 10, 10, 3), {"COVERLAY= YES", "COVERLAY= NO"}), RGB_IMAGE, 3,
         false, {}},
        {"NAXIS3 ignored with two axes", With(ImageCards(16, 10, 10), {"NAXIS3  = 3"}), BW_IMAGE, 1, false, {}},
        {"lower-case keywords", {"simple  = t", "bitpix  = 16", "naxis   = 2", "naxis1  = 12", "naxis2  = 10"},
         BW_IMAGE, 1, false, {}},
        {"user names", With(ImageCards(16, 10, 10, 3), {"CIMGTYPE= USERDEFINED_IMAGE", "LAYERN01= 'H-alpha'",
                                                          "LAYERN03= 'O''Neil'", "LAYERN40= 'ignored'", "LAYERN02= ''"}),
         USERDEFINED_IMAGE, 3, false, {"H-alpha", "", "O'Neil"}},
    };
    for (const TypeCase& c : cases) {
        CPicture picture;
        // ASSERT_EQ returns from the whole test, so the first refused case stops the remaining
        // cases.
        ASSERT_EQ(Read(Header(c.cards), picture), "") << c.what;
        const PictureHeader& h = picture.Header();
        EXPECT_EQ(h.type, c.type) << c.what;
        EXPECT_EQ(h.layerCount, c.layers) << c.what;
        EXPECT_EQ(bool(h.hasOverlay), c.overlay) << c.what;
        // For "RGB with overlay" the fourth name, "Overlay", sits at index 3, beyond the three
        // counted layers.
        for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(h.layerNames[i], c.names[i]) << c.what;
    }
}

// Each sample holds its plane number × 1000 plus its index. The fourth plane is the overlay, and
// Layer(3) must return it. Index 99 lands at [9][9], so planes are filled in file order, row by
// row.
TEST(FitsReader, OverlayIsTheLastPlaneOfTheFile) {
    std::vector<int> samples;
    for (int plane = 0; plane < 4; ++plane)
        for (int i = 0; i < 100; ++i) samples.push_back(plane * 1000 + i);
    CPicture picture;
    ASSERT_EQ(Read(Header(With(ImageCards(16, 10, 10, 4), {"CIMGTYPE= RGB_IMAGE", "COVERLAY= YES"})) +
                       BigEndian16(samples), picture), "");
    for (int plane = 0; plane < 4; ++plane) {
        EXPECT_EQ(picture.Layer(plane)[0][0], plane * 1000);
        EXPECT_EQ(picture.Layer(plane)[9][9], plane * 1000 + 99);
    }
}

// A BLACKVAL or WHITEVAL card sets all three channels. A later per-channel card overrides only its
// own channel, and WHITEVB -40000 clamps to -32768. The red card decides whether levels exist at
// all: green and blue alone leave them unset. The same holds for WEIGHTR 0. Weights not given
// become 1. PARAM03…05 lines supply the weight, black (Dunkel) and white (Hell) for each channel.
TEST(FitsReader, LaterCardWinsForChannelParameters) {
    struct Case {
        const char* what;
        std::vector<std::string> cards;
        std::optional<std::array<std::int16_t, 3>> black, white;
        std::optional<std::array<float, 3>> weights;
    };
    const Case cases[] = {
        {"BLACKVAL after BLACKVR sets all",
         {"BLACKVR =     5", "BLACKVG =    6", "BLACKVAL=   100", "WHITEVAL=  2000"},
         std::array<std::int16_t, 3>{100, 100, 100}, std::array<std::int16_t, 3>{2000, 2000, 2000}, std::nullopt},
        {"BLACKVR after BLACKVAL sets red",
         {"BLACKVAL=   100", "BLACKVR =     5", "WHITEVR =  3000", "WHITEVG =  3100", "WHITEVB =  -40000"},
         std::array<std::int16_t, 3>{5, 100, 100}, std::array<std::int16_t, 3>{3000, 3100, -32768}, std::nullopt},
        {"red zero means no levels", {"BLACKVG =   100", "WHITEVB =   100"}, std::nullopt, std::nullopt, std::nullopt},
        {"WEIGHTR 0 means no weights", {"WEIGHTR =   0.0", "WEIGHTG =   2.0"}, std::nullopt, std::nullopt, std::nullopt},
        {"zero weights become 1", {"WEIGHTR =   0.5", "WEIGHTB =   1.5"}, std::nullopt, std::nullopt,
         std::array<float, 3>{0.5f, 1.0f, 1.5f}},
        {"PARAM lines",
         {"PARAM03 = F[1]:  0.80  Rot     ff 00 00 Dunkel:    -12   Hell:   4000",
          "PARAM04 = F[2]:  1.00  Gruen   00 ff 00 Dunkel:     13   Hell:   4100",
          "PARAM05 = F[3]:  1.20  Blau    00 00 ff Dunkel:     14   Hell:   4200"},
         std::array<std::int16_t, 3>{-12, 13, 14}, std::array<std::int16_t, 3>{4000, 4100, 4200},
         std::array<float, 3>{0.8f, 1.0f, 1.2f}},
    };
    for (const Case& c : cases) {
        CPicture picture;
        ASSERT_EQ(Read(Header(With(ImageCards(16, 10, 10, 3), {})) , picture), "");
        CPicture withCards;
        auto cards = ImageCards(16, 10, 10, 3);
        cards.insert(cards.end(), c.cards.begin(), c.cards.end());
        ASSERT_EQ(Read(Header(cards), withCards), "") << c.what;
        // The stored black, white and weights are optionals, so std::nullopt in a case means the
        // cards must leave that field unset.
        const ChannelParams& p = withCards.StoredParams();
        EXPECT_EQ(p.black, c.black) << c.what;
        EXPECT_EQ(p.white, c.white) << c.what;
        EXPECT_EQ(p.weights, c.weights) << c.what;
        EXPECT_FALSE(p.matrix) << c.what;  // only user-defined pictures have one
    }
}

// Every card is placed after the image cards of a four-plane LRGB picture, and each parsed field
// is checked. COMMENT text loses its leading and trailing blanks. Only 71 characters of the
// over-long comment survive.
TEST(FitsReader, ObservationRecordAndParameters) {
    std::vector<std::string> cards = ImageCards(16, 10, 10, 4);
    const std::vector<std::string> more = {
        "CIMGTYPE= LRGB_IMAGE",
        "DATE    = '2001-02-03T04:05:06'",
        "DATE-OBS= '12/03/04'",
        "TIME-OBS= '21:04:05'",
        "STARTIME= '21:03'",
        "JULIAN  =        2451234.25",
        "EXPTIME =   120.5",
        "CCD-TEMP=   -20.25",
        "PIXWIDTH=     6.8",
        "PIXHEIGH=     7.4",
        "LONGITUD=    11.5",
        "LATITUDE=    48.25",
        "EXPONENT=     0.75",
        "LRGBBIAL=   10",
        "LRGBBIAR=  -11",
        "LRGBBIAG=   12",
        "LRGBBIAB=   13",
        "COMMENT first line   ",
        "COMMENT  second line starts at column 9",
        std::string("COMMENT Gr\xfc\xdf" "e"),
        "COMMENT " + std::string(80, 'x'),
    };
    cards.insert(cards.end(), more.begin(), more.end());
    CPicture picture;
    ASSERT_EQ(Read(Header(cards), picture), "");
    const ObservationInfo& info = picture.Info();
    EXPECT_STREQ(info.dateObs, "12/03/04");
    EXPECT_STREQ(info.timeObs, "21:04:05");
    EXPECT_STREQ(info.startTime, "21:03");
    EXPECT_DOUBLE_EQ(info.julianDate, 2451234.25);
    EXPECT_FLOAT_EQ(info.exposureTime, 120.5f);
    EXPECT_FLOAT_EQ(info.ccdTemperature, -20.25f);
    EXPECT_FLOAT_EQ(info.longitude, 11.5f);
    EXPECT_FLOAT_EQ(info.latitude, 48.25f);
    // In-memory reads through Read record "memory.fts" as the source path.
    EXPECT_STREQ(info.sourcePath, "memory.fts");
    ASSERT_EQ(info.commentCount, 4);
    EXPECT_STREQ(info.comments[0], "first line");
    EXPECT_STREQ(info.comments[1], "second line starts at column 9");
    EXPECT_STREQ(info.comments[2], "Grüße");  // header bytes outside ASCII are Latin-1
    EXPECT_EQ(std::strlen(info.comments[3]), 71u);
    EXPECT_FLOAT_EQ(picture.Header().pixelWidth, 6.8f);
    EXPECT_FLOAT_EQ(picture.Header().pixelHeight, 7.4f);
    const ChannelParams& p = picture.StoredParams();
    EXPECT_FLOAT_EQ(p.exponent, 0.75f);
    // The four bias values keep the card order L, R, G, B.
    EXPECT_EQ(p.lrgbBias, (std::array<std::int16_t, 4>{10, -11, 12, 13}));
}

// Five planes make the picture user-defined, which is why a mapping matrix exists even without
// MLAYER cards. Without pixel-size cards, width and height default to 64.
TEST(FitsReader, DefaultsWithoutOptionalCards) {
    CPicture picture;
    ASSERT_EQ(Read(Header(ImageCards(16, 10, 10, 5)), picture), "");
    EXPECT_FLOAT_EQ(picture.Header().pixelWidth, 64.0f);
    EXPECT_FLOAT_EQ(picture.Header().pixelHeight, 64.0f);
    const ChannelParams& p = picture.StoredParams();
    EXPECT_FLOAT_EQ(p.exponent, 1.0f);
    EXPECT_FALSE(p.black);
    EXPECT_FALSE(p.weights);
    ASSERT_TRUE(p.matrix);
    EXPECT_EQ(*p.matrix, DefaultMappingMatrix());
    EXPECT_EQ(picture.Info().commentCount, 0);
    EXPECT_STREQ(picture.Info().dateObs, "");
}

TEST(FitsReader, CommentsStopAt255) {
    auto cards = ImageCards(16, 10, 10);
    for (int i = 0; i < 300; ++i) cards.push_back("COMMENT line " + std::to_string(i));
    CPicture picture;
    ASSERT_EQ(Read(Header(cards), picture), "");
    ASSERT_EQ(picture.Info().commentCount, 255);
    EXPECT_STREQ(picture.Info().comments[254], "line 254");
}

// Two planes make the picture user-defined. MLAYERnn's three numbers fill column nn-1 of the
// matrix: MLAYER01 gives m[0][0], m[1][0] and m[2][0]. MLAYER33 lies outside the matrix and must
// be ignored without harm.
TEST(FitsReader, MatrixCardsOfUserDefinedPictures) {
    auto cards = With(ImageCards(16, 10, 10, 2), {"MLAYER01=      0.500     0.250    -1.000",
                                                    "MLAYER02=      2.000     0.000     0.125", "MLAYER33=  9 9 9"});
    CPicture picture;
    ASSERT_EQ(Read(Header(cards), picture), "");
    ASSERT_TRUE(picture.StoredParams().matrix);
    const MappingMatrix& m = *picture.StoredParams().matrix;
    EXPECT_FLOAT_EQ(m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(m[1][0], 0.25f);
    EXPECT_FLOAT_EQ(m[2][0], -1.0f);
    EXPECT_FLOAT_EQ(m[0][1], 2.0f);
    EXPECT_FLOAT_EQ(m[2][1], 0.125f);
    EXPECT_FLOAT_EQ(m[0][3], 1.0f);  // untouched layers keep the default
}

TEST(FitsReader, CompatibilityLinesOfOlderFiles) {
    // Hexadecimal words are little-endian: "40000000" is 0x40; "00806145" is
    // the float 3600.0 × 1 (0x45610000), "0000E144" is 1800.0 (0x44E10000).
    // Words are little-endian hex: px 9, py 10, longitude 3601.0 s (0x45611000),
    // latitude 3600.0 s (0x45610000), white 4.0 (× 16384 clamps to 32767),
    // black -0.5 (× 16384 = -8192).
    const std::vector<std::string> hex = {
        "0001       000000000000000000000000102700000a000000000000000000000009000000",
        "0002       0A000000000000000000000000106145000061450200000000008040000000BF",
    };
    // With no PIXWIDTH or PIXHEIGH cards, the hex compatibility lines supply the pixel size, the
    // location and the levels.
    CPicture picture;
    ASSERT_EQ(Read(Header(With(ImageCards(16, 10, 10), hex)), picture), "");
    EXPECT_FLOAT_EQ(picture.Header().pixelWidth, 9.0f);
    EXPECT_FLOAT_EQ(picture.Header().pixelHeight, 10.0f);
    EXPECT_FLOAT_EQ(picture.Info().longitude, 3601.0f / 3600.0f);
    EXPECT_FLOAT_EQ(picture.Info().latitude, 1.0f);
    EXPECT_EQ(picture.StoredParams().black, (std::array<std::int16_t, 3>{-8192, -8192, -8192}));
    EXPECT_EQ(picture.StoredParams().white, (std::array<std::int16_t, 3>{32767, 32767, 32767}));

    // Beside the micrometre cards the scaled integers do not count.
    CPicture both;
    ASSERT_EQ(Read(Header(With(ImageCards(16, 10, 10), {"PIXWIDTH=   6.80", "PIXHEIGH=   6.80", hex[0], hex[1]})), both), "");
    EXPECT_FLOAT_EQ(both.Header().pixelWidth, 6.8f);
    EXPECT_FLOAT_EQ(both.Header().pixelHeight, 6.8f);

    // For RGB pictures the text lines PARAM01 and PARAM02 carry location and pixel size as plain
    // decimals.
    CPicture rgb;
    ASSERT_EQ(Read(Header(With(ImageCards(16, 10, 10, 3),
                               {"PARAM01 = Aufnahmeort: L:  11.50  B:   48.25",
                                "PARAM02 = Pixelgr. (micrometer) x:   9.00  y:   7.50"})), rgb), "");
    EXPECT_FLOAT_EQ(rgb.Info().longitude, 11.5f);
    EXPECT_FLOAT_EQ(rgb.Info().latitude, 48.25f);
    EXPECT_FLOAT_EQ(rgb.Header().pixelWidth, 9.0f);
    EXPECT_FLOAT_EQ(rgb.Header().pixelHeight, 7.5f);
}

TEST(FitsReader, SamplesOfEachDepth) {
    // 8 bits: unsigned bytes.
    std::string bytes8;
    // The sample for index i is i × 255 / 99 in integer arithmetic. Index 50, at [5][0], gives
    // 12750 / 99 = 128. The 8-bit values are kept as 0…255 without rescaling.
    for (int i = 0; i < 100; ++i) bytes8 += static_cast<char>(i * 255 / 99);
    CPicture grey8;
    ASSERT_EQ(Read(Header(ImageCards(8, 10, 10)) + bytes8, grey8), "");
    EXPECT_EQ(grey8.Layer(0)[0][0], 0);
    EXPECT_EQ(grey8.Layer(0)[9][9], 255);
    EXPECT_EQ(grey8.Layer(0)[5][0], 128);

    // 16 bits: stored values unchanged, BZERO not applied.
    std::vector<int> s16(100, 7);
    s16[0] = -32768;
    s16[1] = 32767;
    s16[2] = -2;
    CPicture grey16;
    // BZERO 32768 is present, yet the stored -32768 still reads as -32768, so the zero point is
    // not added to 16-bit samples.
    ASSERT_EQ(Read(Header(With(ImageCards(16, 10, 10), {"BZERO   = 32768", "BSCALE  = 1"})) + BigEndian16(s16), grey16), "");
    EXPECT_EQ(grey16.Layer(0)[0][0], -32768);
    EXPECT_EQ(grey16.Layer(0)[0][1], 32767);
    EXPECT_EQ(grey16.Layer(0)[0][2], -2);
    EXPECT_EQ(grey16.Layer(0)[9][9], 7);

    // 32 bits: mapped by the extremes of the plane; values at or beyond the
    // ignored margins clamp.
    std::vector<std::int64_t> s32(100, 500);
    s32[0] = 0;
    s32[1] = 1000;
    s32[2] = 2147483000;
    s32[3] = -2147483000;
    CPicture grey32;
    ASSERT_EQ(Read(Header(ImageCards(32, 10, 10)) + BigEndian32(s32), grey32), "");
    // Although ±2147483000 are in the plane, 0 and 1000 map to the ends of the range, so those
    // outliers do not set the mapping. The value 500 sits midway: 0.5 × 65535 − 32768 = −0.5, and
    // the cast to Sample makes it 0.
    EXPECT_EQ(grey32.Layer(0)[0][0], -32768);
    EXPECT_EQ(grey32.Layer(0)[0][1], 32767);
    EXPECT_EQ(grey32.Layer(0)[0][2], 32767);
    EXPECT_EQ(grey32.Layer(0)[0][3], -32768);
    EXPECT_EQ(grey32.Layer(0)[5][5], static_cast<Sample>(0.5f * 65535.0f - 32768.0f));

    // A flat 32-bit plane has no spread: its values give -32768.
    CPicture flat;
    ASSERT_EQ(Read(Header(ImageCards(32, 10, 10)) + BigEndian32(std::vector<std::int64_t>(100, 77)), flat), "");
    EXPECT_EQ(flat.Layer(0)[3][3], -32768);

    // Each plane of a 32-bit cube has its own extremes.
    std::vector<std::int64_t> cube;
    // Plane p runs from p × 100000 to p × 100000 + 99 × (p + 1). Plane 2, for example, spans
    // 200000…200297. Every plane must still reach both -32768 and 32767.
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 100; ++i) cube.push_back(p * 100000 + i * (p + 1));
    CPicture rgb32;
    ASSERT_EQ(Read(Header(ImageCards(32, 10, 10, 3)) + BigEndian32(cube), rgb32), "");
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(rgb32.Layer(p)[0][0], -32768);
        EXPECT_EQ(rgb32.Layer(p)[9][9], 32767);
    }
}

TEST(FitsReader, MissingDataReadsAsZero) {
    std::vector<int> samples(100, 1234);
    // The header declares three planes but only two planes of samples follow.
    const std::string full = Header(ImageCards(16, 10, 10, 3)) + BigEndian16(samples) + BigEndian16(samples);
    // Cut inside the second plane and inside a sample.
    const std::string cut = full.substr(0, 2880 + 200 + 50 * 2 + 1);
    CPicture picture;
    ASSERT_EQ(Read(cut, picture), "");
    EXPECT_EQ(picture.Layer(0)[9][9], 1234);
    EXPECT_EQ(picture.Layer(1)[4][9], 1234);
    EXPECT_EQ(picture.Layer(1)[5][0], 0);
    EXPECT_EQ(picture.Layer(2)[0][0], 0);

    // A 32-bit header with no data at all must still read, and the missing samples read as 0.
    CPicture headerOnly;
    ASSERT_EQ(Read(Header(ImageCards(32, 10, 10)), headerOnly), "");
    EXPECT_EQ(headerOnly.Layer(0)[0][0], 0);
}

// The sink records the label of every Begin, the range of the last Begin, and the position of the
// last Advance, so a test can check how many steps were reported.
class CountingSink : public ProgressSink {
public:
    void Begin(const std::string& label, int range, int, int) override { labels.push_back(label); this->range = range; }
    void Advance(const std::string&, int position) override { last = position; }
    void End() override {}
    std::vector<std::string> labels;
    int range = 0, last = 0;
};

TEST(FitsReader, ReportsOneStepPerRowAndPlane) {
    for (int bitpix : {16, 32}) {
        CountingSink sink;
        // The old sink is restored before any ASSERT can return from the test. This keeps
        // CountingSink from being installed beyond this scope.
        ProgressSink* old = SetProgressSink(&sink);
        CPicture picture;
        // The data size is 40 × 50 pixels × 2 planes × bytes per sample, so the read never runs
        // short.
        const std::string data(std::size_t(40) * 50 * 2 * (bitpix / 8), '\0');
        const std::string message = Read(Header(ImageCards(bitpix, 40, 50, 2)) + data, picture);
        SetProgressSink(old);
        ASSERT_EQ(message, "");
        ASSERT_EQ(sink.labels.size(), 1u);
        EXPECT_EQ(sink.labels[0], "   FITS öffnen    % ");
        EXPECT_EQ(sink.range, 100) << bitpix;  // 2 planes × 50 rows, interval 1
        EXPECT_EQ(sink.last, 100) << bitpix;
    }
}

TEST(FitsReader, RefusesWhatDoesNotFitInMemory) {
    // With 1 MiB reported as available, a 2000 × 2000 16-bit picture needs 8,000,000 bytes and
    // must be refused. The override is reset to 0 before the assertion so a failure leaves no
    // override behind.
    velorium::SetAvailableMemoryOverride(1 << 20);
    CPicture picture;
    const std::string message = Read(Header(ImageCards(16, 2000, 2000)), picture);
    velorium::SetAvailableMemoryOverride(0);
    EXPECT_EQ(message, "Nicht genügend Speicherplatz vorhanden!");
}

// A missing path, a directory, a FIFO and a file with no permissions must all give the same open
// message.
TEST(FitsReader, RefusesWhatIsNotARegularReadableFile) {
    testsupport::TempDir dir;
    CPicture picture;
    const std::string open = "Datei konnte nicht geöffnet werden!";
    auto readPath = [&](const std::string& path) {
        try {
            CPicture p;
            ReadFitsFile(path, p);
            return std::string();
        } catch (const CTextException& e) {
            return e.Message();
        }
    };
    EXPECT_EQ(readPath((dir / "missing.fts").string()), open);
    EXPECT_EQ(readPath(dir.path().string()), open);
    const std::string fifo = (dir / "pipe.fts").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readPath(fifo), open);  // and does not wait for a writer

    const std::string locked = (dir / "locked.fts").string();
    WriteFile(locked, Header(ImageCards(16, 10, 10)));
    ::chmod(locked.c_str(), 0);
    // A process with effective user ID 0 is not stopped by permission bits, so the no-permission
    // case is checked only for other users.
    if (::geteuid() != 0) {
        EXPECT_EQ(readPath(locked), open);
    }
    ::chmod(locked.c_str(), 0600);
    // After permissions are restored, the same file reads successfully. It holds only a header,
    // whose missing samples read as zeros.
    EXPECT_EQ(readPath(locked), "");
}

// Files of other programs: each opens as the right picture or is refused
// with the right message.
TEST(FitsReader, ThirdPartyFiles) {
    struct Case {
        const char* file;
        std::string message;
        int width = 0, height = 0, layers = 0;
    };
    // Cases that expect a message leave width, height and layers at 0, and those fields are
    // checked only when the read succeeds.
    const Case cases[] = {
        {"fits/astrogo/file-img2-bitpix+08.fits", "", 50, 50, 1},
        {"fits/astrogo/file-img2-bitpix+16.fits", "", 50, 50, 1},
        {"fits/astrogo/file-img2-bitpix+32.fits", "", 50, 50, 1},
        {"fits/astrogo/file-img2-bitpix-32.fits", "", 50, 50, 1},
        {"fits/astrogo/file-img2-bitpix-64.fits", "", 50, 50, 1},
        {"fits/astropy/1904-66_AZP.fits", "", 192, 192, 1},
        {"fits/astropy/arange.fits", "", 11, 10, 7},
        {"fits/astropy/blank.fits", kBadSize},  // a 1 x 1 primary array
        {"fits/astropy/checksum.fits", "", 30, 40, 1},
        {"fits/astropy/compressed_image.fits", "", 10, 10, 1},  // tile-compressed, in HDU 1
        {"fits/astropy/fixed-1890.fits", "", 100, 100, 1},
        {"fits/astropy/group.fits", kUnsupported},
        {"fits/astropy/history_header.fits", kNoImage},
        {"fits/astropy/idcompspec.fits", kUnknown},
        {"fits/astropy/scale.fits", "", 20, 21, 1},
        {"fits/astropy/sip-wcs.fits", "", 100, 50, 1},
        {"fits/astropy/test0.fits", "", 40, 40, 1},  // the first of four image extensions
        {"fits/cfitsio/testprog.std", kBadSize},  // a 10 x 2 primary array
        {"fits/derived/m13_header_cut.fits", kUnknown},
        {"fits/phd2/simimage.fit", "", 800, 600, 1},
        {"fits/photutils/M51.fits", "", 512, 512, 1},
        {"fits/photutils/M6707HH.fits", "", 1059, 1059, 1},
        {"fits/pillow/hopper.fits", "", 128, 128, 1},
        {"fits/pillow/hopper_naxis_zero.fits", kNoImage},
        {"fits/pillow/m13.fits", "", 300, 300, 1},
    };
    for (const Case& c : cases) {
        const auto path = testsupport::CorpusFile(c.file);
        VELORIUM_REQUIRE_CORPUS(path);
        CPicture picture;
        std::string message;
        try {
            ReadFitsFile(path.string(), picture);
        } catch (const CTextException& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, c.message) << c.file;
        if (c.message.empty()) {
            EXPECT_EQ(picture.Header().width, c.width) << c.file;
            EXPECT_EQ(picture.Header().height, c.height) << c.file;
            EXPECT_EQ(picture.Header().layerCount, c.layers) << c.file;
        }
    }
}

TEST(FitsReader, ThirdPartySamples) {
    // M51: signed 16-bit values -1 … 19936; arange: 32-bit 0 … 769 in storage
    // order with three altered entries.
    const auto m51 = testsupport::CorpusFile("fits/photutils/M51.fits");
    VELORIUM_REQUIRE_CORPUS(m51);
    CPicture picture;
    ReadFitsFile(m51.string(), picture);
    // The scan starts from the opposite extremes, so after it lo and hi hold the true minimum and
    // maximum of M51's 512 × 512 samples.
    int lo = 32767, hi = -32768;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            lo = std::min<int>(lo, picture.Layer(0)[y][x]);
            hi = std::max<int>(hi, picture.Layer(0)[y][x]);
        }
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 19936);

    // phd2's frame is unsigned data stored with BZERO 32768: values as stored.
    const auto phd2 = testsupport::CorpusFile("fits/phd2/simimage.fit");
    VELORIUM_REQUIRE_CORPUS(phd2);
    CPicture guide;
    ReadFitsFile(phd2.string(), guide);
    const std::string bytes = ReadFile(phd2.string());
    const std::size_t data = 2880;  // one header block
    // The first sample is rebuilt from the two big-endian bytes after the header block. Comparing
    // it with [0][0] shows that the reader adds no BZERO.
    const auto raw = static_cast<Sample>((std::uint8_t(bytes[data]) << 8) | std::uint8_t(bytes[data + 1]));
    EXPECT_EQ(guide.Layer(0)[0][0], raw);
}

// Rice tiles of 16-bit pixels: the raw first pixel, then per block a 4-bit
// code (0: repeat, 15: 16 bits per pixel, else a unary run and fs bits).
TEST(RiceTile, CompleteOnlyWithinItsBytes) {
    struct Case {
        std::vector<unsigned char> bytes;
        std::int64_t pixels;
        int blockSize;
        bool complete;
    };
    const Case cases[] = {
        {{0x12, 0x34, 0x00}, 3, 32, true},                    // one repeating block
        {{0x12, 0x34}, 3, 32, false},                         // no byte of codes at all
        {{0x12, 0x34, 0x1E}, 3, 32, true},                    // fs 0: three one bits
        {{0x12, 0x34, 0x10, 0x00, 0x00}, 3, 32, false},       // a run of zeros to the end
        {{0x12, 0x34, 0xF0, 0, 0, 0, 0, 0, 0}, 3, 32, true},  // 4 + 3 · 16 bits in 7 bytes
        {{0x12, 0x34, 0xF0, 0, 0, 0, 0, 0}, 3, 32, false},    // one byte short
        {{0x12, 0x34, 0x00}, 40, 32, true},                   // two repeating blocks of 32 and 8
        {{0x12, 0x34, 0x00}, 70, 32, false},                  // the third block's code is missing
        {{0x12, 0x34, 0x00}, 3, 0, false},                    // a block size that never ends a block
        // Long unary runs across whole words: 84 zero bits, then three ones.
        {{0x12, 0x34, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0}, 3, 32, true},
        {{0x12, 0x34, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0}, 3, 32, false},  // the third one is missing
        {{0x12, 0x34, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, 32, false},
    };
    // Every case uses 2-byte pixels. Completion depends only on the given byte count. For 40
    // pixels with blocks of 32, two 4-bit codes (32 + 8) fit in one 0x00 byte. For 70 pixels a
    // third code is needed, and it has no byte.
    for (const Case& c : cases) {
        RiceCoding coding;
        coding.bytesPerPixel = 2;
        coding.blockSize = c.blockSize;
        EXPECT_EQ(RiceTileComplete(c.bytes.data(), c.bytes.size(), c.pixels, coding), c.complete)
            << c.bytes.size() << " bytes, " << c.pixels << " pixels";
    }
}

// Files found by fuzzing or crafted as hostile input: each must be refused
// with a message or opened, never crash; their expected answers are listed.
TEST(FitsReader, MalformedFiles) {
    const std::string dir = std::string(VELORIUM_SOURCE_DIR) + "/tests/data/malformed/";
    struct Case {
        const char* file;
        std::string message;
    };
    const Case cases[] = {
        {"fits_naxis1_65546.fts", kBadSize},
        {"fits_garbage_cards.fts", ""},
        // A mutated tile-compressed file that once ran for seconds.
        {"fits_compressed_slow_tiles.fz", "Die komprimierten FITS-Daten sind beschädigt und können nicht gelesen werden!"},
        // A tile descriptor that claims 3 GB: refused before the library allocates it.
        {"fits_compressed_tile_claims_3gb.fz", "Die komprimierten FITS-Daten sind beschädigt und können nicht gelesen werden!"},
        // A tile size given as text: the library would divide by zero.
        {"fits_compressed_tile_size_text.fz", "Die komprimierten FITS-Daten sind beschädigt und können nicht gelesen werden!"},
        // ZNAXIS2 followed by garbage: the library saw another size than we did and divided by zero.
        {"fits_compressed_axis_garbage.fz", "Die komprimierten FITS-Daten sind beschädigt und können nicht gelesen werden!"},
        // A damaged GZIP tile: the library enlarged its buffer for it without end.
        {"fits_compressed_gzip_tile_grows.fz", "Die komprimierten FITS-Daten sind beschädigt und können nicht gelesen werden!"},
        // A Rice tile whose zero bits run to its end: the library read on past the tile (a crash).
        {"fits_compressed_rice_zero_run.fz", "Die komprimierten FITS-Daten sind beschädigt und können nicht gelesen werden!"},
        // A PLIO tile whose line list starts before the tile: the library read there (a crash).
        {"fits_compressed_plio_list_before_tile.fz", "Die komprimierten FITS-Daten sind beschädigt und können nicht gelesen werden!"},
    };
    for (const Case& c : cases) {
        // ASSERT_TRUE stops the test when a data file is absent, so a missing file cannot pass as
        // an empty message.
        ASSERT_TRUE(std::filesystem::exists(dir + c.file)) << c.file;
        CPicture picture;
        std::string message;
        try {
            ReadFitsFile(dir + c.file, picture);
        } catch (const CTextException& e) {
            message = e.Message();
        }
        // A file that opens expects the empty message, as fits_garbage_cards.fts does. Every other
        // file must end in exactly its listed CTextException message.
        EXPECT_EQ(message, c.message) << c.file;
    }
}

}  // namespace
