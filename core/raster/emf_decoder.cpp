// Enhanced Metafile: the bitmaps of StretchDIBits, BitBlt and StretchBlt
// (with a source bitmap) and SetDIBitsToDevice, drawn into a white canvas of
// the header's frame in reference-device pixels (no side above
// kMaxCanvasSide). A record's place is its device bounds; where a writer left
// them empty, its logical rectangle mapped through the window and viewport.
// EMF+ records and vector drawing are skipped.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/raster/raster_formats.h"
#include "core/raster/raster_support.h"

namespace velorium::raster {
namespace {

// Record types that change the mapping or carry a bitmap; every other type is stepped over by its
// size.
enum : std::uint32_t {
    kEmrHeader = 1, kEmrEof = 14, kEmrSetWindowExt = 9, kEmrSetWindowOrg = 10, kEmrSetViewportExt = 11,
    kEmrSetViewportOrg = 12, kEmrSetMapMode = 17, kEmrBitBlt = 76, kEmrStretchBlt = 77, kEmrSetDIBitsToDevice = 80,
    kEmrStretchDIBits = 81
};
constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"

// Window and viewport state during playback. Only map modes 7 and 8 with non-zero window extents
// scale; other modes just shift by the origins.
struct Mapping {
    double winOrgX = 0, winOrgY = 0, winExtX = 1, winExtY = 1;
    double vpOrgX = 0, vpOrgY = 0, vpExtX = 1, vpExtY = 1;
    std::uint32_t mode = 1;  // MM_TEXT
    // In mode 8 with window origin 100, window extent 1000 and viewport extent 500, logical x 300
    // maps to (300 − 100) · 0.5 = 100 plus the viewport origin.
    double X(double x) const { return Scaled() ? (x - winOrgX) * vpExtX / winExtX + vpOrgX : x - winOrgX + vpOrgX; }
    double Y(double y) const { return Scaled() ? (y - winOrgY) * vpExtY / winExtY + vpOrgY : y - winOrgY + vpOrgY; }
    double W(double w) const { return Scaled() ? w * vpExtX / winExtX : w; }
    double H(double h) const { return Scaled() ? h * vpExtY / winExtY : h; }
    bool Scaled() const { return (mode == 7 || mode == 8) && winExtX != 0 && winExtY != 0; }
};

// EMF coordinates and extents are signed.
std::int32_t I32(const std::uint8_t* p) { return std::int32_t(GetU32LE(p)); }

}  // namespace

// The first record must be the header, at least 88 bytes long, with the signature at offset 40.
bool SniffEmf(const std::uint8_t* data, std::size_t size) {
    return size >= 88 && GetU32LE(data) == kEmrHeader && GetU32LE(data + 40) == kEmfSignature;
}

Bitmap DecodeEmf(const std::uint8_t* data, std::size_t size, RasterDecodeNotes*) {
    if (!SniffEmf(data, size)) Fail(kMsgUnknown);
    const std::uint32_t headerSize = GetU32LE(data + 4);
    // headerSize is where the record walk starts, so it must lie within the data.
    if (headerSize < 88 || headerSize > size) Fail(kMsgCorrupt);
    const double boundsL = I32(data + 8), boundsT = I32(data + 12), boundsR = I32(data + 16), boundsB = I32(data + 20);
    const double frameL = I32(data + 24), frameT = I32(data + 28), frameR = I32(data + 32), frameB = I32(data + 36);
    const double devW = I32(data + 72), devH = I32(data + 76), mmW = I32(data + 80), mmH = I32(data + 84);

    // Frame in reference-device pixels (it is stored in 0.01 mm).
    double left, top, width, height;
    // Frame units of 0.01 mm become reference-device pixels through the device's size in pixels
    // and millimetres: 1920 pixels over 320 mm give 0.06 pixels per unit.
    if (devW > 0 && devH > 0 && mmW > 0 && mmH > 0 && frameR > frameL && frameB > frameT) {
        const double px = devW / (mmW * 100.0), py = devH / (mmH * 100.0);
        left = frameL * px, top = frameT * py, width = (frameR - frameL) * px, height = (frameB - frameT) * py;
    } else if (boundsR >= boundsL && boundsB >= boundsT) {
        left = boundsL, top = boundsT, width = boundsR - boundsL + 1, height = boundsB - boundsT + 1;
    } else {
        Fail(kMsgSize);
    }
    // FitCanvas fixes the canvas size and the scale s applied to every record's destination.
    const CanvasSize canvasSize = FitCanvas(width, height, 1.0);
    // The canvas is allocated only when the first bitmap record arrives.
    Bitmap canvas;
    bool drawn = false;
    Mapping map;

    std::size_t pos = headerSize;
    // Each record needs its 8-byte type and size; a tail shorter than that ends the walk.
    while (size - pos >= 8) {
        const std::uint8_t* rec = data + pos;
        const std::uint32_t type = GetU32LE(rec), recSize = GetU32LE(rec + 4);
        // Record sizes must be multiples of 4 and fit the remaining data. pos moves on before the
        // record is handled, so continue goes to the next record.
        if (recSize < 8 || recSize > size - pos || (recSize & 3)) Fail(kMsgCorrupt);
        if (type == kEmrEof) break;
        pos += recSize;
        // Fails when the record is too short for the fields read next.
        auto need = [&](std::uint32_t bytes) {
            if (recSize < bytes) Fail(kMsgCorrupt);
        };
        switch (type) {
            case kEmrSetWindowExt: need(16); map.winExtX = I32(rec + 8), map.winExtY = I32(rec + 12); continue;
            case kEmrSetWindowOrg: need(16); map.winOrgX = I32(rec + 8), map.winOrgY = I32(rec + 12); continue;
            case kEmrSetViewportExt: need(16); map.vpExtX = I32(rec + 8), map.vpExtY = I32(rec + 12); continue;
            case kEmrSetViewportOrg: need(16); map.vpOrgX = I32(rec + 8), map.vpOrgY = I32(rec + 12); continue;
            case kEmrSetMapMode: need(12); map.mode = GetU32LE(rec + 8); continue;
            case kEmrBitBlt: case kEmrStretchBlt: case kEmrStretchDIBits: case kEmrSetDIBitsToDevice: break;
            default: continue;
        }
        std::int64_t sx, sy, sw, sh;
        double dx, dy, dw, dh;
        std::uint32_t offBmi, cbBmi, offBits, cbBits;
        bool yFromBottom = false;
        if (type == kEmrBitBlt || type == kEmrStretchBlt) {
            need(type == kEmrBitBlt ? 100 : 108);
            dx = I32(rec + 24), dy = I32(rec + 28), dw = I32(rec + 32), dh = I32(rec + 36);
            sx = I32(rec + 44), sy = I32(rec + 48);
            offBmi = GetU32LE(rec + 84), cbBmi = GetU32LE(rec + 88), offBits = GetU32LE(rec + 92), cbBits = GetU32LE(rec + 96);
            // BitBlt has no source extent, so the source is as large as the destination.
            sw = type == kEmrBitBlt ? std::int64_t(dw) : I32(rec + 100);
            sh = type == kEmrBitBlt ? std::int64_t(dh) : I32(rec + 104);
        } else {
            need(type == kEmrStretchDIBits ? 80 : 76);
            dx = I32(rec + 24), dy = I32(rec + 28);
            sx = I32(rec + 32), sy = I32(rec + 36), sw = I32(rec + 40), sh = I32(rec + 44);
            offBmi = GetU32LE(rec + 48), cbBmi = GetU32LE(rec + 52), offBits = GetU32LE(rec + 56), cbBits = GetU32LE(rec + 60);
            // SetDIBitsToDevice copies unscaled, so its destination size is the source size.
            dw = type == kEmrStretchDIBits ? I32(rec + 72) : double(sw);
            dh = type == kEmrStretchDIBits ? I32(rec + 76) : double(sh);
            // These records count source y from the bottom of the DIB; DrawDib turns that round
            // for bottom-up bitmaps.
            yFromBottom = true;
        }
        if (cbBmi == 0) continue;  // a pattern or colour fill, no bitmap
        // Both the info block and the bits must lie within this record.
        if (offBmi > recSize || cbBmi > recSize - offBmi || offBits > recSize || cbBits > recSize - offBits)
            Fail(kMsgCorrupt);
        // Place: the device bounds, or the logical rectangle through the mapping.
        const std::int32_t bl = I32(rec + 8), bt = I32(rec + 12), br = I32(rec + 16), bb = I32(rec + 20);
        // Non-empty device bounds give the place directly. Only the signs of the mapped extents
        // are kept, to mirror the picture as the logical rectangle would.
        if (br > bl && bb > bt && dw != 0 && dh != 0) {
            const bool mirrorX = map.W(dw) < 0, mirrorY = map.H(dh) < 0;
            const double w = double(br) - bl + 1, h = double(bb) - bt + 1;
            dx = mirrorX ? br + 1.0 : bl, dw = mirrorX ? -w : w;
            dy = mirrorY ? bb + 1.0 : bt, dh = mirrorY ? -h : h;
        } else {
            const double x = map.X(dx), y = map.Y(dy);
            dw = map.W(dw), dh = map.H(dh), dx = x, dy = y;
        }
        // The info block holds header and colour table; the bits come separately.
        const DibImage dib = DecodeDib(rec + offBmi, cbBmi, rec + offBits, cbBits);
        if (canvas.IsNull()) {
            canvas = NewBitmap(canvasSize.width, canvasSize.height, Bitmap::Format::Rgb32);
            FillRgb32(canvas, 0xFFFFFF);
        }
        const double s = canvasSize.scale;
        // Positions are shifted by the frame's origin and scaled to the canvas.
        DrawDib(canvas, dib, sx, sy, sw, sh, yFromBottom, (dx - left) * s, (dy - top) * s, dw * s, dh * s);
        drawn = true;
    }
    // A metafile without any drawable bitmap record is reported as vector-only.
    if (!drawn) Fail(kMsgVectorOnly);
    return canvas;
}

}  // namespace velorium::raster
