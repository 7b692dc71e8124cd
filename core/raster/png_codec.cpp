// PNG through libpng. libpng reports errors by longjmp: the functions that
// call setjmp hold only plain data, so no destructor is skipped, and the C++
// objects (bitmap, row table) live in the callers.

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "core/common/memory.h"
#include "core/raster/raster_formats.h"
#include "core/raster/raster_codec.h"
#include "core/raster/raster_support.h"

namespace velorium::raster {
namespace {

struct MemorySource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* src = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (length > src->size - src->pos) png_error(png, "read past end");
    std::memcpy(out, src->data + src->pos, length);
    src->pos += length;
}

void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void FlushNothing(png_structp) {}

// Errors end in our longjmp without printing; warnings are dropped.
void SilentError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void SilentWarning(png_structp, png_const_charp) {}

struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool indexed = false;
    int paletteCount = 0;
    png_color palette[256];
    bool grey = false;
};

class PngReader {
public:
    PngReader(const std::uint8_t* data, std::size_t size) : m_source{data, size, 0} {
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
        if (m_png) m_info = png_create_info_struct(m_png);
    }
    ~PngReader() { png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // Reads the header and sets the transformations to 8-bit indices, 8-bit
    // grey or BGRX. False on any libpng error.
    bool ReadHeader(PngHeader* h) {
        if (!m_png || !m_info) return false;
        if (setjmp(png_jmpbuf(m_png))) return false;
        png_set_read_fn(m_png, &m_source, ReadFromMemory);
        // Picture size limits; the memory check follows in the caller.
        png_set_user_limits(m_png, kMaxRasterSide, kMaxRasterSide);
        png_set_chunk_malloc_max(m_png, 64u << 20);
        // Texts, profiles and metadata are of no use here. Skipped, their
        // bytes are only read past: libpng would otherwise allocate what a
        // chunk's length field claims (1 GiB from a 57-byte file) before it
        // finds the file too short.
        static const png_byte kIgnored[] = "tEXt\0zTXt\0iTXt\0iCCP\0eXIf\0sPLT\0tIME\0pCAL\0sCAL\0hIST\0";
        // Picture data are read in small blocks, so that a cut-off file
        // loses only the rows behind the cut.
        png_set_compression_buffer_size(m_png, 1024);
        png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);  // chunks libpng does not know
        png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_NEVER, kIgnored, int(sizeof kIgnored / 5));
        png_read_info(m_png, m_info);
        const int colorType = png_get_color_type(m_png, m_info);
        const int depth = png_get_bit_depth(m_png, m_info);
        h->width = png_get_image_width(m_png, m_info);
        h->height = png_get_image_height(m_png, m_info);
        if (depth == 16) png_set_scale_16(m_png);
        if (depth < 8) png_set_packing(m_png);
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            png_colorp palette = nullptr;
            int count = 0;
            if (!png_get_PLTE(m_png, m_info, &palette, &count)) return false;
            h->indexed = true;
            h->paletteCount = count > 256 ? 256 : count;
            std::memcpy(h->palette, palette, sizeof(png_color) * std::size_t(h->paletteCount));
        } else if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
            h->grey = true;
            if (depth < 8) png_set_expand_gray_1_2_4_to_8(m_png);
            if (colorType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(m_png);
        } else {
            if (colorType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(m_png);
            png_set_bgr(m_png);
            png_set_filler(m_png, 0, PNG_FILLER_AFTER);
        }
        m_interlaced = png_set_interlace_handling(m_png) > 1;
        png_read_update_info(m_png, m_info);
        return true;
    }

    // Reads the rows top to bottom and returns how many arrived whole before
    // the data ended or broke: all of them for a sound file. An interlaced
    // file spreads every row over all its passes, so it has all rows or none.
    int ReadRows(png_bytepp rows, int height) {
        volatile int done = 0;
        if (setjmp(png_jmpbuf(m_png))) return done;
        if (m_interlaced) {
            png_read_image(m_png, rows);
            return height;
        }
        // libpng copies a row into its target only once it is complete.
        while (done < height) {
            png_read_row(m_png, rows[done], nullptr);
            done = done + 1;
        }
        return done;
    }

