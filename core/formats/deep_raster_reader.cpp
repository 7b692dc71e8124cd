/*
 * Reads 16-bit PNG files and 16-bit integer or 32-bit float TIFF files into a CPicture.
 * ReadDeepRasterFile chooses the reader from the first bytes. Each reader returns false for files
 * outside its kind, such as 8-bit PNG or tiled TIFF, and throws CTextException when a file of its
 * kind is damaged or of bad size. Describe creates, allocates and labels the picture before any
 * pixel is written through a HeaderLock, which is unlocked before the zero point is set. Unsigned
 * integer data are shifted by kUnsignedZeroPoint into signed samples; float TIFF goes through
 * ConvertPhysicalPlanes, whose conversion is stored in the metadata.
 */
#include "core/formats/deep_raster_reader.h"

#include "core/formats/deep_raster_handlers.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "core/display/progress.h"
#include "core/formats/fits_values.h"
#include "core/formats/reader_support.h"

namespace {

const char kDamaged[] = "Die Bilddaten sind beschädigt und können nicht gelesen werden!";

void Describe(CPicture& picture, std::uint32_t width, std::uint32_t height, bool grey, const std::string& path) {
    // Sizes are checked before the narrowing to 16 bits in Create; a failed Create also counts as
    // a bad size.
    if (width < std::uint32_t(kMinPictureSize) || width > std::uint32_t(kMaxPictureSize) ||
        height < std::uint32_t(kMinPictureSize) || height > std::uint32_t(kMaxPictureSize) ||
        picture.Create(std::uint16_t(width), std::uint16_t(height), grey ? BW_IMAGE : RGB_IMAGE, false) == 0)
        throw CTextException(readermsg::kBadSize);
    picture.SetPixelSize(64.0f, 64.0f);
    AllocatePicture(picture);
    InfoLock info(picture);
    // The observation date and times get blank placeholders in their fixed layout.
    CopyText(info->dateObs, "  /  /  ");
    CopyText(info->timeObs, "  :  :  ");
    CopyText(info->startTime, "  :  :  ");
    StoreSourcePath(*info.operator->(), path);
}

// --- PNG ---

struct PngFile {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    ~PngFile() {
        // The info struct is passed only when it was created; the file is closed after libpng has
        // released it.
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

// Only plain data live in the frame that calls setjmp.
bool ReadPngRows(PngFile& f, std::vector<png_bytep>& rows, png_uint_32* width, png_uint_32* height, int* channels,
                 std::vector<std::uint16_t>& pixels, bool* deep) {
    // Every libpng error jumps back here through PngError, and the whole read then returns false.
    if (setjmp(png_jmpbuf(f.png))) return false;
    png_init_io(f.png, f.file);
    // Larger pictures make libpng raise an error, which ends as the damaged-data message.
    png_set_user_limits(f.png, kMaxPictureSize, kMaxPictureSize);
    png_read_info(f.png, f.info);
    *deep = png_get_bit_depth(f.png, f.info) == 16;
    // Other bit depths return success with deep unset, which the caller turns into false.
    if (!*deep) return true;
    const int type = png_get_color_type(f.png, f.info);
    // With alpha stripped, only 1 or 3 channels remain: grey or colour.
    if (type & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(f.png);
    png_set_swap(f.png);  // host order (little-endian)
    png_read_update_info(f.png, f.info);
    *width = png_get_image_width(f.png, f.info);
    *height = png_get_image_height(f.png, f.info);
    *channels = png_get_channels(f.png, f.info);
    // Oversized dimensions skip the pixel read; Describe then rejects them.
    if (*width > std::uint32_t(kMaxPictureSize) || *height > std::uint32_t(kMaxPictureSize)) return true;
    pixels.resize(std::size_t(*width) * *height * *channels);
    rows.resize(*height);
    for (png_uint_32 y = 0; y < *height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(pixels.data() + std::size_t(y) * *width * *channels);
    png_read_image(f.png, rows.data());
    return true;
}

bool ReadDeepPng(const std::string& path, CPicture& picture) {
    PngFile f;
    f.file = std::fopen(path.c_str(), "rb");
    if (!f.file) return false;
    f.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, deepraster::PngError, deepraster::PngWarning);
    if (!f.png || !(f.info = png_create_info_struct(f.png))) return false;
    std::vector<png_bytep> rows;
    std::vector<std::uint16_t> pixels;
    png_uint_32 width = 0, height = 0;
    int channels = 0;
    bool deep = false;
    const bool ok = ReadPngRows(f, rows, &width, &height, &channels, pixels, &deep);
    // A depth other than 16 bits means the file is not handled; a failed read of a 16-bit file is
    // damage.
    if (ok && !deep) return false;
    if (!ok) throw CTextException(kDamaged);
    Describe(picture, width, height, channels < 3, path);
    HeaderLock lock(picture);
    const int layers = channels < 3 ? 1 : 3;
    ProgressScope progress("Bild öffnen", int(height));
    for (png_uint_32 y = 0; y < height; ++y) {
        const std::uint16_t* in = pixels.data() + std::size_t(y) * width * channels;
        for (int l = 0; l < layers; ++l) {
            Sample* out = lock.Header().layers[l][y];
            // Each sample is value − kUnsignedZeroPoint, so the unsigned range lands on the signed
            // one; SetZeroPoint records the shift.
            for (png_uint_32 x = 0; x < width; ++x) out[x] = Sample(int(in[x * channels + l]) - kUnsignedZeroPoint);
        }
        progress.Step();
    }
    lock.Unlock();
    picture.SetZeroPoint(kUnsignedZeroPoint);
    return true;
}

// --- TIFF ---

struct TiffFile {
    TIFF* tif = nullptr;
    ~TiffFile() {
        if (tif) TIFFClose(tif);
    }
};

bool ReadDeepTiff(const std::string& path, CPicture& picture) {
    // Set before TIFFOpen so that opening failures stay quiet as well.
    deepraster::SilenceTiff();
    TiffFile f;
    f.tif = TIFFOpen(path.c_str(), "r");
    if (!f.tif) return false;
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, spp = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(f.tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(f.tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(f.tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(f.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(f.tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(f.tif, TIFFTAG_PLANARCONFIG, &planar);
    const bool integer16 = bits == 16 && (format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_INT);
    const bool float32 = bits == 32 && format == SAMPLEFORMAT_IEEEFP;
    // Two samples per pixel, zero samples, and planar or tiled layouts are refused with false.
    // From three samples on, only the first three are used, while the row stride stays spp.
    if (!(integer16 || float32) || (spp != 1 && spp < 3) || planar != PLANARCONFIG_CONTIG || TIFFIsTiled(f.tif))
        return false;
    const bool grey = spp < 3;
    const int layers = grey ? 1 : 3;
    Describe(picture, width, height, grey, path);

    const tmsize_t lineBytes = TIFFScanlineSize(f.tif);
    // The scanline must hold every sample: 100 RGB pixels at 16 bits need 600 bytes.
    if (lineBytes < tmsize_t(width) * spp * (bits / 8)) throw CTextException(kDamaged);
    std::vector<unsigned char> line(static_cast<std::size_t>(lineBytes));
    HeaderLock lock(picture);
    Sample*** planes = lock.Header().layers;
    if (integer16) {
        // Signed data keep their values with zero point 0; unsigned data are shifted.
        const int zero = format == SAMPLEFORMAT_UINT ? kUnsignedZeroPoint : 0;
        ProgressScope progress("Bild öffnen", int(height));
        for (std::uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(f.tif, line.data(), y) < 0) throw CTextException(kDamaged);
            for (int l = 0; l < layers; ++l)
                for (std::uint32_t x = 0; x < width; ++x) {
                    std::uint16_t v;
                    std::memcpy(&v, line.data() + (std::size_t(x) * spp + l) * 2, 2);
                    // Unsigned 0 becomes −kUnsignedZeroPoint; signed data are reinterpreted as
                    // int16.
                    planes[l][y][x] = Sample(zero ? int(v) - zero : int(std::int16_t(v)));
                }
            progress.Step();
        }
        lock.Unlock();
        picture.SetZeroPoint(zero);
        return true;
    }
    // Floating point: the whole picture's range decides the mapping.
    const PhysicalRowReader read = [&](int plane, int y0, int rows, double* out) {
        for (int i = 0; i < rows; ++i) {
            if (TIFFReadScanline(f.tif, line.data(), std::uint32_t(y0 + i)) < 0) throw CTextException(kDamaged);
            for (std::uint32_t x = 0; x < width; ++x) {
                float v;
                std::memcpy(&v, line.data() + (std::size_t(x) * spp + plane) * 4, 4);
                out[std::size_t(i) * width + x] = v;
            }
        }
    };
    ProgressScope progress("Bild öffnen", int(height) * layers * 2);
    SampleConversion c = ConvertPhysicalPlanes(read, planes, layers, int(width), int(height));
    // −32 is the FITS BITPIX of 32-bit floating point.
    c.sourceBitpix = -32;
    lock.Unlock();
    picture.SetZeroPoint(kUnsignedZeroPoint);
    picture.Metadata().conversion = c;
    return true;
}

}  // namespace

bool ReadDeepRasterFile(const std::string& path, CPicture& picture) {
    unsigned char magic[8] = {};
    {
        std::ifstream in(path, std::ios::binary);
        // Files shorter than eight bytes are not handled; the stream is closed before a reader
        // reopens the path.
        if (!in.read(reinterpret_cast<char*>(magic), sizeof magic)) return false;
    }
    if (std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) return ReadDeepPng(path, picture);
    // The little-endian and big-endian TIFF signatures.
    if (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0) return ReadDeepTiff(path, picture);
    return false;
}
