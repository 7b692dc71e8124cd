/*
 * Checks what the FITS writer produces: the exact card list and order of an RGB header, and the
 * grey compatibility lines. It also covers the keywords each image type gets, defaults for an
 * empty parameter set, block padding, big-endian samples and replacement of non-printable
 * characters. The remaining tests cover refusal and write failure leaving the old file in place,
 * and progress reporting. Pictures come from MakePicture; Save writes through SaveFitsFile and
 * returns the file's bytes. Trimmed strips trailing blanks so cards can be compared with short
 * literals.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "core/display/progress.h"
#include "core/formats/fits_writer.h"
#include "tests/core/formats/fits_test_support.h"
#include "tests/test_support.h"

using namespace fitstest;

namespace {

// Writes the picture under `name` in the temporary directory and returns the whole file as bytes.
std::string Save(CPicture& picture, const ChannelParams& params, const testsupport::TempDir& dir,
                 const std::string& name = "out.fts") {
    const std::string path = (dir / name).string();
    SaveFitsFile(path, picture, params);
    return ReadFile(path);
}

// Removes trailing blanks from each 80-byte card, so expected cards need no padding.
std::vector<std::string> Trimmed(const std::vector<std::string>& cards) {
    std::vector<std::string> out;
    for (std::string c : cards) {
        while (!c.empty() && c.back() == ' ') c.pop_back();
        out.push_back(c);
    }
    return out;
}

// The complete card list for a 640 × 480 RGB picture without overlay, in the order the writer
// emits it.
TEST(FitsWriter, RgbHeaderCardByCard) {
    CPicture picture;
    MakePicture(picture, RGB_IMAGE, false, 0, 640, 480);
    const std::vector<std::string> expected = {
        "SIMPLE  =                    T",
        "BITPIX  =                   16",
        "NAXIS   =                    3",
        "NAXIS1  =                  640",
        "NAXIS2  =                  480",
        "NAXIS3  =                    3",
        "BZERO   =                    0",
        "BSCALE  =                    1",
        "DATE-OBS= '24/12/03'",
        "TIME-OBS= '21:04:05'",
        "STARTIME= '21:00:00'",
        "JULIAN  =           2452998.25",
        "EXPTIME =               120.50",
        "ABSTEMP =               -20.25",
        "PIXWIDTH=                 6.80",
        "PIXHEIGH=                 9.00",
        "LONGITUD=                11.50",
        "LATITUDE=                48.25",
        "CIMGTYPE= RGB_IMAGE",
        "COVERLAY= NO",
        "BLACKVR =                 -100",
        "BLACKVG =                 -200",
        "BLACKVB =                 -300",
        "WHITEVR =                 3000",
        "WHITEVG =                 3100",
        "WHITEVB =                 3200",
        "WEIGHTR =                0.500",
        "WEIGHTG =                1.000",
        "WEIGHTB =                1.250",
        "EXPONENT=                 0.75",
        "COMMENT first comment",
        "COMMENT second one, with: punctuation & such",
        "         / The folowing parameters provide the compatibility to prior versions:",
        "PARAM01 = Aufnahmeort: L:  11.50  B:   48.25",
        "PARAM02 = Pixelgr. (micrometer) x:   6.80  y:    9.00",
        "PARAM03 = F[1]:  0.50  Rot     ff 00 00 Dunkel:   -100   Hell:   3000",
        "PARAM04 = F[2]:  1.00  Gruen   00 ff 00 Dunkel:   -200   Hell:   3100",
        "PARAM05 = F[3]:  1.25  Blau    00 00 ff Dunkel:   -300   Hell:   3200",
        "END",
    };
    const std::string header = BuildFitsHeader(picture, picture.StoredParams());
    // 39 cards are 3120 bytes, more than one 2880-byte block, so the header fills two blocks.
    EXPECT_EQ(header.size(), 2u * 2880);  // 39 cards
    EXPECT_EQ(Trimmed(CardsOf(header)), expected);
}

TEST(FitsWriter, GreyCompatibilityLines) {
    CPicture picture;
    MakePicture(picture, BW_IMAGE, false, 0, 640, 480);
    const auto cards = CardsOf(BuildFitsHeader(picture, picture.StoredParams()));
    ASSERT_GE(cards.size(), 7u);
    EXPECT_EQ(cards[2].substr(0, 30), "NAXIS   =                    2");
    EXPECT_EQ(cards[5].substr(0, 8), "BZERO   ");  // no NAXIS3 card
    // With no NAXIS3 card, every later card sits one place earlier than in the RGB list. BLACKVAL
    // lands at index 19, where RGB has COVERLAY.
    EXPECT_EQ(cards[19].substr(0, 30), "BLACKVAL=                 -100");
    EXPECT_EQ(cards[20].substr(0, 30), "WHITEVAL=                 3000");
    const std::size_t n = cards.size();
    const std::string line0 = cards[n - 6], line1 = cards[n - 5], line2 = cards[n - 4];
    EXPECT_EQ(cards[n - 7].substr(0, 20), "         / The folow");
    EXPECT_EQ(line0.substr(0, 11), "0000       ");
    EXPECT_EQ(line0.substr(11, 4), "8002");  // 640 = 0x0280, low byte first
    EXPECT_EQ(line0.substr(19, 4), "e001");  // 480
    EXPECT_EQ(line0.substr(23, 36), "00000400000001000000220000001f000000");
    // The last five columns of a hex line stay blank.
    EXPECT_EQ(line0.substr(75), "     ");
    // date word: 24 + 32·12 + 512·2003 = 1025944.0f = 0x497A7980
    EXPECT_EQ(line0.substr(59, 8), "80797A49");
    // pixel 6.8 × 9.0 µm: 6800 and 9000, common divisor 100 → 68 and 90
    EXPECT_EQ(line1.substr(67, 8), "44000000");
    // 90 = 0x5A, written as a four-byte value with its low byte first.
    EXPECT_EQ(line2.substr(11, 8), "5A000000");
    // longitude 11.5° = 41400 s = 0x4721B800; white 3000/16384; black -100/16384
    EXPECT_EQ(line2.substr(35, 8), "00B82147");
    EXPECT_EQ(line2.substr(51, 8), "02000000");
    EXPECT_EQ(cards[n - 3].substr(0, 11), "0003       ");
    EXPECT_EQ(cards[n - 2].substr(0, 11), "0004       ");
    EXPECT_EQ(cards[n - 1].substr(0, 4), "END ");
}

// Per-type expectations: naxis3 counts planes including the overlay. param marks PARAM cards (RGB
// only), hex the grey hex lines, bias the LRGB bias cards, and user the layer-name and matrix
// cards.
TEST(FitsWriter, KeywordsOfEachType) {
    struct Case {
        ImageType type;
        bool overlay;
        int naxis, naxis3;
        bool param, hex, bias, user;
    };
    const Case cases[] = {
        {BW_IMAGE, false, 2, 0, false, true, false, false},
        {BW_IMAGE, true, 3, 2, false, true, false, false},
        {RGB_IMAGE, true, 3, 4, true, false, false, false},
        {LRGB_IMAGE, false, 3, 4, false, false, true, false},
        {CMY_IMAGE, false, 3, 3, false, false, false, false},
        {CMYK_IMAGE, true, 3, 5, false, false, false, false},
        {USERDEFINED_IMAGE, false, 3, 5, false, false, false, true},
    };
    for (const Case& c : cases) {
        CPicture picture;
        MakePicture(picture, c.type, c.overlay);
        const std::string header = BuildFitsHeader(picture, picture.StoredParams());
        auto has = [&](const std::string& start) {
            for (const auto& card : CardsOf(header))
                if (card.compare(0, start.size(), start) == 0) return true;
            return false;
        };
        const std::string what = GetTypeKeyword(c.type) + (c.overlay ? " with overlay" : "");
        EXPECT_TRUE(has("NAXIS   =                    " + std::to_string(c.naxis))) << what;
        EXPECT_EQ(has("NAXIS3  "), c.naxis3 != 0) << what;
        if (c.naxis3) {
            EXPECT_TRUE(has("NAXIS3  =                    " + std::to_string(c.naxis3))) << what;
        }
        // The trailing blank requires the value to end there, not merely begin with the text.
        EXPECT_TRUE(has(c.overlay ? "COVERLAY= YES" : "COVERLAY= NO ")) << what;
        EXPECT_TRUE(has("CIMGTYPE= " + GetTypeKeyword(c.type) + " ")) << what;
        EXPECT_EQ(has("BLACKVAL="), c.type == BW_IMAGE) << what;
        EXPECT_EQ(has("BLACKVR ="), c.type != BW_IMAGE) << what;
        EXPECT_EQ(has("PARAM01 ="), c.param) << what;
        EXPECT_EQ(has("0000       "), c.hex) << what;
        EXPECT_EQ(has("         / The folowing"), c.param || c.hex) << what;
        EXPECT_EQ(has("LRGBBIAL=                   10"), c.bias) << what;
        EXPECT_EQ(has("LRGBBIAB=                  -40"), c.bias) << what;
        EXPECT_EQ(has("LAYERN01= 'H-alpha'"), c.user) << what;
        EXPECT_EQ(has("LAYERN02= 'O''III'"), c.user) << what;
        // MakePicture names only three layers, so layer 5 gets a generated name.
        EXPECT_EQ(has("LAYERN05= 'Layer #05'"), c.user) << what;
        // MakePicture sets m[0][1] = 0.5, so MLAYER02 must not read 0 1 0. It sets m[2][4] =
        // -1.25, which shows as the last value of MLAYER05.
        EXPECT_EQ(has("MLAYER02=      0.000     1.000     0.000"), false) << what;
        EXPECT_EQ(has("MLAYER01=      1.000     0.000     0.000"), c.user) << what;
        EXPECT_EQ(has("MLAYER05=      0.000     1.000    -1.250"), c.user) << what;
    }
}

TEST(FitsWriter, ParametersTheSetDoesNotHold) {
    CPicture picture;
    MakePicture(picture, USERDEFINED_IMAGE, false, 2);
    const ChannelParams none;
    const auto cards = Trimmed(CardsOf(BuildFitsHeader(picture, none)));
    auto find = [&](const std::string& start) {
        for (const auto& c : cards)
            if (c.compare(0, start.size(), start) == 0) return c;
        return std::string();
    };
    EXPECT_EQ(find("BLACKVR"), "BLACKVR =                    0");
    EXPECT_EQ(find("WHITEVB"), "WHITEVB =                    0");
    EXPECT_EQ(find("WEIGHTG"), "WEIGHTG =                1.000");
    EXPECT_EQ(find("EXPONENT"), "EXPONENT=                 1.00");
    // An empty string means no card starts with MLAYER.
    EXPECT_EQ(find("MLAYER"), "");

    // … and they read back as "none".
    testsupport::TempDir dir;
    const std::string bytes = Save(picture, none, dir);
    CPicture back;
    ASSERT_EQ(Read(bytes, back), "");
    EXPECT_FALSE(back.StoredParams().black);
    EXPECT_FALSE(back.StoredParams().white);
    EXPECT_EQ(back.StoredParams().weights, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(back.StoredParams().matrix, DefaultMappingMatrix());
}

TEST(FitsWriter, BlocksAndPadding) {
    // 25 fixed cards, 8 comments, the compatibility comment, 5 hex lines and
    // END make 40 cards: padded with 32 blank cards to two blocks.
    CPicture picture;
    MakePicture(picture, BW_IMAGE, false, 0, 100, 100);
    picture.SetComments(std::vector<std::string>(8, "c"));
    testsupport::TempDir dir;
    const std::string bytes = Save(picture, picture.StoredParams(), dir);
    // 40 cards fill 3200 bytes; padding to 5760 adds 32 blank cards.
    EXPECT_EQ(CardsOf(bytes).size(), 40u);
    EXPECT_EQ(bytes.substr(40 * 80, 32 * 80), std::string(32 * 80, ' '));
    // 100 × 100 samples: 20000 data bytes and 160 zero bytes.
    ASSERT_EQ(bytes.size(), 5760u + 20160u);
    // 20000 data bytes round up to 7 × 2880 = 20160; data padding is zero bytes, not blanks.
    EXPECT_EQ(bytes.substr(5760 + 20000), std::string(160, '\0'));
}

// A 10 × 10 grey picture with overlay: one header block, then 2 planes × 200 bytes, all within one
// data block.
TEST(FitsWriter, SamplesAreBigEndian) {
    CPicture picture;
    MakePicture(picture, BW_IMAGE, true, 0, 10, 10);
    picture.Layer(0)[0][0] = -2;
    picture.Layer(0)[0][1] = 0x1234;
    picture.Layer(1)[9][9] = -32768;  // overlay plane after the image plane
    testsupport::TempDir dir;
    const std::string bytes = Save(picture, picture.StoredParams(), dir);
    ASSERT_EQ(bytes.size(), 2u * 2880);
    // -2 must become FF FE and 0x1234 must become 12 34, high byte first.
    EXPECT_EQ(bytes.substr(2880, 4), std::string("\xFF\xFE\x12\x34", 4));
    // The overlay plane starts 200 bytes in; row 9, column 9 adds 9·20 + 9·2 = 198, and -32768
    // must be 80 00.
    EXPECT_EQ(bytes.substr(2880 + 200 + 198, 2), std::string("\x80\x00", 2));
}

// Each non-ASCII or control character becomes one blank. In "Mär€chen\x01!" the two-byte ä, the
// three-byte € and \x01 each become one blank, giving "M r chen !". A stray 0xFF byte also becomes
// one blank.
TEST(FitsWriter, NonAsciiCharacterBecomesOneBlank) {
    CPicture picture;
    MakePicture(picture, USERDEFINED_IMAGE, false, 1);
    picture.SetComments({"Mär\xe2\x82\xac" "chen\x01!", "\xff stray"});
    picture.SetLayerName(0, "Gr\xc3\xbc" "n");
    const auto cards = Trimmed(CardsOf(BuildFitsHeader(picture, picture.StoredParams())));
    auto has = [&](const std::string& card) { return std::find(cards.begin(), cards.end(), card) != cards.end(); };
    EXPECT_TRUE(has("COMMENT M r chen !"));
    EXPECT_TRUE(has("COMMENT   stray"));
    EXPECT_TRUE(has("LAYERN01= 'Gr n'"));
    // Every byte of every card must be printable ASCII, 0x20–0x7E.
    for (const auto& c : CardsOf(BuildFitsHeader(picture, picture.StoredParams())))
        for (unsigned char ch : c) EXPECT_TRUE(ch >= 0x20 && ch <= 0x7E);
}

// A picture created without AllocateLayers has no samples. The save must throw before touching the
// existing file, and must leave no other file in the directory.
TEST(FitsWriter, PictureWithoutSamplesIsRefusedBeforeWriting) {
    testsupport::TempDir dir;
    const std::string path = (dir / "old.fts").string();
    WriteFile(path, "old contents");
    CPicture empty;
    empty.Create(20, 20, BW_IMAGE, false);
    try {
        SaveFitsFile(path, empty, ChannelParams{});
        FAIL() << "saved a picture without samples";
    } catch (const CTextException& e) {
        EXPECT_EQ(e.Message(), "Unerwarteter Fehler: Code 00051");
    }
    EXPECT_EQ(ReadFile(path), "old contents");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A save that fails partway must leave the old file and its contents alone, leave no temporary
// file, and not change the picture's source path.
TEST(FitsWriter, FailedSaveKeepsTheOldFile) {
    testsupport::TempDir dir;
    const std::string path = (dir / "old.fts").string();
    WriteFile(path, "old contents");
    ::chmod(path.c_str(), 0640);
    CPicture picture;
    MakePicture(picture, RGB_IMAGE, false, 0, 200, 200);

    // The file system refuses writes beyond 10000 bytes half way through.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // SIGXFSZ is ignored so that exceeding the size limit makes the write fail instead of ending
    // the process. Both the limit and the handler are restored right after the save.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // 200 × 200 RGB needs about 240000 data bytes, far beyond 10000, so the write fails partway.
    small.rlim_cur = 10000;
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::string message;
    try {
        SaveFitsFile(path, picture, picture.StoredParams());
    } catch (const CTextException& e) {
        message = e.Message();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(message, "Datei konnte nicht geschrieben werden!");
    EXPECT_EQ(ReadFile(path), "old contents");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "temporary file left";
    EXPECT_STRNE(picture.Info().sourcePath, path.c_str());

    // A save that succeeds replaces it, keeps its permissions and becomes the source path.
    SaveFitsFile(path, picture, picture.StoredParams());
    EXPECT_EQ(ReadFile(path).substr(0, 9), "SIMPLE  =");
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The replacing save keeps the 0640 mode set on the old file.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_STREQ(picture.Info().sourcePath, path.c_str());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // Targets that cannot be written.
    for (const std::string& bad : {(dir / "no/such/dir/x.fts").string(), dir.path().string()}) {
        try {
            SaveFitsFile(bad, picture, picture.StoredParams());
            ADD_FAILURE() << bad;
        } catch (const CTextException& e) {
            EXPECT_TRUE(e.Message() == "Datei konnte nicht angelegt werden!" ||
                        e.Message() == "Datei konnte nicht geschrieben werden!") << e.Message();
        }
    }
}

// Records the label and range passed to Begin and the last position passed to Advance.
class StepCounter : public ProgressSink {
public:
    void Begin(const std::string& l, int range, int, int) override { label = l; this->range = range; }
    void Advance(const std::string&, int position) override { last = position; }
    void End() override {}
    std::string label;
    int range = 0, last = 0;
};

// RGB with overlay has 4 planes × 25 rows = 100 steps, so both the range and the final position
// must be 100.
TEST(FitsWriter, ReportsOneStepPerRowAndPlane) {
    CPicture picture;
    MakePicture(picture, RGB_IMAGE, true, 0, 20, 25);
    StepCounter sink;
    // SetProgressSink returns the previous sink, which is put back after the save.
    ProgressSink* old = SetProgressSink(&sink);
    testsupport::TempDir dir;
    Save(picture, picture.StoredParams(), dir);
    SetProgressSink(old);
    EXPECT_EQ(sink.label, "   FITS schreiben    % ");
    EXPECT_EQ(sink.range, 100);
    EXPECT_EQ(sink.last, 100);
}

}  // namespace