private:
    MemorySource m_source;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    bool m_interlaced = false;
};

bool WritePng(const Bitmap& bitmap, bool grey, Bytes* out, png_bytepp rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, out, WriteToVector, FlushNothing);
    const bool indexed = bitmap.GetFormat() == Bitmap::Format::Indexed8;
    const int colorType = !indexed ? PNG_COLOR_TYPE_RGB : grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
    png_set_IHDR(png, info, png_uint_32(bitmap.Width()), png_uint_32(bitmap.Height()), 8, colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < 256; ++i) {
            const std::uint32_t c = bitmap.Palette()[i];
            palette[i] = png_color{png_byte(c >> 16), png_byte(c >> 8), png_byte(c)};
        }
        png_set_PLTE(png, info, palette, 256);
    }
    png_write_info(png, info);
    if (!indexed) {
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    }
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool SniffPng(const std::uint8_t* data, std::size_t size) {
    return size >= 8 && png_sig_cmp(const_cast<png_bytep>(data), 0, 8) == 0;
}

Bitmap DecodePng(const std::uint8_t* data, std::size_t size, RasterDecodeNotes* notes) {
    if (!SniffPng(data, size)) Fail(kMsgUnknown);
    PngReader reader(data, size);
    PngHeader h;
    if (!reader.ReadHeader(&h)) Fail(kMsgCorrupt);
    const bool indexed = h.indexed || h.grey;
    Bitmap out = NewBitmap(h.width, h.height, indexed ? Bitmap::Format::Indexed8 : Bitmap::Format::Rgb32);
    if (h.indexed) {
        for (int i = 0; i < h.paletteCount; ++i)
            out.Palette()[i] = (std::uint32_t(h.palette[i].red) << 16) | (std::uint32_t(h.palette[i].green) << 8) |
                               h.palette[i].blue;
    } else if (h.grey) {
        for (int i = 0; i < 256; ++i) out.Palette()[i] = std::uint32_t(i) * 0x010101u;
    }
    std::vector<png_bytep> rows(std::size_t(out.Height()));
    for (int y = 0; y < out.Height(); ++y) rows[std::size_t(y)] = out.Row(y);
    int complete = 0;
    {
        // libpng inflates on this thread, row after row: the bitmap's pages come in beside it.
        const velorium::BackgroundPrefault prefault(out.Bits(), std::uint64_t(out.Stride()) * std::uint64_t(out.Height()));
        complete = reader.ReadRows(rows.data(), out.Height());
    }
    // Without notes to report a cut the caller cannot tell the user: refused as before.
    if (complete <= 0 || (!notes && complete < out.Height())) Fail(kMsgCorrupt);
    if (notes) notes->missingRows = out.Height() - complete;
    return out;
}

void EncodePng(const Bitmap& bitmap, Bytes& out) {
    out.clear();
    std::vector<png_bytep> rows(std::size_t(bitmap.Height()));
    for (int y = 0; y < bitmap.Height(); ++y) rows[std::size_t(y)] = const_cast<png_bytep>(bitmap.Row(y));
    const bool grey = bitmap.GetFormat() == Bitmap::Format::Indexed8 && HasGreyPalette(bitmap);
    if (grey) {
        // Grey PNG stores the grey value, so map indices through the palette.
        Bitmap values = NewBitmap(bitmap.Width(), bitmap.Height(), Bitmap::Format::Indexed8);
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x)
                values.Row(y)[x] = std::uint8_t(bitmap.Palette()[bitmap.Row(y)[x]] & 0xFF);
        for (int y = 0; y < bitmap.Height(); ++y) rows[std::size_t(y)] = values.Row(y);
        if (!WritePng(values, true, &out, rows.data())) Fail(kMsgWrite);
        return;
    }
    if (!WritePng(bitmap, false, &out, rows.data())) Fail(kMsgWrite);
}

}  // namespace velorium::raster
