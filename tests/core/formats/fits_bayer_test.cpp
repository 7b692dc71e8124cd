// The mosaic keywords: read as capture programs write them, kept only where
// they make sense, written back so that other readers see the same mosaic.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/formats/fits_writer.h"
#include "fits_test_support.h"
#include "tests/test_support.h"

namespace {

using fitstest::Header;
using fitstest::ImageCards;

std::string FileWith(std::vector<std::string> extra, int planes = 1) {
    std::vector<std::string> cards = ImageCards(16, 12, 10, planes);
    cards.insert(cards.end(), extra.begin(), extra.end());
    return Header(cards) + std::string(std::size_t(12) * 10 * 2 * planes, '\0');
}

TEST(FitsBayer, KeywordsAndTheirAlternativesAreRead) {
    struct Case {
        std::vector<std::string> cards;
        int planes;
        BayerPattern want;
    };
    const Case cases[] = {
        // bottom-up rows are turned to the sensor's order on reading, so the
        // mosaic in memory reads top-down
        {{"BAYERPAT= 'GRBG    '", "XBAYROFF=                    1", "YBAYROFF=                  3.0",
          "ROWORDER= 'BOTTOM-UP'"}, 1, {CfaPattern::GRBG, 1, 1, false}},
        {{"BAYERPAT= 'bggr'", "ROWORDER= 'TOP-DOWN'"}, 1, {CfaPattern::BGGR, 0, 0, false}},
        {{"COLORTYP= 'GBRG'", "BAYOFFX =                    1"}, 1, {CfaPattern::GBRG, 1, 0, false}},
        // BAYERPAT wins over COLORTYP; COLORTYP words that name no cell are no pattern
        {{"COLORTYP= 'RGGB'", "BAYERPAT= 'BGGR'"}, 1, {CfaPattern::BGGR, 0, 0, false}},
        {{"COLORTYP= 'COLOR'"}, 1, {}},
        // an unknown word and a pattern on a colour picture are ignored
        {{"BAYERPAT= 'CMYG'"}, 1, {}},
        {{"BAYERPAT= 'RGGB'"}, 3, {}},
    };
    for (const Case& c : cases) {
        CPicture picture;
        ASSERT_EQ(fitstest::Read(FileWith(c.cards, c.planes), picture), "") << c.cards[0];
        EXPECT_EQ(picture.Bayer(), c.want) << c.cards[0];
    }
}

TEST(FitsBayer, PatternSurvivesSaveAndOpenAndOtherReadersSeeIt) {
    testsupport::TempDir dir;
    for (const BayerPattern& bayer : {BayerPattern{CfaPattern::RGGB, 0, 0, false}, BayerPattern{CfaPattern::GBRG, 1, 0, true},
                                      BayerPattern{CfaPattern::BGGR, 0, 1, false}}) {
        CPicture picture;
        fitstest::MakePicture(picture, BW_IMAGE, true);
        picture.SetBayer(bayer);
        const std::string path = (dir / "mosaic.fits").string();
        SaveFitsFile(path, picture, picture.StoredParams());
        CPicture back;
        ReadFitsFile(path, back);
        // A mosaic said to be stored bottom-up comes back turned to the sensor's order.
        BayerPattern expected = bayer;
        expected.bottomUp = false;
        EXPECT_EQ(back.Bayer(), expected);
        const int h = picture.Header().height, w = picture.Header().width;
        for (int y = 0; y < h; ++y)
            EXPECT_TRUE(std::equal(back.Layer(0)[y], back.Layer(0)[y] + w,
                                   picture.Layer(0)[bayer.bottomUp ? h - 1 - y : y]))
                << "row " << y;

        const auto astropy = testsupport::RunCommand(
            std::string(VELORIUM_PYTHON) +
            " -c \"import sys, warnings; warnings.simplefilter('ignore'); from astropy.io import fits; "
            "h = fits.getheader(sys.argv[1]); "
            "print(h['BAYERPAT'], h['XBAYROFF'], h['YBAYROFF'], h['ROWORDER'])\" " + testsupport::ShellQuote(path) +
            " 2>&1");
        EXPECT_EQ(astropy.status, 0) << astropy.output;
        EXPECT_EQ(astropy.output, std::string(CfaPatternName(bayer.pattern)) + " " + std::to_string(bayer.xOffset) + " " +
                                      std::to_string(bayer.yOffset) + (bayer.bottomUp ? " BOTTOM-UP\n" : " TOP-DOWN\n"));
        if (!std::string(VELORIUM_FITSVERIFY).empty()) {
            const auto verify = testsupport::RunCommand(std::string(VELORIUM_FITSVERIFY) + " " + testsupport::ShellQuote(path));
            for (const char* key : {"BAYERPAT", "XBAYROFF", "YBAYROFF", "ROWORDER"})
                EXPECT_EQ(verify.output.find(key), std::string::npos) << verify.output;
        }
    }
    // no mosaic, no cards
    CPicture plain;
    fitstest::MakePicture(plain, BW_IMAGE, false);
    EXPECT_EQ(BuildFitsHeader(plain, plain.StoredParams()).find("BAYERPAT"), std::string::npos);
}

}  // namespace
