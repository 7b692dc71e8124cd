// BMP and the device-independent bitmaps inside metafiles: Windows headers
// (40, 52, 56, 108, 124 bytes), OS/2 1.x (12) and 2.x (16 … 64); 1, 2, 4, 8,
// 16, 24, 32 bits; RLE4, RLE8, bit fields; embedded JPEG and PNG.

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/raster/raster_formats.h"
#include "core/raster/raster_support.h"

namespace velorium::raster {
namespace {

// Compression codes of the Windows info headers; OS/2 2.x uses 3 and 4 for other schemes, which
// ParseDibHeader rejects.
enum : std::uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiJpeg = 4, kBiPng = 5, kBiAlphaBitfields = 6 };

// Header fields in one form for all header versions; height is never negative, with a stored
// negative height turned into bottomUp = false.
struct DibHeader {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool bottomUp = true;
    int bitCount = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t sizeImage = 0;
    std::uint32_t colorsUsed = 0;
    std::uint32_t masks[3] = {0, 0, 0};
    bool hasMasks = false;
    std::size_t headerBytes = 0;    // info header plus masks stored after it
    // 3 bytes per colour for OS/2 1.x headers, 4 for all others.
    int paletteEntrySize = 4;
    std::size_t paletteEntries = 0;  // entries stored in the colour table
};

// A 12-byte size means OS/2 1.x, with 16-bit width and height; sizes 16 … 124 are the others, and
// any other size fails.
DibHeader ParseDibHeader(const std::uint8_t* info, std::size_t infoSize) {
    ByteReader r(info, infoSize);
    DibHeader h;
    const std::uint32_t size = r.U32LE();
    if (size == 12) {
        h.width = r.U16LE();
        h.height = r.U16LE();
        r.Skip(2);
        h.bitCount = r.U16LE();
        h.paletteEntrySize = 3;
        h.headerBytes = 12;
    } else if (size >= 16 && size <= 124) {
        // Sizes outside the Windows list are taken as OS/2 2.x, whose header has at most 64 bytes.
        const bool windows = size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
        if (!windows && size > 64) Fail(kMsgCorrupt);
        if (size > infoSize) Fail(kMsgCorrupt);
        // Copying into a zeroed 124-byte buffer lets short OS/2 2.x headers be read at the Windows
        // offsets, with absent fields read as zero.
        std::uint8_t fields[124] = {};
        std::memcpy(fields, info, size);
        h.width = std::int32_t(GetU32LE(fields + 4));
        const std::int32_t height = std::int32_t(GetU32LE(fields + 8));
        h.bitCount = GetU16LE(fields + 14);
        h.compression = GetU32LE(fields + 16);
        h.sizeImage = GetU32LE(fields + 20);
        h.colorsUsed = GetU32LE(fields + 32);
        if (height < 0) {
            // INT32_MIN is rejected as a size.
            if (height == INT32_MIN) Fail(kMsgSize);
            h.bottomUp = false;
            h.height = -std::int64_t(height);
        } else {
            h.height = height;
        }
        h.headerBytes = size;
        if (!windows) {
            // OS/2 2.x numbers its compressions differently.
            if (h.compression == 3) Fail(kMsgUnsupported);  // Huffman 1D
            if (h.compression == 4) Fail(kMsgUnsupported);  // RLE24
        } else if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
            // Headers of 52 bytes or more hold the masks inside. A 40-byte header has them after
            // it: three, or four with alpha bit fields. headerBytes grows by that much so the
            // colour table starts behind them.
            if (size >= 52) {
                for (int i = 0; i < 3; ++i) h.masks[i] = GetU32LE(fields + 40 + 4 * i);
            } else {
                r.Seek(size);
                for (int i = 0; i < 3; ++i) h.masks[i] = r.U32LE();
                h.headerBytes = size + (h.compression == kBiAlphaBitfields ? 16 : 12);
            }
            h.hasMasks = true;
        }
    } else {
        Fail(kMsgCorrupt);
    }
    switch (h.bitCount) {
        case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
        // A bit count of zero is accepted only when the pixel data is an embedded JPEG or PNG.
        case 0: if (h.compression == kBiJpeg || h.compression == kBiPng) break; [[fallthrough]];
        default: Fail(kMsgCorrupt);
    }
    // Indexed formats store up to 2^bitCount colours, and colorsUsed of 0 or above that means the
    // full table: 4 bits with colorsUsed 0 gives 16 entries. Deeper formats may carry an optional
    // table, capped at 256.
    if (h.bitCount <= 8 && h.bitCount > 0) {
        const std::size_t full = std::size_t(1) << h.bitCount;
        h.paletteEntries = (h.colorsUsed == 0 || h.colorsUsed > full) ? full : h.colorsUsed;
    } else {
        h.paletteEntries = std::min<std::uint32_t>(h.colorsUsed, 256);
    }
    return h;
}

