// The third-party corpus through the raster codec: size and form of every
// readable file, its pixels against ImageMagick where ImageMagick reads the
// file the same way, and the exact message of every file that is refused.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/common/text_exception.h"
#include "core/raster/raster_codec.h"
#include "tests/core/raster/raster_oracle.h"
#include "tests/test_support.h"

namespace {

using testsupport::CorpusFile;

// The codec's refusal texts, copied word for word. CorpusRefuse compares them with EXPECT_STREQ
// against what(), so any change of wording in the codec has to be made here as well.
constexpr const char* kCorrupt = "Die Datei ist beschädigt oder unvollständig.";
constexpr const char* kUnsupported = "Diese Variante des Dateiformats wird nicht unterstützt.";
constexpr const char* kSize = "Die Bildgröße in der Datei ist ungültig.";
constexpr const char* kVector = "Die Datei enthält nur Vektorgrafik und kein Bild, das gelesen werden kann.";
// Expected for a file whose format the codec does not recognise at all, such as the FITS file in
// kRefuseCases.
constexpr const char* kUnknown = "Unbekanntes oder Falsches Dateiformat !";

// Expected pixel layout of a decoded file; the test maps each value one to one onto
// Bitmap::Format.
enum class Form { Indexed8, Rgb32 };

// One pixel whose colour must equal PixelColor exactly. Used mostly where ImageMagick cannot judge
// a file.
struct Sample {
    // In the same x, y order that PixelColor takes.
    int x, y;
    // Compared as a whole value with PixelColor, so all three channels must match with no
    // tolerance.
    std::uint32_t colour;
};

// One readable corpus file: its path under the corpus root, the size and form the codec must
// produce, and how its pixels are judged.
struct ReadCase {
    const char* path;
    // Both are ASSERTed before any pixel is read, so a wrong size stops the case before the loops
    // can index past the bitmap or the ImageMagick image.
    int width, height;
    Form form;
    // ImageMagick comparison: per-channel tolerance and how many pixels may
    // exceed it; tolerance < 0 means ImageMagick is no judge for this file.
    int tolerance;
    // Number of pixels allowed to exceed the tolerance; a pixel counts once however many of its
    // channels are off. For example, blauesglas_4.rle allows 150 such pixels.
    int maxBad;
    // An empty list adds no check. A non-empty one also lets a uniform picture pass the not-blank
    // check.
    std::vector<Sample> samples;  // values confirmed with a second reader (Pillow)
};

// Lets gtest print a failing parameter as its corpus path.
std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << c.path; }

// Put in the tolerance field to skip the ImageMagick comparison. maxBad is then unused, and the
// case is judged only by size, form, samples and the not-blank check.
constexpr int kNoOracle = -1;

