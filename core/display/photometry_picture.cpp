/*
 * Builds the magnified view of the photometry tool. PhotometryMagnification picks the largest
 * zoom, from 10 down to 1, at which aperture plus ring fit the area. PhotometrySourceRect picks
 * the part of the zoomed picture that puts pixel (x, y) in the middle. DrawPhotometryMarks then
 * draws the cross hair and the ellipses around the bitmap centre. Every point goes through Plot,
 * which drops those outside the bitmap.
 */
#include "core/display/photometry_picture.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr std::uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000;

void Plot(Bitmap& b, int x, int y, std::uint32_t colour) {
    if (x >= 0 && y >= 0 && x < b.Width() && y < b.Height()) b.Row32(y)[x] = colour;
}

void VLine(Bitmap& b, int x, int y0, int y1, std::uint32_t c) {
    for (int y = y0; y <= y1; ++y) Plot(b, x, y, c);
}

void HLine(Bitmap& b, int y, int x0, int x1, std::uint32_t c) {
    for (int x = x0; x <= x1; ++x) Plot(b, x, y, c);
}

// Outline of an axis-parallel ellipse, sampled densely enough that
// neighbouring points touch.
void Ellipse(Bitmap& b, double cx, double cy, double a, double bAxis, std::uint32_t c) {
    // Draws at least 16 points, and eight per pixel of the larger semi-axis.
    const int steps = std::max(16, int(8 * std::max(a, bAxis)));
    for (int i = 0; i < steps; ++i) {
        const double t = 2.0 * M_PI * i / steps;
        Plot(b, int(std::lround(cx + a * std::cos(t))), int(std::lround(cy + bAxis * std::sin(t))), c);
    }
}
}  // namespace

int PhotometryMagnification(const PhotometryGeometry& g, int areaWidth, int areaHeight) {
    int m = 10;
    // Example: area 200 × 200, aperture 31, ring 5: 41 × 5 = 205 is too wide, so m = 4.
    while (m > 1 && ((g.apertureWidth + 2 * g.ringX) * m > areaWidth || (g.apertureHeight + 2 * g.ringY) * m > areaHeight))
        --m;
    return m;
}

std::array<int, 4> PhotometrySourceRect(const PhotometryGeometry& g, int m, int areaWidth, int areaHeight) {
    // Pixel x spans x·m … (x+1)·m in the zoomed picture; its middle is placed at half the area
    // width.
    const int left = int((g.x + 0.5f) * float(m) - float(areaWidth) / 2.0f);
    const int top = int((g.y + 0.5f) * float(m) - float(areaHeight) / 2.0f);
    return {left, top, left + areaWidth, top + areaHeight};
}

void DrawPhotometryMarks(Bitmap& b, const PhotometryGeometry& g, int m) {
    if (b.IsNull() || b.GetFormat() != Bitmap::Format::Rgb32) return;
    const int w = b.Width(), h = b.Height();
    const int cx = w / 2, cy = h / 2;
    // Three-pixel lines, white between red, with a gap around the centre.
    const int columns[3] = {cx - 2, cx - 1, cx};
    const std::uint32_t vColours[3] = {kRed, kWhite, kRed};
    for (int i = 0; i < 3; ++i) {
        VLine(b, columns[i], 0, cy - 5, vColours[i]);
        VLine(b, columns[i], cy + 5, h - 1, vColours[i]);
    }
    const int rows[3] = {cy + 1, cy, cy - 1};
    for (int i = 0; i < 3; ++i) {
        HLine(b, rows[i], 0, cx - 6, vColours[i]);
        HLine(b, rows[i], cx + 4, w - 1, vColours[i]);
    }
    // The ellipses are centred on column cx - 1, the white middle column of the vertical line.
    const double ax = g.apertureWidth / 2.0 * m, ay = g.apertureHeight / 2.0 * m;
    const double rx = (g.apertureWidth / 2.0 + g.ringX) * m, ry = (g.apertureHeight / 2.0 + g.ringY) * m;
    Ellipse(b, cx - 1, cy, ax, ay, kWhite);
    Ellipse(b, cx - 1, cy, ax + 1, ay + 1, kRed);
    Ellipse(b, cx - 1, cy, rx, ry, kWhite);
    Ellipse(b, cx - 1, cy, rx + 1, ry + 1, kRed);
}
