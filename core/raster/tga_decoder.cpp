// Truevision TGA: colour-mapped (8-bit indices), true-colour (15/16, 24,
// 32 bits) and grey (8 bits, or 16 = grey plus alpha), raw or run-length
// coded (runs may cross rows), any of the four origins.

#include <algorithm>
#include <cstring>

#include "core/raster/raster_formats.h"
#include "core/raster/raster_support.h"

namespace velorium::raster {
namespace {

// Holds the fields of the 18-byte header that decoding uses, each as an int.
struct TgaHeader {
    int idLength, mapType, imageType, mapFirst, mapLength, mapEntryBits, width, height, depth, descriptor;
};

// Reads at fixed offsets without bounds checks, so callers must make sure that 18 bytes are
// present. Bytes 8 to 11 are not read.
TgaHeader ReadHeader(const std::uint8_t* d) {
    return TgaHeader{d[0], d[1], d[2], GetU16LE(d + 3), GetU16LE(d + 5), d[7], GetU16LE(d + 12), GetU16LE(d + 14),
                     d[16], d[17]};
}

std::uint32_t Colour15(std::uint32_t v) {
    // Splits a 5-5-5 value into red, green and blue, then widens each to 8 bits by repeating its
    // top bits. For example, 31 becomes 255 and 16 becomes 132.
    const std::uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    return (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
}

// Colour of one stored pixel or colour-map entry of `bits` bits.
std::uint32_t ColourOf(const std::uint8_t* p, int bits) {
    switch (bits) {
        // 16-bit values use the same 5-5-5 layout, and their top bit is ignored.
        case 15: case 16: return Colour15(GetU16LE(p));
        // The bytes are stored blue, green, red, and the fourth byte of a 32-bit value is dropped.
        case 24: case 32: return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
        default: return 0;
    }
}

bool ValidHeader(const TgaHeader& h) {
    const bool mapped = h.imageType == 1 || h.imageType == 9;
    const bool truecolour = h.imageType == 2 || h.imageType == 10;
    const bool grey = h.imageType == 3 || h.imageType == 11;
    if (!mapped && !truecolour && !grey) return false;
    // A map type above 1 is rejected, and the colour-mapped types must declare a map.
    if (h.mapType > 1 || (mapped && h.mapType != 1)) return false;
    if (h.mapType == 1 && h.mapEntryBits != 15 && h.mapEntryBits != 16 && h.mapEntryBits != 24 && h.mapEntryBits != 32)
        return false;
    if (mapped && h.depth != 8) return false;
    if (truecolour && h.depth != 15 && h.depth != 16 && h.depth != 24 && h.depth != 32) return false;
    if (grey && h.depth != 8 && h.depth != 16) return false;
    return h.width > 0 && h.height > 0;
}

}  // namespace

bool SniffTga(const std::uint8_t* data, std::size_t size) {
    if (size < 18) return false;
    const TgaHeader h = ReadHeader(data);
    if (!ValidHeader(h)) return false;
    // When there is no map, every map field must be zero. This narrows false matches, since no
    // signature is checked.
    if (h.mapType == 0 && (h.mapFirst || h.mapLength || h.mapEntryBits)) return false;
    if (h.descriptor & 0xC0) return false;  // interleaving, never used
    // A raw file must be at least as long as its pixels say.
    const std::uint64_t pixels = std::uint64_t(h.width) * h.height * ((h.depth + 7) / 8);
    return h.imageType >= 9 || 18 + std::uint64_t(h.idLength) + pixels <= size;
}

Bitmap DecodeTga(const std::uint8_t* data, std::size_t size, RasterDecodeNotes*) {
    if (size < 18) Fail(kMsgCorrupt);
    const TgaHeader h = ReadHeader(data);
    if (!ValidHeader(h)) Fail(h.imageType == 32 || h.imageType == 33 ? kMsgUnsupported : kMsgUnknown);
    ByteReader r(data, size);
    r.Seek(18);
    r.Skip(h.idLength);
    const int mapBytes = (h.mapEntryBits + 7) / 8;
    // Take fails with kMsgCorrupt if the map runs past the data. The map is also skipped over when
    // it is not used.
    const std::uint8_t* map = h.mapType == 1 ? r.Take(std::size_t(h.mapLength) * mapBytes) : nullptr;

    const bool mapped = h.imageType == 1 || h.imageType == 9;
    const bool grey = h.imageType == 3 || h.imageType == 11;
    const bool rle = h.imageType >= 9;
    const int bytesPerPixel = (h.depth + 7) / 8;
    const std::uint64_t count = std::uint64_t(h.width) * h.height;
    // Rejects truncated data before allocating. Raw data needs every pixel; run-length data needs
    // at least one packet byte and one pixel per 128 pixels. For example, 1000 pixels of 3 bytes
    // need 8 × 4 = 32 bytes.
    if (!rle) RequireBytes(count * bytesPerPixel, r.Remaining());
    else RequireBytes((count + 127) / 128 * (1 + bytesPerPixel), r.Remaining());  // best case: full runs

    const bool indexed = mapped || grey;
    // Mapped and grey images become Indexed8, and true colour becomes Rgb32.
    Bitmap out = NewBitmap(h.width, h.height, indexed ? Bitmap::Format::Indexed8 : Bitmap::Format::Rgb32);
    if (grey) {
        for (int i = 0; i < 256; ++i) out.Palette()[i] = std::uint32_t(i) * 0x010101u;
    } else if (mapped) {
        // Index i shows map entry i − first; indices outside the map stay black.
        for (int i = std::max(0, h.mapFirst); i < 256 && i - h.mapFirst < h.mapLength; ++i)
            out.Palette()[i] = ColourOf(map + std::size_t(i - h.mapFirst) * mapBytes, h.mapEntryBits);
    }
    // Without bit 0x20, rows run bottom-up, so the file's first row lands on y = height − 1. Bit
    // 0x10 reverses the columns.
    const bool topDown = (h.descriptor & 0x20) != 0;
    const bool rightToLeft = (h.descriptor & 0x10) != 0;
    std::uint64_t index = 0;
    // Places each pixel by a running index, so a run can continue across rows. For example, at
    // width 4, index 5 is row 1, column 1.
    auto store = [&](const std::uint8_t* p) {
        const int row = int(index / std::uint64_t(h.width));
        const int col = int(index % std::uint64_t(h.width));
        const int y = topDown ? row : h.height - 1 - row;
        const int x = rightToLeft ? h.width - 1 - col : col;
        if (indexed) out.Row(y)[x] = p[0];  // 16-bit grey: grey byte, then alpha
        else out.Row32(y)[x] = ColourOf(p, h.depth);
        ++index;
    };
    // Every read past the end raises kMsgCorrupt, so a short stream fails instead of leaving
    // pixels unset.
    while (index < count) {
        if (!rle) {
            store(r.Take(std::size_t(bytesPerPixel)));
            continue;
        }
        const std::uint8_t packet = r.U8();
        // The low 7 bits give the run length minus one, so a packet covers 1 to 128 pixels. A run
        // longer than the pixels left is cut at count.
        const std::uint64_t n = std::min<std::uint64_t>((packet & 0x7F) + 1u, count - index);
        // With the high bit set, one pixel is repeated n times; otherwise n literal pixels follow.
        if (packet & 0x80) {
            const std::uint8_t* p = r.Take(std::size_t(bytesPerPixel));
            for (std::uint64_t i = 0; i < n; ++i) store(p);
        } else {
            for (std::uint64_t i = 0; i < n; ++i) store(r.Take(std::size_t(bytesPerPixel)));
        }
    }
    return out;
}

}  // namespace velorium::raster
