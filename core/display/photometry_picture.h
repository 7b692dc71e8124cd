#pragma once
// The magnified picture of the photometry tool: how much it magnifies, which
// part of the zoomed picture it shows (pixel (x, y) in the middle), and the
// cross hair and the aperture and ring ellipses drawn over it.

#include <array>

#include "core/display/photometry.h"
#include "core/raster/bitmap.h"

// Starts at 10 and decreases while (W + 2·RX)·m or (H + 2·RY)·m exceeds the
// area; at least 1.
int PhotometryMagnification(const PhotometryGeometry& g, int areaWidth, int areaHeight);
// left = trunc((x + 0.5)·m - areaW/2), top likewise; right/bottom = left/top + area size.
std::array<int, 4> PhotometrySourceRect(const PhotometryGeometry& g, int magnification, int areaWidth,
                                        int areaHeight);
// Cross hair with a gap around the centre (cx, cy) = (areaW/2, areaH/2), the
// aperture and the outer ring ellipse, each white with a red one a pixel larger.
void DrawPhotometryMarks(Bitmap& bitmap, const PhotometryGeometry& g, int magnification);
