// Arithmetic of the tool windows and of printing: the navigator's slider and
// frame, the photometry tool's magnified picture, the page layout of a print.
#include <gtest/gtest.h>

#include <cmath>

#include "core/display/photometry_picture.h"
#include "core/display/print_layout.h"
#include "core/display/zoom_navigator.h"

TEST(NavigatorSlider, SpansTheZoomLimitsInTwoHundredSteps) {
    EXPECT_NEAR(NavigatorSliderFactor(0.01f, 50.0f), 1.0437, 0.0001);
    EXPECT_FLOAT_EQ(NavigatorSliderZoom(0.01f, 50.0f, 0), 0.01f);
    EXPECT_NEAR(NavigatorSliderZoom(0.01f, 50.0f, 199), 50.0f, 0.001);
    EXPECT_EQ(NavigatorSliderPosition(0.01f, 50.0f, 0.01f), 0);
    EXPECT_EQ(NavigatorSliderPosition(0.01f, 50.0f, 50.0f), 198);  // the last position shown is 198
    // Zoom 1: the first entry whose midpoint with the next reaches 1.
    const int i = NavigatorSliderPosition(0.01f, 50.0f, 1.0f);
    auto entry = [](int k) { return double(NavigatorSliderZoom(0.01f, 50.0f, k)); };
    EXPECT_GE((entry(i) + entry(i + 1)) / 2, 1.0 - 1e-6);
    EXPECT_LT((entry(i - 1) + entry(i)) / 2, 1.0);
    EXPECT_EQ(i, 108);
}

TEST(NavigatorFrame, ThumbnailIsCentredAndFrameScaled) {
    const NavigatorLayout l = NavigatorLayoutFor(200, 150, 400, 100);
    EXPECT_DOUBLE_EQ(l.scale, 0.5);
    EXPECT_EQ(l.thumbWidth, 200);
    EXPECT_EQ(l.thumbHeight, 50);
    EXPECT_EQ(l.offsetX, 0);
    EXPECT_EQ(l.offsetY, 50);
    EXPECT_FLOAT_EQ(NavigatorThumbnailZoom(l, 400, 100), 0.5f);
    // At zoom 2 the visible rectangle (200, 0, 400, 100) is picture (100, 0, 200, 50).
    EXPECT_EQ(NavigatorFrameRect(l, 2.0f, {200, 0, 400, 100}), (NavRect{50, 50, 100, 75}));
}

TEST(NavigatorFrame, MovingKeepsZoomResizingChangesIt) {
    const NavigatorLayout l = NavigatorLayoutFor(200, 150, 400, 100);
    const NavRect before{50, 50, 100, 75};
    // Moved 20 area pixels to the right: centre picture x = (95 - 0) / 0.5 = 190.
    NavigatorMove m = NavigatorFrameMoved(l, before, {70, 50, 120, 75}, 200, 100, 2.0f);
    EXPECT_FALSE(m.zoomChanged);
    EXPECT_FLOAT_EQ(m.zoom, 2.0f);
    EXPECT_DOUBLE_EQ(m.centreX, 190.0);
    EXPECT_DOUBLE_EQ(m.centreY, 25.0);
    EXPECT_EQ(NavigatorCentredRect(m.centreX, m.centreY, m.zoom, 200, 100),
              (std::array<std::int32_t, 4>{280, 0, 480, 100}));
    // Doubled in size: half the zoom.
    m = NavigatorFrameMoved(l, before, {50, 50, 150, 100}, 200, 100, 2.0f);
    EXPECT_TRUE(m.zoomChanged);
    EXPECT_FLOAT_EQ(m.zoom, 1.0f);
}

TEST(PhotometryPicture, MagnificationFitsApertureAndRing) {
    PhotometryGeometry g;  // 11 × 11, ring 1: 13 pixels across
    EXPECT_EQ(PhotometryMagnification(g, 130, 130), 10);
    EXPECT_EQ(PhotometryMagnification(g, 100, 130), 7);
    g.apertureWidth = 121;
    g.ringX = 1;
    EXPECT_EQ(PhotometryMagnification(g, 100, 100), 1);
    g = PhotometryGeometry{};
    g.x = 20;
    g.y = 7;
    EXPECT_EQ(PhotometrySourceRect(g, 10, 130, 100), (std::array<int, 4>{140, 25, 270, 125}));
}

TEST(PhotometryPicture, CrossHairLeavesAGapAndEllipsesSurroundTheCentre) {
    Bitmap b;
    ASSERT_TRUE(b.Create(130, 130, Bitmap::Format::Rgb32));
    PhotometryGeometry g;
    DrawPhotometryMarks(b, g, 10);
    const int cx = 65, cy = 65;
    EXPECT_EQ(b.PixelColor(cx, cy), 0u);          // the centre stays free
    EXPECT_EQ(b.PixelColor(cx - 1, cy - 4), 0u);  // inside the gap
    EXPECT_EQ(b.PixelColor(cx - 2, 20), 0xFF0000u);
    EXPECT_EQ(b.PixelColor(cx - 1, 20), 0xFFFFFFu);
    EXPECT_EQ(b.PixelColor(cx, 110), 0xFF0000u);
    EXPECT_EQ(b.PixelColor(0, cy), 0xFFFFFFu);
    EXPECT_EQ(b.PixelColor(cx + 4, cy + 1), 0xFF0000u);
    // Aperture semi-axis 55 at magnification 10, centred at cx - 1; the red one a pixel outside.
    EXPECT_EQ(b.PixelColor(cx - 1 + 55, cy - 20), 0u);
    EXPECT_EQ(b.PixelColor(cx - 1, cy - 55), 0xFFFFFFu);
    EXPECT_EQ(b.PixelColor(cx - 1, cy - 56), 0xFF0000u);
    EXPECT_EQ(b.PixelColor(cx - 1, cy + 65 - 1), 0xFFFFFFu);  // ring: (5.5 + 1)·10 = 65 → clipped at 129
}

