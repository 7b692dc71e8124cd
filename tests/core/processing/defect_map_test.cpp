// Cosmetic correction: defects found by the sigma rule, the map file's round
// trip and its damaged forms, and the replacement by good neighbours.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include "core/common/text_exception.h"
#include "core/processing/defect_map.h"
#include "tests/core/processing/processing_fixtures.h"
#include "tests/test_support.h"

namespace {

using testsupport::TempDir;

TEST(DefectMap, SigmaRuleOnDarkAndFlat) {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 10.0);
    auto dark = proctest::MakePicture(240, 200, BW_IMAGE, false, [&](int, int, int) { return 200 + int(noise(rng)); });
    dark->Layer(0)[10][20] = 2000;  // hot
    dark->Layer(0)[11][20] = 270;   // warm, but within 10 σ
    dark->Layer(0)[30][5] = 0;      // cold
    // A vignetted flat of an unsigned camera (the corners at 60 % of the
    // centre, photon noise): only its dead pixel is a defect, not its corners.
    auto flat = proctest::MakePicture(240, 200, BW_IMAGE, false, [&](int, int x, int y) {
        const double r2 = ((x - 120.0) * (x - 120.0) + (y - 100.0) * (y - 100.0)) / (120.0 * 120.0 + 100.0 * 100.0);
        const double level = 30000.0 * (1.0 - 0.4 * r2);
        return int(std::lround(level + std::sqrt(level) / 10.0 * noise(rng))) - 32768;
    });
    flat->SetZeroPoint(32768);
    flat->Layer(0)[160][239] = Sample(3000 - 32768);  // dead in the flat only
    DefectOptions o;
    o.sigmaHot = o.sigmaCold = 10.0;
    const DefectMap darkOnly = FindDefects(dark.get(), nullptr, o);
    EXPECT_EQ(darkOnly.pixels, (std::vector<DefectPixel>{{20, 10, true}, {5, 30, false}}));
    const DefectMap both = FindDefects(dark.get(), flat.get(), o);
    EXPECT_EQ(both.HotCount(), 1);
    EXPECT_EQ(both.ColdCount(), 2);
    EXPECT_EQ(both.pixels.back(), (DefectPixel{239, 160, false}));
    EXPECT_EQ(FindDefects(dark.get(), flat.get(), DefectOptions{}).ColdCount(), 2);  // 5 σ: still no corner
    o.sigmaHot = 5.0;  // a lower threshold takes the warm pixel too
    EXPECT_EQ(FindDefects(dark.get(), nullptr, o).HotCount(), 2);
    EXPECT_EQ(FindDefects(nullptr, flat.get(), o).pixels, (std::vector<DefectPixel>{{239, 160, false}}));
}

TEST(DefectMap, FileRoundTripAndDamagedFiles) {
    TempDir dir;
    DefectMap map{4000, 3000, {{0, 0, true}, {3999, 7, false}, {12, 2999, true}}};
    const std::string path = (dir / "defects.txt").string();
    SaveDefectMap(path, map);
    const DefectMap back = LoadDefectMap(path);
    EXPECT_EQ(back.width, 4000);
    EXPECT_EQ(back.height, 3000);
    EXPECT_EQ(back.pixels, map.pixels);

    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"SIMPLE = T\n", "keine Fehlerpixelkarte"},
        {"VELORIUM-DEFECTS 2\nSIZE 10 10\n", "keine Fehlerpixelkarte"},
        {"VELORIUM-DEFECTS 1\n", "keine Fehlerpixelkarte"},
        {"VELORIUM-DEFECTS 1\nSIZE 10 99999\n", "Zeile 2"},
        {"# comment\nVELORIUM-DEFECTS 1\nSIZE 10 10\nH 3 4\nH 10 4\n", "Zeile 5"},
        {"VELORIUM-DEFECTS 1\nSIZE 10 10\nX 3 4\n", "Zeile 3"},
        {"VELORIUM-DEFECTS 1\nSIZE 10 10\nH 3\n", "Zeile 3"},
    };
    for (const auto& b : bad) {
        std::ofstream(path, std::ios::trunc) << b.text;
        try {
            LoadDefectMap(path);
            ADD_FAILURE() << b.text;
        } catch (const CTextException& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("defects.txt"), std::string::npos);
        }
    }
    EXPECT_THROW(LoadDefectMap((dir / "none.txt").string()), CTextException);
}

TEST(DefectMap, DefectsBecomeTheMedianOfGoodNeighbours) {
    // Grey: the eight neighbours, without the other defect beside it.
    auto grey = proctest::MakePicture(12, 10, BW_IMAGE, false, [](int, int x, int y) { return 10 * x + y; });
    grey->Layer(0)[5][5] = 30000;
    grey->Layer(0)[5][6] = -30000;
    grey->Layer(0)[4][4] = 30000;
    grey->Layer(0)[0][0] = 30000;
    const DefectMap map{12, 10, {{0, 0, true}, {4, 4, true}, {5, 5, true}, {6, 5, false}}};
    EXPECT_EQ(ApplyDefectMap(*grey, map), 4);
    // Around (5, 5), without the defects (4, 4) and (6, 5): 45 46 54 56 64 66 → (54 + 56) / 2.
    EXPECT_EQ(proctest::At(*grey, 0, 5, 5), 55);
    EXPECT_EQ(proctest::At(*grey, 0, 4, 4), 43);  // 33 34 35 43 45 53 54
    EXPECT_EQ(proctest::At(*grey, 0, 6, 5), 66);  // 54 56 64 66 74 75 76
    EXPECT_EQ(proctest::At(*grey, 0, 0, 0), 10);  // corner: 1, 10, 11

    // A mosaic takes the same filter colour only: red at even x and y (RGGB).
    auto raw = proctest::MakePicture(12, 10, BW_IMAGE, false,
                                     [](int, int x, int y) { return (x % 2 == 0 && y % 2 == 0) ? 1000 : 50; });
    BayerPattern rggb;
    rggb.pattern = CfaPattern::RGGB;
    raw->SetBayer(rggb);
    raw->Layer(0)[4][4] = 9000;  // red
    raw->Layer(0)[4][5] = 9000;  // green: its green neighbours are the diagonal ones and two away
    EXPECT_EQ(ApplyDefectMap(*raw, {12, 10, {{4, 4, true}, {5, 4, true}}}), 2);
    EXPECT_EQ(proctest::At(*raw, 0, 4, 4), 1000);
    EXPECT_EQ(proctest::At(*raw, 0, 5, 4), 50);

    auto other = proctest::Constant(11, 10, BW_IMAGE, 0);
    EXPECT_EQ(ApplyDefectMap(*other, map), 0);
    EXPECT_NE(DefectMapMismatch(*other, map).find("11 × 10"), std::string::npos);
}

}  // namespace
