// ZSoft PCX: 1 bit (one plane, black and white), 1 bit × 2 … 4 planes and
// 2 or 4 bits (16-colour header palette), 8 bits (256-colour palette at the
// end), 8 bits × 3 or 4 planes (RGB, alpha dropped); run-length coded or raw.

#include <algorithm>
#include <vector>

#include "core/raster/raster_formats.h"
#include "core/raster/raster_support.h"

namespace velorium::raster {
namespace {

// Default 16-colour palette, used only when the 48 header palette bytes at offset 16 are all zero.
constexpr std::uint32_t kEgaPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                           0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                           0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

}  // namespace

// Needs the full 128-byte header, the leading 0x0A byte, an encoding byte of 0 (raw) or 1
// (run-length), a known version, 1, 2, 4 or 8 bits per plane, and 1 to 4 planes at offset 65.
bool SniffPcx(const std::uint8_t* data, std::size_t size) {
    if (size < 128 || data[0] != 0x0A || data[2] > 1) return false;
    const int version = data[1];
    const int bits = data[3];
    return (version == 0 || version == 2 || version == 3 || version == 4 || version == 5) &&
           (bits == 1 || bits == 2 || bits == 4 || bits == 8) && data[65] >= 1 && data[65] <= 4;
}

Bitmap DecodePcx(const std::uint8_t* data, std::size_t size, RasterDecodeNotes*) {
    if (!SniffPcx(data, size)) Fail(kMsgUnknown);
    const bool rle = data[2] == 1;
    const int bits = data[3];
    const int planes = data[65];
    // Extents are inclusive and computed in 64 bits so a reversed pair goes negative rather than
    // wrapping: a minimum of 0 and a maximum of 639 give 640.
    const std::int64_t width = std::int64_t(GetU16LE(data + 8)) - GetU16LE(data + 4) + 1;
    const std::int64_t height = std::int64_t(GetU16LE(data + 10)) - GetU16LE(data + 6) + 1;
    const std::size_t bytesPerLine = GetU16LE(data + 66);
    CheckDimensions(width, height);

    const bool rgb = bits == 8 && planes >= 3;
    const bool planar = bits == 1 && planes > 1;
    // Only three layouts remain: 8-bit with 3 or 4 planes, 1-bit with 2 to 4 planes, or any single
    // plane; for example, 2 bits with 2 planes is refused.
    if (!rgb && !planar && planes != 1) Fail(kMsgUnsupported);
    // Each plane row must hold its pixels: a width of 100 at 1 bit needs at least 13 bytes.
    if (bytesPerLine < std::size_t((width * bits + 7) / 8)) Fail(kMsgCorrupt);
    const std::size_t lineBytes = bytesPerLine * std::size_t(planes);
    // The decoded size of the whole image, counting the padding of every plane: 4 planes of 80
    // bytes over 480 rows are 153600 bytes.
    const std::uint64_t total = std::uint64_t(lineBytes) * std::uint64_t(height);
    // A run codes at most 63 bytes in two.
    RequireBytes(rle ? (total + 62) / 63 * 2 : total, size - 128);

    Bitmap out = NewBitmap(width, height, rgb ? Bitmap::Format::Rgb32 : Bitmap::Format::Indexed8);
    if (bits == 8 && planes == 1) {
        // The 256-colour palette is the last 768 bytes, preceded by a 0x0C marker; the size test
        // keeps it clear of the header. Without it, a grey ramp is used.
        if (size >= 128 + 769 && data[size - 769] == 0x0C) {
            const std::uint8_t* p = data + size - 768;
            for (int i = 0; i < 256; ++i)
                out.Palette()[i] = (std::uint32_t(p[3 * i]) << 16) | (std::uint32_t(p[3 * i + 1]) << 8) | p[3 * i + 2];
        } else {
            for (int i = 0; i < 256; ++i) out.Palette()[i] = std::uint32_t(i) * 0x010101u;
        }
    } else if (bits == 1 && planes == 1) {
        out.Palette()[0] = 0x000000;
        out.Palette()[1] = 0xFFFFFF;
    } else if (!rgb) {
        const std::uint8_t* p = data + 16;
        // An all-zero header palette falls back to the EGA colours.
        const bool empty = std::all_of(p, p + 48, [](std::uint8_t b) { return b == 0; });
        for (int i = 0; i < 16; ++i)
            out.Palette()[i] = empty ? kEgaPalette[i]
                                     : (std::uint32_t(p[3 * i]) << 16) | (std::uint32_t(p[3 * i + 1]) << 8) | p[3 * i + 2];
    }

    ByteReader r(data, size);
    r.Seek(128);
    std::vector<std::uint8_t> line(lineBytes);
    // Run state lives outside the row loop, so a run begun on one line goes on filling the next.
    int runLeft = 0;
    std::uint8_t runValue = 0;
    for (int y = 0; y < int(height); ++y) {
        // Runs may carry over from one line to the next.
        for (std::size_t i = 0; i < lineBytes; ++i) {
            if (!rle) {
                line[i] = r.U8();
                continue;
            }
            if (runLeft == 0) {
                const std::uint8_t b = r.U8();
                if ((b & 0xC0) == 0xC0) {
                    // The count is the low six bits, so 0xC0 gives an empty run.
                    runLeft = b & 0x3F;
                    runValue = r.U8();
                } else {
                    runLeft = 1;
                    runValue = b;
                }
                if (runLeft == 0) {  // an empty run codes nothing
                    // The index is unsigned: at i == 0 it wraps around, and the loop's increment
                    // brings it back to 0, so the same output byte is filled by the next code.
                    --i;
                    continue;
                }
            }
            line[i] = runValue;
            --runLeft;
        }
        if (rgb) {
            // The planes follow one another, bytesPerLine bytes each, in the order red, green,
            // blue; a fourth plane is not read.
            std::uint32_t* dst = out.Row32(y);
            for (int x = 0; x < int(width); ++x)
                dst[x] = (std::uint32_t(line[std::size_t(x)]) << 16) |
                         (std::uint32_t(line[bytesPerLine + std::size_t(x)]) << 8) | line[2 * bytesPerLine + std::size_t(x)];
        } else if (planar) {
            std::uint8_t* dst = out.Row(y);
            for (int x = 0; x < int(width); ++x) {
                int index = 0;
                for (int p = 0; p < planes; ++p)
                    index |= ((line[std::size_t(p) * bytesPerLine + std::size_t(x / 8)] >> (7 - x % 8)) & 1) << p;
                dst[x] = std::uint8_t(index);
            }
        } else {
            std::uint8_t* dst = out.Row(y);
            const int perByte = 8 / bits;
            const int mask = (1 << bits) - 1;
            for (int x = 0; x < int(width); ++x)
                dst[x] = std::uint8_t((line[std::size_t(x / perByte)] >> (8 - bits * (x % perByte + 1))) & mask);
        }
    }
    return out;
}

}  // namespace velorium::raster
