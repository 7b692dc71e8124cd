// JPEG through libjpeg(-turbo). Errors leave libjpeg by longjmp into the
// small functions that called setjmp; those hold only plain data, the bitmap
// and other C++ objects live in their callers.

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "core/common/memory.h"
#include "core/raster/raster_formats.h"
#include "core/raster/raster_codec.h"
#include "core/raster/raster_support.h"

namespace velorium::raster {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    bool truncated;
};

void ErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }

// Warnings are silent; a premature end of data marks the file as truncated
// (libjpeg would fill the missing part with grey).
void EmitMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<ErrorManager*>(info->err)->truncated = true;
}
void OutputNothing(j_common_ptr) {}

void InstallErrors(ErrorManager& err) {
    jpeg_std_error(&err.base);
    err.base.error_exit = ErrorExit;
    err.base.emit_message = EmitMessage;
    err.base.output_message = OutputNothing;
    err.truncated = false;
}

struct JpegHeader {
    JDIMENSION width = 0;
    JDIMENSION height = 0;
    int components = 0;  // of the output: 1 grey, 4 BGRX or CMYK
    bool grey = false;
    bool cmyk = false;
    bool adobeInverted = false;
};

class JpegReader {
public:
    JpegReader() {
        InstallErrors(m_err);
        m_info.err = &m_err.base;
    }
    ~JpegReader() {
        if (m_created) jpeg_destroy_decompress(&m_info);
    }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    bool Start(const std::uint8_t* data, std::size_t size, JpegHeader* h) {
        if (setjmp(m_err.jump)) return false;
        jpeg_create_decompress(&m_info);
        m_created = true;
        // libjpeg's own working memory (progressive coefficients) is bounded.
        const std::uint64_t room = velorium::AvailableMemoryBytes() / 2;
        m_info.mem->max_memory_to_use = long(room > (std::uint64_t(1) << 40) ? (std::uint64_t(1) << 40) : room);
        jpeg_mem_src(&m_info, data, static_cast<unsigned long>(size));
        jpeg_save_markers(&m_info, JPEG_APP0 + 14, 0xFFFF);
        if (jpeg_read_header(&m_info, TRUE) != JPEG_HEADER_OK) return false;
        if (m_info.jpeg_color_space == JCS_CMYK || m_info.jpeg_color_space == JCS_YCCK) {
            m_info.out_color_space = JCS_CMYK;
            h->cmyk = true;
            h->adobeInverted = m_info.saw_Adobe_marker;
        } else if (m_info.num_components == 1) {
            m_info.out_color_space = JCS_GRAYSCALE;
            h->grey = true;
        } else {
            m_info.out_color_space = JCS_EXT_BGRX;
        }
        h->width = m_info.image_width;
        h->height = m_info.image_height;
        if (h->width < 1 || h->height < 1 || h->width > JDIMENSION(kMaxRasterSide) ||
            h->height > JDIMENSION(kMaxRasterSide))
            return false;
        return true;
    }

    // Size is checked by the caller between Start and Decode. Returns how
    // many rows from the top are sound: all of them, or those above the row
    // at which the data ran out (libjpeg would make up the rest in grey);
    // -1 on an error.
    int Decode(JpegHeader* h, std::uint8_t** rows, std::uint8_t* cmykRow) {
        if (setjmp(m_err.jump)) return -1;
        jpeg_start_decompress(&m_info);
        h->components = m_info.output_components;
        if (m_info.output_width != h->width || m_info.output_height != h->height) return -1;
        if (h->components != (h->cmyk ? 4 : m_info.out_color_space == JCS_GRAYSCALE ? 1 : 4)) return -1;
        // A multi-scan file is read whole before its first row: cut off, no row is sound.
        if (m_err.truncated) return -1;
        while (m_info.output_scanline < m_info.output_height) {
            const JDIMENSION y = m_info.output_scanline;
            JSAMPROW target = h->cmyk ? cmykRow : rows[y];
            if (jpeg_read_scanlines(&m_info, &target, 1) != 1) return -1;
            if (m_err.truncated) return int(y);
            if (!h->cmyk && !h->grey) {
                // libjpeg sets the filler byte; ours is unused and 0. Cleared while the row is in the cache.
                // (The width in a local: the pixels could alias h->width and keep the loop scalar.)
                auto* out = reinterpret_cast<std::uint32_t*>(rows[y]);
                const JDIMENSION width = h->width;
                for (JDIMENSION x = 0; x < width; ++x) out[x] &= 0xFFFFFFu;
            } else if (h->cmyk) {
                auto* out = reinterpret_cast<std::uint32_t*>(rows[y]);
                for (JDIMENSION x = 0; x < h->width; ++x) {
                    unsigned c = cmykRow[4 * x], m = cmykRow[4 * x + 1], ye = cmykRow[4 * x + 2], k = cmykRow[4 * x + 3];
                    if (!h->adobeInverted) c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
                    // Adobe files store inverted inks: the value is the amount of white.
                    const unsigned r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (ye * k + 127) / 255;
                    out[x] = (r << 16) | (g << 8) | b;
                }
            }
        }
        // Every row arrived; a missing end marker after them costs nothing.
        jpeg_finish_decompress(&m_info);
        return int(h->height);
    }