// Files the codec must read. Tolerance counts per-channel steps on a 0..255 scale, and maxBad
// counts whole pixels.
const std::vector<ReadCase> kReadCases = {
    // BMP
    {"bmp/bmpsuite/g/pal1.bmp", 127, 64, Form::Indexed8, 0, 0, {}},
    {"bmp/bmpsuite/g/pal1bg.bmp", 127, 64, Form::Indexed8, 0, 0, {}},
    {"bmp/bmpsuite/g/pal4.bmp", 127, 64, Form::Indexed8, 0, 0, {}},
    {"bmp/bmpsuite/g/pal4rle.bmp", 127, 64, Form::Indexed8, 0, 0, {}},
    {"bmp/bmpsuite/g/pal8-0.bmp", 127, 64, Form::Indexed8, 0, 0, {}},
    {"bmp/bmpsuite/g/pal8.bmp", 127, 64, Form::Indexed8, 0, 0, {}},
    {"bmp/bmpsuite/g/pal8nonsquare.bmp", 127, 32, Form::Indexed8, 0, 0, {}},
    {"bmp/bmpsuite/g/pal8os2.bmp", 127, 64, Form::Indexed8, 0, 0, {}},
    {"bmp/bmpsuite/g/pal8rle.bmp", 127, 64, Form::Indexed8, 0, 0, {}},
    {"bmp/bmpsuite/g/pal8topdown.bmp", 127, 64, Form::Indexed8, 0, 0, {}},
    {"bmp/bmpsuite/g/pal8v4.bmp", 127, 64, Form::Indexed8, 0, 0, {}},
    {"bmp/bmpsuite/g/pal8v5.bmp", 127, 64, Form::Indexed8, 0, 0, {}},
    {"bmp/bmpsuite/g/pal8w124.bmp", 124, 61, Form::Indexed8, 0, 0, {}},
    {"bmp/bmpsuite/g/pal8w125.bmp", 125, 62, Form::Indexed8, 0, 0, {}},
    {"bmp/bmpsuite/g/pal8w126.bmp", 126, 63, Form::Indexed8, 0, 0, {}},
    {"bmp/bmpsuite/g/rgb16-565.bmp", 127, 64, Form::Rgb32, 1, 0, {}},
    {"bmp/bmpsuite/g/rgb16.bmp", 127, 64, Form::Rgb32, 1, 0, {}},
    {"bmp/bmpsuite/g/rgb24.bmp", 127, 64, Form::Rgb32, 0, 0, {}},
    {"bmp/bmpsuite/g/rgb32.bmp", 127, 64, Form::Rgb32, 0, 0, {}},
    {"bmp/bmpsuite/g/rgb32bf.bmp", 127, 64, Form::Rgb32, 0, 0, {}},
    {"bmp/bmpsuite/q/pal4rletrns.bmp", 127, 64, Form::Indexed8, 0, 0, {}},
    {"bmp/bmpsuite/q/pal8offs.bmp", 127, 64, Form::Indexed8, 0, 0, {}},
    {"bmp/bmpsuite/q/pal8rletrns.bmp", 127, 64, Form::Indexed8, 0, 0, {}},
    {"bmp/bmpsuite/q/rgba32.bmp", 127, 64, Form::Rgb32, 0, 0, {}},
    {"bmp/bmpsuite/q/pal2.bmp", 127, 64, Form::Indexed8, kNoOracle, 0, {}},  // ImageMagick rejects 2 bits
    {"bmp/bmpsuite/b/badrle.bmp", 127, 64, Form::Indexed8, kNoOracle, 0, {}},  // overlong runs are clipped
    {"bmp/bmpsuite/b/pal8badindex.bmp", 127, 64, Form::Indexed8, kNoOracle, 0, {}},
    {"bmp/pillow/hopper_rle8.bmp", 128, 128, Form::Indexed8, 0, 0, {}},
    {"bmp/pillow/hopper_rle8_grayscale.bmp", 256, 10, Form::Indexed8, 0, 0, {}},
    // ImageMagick widens 4-bit fields by ×16, we by ×17 (15 → 255).
    {"bmp/twelvemonkeys/blauesglas_16_bitmask444.bmp", 301, 331, Form::Rgb32, 15, 0, {}},
    {"bmp/twelvemonkeys/blauesglas_32_bitmask888_reversed.bmp", 301, 331, Form::Rgb32, 0, 0, {}},
    // ImageMagick carries each row's padding nibble into column 0 of the next row.
    {"bmp/twelvemonkeys/blauesglas_4.rle", 301, 331, Form::Indexed8, 0, 150, {}},
    {"bmp/twelvemonkeys/blauesglas_8.rle", 301, 331, Form::Indexed8, 0, 0, {}},
    {"bmp/twelvemonkeys/blauesglas_mono.bmp", 301, 331, Form::Indexed8, 0, 0, {}},
    {"bmp/twelvemonkeys/money-2-os2.bmp", 455, 341, Form::Indexed8, 0, 0, {}},
    {"bmp/twelvemonkeys/money-256-os2.bmp", 455, 341, Form::Indexed8, 0, 0, {}},
    // PNG (16-bit samples are scaled, hence one step of tolerance)
    {"png/libpng-testpngs/gray-16.png", 256, 256, Form::Indexed8, 1, 0, {}},
    {"png/libpng-testpngs/palette-8-tRNS.png", 256, 1, Form::Indexed8, 0, 0, {}},
    {"png/libpng-testpngs/rgb-16-linear.png", 256, 256, Form::Rgb32, 1, 0, {}},
    {"png/pngsuite/basn0g01.png", 32, 32, Form::Indexed8, 0, 0, {}},
    {"png/pngsuite/basn0g02.png", 32, 32, Form::Indexed8, 0, 0, {}},
    {"png/pngsuite/basn0g04.png", 32, 32, Form::Indexed8, 0, 0, {}},
    {"png/pngsuite/basn0g08.png", 32, 32, Form::Indexed8, 0, 0, {}},
    {"png/pngsuite/basn0g16.png", 32, 32, Form::Indexed8, 1, 0, {}},
    {"png/pngsuite/basn2c08.png", 32, 32, Form::Rgb32, 0, 0, {}},
    {"png/pngsuite/basn2c16.png", 32, 32, Form::Rgb32, 1, 0, {}},
    {"png/pngsuite/basn3p01.png", 32, 32, Form::Indexed8, 0, 0, {}},
    {"png/pngsuite/basn3p02.png", 32, 32, Form::Indexed8, 0, 0, {}},
    {"png/pngsuite/basn3p04.png", 32, 32, Form::Indexed8, 0, 0, {}},
    {"png/pngsuite/basn3p08.png", 32, 32, Form::Indexed8, 0, 0, {}},
    {"png/pngsuite/basn4a08.png", 32, 32, Form::Indexed8, 0, 0, {}},
    {"png/pngsuite/basn4a16.png", 32, 32, Form::Indexed8, 1, 0, {}},
    {"png/pngsuite/basn6a08.png", 32, 32, Form::Rgb32, 0, 0, {}},
    {"png/pngsuite/basn6a16.png", 32, 32, Form::Rgb32, 1, 0, {}},
    {"png/pngsuite/ftbbn0g04.png", 32, 32, Form::Indexed8, 0, 0, {}},
    {"png/pngsuite/ftbrn2c08.png", 32, 32, Form::Rgb32, 0, 0, {}},
    {"png/pngsuite/ftp1n3p08.png", 32, 32, Form::Indexed8, 0, 0, {}},
    {"png/pngsuite/ibasn0g16.png", 32, 32, Form::Indexed8, 1, 0, {}},
    {"png/pngsuite/ibasn2c08.png", 32, 32, Form::Rgb32, 0, 0, {}},
    {"png/pngsuite/ibasn3p08.png", 32, 32, Form::Indexed8, 0, 0, {}},
    {"png/pngsuite/ibasn6a16.png", 32, 32, Form::Rgb32, 1, 0, {}},
    // JPEG (both sides use libjpeg-turbo; CMYK converted by the same formula)
    {"jpeg/pillow/app13-multiple.jpg", 256, 160, Form::Rgb32, 2, 0, {}},
    {"jpeg/pillow/flower.jpg", 480, 360, Form::Rgb32, 2, 0, {}},
    {"jpeg/pillow/hopper.jpg", 128, 128, Form::Rgb32, 2, 0, {}},
    {"jpeg/pillow/hopper_16bit_qtables.jpg", 128, 128, Form::Rgb32, 2, 0, {}},
    {"jpeg/pillow/hopper_gray.jpg", 128, 128, Form::Indexed8, 2, 0, {}},
    {"jpeg/pillow/hopper_orientation_6.jpg", 128, 128, Form::Rgb32, 2, 0, {}},
    {"jpeg/pillow/junk_jpeg_header.jpg", 1024, 768, Form::Rgb32, 2, 0, {}},
    {"jpeg/pillow/pil_sample_cmyk.jpg", 100, 100, Form::Rgb32, 2, 0, {}},
    {"jpeg/twelvemonkeys/5dhtsegments.jpg", 211, 167, Form::Rgb32, 2, 0, {}},
    {"jpeg/twelvemonkeys/cmyk-sample.jpg", 160, 227, Form::Rgb32, 2, 0, {}},
    {"jpeg/twelvemonkeys/dnl-marker.jpg", 194, 132, Form::Rgb32, 2, 0, {}},
    {"jpeg/twelvemonkeys/gray-sample.jpg", 386, 396, Form::Indexed8, 2, 0, {}},
    {"jpeg/twelvemonkeys/jfif-ycbcr-no-subsampling-intel.jpg", 600, 600, Form::Rgb32, 2, 0, {}},
    {"jpeg/twelvemonkeys/no-jfif-ycbcr.jpg", 310, 206, Form::Rgb32, 2, 0, {}},
    // TIFF
    {"tiff/pillow/16bit.MM.cropped.tif", 64, 64, Form::Indexed8, 1, 0, {}},
    {"tiff/pillow/16bit.cropped.tif", 64, 64, Form::Indexed8, 1, 0, {}},
    {"tiff/pillow/16bit.deflate.tif", 64, 64, Form::Indexed8, 1, 0, {}},
    {"tiff/pillow/copyleft.tiff", 220, 220, Form::Rgb32, 0, 0, {}},
    {"tiff/pillow/crash-0da013a1.tif", 218, 84, Form::Indexed8, kNoOracle, 0, {}},  // ImageMagick gives up
    {"tiff/pillow/hopper.tif", 128, 128, Form::Rgb32, 0, 0, {}},
    {"tiff/pillow/hopper_bigtiff.tif", 128, 128, Form::Rgb32, 0, 0, {}},
    {"tiff/pillow/hopper_g4.tif", 128, 128, Form::Indexed8, 0, 0, {}},
    {"tiff/pillow/hopper_gray_4bpp.tif", 128, 128, Form::Indexed8, 0, 0, {}},
    {"tiff/pillow/hopper_jpg.tif", 128, 128, Form::Rgb32, 2, 0, {}},
    {"tiff/pillow/hopper_lzw.tif", 128, 128, Form::Rgb32, 0, 0, {}},
    {"tiff/pillow/multipage.tiff", 10, 10, Form::Rgb32, 0, 0, {}},
    {"tiff/pillow/tiff_strip_planar_16bit_RGB.tiff", 100, 40, Form::Rgb32, 1, 0, {}},
    {"tiff/pillow/tiff_tiled_planar_lzw.tiff", 278, 374, Form::Rgb32, 0, 0, {}},
    {"tiff/twelvemonkeys/flower-minisblack-02.tif", 73, 43, Form::Indexed8, 0, 0, {}},
    {"tiff/twelvemonkeys/flower-minisblack-16.tif", 73, 43, Form::Indexed8, 1, 0, {}},
    {"tiff/twelvemonkeys/flower-palette-08.tif", 73, 43, Form::Rgb32, 1, 0, {}},
    {"tiff/twelvemonkeys/flower-rgb-contig-16.tif", 73, 43, Form::Rgb32, 1, 0, {}},
    {"tiff/twelvemonkeys/flower-separated-contig-08.tif", 73, 43, Form::Rgb32, 1, 0, {}},
    {"tiff/twelvemonkeys/sm_colors_pb.tif", 64, 64, Form::Rgb32, 0, 0, {}},
    {"tiff/twelvemonkeys/sm_colors_tile.tif", 64, 64, Form::Rgb32, 0, 0, {}},
    // ImageMagick leaves this YCbCr file unconverted (green stripes).
    {"tiff/twelvemonkeys/ycbcr-cat.tif", 250, 325, Form::Rgb32, kNoOracle, 0, {}},
    // TGA
    {"tga/pillow/1x1_l_bl_rle.tga", 1, 1, Form::Indexed8, 0, 0, {}},
    {"tga/pillow/200x32_l_tl_rle.tga", 200, 32, Form::Indexed8, 0, 0, {}},
    {"tga/pillow/200x32_rgba_tl_raw.tga", 200, 32, Form::Rgb32, 0, 0, {}},
    // ImageMagick misreads these four; the samples agree with Pillow.
    {"tga/pillow/200x32_p_bl_rle.tga", 200, 32, Form::Indexed8, kNoOracle, 0, {{0, 0, 0x062A06}, {100, 10, 0xC2462E}}},
    {"tga/pillow/cross_scan_line.tga", 2, 2, Form::Indexed8, kNoOracle, 0,
     {{0, 0, 0xFFFFFF}, {1, 0, 0x000000}, {0, 1, 0x000000}, {1, 1, 0xFFFFFF}}},
    {"tga/pillow/rgb32rle_top_right.tga", 199, 199, Form::Rgb32, kNoOracle, 0, {{0, 0, 0xFFFFFF}, {10, 100, 0x00FF00}}},
    {"tga/pillow/tga_id_field.tga", 100, 100, Form::Rgb32, kNoOracle, 0, {{0, 0, 0xFFFFFF}, {50, 50, 0xFFFFFF}}},
    {"tga/twelvemonkeys/monochrome16_top_left.tga", 64, 64, Form::Indexed8, kNoOracle, 0, {{0, 0, 0}, {40, 40, 0}}},
    {"tga/twelvemonkeys/CBW8.TGA", 128, 128, Form::Indexed8, 0, 0, {}},
    {"tga/twelvemonkeys/CCM8.TGA", 128, 128, Form::Indexed8, 0, 0, {}},
    {"tga/twelvemonkeys/CTC16.TGA", 128, 128, Form::Rgb32, 0, 0, {}},
    {"tga/twelvemonkeys/CTC24.TGA", 128, 128, Form::Rgb32, 0, 0, {}},
    {"tga/twelvemonkeys/CTC32.TGA", 128, 128, Form::Rgb32, 0, 0, {}},
    {"tga/twelvemonkeys/FLAG_T32.TGA", 124, 124, Form::Rgb32, 0, 0, {}},
    {"tga/twelvemonkeys/UBW8.TGA", 128, 128, Form::Indexed8, 0, 0, {}},
    {"tga/twelvemonkeys/UCM8.TGA", 128, 128, Form::Indexed8, 0, 0, {}},
    {"tga/twelvemonkeys/UTC16.TGA", 128, 128, Form::Rgb32, 0, 0, {}},
    {"tga/twelvemonkeys/UTC24.TGA", 128, 128, Form::Rgb32, 0, 0, {}},
    {"tga/twelvemonkeys/UTC32.TGA", 128, 128, Form::Rgb32, 0, 0, {}},
    {"tga/twelvemonkeys/XING_T24.TGA", 240, 164, Form::Rgb32, 0, 0, {}},
    {"tga/twelvemonkeys/alpha-no-extension.tga", 167, 64, Form::Rgb32, 0, 0, {}},
    // PCX (ImageMagick colours 1-bit files from the header palette; Pillow
    // and we show them black and white)
    {"pcx/pillow/odd_stride.pcx", 371, 150, Form::Indexed8, 0, 0, {}},
    {"pcx/pillow/p_4_planes.pcx", 1, 1, Form::Indexed8, 0, 0, {}},
    {"pcx/pillow/pil184.pcx", 447, 144, Form::Indexed8, kNoOracle, 0, {{0, 0, 0xFFFFFF}, {100, 50, 0xFFFFFF}}},
    {"pcx/twelvemonkeys/CGA_BW.PCX", 640, 200, Form::Indexed8, kNoOracle, 0, {{0, 0, 0xFFFFFF}, {300, 100, 0xFFFFFF}}},
    {"pcx/twelvemonkeys/CGA_FSD.PCX", 320, 200, Form::Indexed8, 0, 0, {}},
    {"pcx/twelvemonkeys/CGA_RGBI.PCX", 320, 200, Form::Indexed8, 0, 0, {}},
    {"pcx/twelvemonkeys/animals.pcx", 239, 157, Form::Indexed8, 0, 0, {}},
    {"pcx/twelvemonkeys/input.pcx", 70, 46, Form::Rgb32, 0, 0, {}},
    {"pcx/twelvemonkeys/no-palette-monochrome.pcx", 128, 152, Form::Indexed8, kNoOracle, 0, {{0, 0, 0xFFFFFF}}},
    {"pcx/twelvemonkeys/rose.pcx", 38, 48, Form::Indexed8, 0, 0, {}},
    // PGM (and one PPM)
    {"pgm/pillow/16_bit_binary.pgm", 20, 100, Form::Indexed8, 1, 0, {}},
    {"pgm/pillow/hopper_16bit.pgm", 128, 128, Form::Indexed8, 1, 0, {}},
    {"pgm/pillow/hopper_16bit_plain.pgm", 128, 128, Form::Indexed8, 1, 0, {}},
    {"pgm/pillow/hopper_8bit.pgm", 128, 128, Form::Indexed8, 0, 0, {}},
    {"pgm/pillow/hopper_8bit.ppm", 128, 128, Form::Rgb32, 0, 0, {}},
    {"pgm/pillow/hopper_8bit_plain.pgm", 128, 128, Form::Indexed8, 0, 0, {}},
    {"pgm/twelvemonkeys/feep.pgm", 24, 7, Form::Indexed8, 0, 0, {}},
    {"pgm/twelvemonkeys/feep16.pgm", 24, 7, Form::Indexed8, 1, 0, {}},
    {"pgm/twelvemonkeys/house.l.pgm", 367, 241, Form::Indexed8, 0, 0, {}},
    // PICT: bitmaps drawn into a canvas of the frame
    {"pict/twelvemonkeys/BLK.PCT", 200, 144, Form::Rgb32, 0, 0, {}},
    {"pict/twelvemonkeys/BLU.PCT", 200, 144, Form::Rgb32, 0, 0, {}},
    {"pict/twelvemonkeys/RED.PCT", 200, 144, Form::Rgb32, 0, 0, {}},
    {"pict/twelvemonkeys/FLAG_B24.PCT", 124, 124, Form::Rgb32, 0, 0, {}},
    {"pict/twelvemonkeys/TRU256.PCT", 256, 64, Form::Rgb32, 0, 0, {}},
    {"pict/twelvemonkeys/VENUS.PCT", 300, 150, Form::Rgb32, 0, 0, {}},
    {"pict/twelvemonkeys/test.pct", 300, 200, Form::Rgb32, 0, 0, {}},
    {"pict/twelvemonkeys/mire16.pict", 64, 64, Form::Rgb32, 7, 0, {}},  // 5-bit widening differs
    // ImageMagick inverts version-1 bitmaps (1 is black in QuickDraw) and
    // misplaces region records; these are checked by size and content only.
    {"pict/twelvemonkeys/FC10.PCT", 2265, 2593, Form::Rgb32, kNoOracle, 0, {{0, 0, 0xFFFFFF}}},
    // 96-dpi pixel blocks in a 72-dpi frame keep their pixels (judged below).
    {"pict/twelvemonkeys/16bit.pict", 269, 269, Form::Rgb32, kNoOracle, 0, {}},
    {"pict/twelvemonkeys/32bit.pict", 269, 269, Form::Rgb32, kNoOracle, 0, {}},
    {"pict/twelvemonkeys/J19.pict", 640, 480, Form::Rgb32, kNoOracle, 0, {}},
    {"pict/twelvemonkeys/Picture14.pict", 404, 136, Form::Rgb32, kNoOracle, 0, {}},
    {"pict/twelvemonkeys/demo.pict", 435, 264, Form::Rgb32, kNoOracle, 0, {}},
    {"pict/twelvemonkeys/food.pct", 146, 194, Form::Rgb32, kNoOracle, 0, {}},
    {"pict/twelvemonkeys/qt_jpeg.pict", 500, 662, Form::Rgb32, kNoOracle, 0, {}},
    // Metafiles with bitmaps (ImageMagick has no metafile reader here)
    {"wmf/wmf2svg/fulltest.wmf", 1056, 816, Form::Rgb32, kNoOracle, 0, {{0, 0, 0xFFFFFF}}},
    {"emf/wmf2svg/fulltest.emf", 1060, 793, Form::Rgb32, kNoOracle, 0, {{0, 0, 0xFFFFFF}}},
    {"emf/libemf2svg/emf/test-041.emf", 8192, 5792, Form::Rgb32, kNoOracle, 0, {{0, 0, 0xFFFFFF}}},
};

