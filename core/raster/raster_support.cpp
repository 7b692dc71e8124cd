/*
 * Shared helpers for the decoders. Fail raises a CTextException that carries a message. NewBitmap
 * checks the size and the memory before it creates a bitmap with a cleared palette.
 * ReduceGreyRgb32 turns an Rgb32 image whose pixels are all grey into Indexed8. FitCanvas sizes a
 * canvas for a frame, and DrawScaled pastes a source region into that canvas by nearest neighbour.
 * It uses MapSpan to work out one source index per destination column and per destination row in
 * advance, so the pixel loop only copies.
 */
#include "core/raster/raster_support.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/common/memory.h"
#include "core/common/text_exception.h"
#include "core/raster/raster_codec.h"

namespace velorium::raster {

void Fail(const char* message) { throw CTextException(message); }

void CheckDimensions(std::int64_t width, std::int64_t height) {
    // The short-circuit evaluates the product only after every side bound has passed.
    if (width < 1 || height < 1 || width > kMaxRasterSide || height > kMaxRasterSide ||
        width * height > kMaxRasterPixels)
        Fail(kMsgSize);
}

Bitmap NewBitmap(std::int64_t width, std::int64_t height, Bitmap::Format format) {
    CheckDimensions(width, height);
    // Estimates the bytes with each row padded to a multiple of 4. For example, an Indexed8 row 5
    // wide needs (5 + 3) & ~3 = 8 bytes, so 10 rows need 80 bytes. Rgb32 counts 4 bytes per pixel.
    const std::uint64_t bytes = std::uint64_t((width * (format == Bitmap::Format::Rgb32 ? 4 : 1) + 3) & ~3) *
                                std::uint64_t(height);
    // A size that passes CheckDimensions can still exceed the available memory, so this reports
    // kMsgMemory before Create is tried.
    if (!velorium::CanAllocate(bytes)) Fail(kMsgMemory);
    Bitmap bitmap;
    if (!bitmap.Create(int(width), int(height), format)) Fail(kMsgMemory);
    // Clears every palette entry, so any index a decoder never defines shows black.
    bitmap.Palette().fill(0);
    return bitmap;
}

void FillRgb32(Bitmap& bitmap, std::uint32_t colour) {
    // Writes Width() pixels through Row32 on each row, so the bitmap must be Rgb32.
    for (int y = 0; y < bitmap.Height(); ++y) std::fill_n(bitmap.Row32(y), bitmap.Width(), colour);
}

Bitmap ReduceGreyRgb32(Bitmap bitmap) {
    // Any format other than Rgb32 is passed through unchanged.
    if (bitmap.GetFormat() != Bitmap::Format::Rgb32) return bitmap;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint32_t* row = bitmap.Row32(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint32_t c = row[x];
            const std::uint32_t b = c & 0xFF;
            // A pixel is grey only when its blue, green and red bytes match, and the top byte is
            // ignored. The first non-grey pixel ends the scan and returns the original.
            if (((c >> 8) & 0xFF) != b || ((c >> 16) & 0xFF) != b) return bitmap;
        }
    }
    Bitmap grey = NewBitmap(bitmap.Width(), bitmap.Height(), Bitmap::Format::Indexed8);
    // Builds the identity grey palette, where entry i repeats i in each of the three low bytes.
    // For example, 0x80 becomes 0x808080.
    for (int i = 0; i < 256; ++i) grey.Palette()[i] = std::uint32_t(i) * 0x010101u;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint32_t* src = bitmap.Row32(y);
        std::uint8_t* dst = grey.Row(y);
        // Keeps the low byte, which the scan above proved equal to the other two.
        for (int x = 0; x < bitmap.Width(); ++x) dst[x] = std::uint8_t(src[x] & 0xFF);
    }
    return grey;
}