    // The last error was a coding libjpeg does not implement (lossless, arithmetic).
    bool Unsupported() const {
        return m_err.base.msg_code == JERR_SOF_UNSUPPORTED || m_err.base.msg_code == JERR_NOT_COMPILED ||
               m_err.base.msg_code == JERR_ARITH_NOTIMPL;
    }

private:
    ErrorManager m_err;
    jpeg_decompress_struct m_info;
    bool m_created = false;
};

// `pixels` holds one byte per pixel (grey) or four (BGRX), rows packed.
bool WriteJpeg(int width, int height, bool grey, const std::uint8_t* pixels, std::size_t rowBytes,
               unsigned char** buffer, unsigned long* length) {
    ErrorManager err;
    jpeg_compress_struct info;
    InstallErrors(err);
    info.err = &err.base;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, length);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = grey ? 1 : 4;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + std::size_t(info.next_scanline) * rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

bool SniffJpeg(const std::uint8_t* data, std::size_t size) {
    return size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

Bitmap DecodeJpeg(const std::uint8_t* data, std::size_t size, RasterDecodeNotes* notes) {
    if (!SniffJpeg(data, size)) Fail(kMsgUnknown);
    JpegReader reader;
    JpegHeader h;
    if (!reader.Start(data, size, &h)) Fail(reader.Unsupported() ? kMsgUnsupported : kMsgCorrupt);
    // One-channel files become Indexed8 grey, everything else Rgb32.
    Bitmap out = NewBitmap(h.width, h.height, h.grey ? Bitmap::Format::Indexed8 : Bitmap::Format::Rgb32);
    if (h.grey)
        for (int i = 0; i < 256; ++i) out.Palette()[i] = std::uint32_t(i) * 0x010101u;
    std::vector<std::uint8_t*> rows(h.height);
    for (JDIMENSION y = 0; y < h.height; ++y) rows[y] = out.Row(int(y));
    std::vector<std::uint8_t> cmykRow(h.cmyk ? std::size_t(h.width) * 4 : 0);
    int sound = 0;
    {
        // libjpeg decodes on this thread, row after row: the bitmap's pages come in beside it.
        const velorium::BackgroundPrefault prefault(out.Bits(), std::uint64_t(out.Stride()) * std::uint64_t(out.Height()));
        sound = reader.Decode(&h, rows.data(), cmykRow.data());
    }
    // Without notes to report a cut the caller cannot tell the user: refused as before.
    if (sound <= 0 || (!notes && sound < out.Height())) Fail(kMsgCorrupt);
    // Rows from the one where the data ran out are left black.
    for (int y = sound; y < out.Height(); ++y) std::memset(out.Row(y), 0, std::size_t(out.Stride()));
    if (notes) notes->missingRows = out.Height() - sound;
    return out;
}

void EncodeJpeg(const Bitmap& bitmap, Bytes& out) {
    const int width = bitmap.Width(), height = bitmap.Height();
    const bool indexed = bitmap.GetFormat() == Bitmap::Format::Indexed8;
    const bool grey = indexed && HasGreyPalette(bitmap);
    std::vector<std::uint8_t> converted;
    const std::uint8_t* pixels = bitmap.Bits();
    std::size_t rowBytes = std::size_t(bitmap.Stride());
    if (indexed) {
        // Map indices through the palette: grey values, or BGRX colours.
        rowBytes = std::size_t(width) * (grey ? 1 : 4);
        if (!velorium::CanAllocate(rowBytes * std::size_t(height))) Fail(kMsgMemory);
        converted.resize(rowBytes * std::size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint32_t c = bitmap.Palette()[bitmap.Row(y)[x]];
                std::uint8_t* p = converted.data() + std::size_t(y) * rowBytes;
                if (grey) {
                    p[x] = std::uint8_t(c);
                } else {
                    p[4 * x] = std::uint8_t(c);
                    p[4 * x + 1] = std::uint8_t(c >> 8);
                    p[4 * x + 2] = std::uint8_t(c >> 16);
                    p[4 * x + 3] = 0;
                }
            }
        pixels = converted.data();
    }
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    const bool ok = WriteJpeg(width, height, grey, pixels, rowBytes, &buffer, &length);
    if (ok) out.assign(buffer, buffer + length);
    std::free(buffer);
    if (!ok) Fail(kMsgWrite);
}

}  // namespace velorium::raster
