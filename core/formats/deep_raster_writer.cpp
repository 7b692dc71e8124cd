/*
 * Writes a grey or RGB picture at 16 bits per sample, as PNG through libpng or as TIFF through
 * libtiff. ExportPicture16 first checks the extension and the picture type, then picks the writer.
 * Both writers get their rows from PhysicalRow, which interleaves the layers and adds the zero
 * point. The PNG path builds every row before it opens the file, so that WritePngRows, the frame
 * that calls setjmp, only touches prepared data; the TIFF path writes one scanline at a time. Each
 * failure raises CTextException once the file or library handle has been released.
 */
#include "core/formats/deep_raster_writer.h"

#include "core/formats/deep_raster_handlers.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "core/common/text_exception.h"
#include "core/display/progress.h"
#include "core/formats/header_text.h"

namespace {

const char kWriteFailed[] = "Datei konnte nicht geschrieben werden!";

// Row y as interleaved 16-bit physical values in host order.
void PhysicalRow(const CPicture& picture, int y, std::vector<std::uint16_t>& out) {
    const PictureHeader& h = picture.Header();
    const int layers = h.layerCount;
    const std::int32_t zero = picture.ZeroPoint();
    // The row is pixel-major: layer l of pixel x sits at x * layers + l, so the green sample of
    // RGB pixel 2 is at index 7.
    out.resize(std::size_t(h.width) * layers);
    for (int l = 0; l < layers; ++l) {
        const Sample* row = h.layers[l][y];
        // Adding the zero point turns a stored sample back into its physical value: with zero
        // point 32768, sample −32768 gives 0 and sample 40000 gives 72768, which is clamped to
        // 65535.
        for (int x = 0; x < h.width; ++x)
            out[std::size_t(x) * layers + l] = std::uint16_t(std::clamp<std::int32_t>(row[x] + zero, 0, 65535));
    }
}

struct PngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    // Runs on every exit from WritePng, throws included, so the write struct and the file are
    // released on each failure path; info is passed only once it has been created.
    ~PngWrite() {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file) std::fclose(file);
    }
};

// Only plain data in the frame that calls setjmp; the rows are prepared by the caller.
bool WritePngRows(PngWrite& w, png_uint_32 width, png_uint_32 height, int colourType, png_bytepp rows) {
    // A nonzero return means a libpng error came back through the jump buffer; returning false
    // lets WritePng throw while PngWrite cleans up.
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_init_io(w.png, w.file);
    png_set_IHDR(w.png, w.info, width, height, 16, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    png_set_swap(w.png);  // our rows are little-endian
    png_write_image(w.png, rows);
    png_write_end(w.png, nullptr);
    return true;
}

void WritePng(const std::string& path, const CPicture& picture) {
    const PictureHeader& h = picture.Header();
    // Every row stays alive in data because rows holds raw pointers into those vectors until
    // png_write_image has run; a 4000 × 3000 RGB picture needs 72 MB here.
    std::vector<std::vector<std::uint16_t>> data(h.height);
    std::vector<png_bytep> rows(h.height);
    for (int y = 0; y < h.height; ++y) {
        PhysicalRow(picture, y, data[y]);
        rows[y] = reinterpret_cast<png_bytep>(data[y].data());
    }
    PngWrite w;
    w.file = std::fopen(path.c_str(), "wb");
    if (!w.file) throw CTextException("Datei konnte nicht angelegt werden!");
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, deepraster::PngError, deepraster::PngWarning);
    if (!w.png || !(w.info = png_create_info_struct(w.png))) throw CTextException(kWriteFailed);
    const int type = h.layerCount == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
    if (!WritePngRows(w, h.width, h.height, type, rows.data())) throw CTextException(kWriteFailed);
    // Buffered bytes may fail to reach the disk only at close, so fclose is checked on its own;
    // file is set to null so the destructor does not close it a second time.
    const int closed = std::fclose(w.file);
    w.file = nullptr;
    if (closed != 0) throw CTextException(kWriteFailed);
}

void WriteTiff(const std::string& path, const CPicture& picture) {
    const PictureHeader& h = picture.Header();
    deepraster::SilenceTiff();
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) throw CTextException("Datei konnte nicht angelegt werden!");
    const int layers = h.layerCount;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(h.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(h.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layers);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layers == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // Passing 0 lets libtiff choose the number of rows per strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<std::uint16_t> row;
    bool ok = true;
    // The loop stops at the first scanline that fails.
    for (int y = 0; y < h.height && ok; ++y) {
        PhysicalRow(picture, y, row);
        ok = TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0) >= 0;
    }
    // The directory is still written after a failed row, ok keeps the earlier failure, and
    // TIFFClose always runs before the throw.
    ok = TIFFWriteDirectory(tif) && ok;
    TIFFClose(tif);
    if (!ok) throw CTextException(kWriteFailed);
}

}  // namespace

void ExportPicture16(const std::string& path, const CPicture& picture) {
    // The extension test ignores case, so "BILD.PNG" and "x.TIFF" are accepted.
    const bool png = EndsWithIgnoreCase(path, ".png");
    const bool tiff = EndsWithIgnoreCase(path, ".tif") || EndsWithIgnoreCase(path, ".tiff");
    if (!png && !tiff) throw CTextException("16-Bit-Export ist nur als PNG oder TIFF möglich!");
    const ImageType type = picture.Header().type;
    // A picture without data gets the same message as a picture of the wrong type.
    if (!picture.IsAllocated() || (type != BW_IMAGE && type != RGB_IMAGE))
        throw CTextException("16-Bit-Export ist nur für Grau- und RGB-Bilder möglich!");
    // One progress step, taken only after the file has been written without an exception.
    ProgressScope progress("Exportieren", 1);
    if (png) WritePng(path, picture);
    else WriteTiff(path, picture);
    progress.Step();
}