CanvasSize FitCanvas(double frameWidth, double frameHeight, double pixelsPerUnit) {
    CanvasSize size;
    // The negated comparisons also reject NaN, and the isfinite test rejects a frame whose area
    // overflows to infinity.
    if (!(frameWidth > 0) || !(frameHeight > 0) || !(pixelsPerUnit > 0) || !std::isfinite(frameWidth * frameHeight))
        Fail(kMsgSize);
    double scale = pixelsPerUnit;
    const double longest = std::max(frameWidth, frameHeight) * scale;
    // Shrinks both sides by the same factor. For example, a 20000 × 10000 frame at 1 pixel per
    // unit has longest 20000, so scale becomes 8192 / 20000 = 0.4096, giving 8192 × 4096.
    if (longest > kMaxCanvasSide) scale *= kMaxCanvasSide / longest;
    // min keeps rounding from going past the limit, and max keeps a very thin frame at least one
    // pixel wide.
    size.width = std::max(1, int(std::lround(std::min(frameWidth * scale, double(kMaxCanvasSide)))));
    size.height = std::max(1, int(std::lround(std::min(frameHeight * scale, double(kMaxCanvasSide)))));
    size.scale = scale;
    return size;
}

namespace {

// Maps the canvas pixels a destination span covers to source columns (or
// rows); -1 marks a pixel that falls outside the source.
std::vector<int> MapSpan(double d0, double dLength, std::int64_t s0, std::int64_t sLength, int canvasLength,
                         int sourceLength, int& first) {
    std::vector<int> map;
    first = 0;
    // A zero or non-finite destination length, or an empty source span, gives an empty map, so
    // nothing is drawn.
    if (!std::isfinite(d0) || !std::isfinite(dLength) || dLength == 0 || sLength <= 0) return map;
    const bool mirror = dLength < 0;
    double a = mirror ? d0 + dLength : d0;
    double b = mirror ? d0 : d0 + dLength;
    // Pixel p is covered when its centre p + 0.5 lies in [a, b), clipped to the canvas. For
    // example, a = 1.2 and b = 3.7 give lo = ceil(0.7) = 1 and hi = ceil(3.2) − 1 = 3.
    const double lo = std::max(0.0, std::ceil(a - 0.5));
    const double hi = std::min(double(canvasLength) - 1, std::ceil(b - 0.5) - 1);
    if (hi < lo) return map;
    first = int(lo);
    const int last = int(hi);
    map.resize(std::size_t(last - first + 1));
    for (int p = first; p <= last; ++p) {
        // u is the pixel centre's relative position across the span, reversed when the span is
        // mirrored. floor(u · sLength) then picks the source index, and the clamp keeps edge
        // rounding inside the span.
        double u = (p + 0.5 - a) / (b - a);
        if (mirror) u = 1.0 - u;
        std::int64_t s = s0 + std::int64_t(std::floor(u * double(sLength)));
        s = std::clamp<std::int64_t>(s, s0, s0 + sLength - 1);
        // An index that lies inside the requested span but outside the real source becomes −1.
        map[std::size_t(p - first)] = (s >= 0 && s < sourceLength) ? int(s) : -1;
    }
    return map;
}

}  // namespace

void DrawScaled(Bitmap& canvas, const Bitmap& source, std::int64_t sx, std::int64_t sy, std::int64_t sw,
                std::int64_t sh, double dx, double dy, double dw, double dh) {
    // Nothing is drawn when either bitmap is null.
    if (canvas.IsNull() || source.IsNull()) return;
    int firstX = 0, firstY = 0;
    const std::vector<int> cols = MapSpan(dx, dw, sx, sw, canvas.Width(), source.Width(), firstX);
    const std::vector<int> rows = MapSpan(dy, dh, sy, sh, canvas.Height(), source.Height(), firstY);
    for (std::size_t j = 0; j < rows.size(); ++j) {
        // Rows and columns marked −1 leave the canvas pixels as they were.
        if (rows[j] < 0) continue;
        // The canvas is written through Row32, so it must be Rgb32.
        std::uint32_t* dst = canvas.Row32(firstY + int(j));
        for (std::size_t i = 0; i < cols.size(); ++i) {
            if (cols[i] < 0) continue;
            dst[firstX + int(i)] = source.PixelColor(cols[i], rows[j]);
        }
    }
}

}  // namespace velorium::raster