// Scales a bit-field channel to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    // shift is the lowest set bit and bits the span up to the highest: mask 0x07E0 gives shift 5
    // and bits 6.
    explicit Channel(std::uint32_t m) : mask(m) {
        if (!m) return;
        shift = std::countr_zero(m);
        bits = std::min(32 - shift, 32 - std::countl_zero(m) - shift);
    }
    // Channels of 8 bits or more keep their top 8 bits. Narrower ones are scaled to 0 … 255 with
    // rounding, so a 5-bit 31 gives 255 and 16 gives (16 · 255 + 15) / 31 = 132.
    std::uint32_t Get(std::uint32_t pixel) const {
        if (!bits) return 0;
        const std::uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8) return (v >> (bits - 8)) & 0xFF;
        const std::uint32_t max = (1u << bits) - 1;
        return (v * 255 + max / 2) / max;
    }
};

// Decodes RLE8 or RLE4 pairs into out's indices, counting y from the bottom row upward. Pixels
// outside the width or height are dropped rather than failing.
void DecodeRle(const DibHeader& h, const std::uint8_t* bits, std::size_t size, Bitmap& out) {
    const bool four = h.compression == kBiRle4;
    ByteReader r(bits, size);
    std::int64_t x = 0, y = 0;
    const std::int64_t width = h.width, height = h.height;
    auto put = [&](std::uint8_t index) {
        if (x < width && y < height) out.Row(int(height - 1 - y))[x] = index;
        ++x;
    };
    while (y < height) {
        if (r.Remaining() < 2) Fail(kMsgCorrupt);
        const std::uint8_t count = r.U8();
        const std::uint8_t value = r.U8();
        if (count > 0) {
            // In RLE4 a run alternates the high and the low nibble of value, high first.
            for (int i = 0; i < count; ++i) put(four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            // A delta past the last row ends the loop; one past the width only drops the following
            // pixels.
            x += r.U8();
            y += r.U8();
        } else {
            const std::size_t bytes = four ? (value + 1u) / 2 : value;
            const std::uint8_t* p = r.Take(bytes);
            for (int i = 0; i < value; ++i) put(four ? ((i & 1) ? p[i / 2] & 0x0F : p[i / 2] >> 4) : p[i]);
            // Absolute runs are padded to an even byte count; the pad byte is skipped only if it
            // is there.
            if (bytes & 1) r.Skip(std::min<std::size_t>(1, r.Remaining()));
        }
    }
}

// Turns a parsed header, its colour table and its pixel bytes into a Bitmap. Embedded JPEG or PNG
// goes to those decoders whole and RLE to DecodeRle. The rest is unpacked row by row into Indexed8
// (8 bits or fewer) or Rgb32.
DibImage DecodeDibParts(const DibHeader& h, const std::uint8_t* palette, std::size_t paletteBytes,
                        const std::uint8_t* bits, std::size_t bitsSize) {
    DibImage result;
    result.bottomUp = h.bottomUp;
    if (h.compression == kBiJpeg || h.compression == kBiPng) {
        // sizeImage limits the embedded stream only when it is set and fits the given bytes.
        const std::size_t n = (h.sizeImage && h.sizeImage <= bitsSize) ? h.sizeImage : bitsSize;
        result.bitmap = h.compression == kBiJpeg ? DecodeJpeg(bits, n) : DecodePng(bits, n);
        // The embedded decoders give top-down pictures, whatever the sign of the header's height.
        result.bottomUp = false;
        return result;
    }
    CheckDimensions(h.width, h.height);
    const bool indexed = h.bitCount <= 8;
    const bool rle = h.compression == kBiRle8 || h.compression == kBiRle4;
    if (rle) {
        if ((h.compression == kBiRle8 && h.bitCount != 8) || (h.compression == kBiRle4 && h.bitCount != 4))
            Fail(kMsgCorrupt);
        if (!h.bottomUp) Fail(kMsgCorrupt);  // RLE bitmaps are always stored bottom-up
    } else if (h.compression != kBiRgb && !(h.hasMasks && (h.bitCount == 16 || h.bitCount == 32))) {
        if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) Fail(kMsgCorrupt);
        Fail(kMsgUnsupported);
    }
    // Stored rows are padded to 4 bytes: 10 pixels of 24 bits take 30 bytes, stored as 32.
    const std::uint64_t stride = ((std::uint64_t(h.width) * h.bitCount + 31) / 32) * 4;
    // The last row need not carry its padding, so only its used bytes are required: for 3 rows of
    // 10 pixels at 24 bits, 32 · 2 + 30 = 94 bytes.
    if (!rle) RequireBytes(stride * std::uint64_t(h.height - 1) + (std::uint64_t(h.width) * h.bitCount + 7) / 8, bitsSize);

    Bitmap out = NewBitmap(h.width, h.height, indexed ? Bitmap::Format::Indexed8 : Bitmap::Format::Rgb32);
    if (indexed) {
        // A colour table cut short by the given bytes fills only the entries present; the rest
        // stay as the new bitmap has them.
        const std::size_t entries = std::min(h.paletteEntries, paletteBytes / h.paletteEntrySize);
        for (std::size_t i = 0; i < entries; ++i) {
            const std::uint8_t* e = palette + i * h.paletteEntrySize;
            // Table entries are stored blue, green, red.
            out.Palette()[i] = (std::uint32_t(e[2]) << 16) | (std::uint32_t(e[1]) << 8) | e[0];
        }
    }
    if (rle) {
        DecodeRle(h, bits, bitsSize, out);
        result.bitmap = std::move(out);
        return result;
    }
    // Without masks, 16-bit pixels are read as 5-5-5 and 32-bit ones as 8-8-8 in the low three
    // bytes.
    const Channel red(h.hasMasks ? h.masks[0] : (h.bitCount == 16 ? 0x7C00u : 0xFF0000u));
    const Channel green(h.hasMasks ? h.masks[1] : (h.bitCount == 16 ? 0x03E0u : 0x00FF00u));
    const Channel blue(h.hasMasks ? h.masks[2] : (h.bitCount == 16 ? 0x001Fu : 0x0000FFu));
    const int width = int(h.width);
    for (int row = 0; row < int(h.height); ++row) {
        const std::uint8_t* src = bits + stride * std::uint64_t(row);
        // Bottom-up data fills the output from its last row.
        const int y = h.bottomUp ? int(h.height) - 1 - row : row;
        switch (h.bitCount) {
            case 1: case 2: case 4: {
                std::uint8_t* dst = out.Row(y);
                const int perByte = 8 / h.bitCount;
                const int mask = (1 << h.bitCount) - 1;
                for (int x = 0; x < width; ++x) {
                    // The leftmost pixel sits in the highest bits: at 2 bits, pixel 1 of a byte is
                    // at shift 4.
                    const int shift = 8 - h.bitCount * (x % perByte + 1);
                    dst[x] = std::uint8_t((src[x / perByte] >> shift) & mask);
                }
                break;
            }
            // Indices are copied as they are; the palette maps them to colours.
            case 8: std::memcpy(out.Row(y), src, std::size_t(width)); break;
            case 16: {
                std::uint32_t* dst = out.Row32(y);
                for (int x = 0; x < width; ++x) {
                    const std::uint32_t p = GetU16LE(src + 2 * x);
                    dst[x] = (red.Get(p) << 16) | (green.Get(p) << 8) | blue.Get(p);
                }
                break;
            }
            case 24: {
                // 24-bit pixels are stored blue, green, red.
                std::uint32_t* dst = out.Row32(y);
                for (int x = 0; x < width; ++x)
                    dst[x] = (std::uint32_t(src[3 * x + 2]) << 16) | (std::uint32_t(src[3 * x + 1]) << 8) | src[3 * x];
                break;
            }
            case 32: {
                std::uint32_t* dst = out.Row32(y);
                for (int x = 0; x < width; ++x) {
                    const std::uint32_t p = GetU32LE(src + 4 * x);
                    dst[x] = (red.Get(p) << 16) | (green.Get(p) << 8) | blue.Get(p);
                }
                break;
            }
        }
    }
    result.bitmap = std::move(out);
    return result;
}

