// Windows Metafile: the bitmaps of the DIB records (StretchDIB, DIBStretchBlt,
// DIBBitBlt, SetDIBitsToDevice) drawn into a white canvas. The canvas is the
// placeable header's frame at 96 pixels per inch, or else the window extent
// (one pixel per logical unit), or else the box around the bitmaps; no side
// exceeds kMaxCanvasSide. Logical coordinates map through the window
// origin and extent in force when the record was played.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/raster/raster_formats.h"
#include "core/raster/raster_support.h"

namespace velorium::raster {
namespace {

// This value in the first four bytes marks a 22-byte placeable header that comes before the
// standard header.
constexpr std::uint32_t kPlaceableMagic = 0x9AC6CDD7;

// Window state set by SetWindowOrg and SetWindowExt records. hasExt is true only when both extents
// are nonzero, which keeps the division by extX and extY in the drawing loop away from zero.
struct Window {
    double orgX = 0, orgY = 0, extX = 0, extY = 0;
    bool hasExt = false;
};

// One bitmap draw. dib points into the input buffer, not into a copy. sx to sh is the source
// rectangle in DIB pixels. window is a copy of the state in force when the record was read.
struct Blit {
    const std::uint8_t* dib;
    std::size_t dibSize;
    std::int64_t sx, sy, sw, sh;
    bool yFromBottom;
    double dx, dy, dw, dh;  // logical units
    Window window;
};

bool StandardHeaderAt(const std::uint8_t* data, std::size_t size, std::size_t at) {
    // The standard header is 18 bytes long: it must have type 1 or 2, a header size of 9 words,
    // and one of the two accepted versions.
    if (size < at + 18) return false;
    const std::uint16_t type = GetU16LE(data + at), headerWords = GetU16LE(data + at + 2);
    const std::uint16_t version = GetU16LE(data + at + 4);
    return (type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == 0x0300);
}

}  // namespace

bool SniffWmf(const std::uint8_t* data, std::size_t size) {
    // A placeable file is accepted here on its magic alone; DecodeWmf then checks the standard
    // header at offset 22.
    if (size >= 22 && GetU32LE(data) == kPlaceableMagic) return true;
    return StandardHeaderAt(data, size, 0);
}

Bitmap DecodeWmf(const std::uint8_t* data, std::size_t size, RasterDecodeNotes*) {
    if (!SniffWmf(data, size)) Fail(kMsgUnknown);
    const bool placeable = GetU32LE(data) == kPlaceableMagic;
    const std::size_t start = placeable ? 22 : 0;
    if (!StandardHeaderAt(data, size, start)) Fail(kMsgCorrupt);

    std::vector<Blit> blits;
    Window window;
    ByteReader r(data, size);
    r.Seek(start + 18);
    while (r.Remaining() >= 6) {
        const std::size_t recordStart = r.Pos();
        // The size counts 16-bit words and includes the 6-byte prefix. It is read into 64 bits so
        // that words * 2 cannot overflow.
        const std::uint64_t words = r.U32LE();
        const std::uint16_t function = r.U16LE();
        if (function == 0x0000) break;  // end of file
        // A record must hold at least its 3-word prefix and must fit in the bytes left from
        // recordStart.
        if (words < 3 || words * 2 > size - recordStart) Fail(kMsgCorrupt);
        const std::size_t bytes = std::size_t(words) * 2;
        // p covers only this record's parameters, not the 6-byte prefix.
        ByteReader p(data + recordStart + 6, bytes - 6);
        // A record without a bitmap is exactly the parameter count in the function's high byte
        // plus the 3-word prefix. For example, DIBStretchBlt 0x0B41 without a bitmap is 11 + 3 =
        // 14 words.
        const bool withBitmap = words != std::uint64_t(function >> 8) + 3;
        // The DIB is whatever follows the parsed parameters, up to the end of the record. The
        // window is copied here so that later SetWindowOrg or SetWindowExt records do not change
        // this blit.
        auto dibRest = [&](Blit& b) {
            b.dib = data + recordStart + 6 + p.Pos();
            b.dibSize = p.Remaining();
            b.window = window;
            blits.push_back(b);
        };
        // Zero-initialised, so yFromBottom stays false unless a case sets it.
        Blit b{};
        switch (function) {
            case 0x020B:  // SetWindowOrg
                // Parameters come in reverse order, y before x.
                window.orgY = p.I16LE();
                window.orgX = p.I16LE();
                break;
            case 0x020C:  // SetWindowExt
                window.extY = p.I16LE();
                window.extX = p.I16LE();
                window.hasExt = window.extX != 0 && window.extY != 0;
                break;
            case 0x0F43:  // StretchDIB
                p.Skip(4 + 2);
                b.sh = p.I16LE(), b.sw = p.I16LE(), b.sy = p.I16LE(), b.sx = p.I16LE();
                b.dh = p.I16LE(), b.dw = p.I16LE(), b.dy = p.I16LE(), b.dx = p.I16LE();
                b.yFromBottom = true;
                dibRest(b);
                break;
            case 0x0B41:  // DIBStretchBlt
                if (!withBitmap) break;
                p.Skip(4);
                b.sh = p.I16LE(), b.sw = p.I16LE(), b.sy = p.I16LE(), b.sx = p.I16LE();
                b.dh = p.I16LE(), b.dw = p.I16LE(), b.dy = p.I16LE(), b.dx = p.I16LE();
                dibRest(b);
                break;
            case 0x0940:  // DIBBitBlt
                if (!withBitmap) break;
                p.Skip(4);
                b.sy = p.I16LE(), b.sx = p.I16LE();
                b.dh = p.I16LE(), b.dw = p.I16LE(), b.dy = p.I16LE(), b.dx = p.I16LE();
                // DIBBitBlt has no source size of its own, so it draws at the destination size.
                b.sw = std::int64_t(b.dw), b.sh = std::int64_t(b.dh);
                dibRest(b);
                break;
            case 0x0D33:  // SetDIBitsToDevice
                p.Skip(2 + 2 + 2);  // colour usage, scan count, start scan
                b.sy = p.I16LE(), b.sx = p.I16LE();
                b.dh = p.I16LE(), b.dw = p.I16LE(), b.dy = p.I16LE(), b.dx = p.I16LE();
                b.sw = std::int64_t(b.dw), b.sh = std::int64_t(b.dh);
                b.yFromBottom = true;
                dibRest(b);
                break;
            default: break;
        }
        // Seeking to the end of the record skips any parameters that the case did not read.
        r.Seek(recordStart + bytes);
    }
    if (blits.empty()) Fail(kMsgVectorOnly);

    // Frame in logical units and the pixels per unit.
    double left, top, width, height, pixelsPerUnit = 1.0;
    const Window* frameWindow = nullptr;
    if (placeable) {
        const int l = std::int16_t(GetU16LE(data + 6)), t = std::int16_t(GetU16LE(data + 8));
        const int rr = std::int16_t(GetU16LE(data + 10)), bb = std::int16_t(GetU16LE(data + 12));
        const int inch = GetU16LE(data + 14);
        // min and abs allow the frame's corners to be given in either order.
        left = std::min(l, rr), top = std::min(t, bb), width = std::abs(rr - l), height = std::abs(bb - t);
        // pixelsPerUnit is 96 divided by the units per inch; for example, 1440 units per inch
        // gives about 0.0667. An inch value of 0 falls back to 1.
        pixelsPerUnit = inch > 0 ? 96.0 / inch : 1.0;
    } else if (blits.front().window.hasExt) {
        frameWindow = &blits.front().window;
        left = frameWindow->orgX, top = frameWindow->orgY;
        width = std::abs(frameWindow->extX), height = std::abs(frameWindow->extY);
    } else {
        // The bounding box of all destination rectangles; both ends are compared because dw or dh
        // may be negative. The list is never empty here, so the sentinel values are always
        // replaced.
        double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
        for (const Blit& b : blits) {
            x0 = std::min({x0, b.dx, b.dx + b.dw}), x1 = std::max({x1, b.dx, b.dx + b.dw});
            y0 = std::min({y0, b.dy, b.dy + b.dh}), y1 = std::max({y1, b.dy, b.dy + b.dh});
        }
        left = x0, top = y0, width = x1 - x0, height = y1 - y0;
    }
    const CanvasSize canvasSize = FitCanvas(width, height, pixelsPerUnit);
    Bitmap canvas = NewBitmap(canvasSize.width, canvasSize.height, Bitmap::Format::Rgb32);
    FillRgb32(canvas, 0xFFFFFF);
    for (const Blit& b : blits) {
        double dx, dy, dw, dh;
        // In the bounding-box case frameWindow is null, so every blit there takes the second
        // branch.
        if (b.window.hasExt && (placeable || frameWindow)) {
            // The window spans the whole frame.
            const double fx = canvasSize.width / b.window.extX, fy = canvasSize.height / b.window.extY;
            // A negative extent makes fx or fy negative, and the origin moves to the far edge. For
            // example, with a canvas 800 wide and extX -1000, fx is -0.8 and a point at orgX lands
            // at x = 800.
            const double ox = b.window.extX < 0 ? canvasSize.width : 0, oy = b.window.extY < 0 ? canvasSize.height : 0;
            dx = (b.dx - b.window.orgX) * fx + ox, dw = b.dw * fx;
            dy = (b.dy - b.window.orgY) * fy + oy, dh = b.dh * fy;
        } else {
            // Otherwise the frame's left and top become canvas (0, 0), scaled by canvasSize.scale.
            dx = (b.dx - left) * canvasSize.scale, dw = b.dw * canvasSize.scale;
            dy = (b.dy - top) * canvasSize.scale, dh = b.dh * canvasSize.scale;
        }
        // Each blit's DIB is decoded on its own, just before it is drawn.
        const DibImage dib = DecodePackedDib(b.dib, b.dibSize);
        DrawDib(canvas, dib, b.sx, b.sy, b.sw, b.sh, b.yFromBottom, dx, dy, dw, dh);
    }
    return canvas;
}

}  // namespace velorium::raster
