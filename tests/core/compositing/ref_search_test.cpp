// Reference search: centroids, extremes, bearings and the packed settings.
#include <gtest/gtest.h>

#include "core/compositing/ref_search.h"
#include "core/settings/app_settings.h"
#include "tests/core/compositing/star_frames.h"
#include "tests/core/processing/processing_fixtures.h"

namespace {

// The arguments after the method are the start position, the search half-size and the centroid
// half-size (12 and 4 are the defaults). A lone peak on a level background of 100 gives its own
// pixel, both as the float position and as column and row.
TEST(RefSearch, SingleBrightPixelIsItsOwnCentroid) {
    auto p = proctest::Constant(40, 30, BW_IMAGE, 100);
    p->Layer(0)[17][23] = 900;
    const RefSearchResult r = FindReference(*p, PositiveCentroid, 20.7f, 15.2f, 12, 4);
    EXPECT_FLOAT_EQ(r.x, 23.0f);
    EXPECT_FLOAT_EQ(r.y, 17.0f);
    EXPECT_EQ(r.column, 23);
    EXPECT_EQ(r.row, 17);
}

TEST(RefSearch, SymmetricStarBetweenTwoPixelsGivesTheHalfPixel) {
    auto p = proctest::Constant(40, 30, BW_IMAGE, 100);
    // The pattern is mirror-symmetric about x = 20.5 and about row 12, so the weights balance
    // there.
    p->Layer(0)[12][20] = p->Layer(0)[12][21] = 1000;
    p->Layer(0)[12][19] = p->Layer(0)[12][22] = 400;
    p->Layer(0)[11][20] = p->Layer(0)[11][21] = p->Layer(0)[13][20] = p->Layer(0)[13][21] = 300;
    const RefSearchResult r = FindReference(*p, PositiveCentroid, 18, 14, 12, 4);
    EXPECT_FLOAT_EQ(r.x, 20.5f);
    EXPECT_FLOAT_EQ(r.y, 12.0f);
}

TEST(RefSearch, CubedWeightsResistAFaintNeighbour) {
    auto p = proctest::Constant(40, 30, BW_IMAGE, 0);
    p->Layer(0)[15][20] = 1000;
    p->Layer(0)[15][23] = 200;  // faint star 3 px to the right
    // With a background of 0 the weights come from the values themselves; both stars lie inside
    // the 5-pixel window.
    const RefSearchResult r = FindReference(*p, PositiveCentroid, 20, 15, 5, 4);
    // Linear weights would give 20.5; cubes give 20 + 3·0.008/1.008.
    EXPECT_NEAR(r.x, 20.0f + 3.0f * 0.008f / 1.008f, 1e-5f);
    EXPECT_LT(r.x, 20.05f);
}

TEST(RefSearch, NegativeCentroidIsThePositiveCentroidOfTheInverse) {
    // With noise 0 and 4000 above every sample, the inverse is exact, so both methods must agree
    // to the last float bit.
    auto star = stacktest::StarFrame(60, 50, {{27.3f, 21.8f, 3000}}, {}, 500, 0, 1);
    auto dark = proctest::MakePicture(60, 50, BW_IMAGE, false,
                                      [&](int, int x, int y) { return 4000 - star->Layer(0)[y][x]; });
    const RefSearchResult pos = FindReference(*star, PositiveCentroid, 25, 20, 8, 4);
    const RefSearchResult neg = FindReference(*dark, NegativeCentroid, 25, 20, 8, 4);
    EXPECT_FLOAT_EQ(pos.x, neg.x);
    EXPECT_FLOAT_EQ(pos.y, neg.y);
    EXPECT_NEAR(pos.x, 27.3f, 0.05f);
    EXPECT_NEAR(pos.y, 21.8f, 0.05f);
}

TEST(RefSearch, FlatWindowKeepsTheClampedStart) {
    auto p = proctest::Constant(40, 30, BW_IMAGE, 50);
    // With s = 12, x is clamped to 12 … 27 and y to 12 … 17, so both starting values land on 12; a
    // level window has no peak, so column and row stay kNoIndex.
    RefSearchResult r = FindReference(*p, PositiveCentroid, 0.6f, 1.9f, 12, 4);
    EXPECT_FLOAT_EQ(r.x, 12.0f);  // clamped into s … W − s − 1
    EXPECT_FLOAT_EQ(r.y, 12.0f);
    EXPECT_EQ(r.column, kNoIndex);
    EXPECT_EQ(r.row, kNoIndex);
    // With s ≤ 2 a flat window continues from the window's first pixel; all
    // weights vanish, so both axes fall back to the clamped start.
    r = FindReference(*p, PositiveCentroid, 10.0f, 10.0f, 2, 1);
    EXPECT_FLOAT_EQ(r.x, 10.0f);
    EXPECT_EQ(r.column, 8);
}

TEST(RefSearch, StartAtTheOriginSearchesTheFirstWindow) {
    auto p = proctest::Constant(60, 60, BW_IMAGE, 0);
    p->Layer(0)[24][24] = 500;  // inside 0 … 24
    p->Layer(0)[26][26] = 900;  // outside
    // The start is clamped to (12, 12), so the window spans 0 … 24: the pixel at 24 is found
    // although the brighter one at 26 lies just outside.
    const RefSearchResult r = FindReference(*p, PositiveCentroid, 0, 0, 12, 1);
    EXPECT_FLOAT_EQ(r.x, 24.0f);
    EXPECT_FLOAT_EQ(r.y, 24.0f);
}

TEST(RefSearch, ExtremaGiveWholePixelsAndPositionKeepsTheFraction) {
    // Layer l of pixel (9, 7) holds 100 · (l + 1), the maximum on every layer; (14, 11) holds the
    // only negative value.
    auto p = proctest::MakePicture(40, 30, RGB_IMAGE, false, [](int l, int x, int y) {
        return (x == 9 && y == 7) ? 100 * (l + 1) : (x == 14 && y == 11 ? -50 : 0);
    });
    RefSearchResult r = FindReference(*p, Maximum, 12.8f, 9.6f, 5, 4);
    EXPECT_FLOAT_EQ(r.x, 9.0f);
    EXPECT_FLOAT_EQ(r.y, 7.0f);
    // Extremes give whole pixels in x and y but no column index.
    EXPECT_EQ(r.column, kNoIndex);
    r = FindReference(*p, Minimum, 12.8f, 9.6f, 5, 4);
    EXPECT_FLOAT_EQ(r.x, 14.0f);
    EXPECT_FLOAT_EQ(r.y, 11.0f);
    // Position returns the start untouched, fraction included.
    r = FindReference(*p, Position, 12.8f, 9.6f, 5, 4);
    EXPECT_FLOAT_EQ(r.x, 12.8f);
    EXPECT_FLOAT_EQ(r.y, 9.6f);
    r = FindReference(*p, 7, -3.5f, 9.6f, 5, 4);  // unknown methods take the position too
    EXPECT_FLOAT_EQ(r.x, -3.5f);
}

TEST(RefSearch, WindowsLargerThanThePictureStayInside) {
    auto p = proctest::Constant(12, 10, BW_IMAGE, 0);
    p->Layer(0)[4][5] = 700;
    // The windows are clamped to the 12 × 10 picture, so the lone pixel at (5, 4) is found;
    // Maximum also works with a centroid half-size of 0.
    const RefSearchResult r = FindReference(*p, PositiveCentroid, 3, 3, 200, 600);
    EXPECT_FLOAT_EQ(r.x, 5.0f);
    EXPECT_FLOAT_EQ(r.y, 4.0f);
    EXPECT_FLOAT_EQ(FindReference(*p, Maximum, 3, 3, 200, 0).x, 5.0f);
}

// Degrees run clockwise from straight up (negative y): (0, −5) is 0, (5, 0) is 90, (0, 5) is 180.
// Two equal points give 360, not 0, and the radian form is the same angle times π / 180.
TEST(RefSearch, Bearings) {
    struct Case { float x1, y1, x2, y2, degrees; };
    const Case cases[] = {
        {0, 0, 0, -5, 0},     {0, 0, 5, -5, 45},   {0, 0, 5, 0, 90},    {0, 0, 5, 5, 135},
        {0, 0, 0, 5, 180},    {0, 0, -5, 5, 225},  {0, 0, -5, 0, 270},  {0, 0, -5, -5, 315},
        {3, 4, 3, 4, 360},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Bearing(c.x1, c.y1, c.x2, c.y2), c.degrees, 1e-4f) << c.x2 << "," << c.y2;
        EXPECT_NEAR(BearingRadians(c.x1, c.y1, c.x2, c.y2), c.degrees * 3.1415927f / 180.0f, 1e-5f);
    }
}

