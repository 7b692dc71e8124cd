// Netpbm grey maps (P2 plain, P5 binary; 8 or 16 bits) and, from the same
// code, colour pixmaps (P3, P6). Samples are scaled from 0 … maxval to 0 … 255.

#include <cctype>

#include "core/raster/raster_formats.h"
#include "core/raster/raster_support.h"

namespace velorium::raster {
namespace {

// Skips blanks and '#' comments; true when a digit follows.
bool SkipSpace(ByteReader& r) {
    // Comments run up to a CR or LF. The result is false at the end of the data or at any other
    // character, so a number never starts on junk.
    while (!r.AtEnd()) {
        const std::uint8_t c = r.Data()[r.Pos()];
        if (c == '#') {
            while (!r.AtEnd() && r.Data()[r.Pos()] != '\n' && r.Data()[r.Pos()] != '\r') r.Skip(1);
        } else if (std::isspace(c)) {
            r.Skip(1);
        } else {
            return std::isdigit(c) != 0;
        }
    }
    return false;
}

std::uint32_t ReadNumber(ByteReader& r) {
    if (!SkipSpace(r)) Fail(kMsgCorrupt);
    std::uint64_t value = 0;
    while (!r.AtEnd() && std::isdigit(r.Data()[r.Pos()])) {
        // The accumulator is 64 bits wide, so one more digit cannot overflow it before the 32-bit
        // check fails.
        value = value * 10 + (r.U8() - '0');
        if (value > 0xFFFFFFFFu) Fail(kMsgCorrupt);
    }
    return std::uint32_t(value);
}

}  // namespace

bool SniffPgm(const std::uint8_t* data, std::size_t size) {
    return size >= 3 && data[0] == 'P' && (data[1] == '2' || data[1] == '3' || data[1] == '5' || data[1] == '6') &&
           std::isspace(data[2]);
}

Bitmap DecodePgm(const std::uint8_t* data, std::size_t size, RasterDecodeNotes*) {
    if (!SniffPgm(data, size)) Fail(kMsgUnknown);
    const bool plain = data[1] == '2' || data[1] == '3';
    const int channels = (data[1] == '3' || data[1] == '6') ? 3 : 1;
    ByteReader r(data, size);
    r.Seek(2);
    const std::uint32_t width = ReadNumber(r);
    const std::uint32_t height = ReadNumber(r);
    const std::uint32_t maxval = ReadNumber(r);
    // A maxval of at least 1 keeps the divisor in the scaling lambda above zero.
    if (maxval < 1 || maxval > 65535) Fail(kMsgCorrupt);
    CheckDimensions(width, height);
    const std::uint64_t samples = std::uint64_t(width) * height * channels;
    // A maxval above 255 means two-byte big-endian samples.
    const int sampleBytes = maxval > 255 ? 2 : 1;
    if (plain) {
        // Each plain sample needs at least one digit, and one separator between neighbours: 6
        // samples need 11 bytes.
        RequireBytes(samples * 2 - 1, r.Remaining());  // a digit and a blank each
    } else {
        r.Skip(1);  // exactly one blank ends the header
        RequireBytes(samples * sampleBytes, r.Remaining());
    }
    Bitmap out = NewBitmap(width, height, channels == 1 ? Bitmap::Format::Indexed8 : Bitmap::Format::Rgb32);
    for (int i = 0; i < 256; ++i) out.Palette()[i] = std::uint32_t(i) * 0x010101u;
    auto next = [&]() -> std::uint32_t {
        std::uint32_t v = plain ? ReadNumber(r) : sampleBytes == 2 ? r.U16BE() : r.U8();
        // Out-of-range samples are clamped, then scaled with rounding: at a maxval of 1000, the
        // value 500 gives (127500 + 500) / 1000 = 128. The product is at most 65535 × 255, which
        // fits in 32 bits.
        if (v > maxval) v = maxval;
        return (v * 255u + maxval / 2) / maxval;
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            if (channels == 1) {
                out.Row(int(y))[x] = std::uint8_t(next());
            } else {
                // Colour samples come in red, green, blue order, and each is scaled on its own.
                const std::uint32_t red = next(), green = next(), blue = next();
                out.Row32(int(y))[x] = (red << 16) | (green << 8) | blue;
            }
        }
    }
    return out;
}

}  // namespace velorium::raster
