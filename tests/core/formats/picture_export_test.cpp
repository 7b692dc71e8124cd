/*
 * Tests ExportPicture, which writes what a CPictureDisplay shows to a raster file chosen by its
 * ending. The fixture builds a 16 × 12 grey ramp with one overlay pixel in layer 1 and wraps it in
 * a display stretched from black 0 to white 150. The tests check refused endings and their
 * messages, the bitmap format each encoder receives, and whether the overlay shows.
 */
#include <gtest/gtest.h>

#include "core/common/text_exception.h"
#include "core/formats/picture_export.h"
#include "tests/test_support.h"

namespace {

// Returns the exception's message, or an empty string when the export succeeds.
std::string ExportMessage(const std::string& path, const CPictureDisplay& display) {
    try {
        ExportPicture(path, display);
    } catch (const CTextException& e) {
        return e.Message();
    }
    return "";
}

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(grey.Create(16, 12, BW_IMAGE, true), 0u);
        ASSERT_EQ(grey.AllocateLayers(true), PR_OK);
        // Each column holds x × 10, so column 15 holds 150, exactly the white level set below.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) grey.Layer(0)[y][x] = Sample(x * 10);
        grey.Layer(1)[0][0] = Sample(0x8000 | (31 << 10));  // opaque red overlay pixel
        ASSERT_EQ(display.Create(&grey, nullptr), 0);
        display.InitFrom(nullptr);
        const ChannelValues black{0, 0, 0}, white{150, 150, 150};
        display.SetBlackWhite(&black, &white, 1.0f);
        display.BuildLookupTables();
    }
    testsupport::TempDir dir;
    CPicture grey;
    CPictureDisplay display;
};

// An unknown ending and a missing ending share one message. GIF and PCX are known endings without
// an encoder and get the save-as message, and no file may be left behind.
TEST_F(ExportTest, ExtensionsWithoutEncoder) {
    EXPECT_EQ(ExportMessage((dir / "a.tiff").string(), display), "Unbekannte Dateinamenerweiterung! Speichern abgebrochen.");
    EXPECT_EQ(ExportMessage((dir / "a").string(), display), "Unbekannte Dateinamenerweiterung! Speichern abgebrochen.");
    const std::string saveAs =
        "Error saving the file: In diesem Dateiformat können sie nicht speichern: Wählen Sie \"Speichern unter\"";
    EXPECT_EQ(ExportMessage((dir / "a.gif").string(), display), saveAs);
    EXPECT_EQ(ExportMessage((dir / "a.PCX").string(), display), saveAs);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.gif"));
}

// With the overlay hidden, BMP receives an 8-bit indexed bitmap and PNG a 32-bit RGB one. Pixel
// (0, 0) holds sample 0 and so stays black.
TEST_F(ExportTest, GreyWithHiddenOverlayIsEightBitForBmpAndColourForPng) {
    display.SetOverlayVisible(false);
    ASSERT_EQ(ExportMessage((dir / "g.bmp").string(), display), "");
    const Bitmap bmp = DecodeRasterFile((dir / "g.bmp").string());
    EXPECT_EQ(bmp.GetFormat(), Bitmap::Format::Indexed8);
    EXPECT_EQ(bmp.Width(), 16);
    EXPECT_EQ(bmp.PixelColor(15, 5), 0xFFFFFFu);  // 150 is white
    EXPECT_EQ(bmp.PixelColor(0, 0), 0x000000u);   // overlay hidden

    ASSERT_EQ(ExportMessage((dir / "g.png").string(), display), "");
    const Bitmap png = DecodeRasterFile((dir / "g.png").string());
    EXPECT_EQ(png.GetFormat(), Bitmap::Format::Rgb32);
    EXPECT_EQ(png.PixelColor(15, 5), 0xFFFFFFu);
}

TEST_F(ExportTest, ShownOverlayIsExported) {
    display.SetOverlayVisible(true);
    ASSERT_EQ(ExportMessage((dir / "o.tif").string(), display), "");
    const Bitmap tif = DecodeRasterFile((dir / "o.tif").string());
    // 31 in five bits, shifted up by three, gives 0xF8 in the red byte; only the top byte is
    // compared, and green and blue must be zero.
    EXPECT_EQ(tif.PixelColor(0, 0) & 0xFF0000u, 0xF80000u & 0xFF0000u);
    EXPECT_EQ(tif.PixelColor(0, 0) & 0x00FFFFu, 0u);
}

}  // namespace