// Parameterised fixture with no state of its own; each instance gets one ReadCase through
// GetParam.
class CorpusRead : public ::testing::TestWithParam<ReadCase> {};

// Size, form, samples and the unused byte are always checked. Then the case takes one of two
// paths: the not-blank check, or a full per-pixel comparison with ImageMagick.
TEST_P(CorpusRead, MatchesSizeFormAndPixels) {
    const ReadCase& c = GetParam();
    const auto path = CorpusFile(c.path);
    VELORIUM_REQUIRE_CORPUS(path);
    // Throws CTextException for a refused file, as CorpusRefuse relies on; here such a throw fails
    // the case.
    const Bitmap bitmap = DecodeRasterFile(path.string());
    ASSERT_EQ(bitmap.Width(), c.width);
    ASSERT_EQ(bitmap.Height(), c.height);
    // EXPECT rather than ASSERT, so a wrong form is reported while the pixel checks still run.
    EXPECT_EQ(bitmap.GetFormat(), c.form == Form::Indexed8 ? Bitmap::Format::Indexed8 : Bitmap::Format::Rgb32);
    for (const Sample& s : c.samples)
        EXPECT_EQ(bitmap.PixelColor(s.x, s.y), s.colour) << "at " << s.x << "," << s.y;
    // Looks only at the first pixel of every seventh row, a cheap sample of the top byte. For a
    // 64-row image, rows 0, 7, …, 63 are checked.
    if (c.form == Form::Rgb32) {  // the unused byte is 0
        for (int y = 0; y < bitmap.Height(); y += 7) ASSERT_EQ(bitmap.Row32(y)[0] >> 24, 0u);
    }
    // A file without a judge ends here: it never reaches the ImageMagick skip or comparison below.
    if (c.tolerance == kNoOracle) {
        // Pictures without a judge must at least not be blank.
        bool varied = false;
        // Scans row by row and stops at the first pixel whose colour differs from pixel (0, 0).
        for (int y = 0; y < bitmap.Height() && !varied; ++y)
            for (int x = 0; x < bitmap.Width() && !varied; ++x) varied = bitmap.PixelColor(x, y) != bitmap.PixelColor(0, 0);
        // A 1×1 picture cannot vary, and a case with samples already has its content pinned, so
        // both may be uniform. For example, tga_id_field.tga expects white at both of its sample
        // points.
        EXPECT_TRUE(varied || c.width * c.height == 1 || !c.samples.empty());
        return;
    }
    // Without the convert binary the case is reported as skipped rather than passed.
    if (!rastertest::HaveImageMagick()) GTEST_SKIP() << "ImageMagick convert not installed: pixels not judged";
    // Scratch directory handed to ImageMagickPixels, which writes oracle.ppm into it.
    testsupport::TempDir dir;
    // Gives an empty 0×0 image when convert fails or the PPM cannot be read. The two size ASSERTs
    // below turn that into a failure.
    const rastertest::RgbImage oracle = rastertest::ImageMagickPixels(path, dir.path());
    ASSERT_EQ(oracle.width, c.width);
    ASSERT_EQ(oracle.height, c.height);
    // Counts pixels, not channels, that exceed the tolerance.
    int bad = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const std::uint32_t ours = bitmap.PixelColor(x, y), theirs = oracle.At(x, y);
            // Shifts 0, 8 and 16 take blue, green and red in the layout that At builds; the top
            // byte is left out. Example with tolerance 1: ours 0x808080 against 0x7F8082 differs
            // by 1 in red and 2 in blue, so the pixel is bad.
            for (int shift = 0; shift <= 16; shift += 8)
                if (std::abs(int((ours >> shift) & 0xFF) - int((theirs >> shift) & 0xFF)) > c.tolerance) {
                    ++bad;
                    // Stops at the first channel over tolerance, so one pixel adds at most one to
                    // bad.
                    break;
                }
        }
    // For most cases maxBad is 0, so a single bad pixel fails the file.
    EXPECT_LE(bad, c.maxBad);
}

