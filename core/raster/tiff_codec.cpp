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

// The layouts most files have (strips of contiguous 8- or 16-bit unsigned
// RGB or grey, top row first) are read strip by strip and converted here;
// libtiff's RGBA interface serves every other layout. 16-bit samples become
// 8 bits as that interface maps them (colour (v + 128) / 257, grey the high
// byte), so both give the same picture. False when the file has another layout.
bool ReadPlainStrips(TIFF* tif, std::uint32_t width, std::uint32_t height, Bitmap& out) {
    std::uint16_t bits = 0, samples = 0, planar = 0, photometric = 0, format = 0, orientation = 0, extras = 0;
    std::uint16_t* extraTypes = nullptr;
    if (TIFFIsTiled(tif) || !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extras, &extraTypes);
    const bool rgb = photometric == PHOTOMETRIC_RGB && samples == 3;
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK && samples == 1;
    if (!(rgb || grey) || extras != 0 || (bits != 8 && bits != 16) || planar != PLANARCONFIG_CONTIG ||
        format != SAMPLEFORMAT_UINT || orientation != ORIENTATION_TOPLEFT)
        return false;
    std::uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, height);
    const std::size_t rowBytes = std::size_t(width) * samples * (bits / 8);
    const std::uint64_t stripBytes = std::uint64_t(rowBytes) * rowsPerStrip;
    if (TIFFScanlineSize64(tif) != std::uint64_t(rowBytes) || !velorium::CanAllocate(stripBytes)) return false;
    std::vector<std::uint8_t> strip(static_cast<std::size_t>(stripBytes));
    std::uint8_t map16[65536];
    if (bits == 16)
        for (std::uint32_t v = 0; v < 65536; ++v) map16[v] = std::uint8_t(grey ? v >> 8 : (v + 128) / 257);
    for (std::uint32_t first = 0; first < height; first += rowsPerStrip) {
        const std::uint32_t rows = std::min(rowsPerStrip, height - first);
        const tmsize_t want = tmsize_t(rowBytes * rows);
        if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, first, 0), strip.data(), want) != want) Fail(kMsgCorrupt);
        for (std::uint32_t r = 0; r < rows; ++r) {
            std::uint32_t* dst = out.Row32(int(first + r));
            const std::uint8_t* src8 = strip.data() + std::size_t(r) * rowBytes;
            const auto* src16 = reinterpret_cast<const std::uint16_t*>(src8);  // libtiff returns native order
            if (bits == 8 && grey) {
                for (std::uint32_t x = 0; x < width; ++x) dst[x] = src8[x] * 0x010101u;
            } else if (bits == 8) {
                for (std::uint32_t x = 0; x < width; ++x)
                    dst[x] = (std::uint32_t(src8[3 * x]) << 16) | (std::uint32_t(src8[3 * x + 1]) << 8) | src8[3 * x + 2];
            } else if (grey) {
                for (std::uint32_t x = 0; x < width; ++x) dst[x] = map16[src16[x]] * 0x010101u;
            } else {
                for (std::uint32_t x = 0; x < width; ++x)
                    dst[x] = (std::uint32_t(map16[src16[3 * x]]) << 16) | (std::uint32_t(map16[src16[3 * x + 1]]) << 8) |
                             map16[src16[3 * x + 2]];
            }
        }
    }
    return true;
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
    if (!ReadPlainStrips(tif, width, height, out)) {
        auto* raster = reinterpret_cast<std::uint32_t*>(out.Bits());
        if (!TIFFReadRGBAImageOriented(tif, width, height, raster, ORIENTATION_TOPLEFT, 1)) Fail(kMsgCorrupt);
        const std::uint64_t count = std::uint64_t(width) * height;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint32_t abgr = raster[i];
            raster[i] = (TIFFGetR(abgr) << 16) | (TIFFGetG(abgr) << 8) | TIFFGetB(abgr);
        }
    }
    const bool grey = !hasPhotometric ? samples == 1
                                      : (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    if (grey) return ReduceGreyRgb32(std::move(out));
    return out;
}

namespace {

// What the writer stores: 8-bit grey or RGB, LZW on horizontal differences
// in strips of kStripRows rows, as other programs write it (smaller files
// than plain LZW on single rows, and faster).
constexpr std::uint32_t kStripRows = 128;

void SetWriteTags(TIFF* tif, std::uint32_t width, std::uint32_t height, std::uint16_t samples, bool grey) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::min(height, kStripRows));
}