// Little-endian writers for the file header.
void PutU16(Bytes& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
void PutU32(Bytes& out, std::uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

}  // namespace

// A BMP starts with 'BM' and a 14-byte file header, followed by the info header size. Sizes 12 …
// 256 pass here, and ParseDibHeader makes the exact check.
bool SniffBmp(const std::uint8_t* data, std::size_t size) {
    if (size < 18 || data[0] != 'B' || data[1] != 'M') return false;
    const std::uint32_t header = GetU32LE(data + 14);
    return header >= 12 && header <= 256;
}

// For metafile records, whose info header and colour table come in one buffer and the bits in
// another; the table is whatever follows the header in info.
DibImage DecodeDib(const std::uint8_t* info, std::size_t infoSize, const std::uint8_t* bits, std::size_t bitsSize) {
    const DibHeader h = ParseDibHeader(info, infoSize);
    if (h.headerBytes > infoSize) Fail(kMsgCorrupt);
    return DecodeDibParts(h, info + h.headerBytes, infoSize - h.headerBytes, bits, bitsSize);
}

// A packed DIB has header, colour table and bits back to back, so the bits start right after
// paletteEntries table entries.
DibImage DecodePackedDib(const std::uint8_t* data, std::size_t size) {
    const DibHeader h = ParseDibHeader(data, size);
    const std::uint64_t paletteBytes = std::uint64_t(h.paletteEntries) * h.paletteEntrySize;
    const std::uint64_t offset = h.headerBytes + paletteBytes;
    if (offset > size) Fail(kMsgCorrupt);
    return DecodeDibParts(h, data + h.headerBytes, std::size_t(paletteBytes), data + offset,
                          size - std::size_t(offset));
}

Bitmap DecodeBmp(const std::uint8_t* data, std::size_t size, RasterDecodeNotes*) {
    if (!SniffBmp(data, size)) Fail(kMsgUnknown);
    const std::uint32_t offBits = GetU32LE(data + 10);
    // size − 14 cannot wrap, since SniffBmp required at least 18 bytes.
    const DibHeader h = ParseDibHeader(data + 14, size - 14);
    const std::size_t paletteStart = 14 + h.headerBytes;
    if (paletteStart > size) Fail(kMsgCorrupt);
    std::size_t bitsStart;
    // An offset inside the file and not before the colour table is used as it stands; everything
    // between the header and it counts as the colour table.
    if (offBits >= paletteStart && offBits <= size) {
        bitsStart = offBits;
    } else if (offBits > size) {
        Fail(kMsgCorrupt);
    } else {
        // No usable offset: the bits follow the colour table.
        bitsStart = paletteStart + h.paletteEntries * h.paletteEntrySize;
        if (bitsStart > size) Fail(kMsgCorrupt);
    }
    return DecodeDibParts(h, data + paletteStart, bitsStart - paletteStart, data + bitsStart, size - bitsStart).bitmap;
}

// Draws a source rectangle of a decoded DIB into a destination rectangle of canvas through
// DrawScaled.
void DrawDib(Bitmap& canvas, const DibImage& dib, std::int64_t sx, std::int64_t sy, std::int64_t sw, std::int64_t sh,
             bool yFromBottom, double dx, double dy, double dw, double dh) {
    // A negative source extent mirrors like a negative destination extent.
    if (sw < 0) sx += sw, sw = -sw, dx += dw, dw = -dw;
    if (sh < 0) sy += sh, sh = -sh, dy += dh, dh = -dh;
    // Source y counted from the bottom is turned into a top-down row of the stored Bitmap: height
    // 100, sy 10 and sh 20 start the source at row 70.
    if (yFromBottom && dib.bottomUp) sy = std::int64_t(dib.bitmap.Height()) - sy - sh;
    DrawScaled(canvas, dib.bitmap, sx, sy, sw, sh, dx, dy, dw, dh);
}

// True only when all 256 entries have equal red, green and blue, unused entries included.
bool HasGreyPalette(const Bitmap& bitmap) {
    for (std::uint32_t c : bitmap.Palette()) {
        const std::uint32_t b = c & 0xFF;
        if (((c >> 8) & 0xFF) != b || ((c >> 16) & 0xFF) != b) return false;
    }
    return true;
}

// Writes a 40-byte Windows header with bottom-up rows: Indexed8 as 8 bits with its full 256-entry
// table, Rgb32 as 24 bits with no table.
void EncodeBmp(const Bitmap& bitmap, Bytes& out) {
    const bool indexed = bitmap.GetFormat() == Bitmap::Format::Indexed8;
    const std::uint32_t width = std::uint32_t(bitmap.Width()), height = std::uint32_t(bitmap.Height());
    // Rows pad to 4 bytes: 10 Rgb32 pixels take 30 bytes, written as 32.
    const std::uint32_t stride = ((indexed ? width : width * 3) + 3) & ~3u;
    const std::uint32_t paletteBytes = indexed ? 1024 : 0;
    const std::uint32_t offBits = 14 + 40 + paletteBytes;
    const std::uint64_t fileSize = std::uint64_t(offBits) + std::uint64_t(stride) * height;
    // The file size field has 32 bits, so larger pictures are refused.
    if (fileSize > 0xFFFFFFFFu) Fail(kMsgSize);
    out.clear();
    out.reserve(std::size_t(fileSize));
    out.push_back('B');
    out.push_back('M');
    PutU32(out, std::uint32_t(fileSize));
    PutU32(out, 0);
    PutU32(out, offBits);
    PutU32(out, 40);
    PutU32(out, width);
    PutU32(out, height);
    PutU16(out, 1);
    PutU16(out, indexed ? 8 : 24);
    PutU32(out, kBiRgb);
    PutU32(out, stride * height);
    // Pixels per metre.
    PutU32(out, 2835);  // 72 dpi
    PutU32(out, 2835);
    PutU32(out, indexed ? 256 : 0);
    PutU32(out, 0);
    if (indexed)
        for (std::uint32_t c : bitmap.Palette()) PutU32(out, c & 0xFFFFFF);
    Bytes row(stride, 0);
    // Rows go from the bottom of the bitmap upward, as a positive height requires.
    for (int y = int(height) - 1; y >= 0; --y) {
        if (indexed) {
            std::memcpy(row.data(), bitmap.Row(y), width);
        } else {
            const std::uint32_t* src = bitmap.Row32(y);
            for (std::uint32_t x = 0; x < width; ++x) {
                // Each Rgb32 pixel becomes blue, green, red bytes; the top byte is dropped.
                row[3 * x] = std::uint8_t(src[x]);
                row[3 * x + 1] = std::uint8_t(src[x] >> 8);
                row[3 * x + 2] = std::uint8_t(src[x] >> 16);
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
}

}  // namespace velorium::raster