// Creates one test per entry of kReadCases under the Raster prefix.
INSTANTIATE_TEST_SUITE_P(Raster, CorpusRead, ::testing::ValuesIn(kReadCases));

// PICT files whose pixel block has its own resolution, and a QuickTime JPEG
// in three bands beside a black-and-white placeholder bitmap: the whole
// picture, as ImageMagick shows it. (ImageMagick makes the 96-dpi pictures
// one column wider from their clip region; the common part is compared.)
TEST(CorpusPict, OwnResolutionAndJpegBandsShowTheWholePicture) {
    // Per-channel tolerance for each file. Unlike the parameterised cases, no bad pixels are
    // allowed.
    struct Case { const char* path; int tolerance; };
    for (const Case c : {Case{"pict/twelvemonkeys/16bit.pict", 7}, Case{"pict/twelvemonkeys/32bit.pict", 0},
                         Case{"pict/twelvemonkeys/J19.pict", 2}}) {
        const auto path = CorpusFile(c.path);
        VELORIUM_REQUIRE_CORPUS(path);
        // A skip here ends the whole test, including the files this loop has not yet reached.
        if (!rastertest::HaveImageMagick()) GTEST_SKIP() << "ImageMagick convert not installed: pixels not judged";
        const Bitmap bitmap = DecodeRasterFile(path.string());
        testsupport::TempDir dir;
        const rastertest::RgbImage oracle = rastertest::ImageMagickPixels(path, dir.path());
        // Only at most as wide, because ImageMagick may add a column. The loops below walk our
        // width, so that extra column is never read.
        ASSERT_LE(bitmap.Width(), oracle.width) << c.path;
        ASSERT_EQ(bitmap.Height(), oracle.height) << c.path;
        // Declared inside the loop, so each file is counted from zero.
        long long bad = 0;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) {
                const std::uint32_t ours = bitmap.PixelColor(x, y), theirs = oracle.At(x, y);
                for (int shift = 0; shift <= 16; shift += 8)
                    if (std::abs(int((ours >> shift) & 0xFF) - int((theirs >> shift) & 0xFF)) > c.tolerance) {
                        ++bad;
                        break;
                    }
            }
        // Every pixel of the common area must lie within the file's tolerance.
        EXPECT_EQ(bad, 0) << c.path;
    }
}