TEST(RefSearch, PackedMethodsRoundTripThroughTheSettings) {
    RefSearchSet p;
    p[0].method = NegativeCentroid;
    p[1].method = Minimum;
    p[2].method = Position;
    p[3].method = Maximum;
    // Each entry takes four bits, with entry 0 highest, so the packed value gives NegativeCentroid
    // 1, Minimum 3, Position 4 and Maximum 2.
    EXPECT_EQ(PackSearchMethods(p), (1 << 12) | (3 << 8) | (4 << 4) | 2);
    AppSettings s;
    p[2].search = 40;
    p[3].gravity = 9;
    StoreSearchParams(p, s);
    const RefSearchSet back = SearchParamsFromSettings(s);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(back[i].method, p[i].method);
        EXPECT_EQ(back[i].search, p[i].search);
        EXPECT_EQ(back[i].gravity, p[i].gravity);
    }
    // Out-of-range stored values are limited when read; methods keep 3 bits.
    s.m_Reg_SetReference_nGravity[0] = 5000;
    s.m_Reg_SetReference_nSearch[1] = -4;
    s.m_Reg_SetReference_bMethods = 0xF << 12;
    const RefSearchSet limited = SearchParamsFromSettings(s);
    EXPECT_EQ(limited[0].gravity, kMaxCentroidHalfSize);
    EXPECT_EQ(limited[1].search, 0);
    // The stored nibble 0xF is read back as 7.
    EXPECT_EQ(limited[0].method, 7);
    // Defaults: centroid, 12, 4.
    const RefSearchSet d = SearchParamsFromSettings(AppSettings{});
    EXPECT_EQ(d[3].method, PositiveCentroid);
    EXPECT_EQ(d[3].search, 12);
    EXPECT_EQ(d[3].gravity, 4);
}

}  // namespace