TEST(PrintTiles, RowsAndColumnsOverlapAndReachTheEdge) {
    const auto tiles = PrintTiles(2400, 3300, 1000, 1000, 20, 20);
    ASSERT_EQ(tiles.size(), 12u);  // 3 columns × 4 rows
    EXPECT_EQ(tiles[0], (PrintTile{0, 0, 1000, 1000}));
    EXPECT_EQ(tiles[1], (PrintTile{980, 0, 1980, 1000}));
    EXPECT_EQ(tiles[2], (PrintTile{1960, 0, 2400, 1000}));
    EXPECT_EQ(tiles[3], (PrintTile{0, 980, 1000, 1980}));
    EXPECT_EQ(tiles[11], (PrintTile{1960, 2940, 2400, 3300}));
    // A tile larger than the page is the page.
    EXPECT_EQ(PrintTiles(500, 400, 1000, 1000, 20, 20), (std::vector<PrintTile>{{0, 0, 500, 400}}));
    // An overhang as large as the tile still reaches the end (one pixel a step).
    const auto dense = PrintTiles(105, 100, 100, 100, 100, 0);
    EXPECT_EQ(dense.back().right, 105);
    EXPECT_EQ(dense.size(), 6u);
}

TEST(PrintLayout, AutomaticSizeKeepsTheAspectAndCentres) {
    PrintSettings s;
    PrintPage page{2400, 3300, 300, 300, false};
    PrintLayout l = ComputePrintLayout(s, page, 800, 600);
    EXPECT_FLOAT_EQ(l.zoomX, 3.0f);
    EXPECT_FLOAT_EQ(l.zoomY, 3.0f);
    EXPECT_EQ(l.imageWidth, 2400);
    EXPECT_EQ(l.imageHeight, 1800);
    EXPECT_EQ(l.offsetX, 0);
    EXPECT_EQ(l.offsetY, 750);
    EXPECT_FALSE(l.grey);
    EXPECT_EQ(l.tiles.size(), 12u);
    // Twice the horizontal resolution: the horizontal zoom doubles.
    page = {2400, 3300, 600, 300, false};
    l = ComputePrintLayout(s, page, 800, 600);
    EXPECT_FLOAT_EQ(l.zoomX, 3.0f);
    EXPECT_FLOAT_EQ(l.zoomY, 1.5f);
    // Bottom-right in the grid.
    s.gridPosition = 8;
    page = {2400, 3300, 300, 300, false};
    l = ComputePrintLayout(s, page, 800, 600);
    EXPECT_EQ(l.offsetX, 0);
    EXPECT_EQ(l.offsetY, 1500);
}

TEST(PrintLayout, NumericSizeAndPlacementAndFixedScales) {
    PrintSettings s;
    s.numericSize = true;
    s.sizeXmm = 100;
    s.sizeYmm = 200;
    s.numericPlacement = true;
    s.offsetXmm = -10;
    s.offsetYmm = 25;
    const PrintPage page{2400, 3300, 300, 300, false};
    PrintLayout l = ComputePrintLayout(s, page, 1000, 1000);
    EXPECT_NEAR(l.zoomX, 100 / 25.4 * 300 / 1000, 1e-5);
    EXPECT_FLOAT_EQ(l.zoomY, l.zoomX);  // the smaller size wins
    EXPECT_EQ(l.imageWidth, 1181);
    EXPECT_EQ(l.offsetX, -117);  // 10 mm outside the printable area: cut
    EXPECT_EQ(l.offsetY, 295);
    s.scale = PrintSettings::Scale::FourPixels;
    l = ComputePrintLayout(s, page, 1000, 1000);
    EXPECT_EQ(l.imageWidth, 2000);
    s.scale = PrintSettings::Scale::OnePixel;
    EXPECT_EQ(ComputePrintLayout(s, page, 1000, 1000).imageHeight, 1000);
}

TEST(PrintLayout, GreyOutput) {
    PrintSettings s;
    PrintPage page{1000, 1000, 300, 300, true};
    EXPECT_TRUE(ComputePrintLayout(s, page, 100, 100).grey);  // a two-colour printer
    s.colour = PrintSettings::Colour::Colour;
    EXPECT_FALSE(ComputePrintLayout(s, page, 100, 100).grey);
    s.colour = PrintSettings::Colour::Grey;
    page.monochrome = false;
    EXPECT_TRUE(ComputePrintLayout(s, page, 100, 100).grey);
}