// A corpus file the codec must refuse, with the exact text it must throw.
struct RefuseCase {
    const char* path;
    const char* message;
};
// Lets gtest print a failing parameter as its corpus path.
std::ostream& operator<<(std::ostream& os, const RefuseCase& c) { return os << c.path; }

// Files to refuse, grouped by format. Damaged files give kCorrupt, or kSize for an impossible
// size; valid but unhandled variants give kUnsupported; pictures with no raster content give
// kVector.
const std::vector<RefuseCase> kRefuseCases = {
    {"bmp/bmpsuite/b/badbitcount.bmp", kCorrupt},
    {"bmp/bmpsuite/b/badheadersize.bmp", kCorrupt},
    {"bmp/bmpsuite/b/reallybig.bmp", kSize},
    {"bmp/bmpsuite/b/rletopdown.bmp", kCorrupt},
    {"bmp/bmpsuite/b/shortfile.bmp", kCorrupt},
    {"png/libpng-testpngs/badadler.png", kCorrupt},
    {"png/libpng-testpngs/badcrc.png", kCorrupt},
    {"png/libpng-testpngs/huge_IDAT.png", kCorrupt},
    {"png/pillow/broken.png", kCorrupt},
    {"jpeg/pillow/truncated_jpeg.jpg", kCorrupt},
    {"jpeg/twelvemonkeys/broken-7-bytes.jpg", kCorrupt},
    {"jpeg/twelvemonkeys/broken-sos-before-sof.jpg", kCorrupt},
    {"jpeg/twelvemonkeys/gradient_ls.jpg", kUnsupported},  // lossless JPEG
    {"tiff/pillow/10ct_32bit_128.tiff", kUnsupported},
    {"tiff/pillow/12bit.cropped.tif", kUnsupported},
    {"tiff/twelvemonkeys/floatingpoint-64bit.tif", kUnsupported},
    {"tiff/pillow/oom-225817ca.tif", kCorrupt},
    {"pcx/pillow/01r_00.pcx", kCorrupt},  // bytes per line shorter than the width
    {"pict/twelvemonkeys/4.pict", kVector},
    {"pict/twelvemonkeys/6.pict", kVector},
    {"pict/twelvemonkeys/8.pict", kVector},
    {"pict/twelvemonkeys/cow.pict", kVector},
    {"wmf/pillow/drawing.wmf", kVector},
    {"wmf/twelvemonkeys/test.wmf", kVector},
    {"emf/pillow/drawing.emf", kVector},
    {"emf/libemf2svg/emf-ea/EA-test-file-001.emf", kVector},
    // These blit records fill with a brush and carry no bitmap.
    {"emf/libemf2svg/emf/test-013.emf", kVector},
    {"emf/libemf2svg/emf/test-068.emf", kVector},
    {"emf/libemf2svg/emf/test-184.emf", kVector},
    {"emf/libemf2svg/emf/test-007.emf", kVector},
    {"emf/libemf2svg/emf/test-037.emf", kVector},
    {"emf/libemf2svg/emf-corrupted/bad_corrupted_2014-12-02-215338.emf", kCorrupt},
    {"emf/libemf2svg/emf-corrupted/bad_corrupted_2014-12-02-215425.emf", kVector},
    {"fits/pillow/hopper.fits", kUnknown},
};

