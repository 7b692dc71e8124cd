/*
 * Tests ConvertRasterToPicture, which turns a decoded Bitmap into a CPicture. Grey palettes and
 * grey 32-bit pixels give a BW picture, while any coloured palette entry or pixel gives RGB. Sizes
 * outside 10 … 14000 are refused. Palette8 fills an indexed bitmap with x + y, so each pixel names
 * its own palette entry.
 */
#include <gtest/gtest.h>

#include "core/common/text_exception.h"
#include "core/formats/raster_conversion.h"

namespace {

Bitmap Palette8(int w, int h) {
    Bitmap b;
    b.Create(w, h, Bitmap::Format::Indexed8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.Row(y)[x] = static_cast<std::uint8_t>(x + y);
    return b;
}

// Entry 5 has red 10, green 11 and blue 12, which counts as grey because the channels differ by at
// most 2; its sample is the blue byte, 12. The test also fixes the defaults: pixel width 64, blank
// date and time placeholders, the single source comment and no stored black level.
TEST(RasterConversion, GreyPaletteTakesTheBlueByte) {
    Bitmap b = Palette8(12, 10);
    b.Palette()[5] = 0x000A0B0C;  // r 10, g 11, b 12: grey within 2
    CPicture p;
    ConvertRasterToPicture(b, "/x/a.png", p);
    EXPECT_EQ(p.Header().type, BW_IMAGE);
    EXPECT_EQ(p.Layer(0)[0][5], 12);
    // Pixel (11, 9) holds index 20, whose entry gives 20.
    EXPECT_EQ(p.Layer(0)[9][11], 20);
    EXPECT_EQ(p.Header().pixelWidth, 64.0f);
    EXPECT_STREQ(p.Info().dateObs, "  /  /  ");
    EXPECT_STREQ(p.Info().timeObs, "  :  :  ");
    EXPECT_STREQ(p.Info().sourcePath, "/x/a.png");
    ASSERT_EQ(p.Info().commentCount, 1);
    EXPECT_STREQ(p.Info().comments[0], " Quelle war ein \"nicht-Astro\"-Bildformat !!! ");
    EXPECT_FALSE(p.StoredParams().black);
}

TEST(RasterConversion, OneColouredPaletteEntryMakesRgb) {
    Bitmap b = Palette8(12, 10);
    // Blue 3 against green 0 differs by more than 2, so this single entry makes the whole picture
    // RGB even though no pixel uses it.
    b.Palette()[200] = 0x00000003;  // b − g = 3: not grey, even unused
    CPicture p;
    ConvertRasterToPicture(b, "", p);
    EXPECT_EQ(p.Header().type, RGB_IMAGE);
    EXPECT_EQ(p.Layer(0)[1][2], 3);
}

// A grey 32-bit pixel becomes the integer mean of its channels, (100 + 101 + 102) / 3 = 101. One
// coloured pixel switches the whole picture to RGB, with red in layer 0 and blue in layer 2.
TEST(RasterConversion, ThirtyTwoBitGreyAveragesAndColourSplits) {
    Bitmap b;
    b.Create(10, 10, Bitmap::Format::Rgb32);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) b.Row32(y)[x] = 0x00646566;  // r 100 g 101 b 102
    CPicture grey;
    ConvertRasterToPicture(b, "", grey);
    EXPECT_EQ(grey.Header().type, BW_IMAGE);
    EXPECT_EQ(grey.Layer(0)[4][4], (100 + 101 + 102) / 3);

    b.Row32(9)[9] = 0x00FF0001;
    CPicture rgb;
    ConvertRasterToPicture(b, "", rgb);
    ASSERT_EQ(rgb.Header().type, RGB_IMAGE);
    EXPECT_EQ(rgb.Layer(0)[9][9], 255);
    EXPECT_EQ(rgb.Layer(2)[9][9], 1);
    EXPECT_EQ(rgb.Layer(1)[0][0], 101);
}

TEST(RasterConversion, SizeOutsideTheLimits) {
    Bitmap b;
    // Width 9 lies one below the lower limit of 10, while height 100 is within the limits.
    b.Create(9, 100, Bitmap::Format::Rgb32);
    CPicture p;
    try {
        ConvertRasterToPicture(b, "", p);
        FAIL() << "no exception";
    } catch (const CTextException& e) {
        EXPECT_EQ(e.Message(), "Bild hat ungültige Größe (nicht 10x10 ... 14000x14000)!");
    }
}

}  // namespace
