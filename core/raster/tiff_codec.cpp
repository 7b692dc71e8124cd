// TIFF through libtiff, read from and written to memory. libtiff's RGBA
// interface covers strips and tiles, planar data, 1 … 16-bit samples,
// palettes, YCbCr, CMYK and JPEG compression; grey files come back as
// Indexed8 grey. Only the first page of a multi-page file is read.

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/common/memory.h"
#include "core/raster/raster_formats.h"
#include "core/raster/raster_support.h"

namespace velorium::raster {
namespace {

struct MemoryFile {
    const std::uint8_t* data = nullptr;  // reading
    Bytes* out = nullptr;                // writing
    std::uint64_t size = 0;
    std::uint64_t pos = 0;
};

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (n < 0) return -1;
    const std::uint64_t avail = f->pos < f->size ? f->size - f->pos : 0;
    const std::uint64_t count = std::min<std::uint64_t>(avail, std::uint64_t(n));
    const std::uint8_t* src = f->out ? f->out->data() : f->data;
    if (count) std::memcpy(buf, src + f->pos, std::size_t(count));
    f->pos += count;
    return tmsize_t(count);
}

tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (!f->out || n < 0) return -1;
    const std::uint64_t end = f->pos + std::uint64_t(n);
    if (end > f->out->size()) f->out->resize(std::size_t(end));
    std::memcpy(f->out->data() + f->pos, buf, std::size_t(n));
    f->pos = end;
    f->size = std::max<std::uint64_t>(f->size, end);
    return n;
}

toff_t SeekProc(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    std::uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
    const std::uint64_t target = base + off;
    if (target < base && whence != SEEK_SET) return toff_t(-1);
    if (!f->out && target > f->size) {
        f->pos = f->size;
        return toff_t(-1);
    }
    f->pos = target;
    return f->pos;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
int MapProc(thandle_t h, void** base, toff_t* size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (f->out) return 0;
    *base = const_cast<std::uint8_t*>(f->data);
    *size = f->size;
    return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}

int SilentHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff's process-wide handlers print to stderr; the codec says nothing.
void SilenceGlobalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

struct TiffHandle {
    TIFF* tif = nullptr;
    ~TiffHandle() {
        if (tif) TIFFClose(tif);
    }
};

TIFF* OpenMemory(MemoryFile* file, const char* mode) {
    SilenceGlobalHandlers();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, SilentHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, SilentHandler, nullptr);
    // Bounds any single allocation libtiff makes for a hostile header.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(std::min<std::uint64_t>(
                                                     velorium::AvailableMemoryBytes() / 2, std::uint64_t(1) << 31)));
    TIFF* tif = TIFFClientOpenExt("memory", mode, file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                  UnmapProc, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

}  // namespace

bool SniffTiff(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return false;
    const bool intel = data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0;
    const bool motorola = data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43);
    return intel || motorola;
}

Bitmap DecodeTiff(const std::uint8_t* data, std::size_t size, RasterDecodeNotes*) {
    if (!SniffTiff(data, size)) Fail(kMsgUnknown);
    MemoryFile file;
    file.data = data;
    file.size = size;
    TiffHandle handle;
    handle.tif = OpenMemory(&file, "rm");
    if (!handle.tif) Fail(kMsgCorrupt);
    TIFF* tif = handle.tif;
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        Fail(kMsgCorrupt);
    CheckDimensions(width, height);
    char reason[1024];
    if (!TIFFRGBAImageOK(tif, reason)) Fail(kMsgUnsupported);  // float or 32-bit samples, odd inks
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t samples = 1;
    const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // Rgb32 rows are packed (stride = 4 · width), so libtiff fills the bitmap directly.
    Bitmap out = NewBitmap(width, height, Bitmap::Format::Rgb32);
    auto* raster = reinterpret_cast<std::uint32_t*>(out.Bits());
    if (!TIFFReadRGBAImageOriented(tif, width, height, raster, ORIENTATION_TOPLEFT, 1)) Fail(kMsgCorrupt);
    const std::uint64_t count = std::uint64_t(width) * height;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint32_t abgr = raster[i];
        raster[i] = (TIFFGetR(abgr) << 16) | (TIFFGetG(abgr) << 8) | TIFFGetB(abgr);
    }
    const bool grey = !hasPhotometric ? samples == 1
                                      : (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    if (grey) return ReduceGreyRgb32(std::move(out));
    return out;
}

void EncodeTiff(const Bitmap& bitmap, Bytes& out) {
    out.clear();
    MemoryFile file;
    file.out = &out;
    TiffHandle handle;
    handle.tif = OpenMemory(&file, "w");
    if (!handle.tif) Fail(kMsgWrite);
    TIFF* tif = handle.tif;
    const bool indexed = bitmap.GetFormat() == Bitmap::Format::Indexed8;
    const bool grey = indexed && HasGreyPalette(bitmap);
    const std::uint32_t width = std::uint32_t(bitmap.Width()), height = std::uint32_t(bitmap.Height());
    const std::uint16_t samples = grey ? 1 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<std::uint8_t> row(std::size_t(width) * samples);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t c = bitmap.PixelColor(int(x), int(y));
            if (grey) {
                row[x] = std::uint8_t(c);
            } else {
                row[3 * x] = std::uint8_t(c >> 16);
                row[3 * x + 1] = std::uint8_t(c >> 8);
                row[3 * x + 2] = std::uint8_t(c);
            }
        }
        if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) Fail(kMsgWrite);
    }
    if (!TIFFWriteDirectory(tif)) Fail(kMsgWrite);
    TIFFClose(tif);
    handle.tif = nullptr;
    out.resize(std::size_t(file.size));
}

}  // namespace velorium::raster