// Parameterised fixture with no state; each instance gets one RefuseCase.
class CorpusRefuse : public ::testing::TestWithParam<RefuseCase> {};

// Passes only if DecodeRasterFile throws CTextException with exactly the listed text.
TEST_P(CorpusRefuse, GivesItsMessage) {
    const RefuseCase& c = GetParam();
    const auto path = CorpusFile(c.path);
    VELORIUM_REQUIRE_CORPUS(path);
    try {
        DecodeRasterFile(path.string());
        // Reached only when decoding returned normally; FAIL ends the test there.
        FAIL() << "decoded";
    } catch (const CTextException& e) {
        // Text is compared exactly, character for character. An exception of another type is not
        // caught here, and gtest reports it as a failure of this case.
        EXPECT_STREQ(e.what(), c.message);
    }
}

// Creates one test per entry of kRefuseCases under the Raster prefix.
INSTANTIATE_TEST_SUITE_P(Raster, CorpusRefuse, ::testing::ValuesIn(kRefuseCases));

// Files with the same picture in other codings decode to the same pixels.
TEST(CorpusCrossCheck, VariantsOfOnePicture) {
    // pal8.bmp and rgb24.bmp are the references the variants must reproduce.
    const auto reference = CorpusFile("bmp/bmpsuite/g/pal8.bmp");
    VELORIUM_REQUIRE_CORPUS(reference);
    const Bitmap pal8 = DecodeRasterFile(reference.string());
    const Bitmap rgb24 = DecodeRasterFile(CorpusFile("bmp/bmpsuite/g/rgb24.bmp").string());
    // One coding of a reference picture and the limits its pixels must meet.
    struct Variant {
        const char* path;
        // Refers to pal8 or rgb24 above, which live until the end of the test, past every use in
        // the loop.
        const Bitmap& against;
        int worstLimit;    // largest channel difference
        double meanLimit;  // mean channel difference (JPEG blurs edges)
    };
    // OS/2 2.x colour table (4-byte entries; ImageMagick reads 3), PNG and JPEG inside BMP.
    const Variant variants[] = {{"bmp/bmpsuite/q/pal8os2v2.bmp", pal8, 0, 0.0},
                                {"bmp/bmpsuite/q/rgb24png.bmp", rgb24, 0, 0.0},
                                {"bmp/bmpsuite/q/rgb24jpeg.bmp", rgb24, 255, 4.0}};
    // Each variant must match its reference in size, worst channel difference and mean channel
    // difference.
    for (const Variant& v : variants) {
        // Names the variant in every failure message of this iteration.
        SCOPED_TRACE(v.path);
        const Bitmap b = DecodeRasterFile(CorpusFile(v.path).string());
        // ASSERT, so a size mismatch stops before PixelColor is called out of range on the
        // reference.
        ASSERT_EQ(b.Width(), v.against.Width());
        ASSERT_EQ(b.Height(), v.against.Height());
        int worst = 0;
        double sum = 0;
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                for (int s = 0; s <= 16; s += 8) {
                    // Difference in one channel, from 0 to 255.
                    const int d = std::abs(int((b.PixelColor(x, y) >> s) & 0xFF) - int((v.against.PixelColor(x, y) >> s) & 0xFF));
                    worst = std::max(worst, d);
                    sum += d;
                }
        // A limit of 255 is the largest possible difference, so for the JPEG variant only the mean
        // is binding.
        EXPECT_LE(worst, v.worstLimit);
        // Mean over three channels of every pixel. Example: a 127×64 picture has 24384 channel
        // values, so the JPEG limit of 4.0 allows a sum of up to 97536.
        EXPECT_LE(sum / (3.0 * b.Width() * b.Height()), v.meanLimit);
    }
    // The padding nibble of an odd-width RLE4 row stays in its row (white
    // margin, as in the 256-colour twin of this picture).
    const Bitmap four = DecodeRasterFile(CorpusFile("bmp/twelvemonkeys/blauesglas_4.rle").string());
    // Row 176, column 0, is checked in both twins, so the 4-bit file must agree with the 8-bit one
    // there.
    const Bitmap eight = DecodeRasterFile(CorpusFile("bmp/twelvemonkeys/blauesglas_8.rle").string());
    EXPECT_EQ(four.PixelColor(0, 176), 0xFFFFFFu);
    EXPECT_EQ(eight.PixelColor(0, 176), 0xFFFFFFu);
}

}  // namespace