// Rows first … first + rows − 1 of the bitmap as the file's samples.
void FillStrip(const Bitmap& bitmap, bool grey, std::uint32_t first, std::uint32_t rows, std::uint8_t* strip) {
    const bool indexed = bitmap.GetFormat() == Bitmap::Format::Indexed8;
    const std::uint32_t width = std::uint32_t(bitmap.Width());
    const auto& palette = bitmap.Palette();
    for (std::uint32_t r = 0; r < rows; ++r) {
        const int y = int(first + r);
        if (grey) {
            std::uint8_t* row = strip + std::size_t(r) * width;
            const std::uint8_t* src = bitmap.Row(y);
            for (std::uint32_t x = 0; x < width; ++x) row[x] = std::uint8_t(palette[src[x]]);
            continue;
        }
        std::uint8_t* row = strip + std::size_t(r) * width * 3;
        const std::uint8_t* index = indexed ? bitmap.Row(y) : nullptr;
        const std::uint32_t* colour = indexed ? nullptr : bitmap.Row32(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t c = index ? palette[index[x]] : colour[x];
            row[3 * x] = std::uint8_t(c >> 16);
            row[3 * x + 1] = std::uint8_t(c >> 8);
            row[3 * x + 2] = std::uint8_t(c);
        }
    }
}

// One strip compressed on its own: a scratch file in memory holding just
// these rows, with the same tags, whose only strip is byte for byte the strip
// the whole file holds (every strip starts a fresh code table). So strips
// compress on every core and the file is the same for any thread count.
bool CompressStrip(const Bitmap& bitmap, bool grey, std::uint16_t samples, std::uint32_t first, std::uint32_t rows,
                   std::vector<std::uint8_t>& samplesBuffer, Bytes& compressed) {
    const std::uint32_t width = std::uint32_t(bitmap.Width());
    samplesBuffer.resize(std::size_t(width) * samples * rows);
    FillStrip(bitmap, grey, first, rows, samplesBuffer.data());
    Bytes scratch;
    MemoryFile file;
    file.out = &scratch;
    TiffHandle handle;
    handle.tif = OpenMemory(&file, "w");
    if (!handle.tif) return false;
    SetWriteTags(handle.tif, width, rows, samples, grey);
    // The predictor differences the buffer in place.
    if (TIFFWriteEncodedStrip(handle.tif, 0, samplesBuffer.data(), tmsize_t(samplesBuffer.size())) < 0) return false;
    const std::uint64_t offset = TIFFGetStrileOffset(handle.tif, 0), count = TIFFGetStrileByteCount(handle.tif, 0);
    if (offset + count > file.size || offset + count < offset) return false;
    compressed.assign(scratch.begin() + std::ptrdiff_t(offset), scratch.begin() + std::ptrdiff_t(offset + count));
    return true;
}

}  // namespace

void EncodeTiff(const Bitmap& bitmap, Bytes& out) {
    out.clear();
    MemoryFile file;
    file.out = &out;
    TiffHandle handle;
    handle.tif = OpenMemory(&file, "w");
    if (!handle.tif) Fail(kMsgWrite);
    TIFF* tif = handle.tif;
    const bool grey = bitmap.GetFormat() == Bitmap::Format::Indexed8 && HasGreyPalette(bitmap);
    const std::uint32_t width = std::uint32_t(bitmap.Width()), height = std::uint32_t(bitmap.Height());
    const std::uint16_t samples = grey ? 1 : 3;
    SetWriteTags(tif, width, height, samples, grey);
    const int strips = int((height + kStripRows - 1) / kStripRows);
    // Batches of strips keep the compressed bytes waiting to be written small.
    constexpr int kBatch = 32;
    std::vector<Bytes> compressed(std::size_t(std::min(strips, kBatch)));
    for (int batch = 0; batch < strips; batch += kBatch) {
        const int count = std::min(kBatch, strips - batch);
        int failed = 0;
#pragma omp parallel for schedule(dynamic, 1) reduction(+ : failed)
        for (int i = 0; i < count; ++i) {
            thread_local std::vector<std::uint8_t> buffer;
            const std::uint32_t first = std::uint32_t(batch + i) * kStripRows;
            if (!CompressStrip(bitmap, grey, samples, first, std::min(kStripRows, height - first), buffer,
                               compressed[std::size_t(i)]))
                ++failed;
        }
        if (failed) Fail(kMsgWrite);
        for (int i = 0; i < count; ++i) {
            Bytes& bytes = compressed[std::size_t(i)];
            if (TIFFWriteRawStrip(tif, std::uint32_t(batch + i), bytes.data(), tmsize_t(bytes.size())) < 0)
                Fail(kMsgWrite);
        }
    }
    if (!TIFFWriteDirectory(tif)) Fail(kMsgWrite);
    TIFFClose(tif);
    handle.tif = nullptr;
    out.resize(std::size_t(file.size));
}

}  // namespace velorium::raster
