#pragma once
// Photometry of one position: light in an elliptical aperture above the
// background of an elliptical ring around it, per-layer statistics as a text
// block, the colour ratio and the total brightness, and the magnitude from
// the picture's photometric reference (coefficient = brightness of a star of
// magnitude 10; count of the references averaged into it).

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/display/picture_display.h"

// Statistics of the aperture W × H (full axes) at (x, y) with a ring RX, RY
// (pixel value, mean, minimum and maximum as physical values: sample + zero point)
// wide around it. Empty text when the ring or the aperture holds no readable
// pixel; the outputs are then left alone. With a renderer, the total
// brightness and the R:G:B ratios are written where asked.
std::string ApertureStatistics(const CPicture& picture, int x, int y, int ringX, int ringY, int apertureWidth,
                               int apertureHeight, const CPictureDisplay* renderer,
                               std::int32_t* totalBrightness, float* ratios);

// The measuring geometry of the tool window.
struct PhotometryGeometry {
    int x = 0, y = 0;
    int apertureWidth = 11, apertureHeight = 11;
    int ringX = 1, ringY = 1;
};
// Keeps aperture and ring inside the picture and inside the tool's limits,
// and the position far enough from the edges.
PhotometryGeometry ClampPhotometryGeometry(PhotometryGeometry g, int pictureWidth, int pictureHeight);

// 10 - 2.5·log10(brightness / coefficient), or none when it cannot be formed
// or lies outside (-30, 99.9).
std::optional<float> Magnitude(float coefficient, std::int32_t totalBrightness);
// "%.2f" of the magnitude or "-----".
std::string FormatMagnitude(float coefficient, std::int32_t totalBrightness);
// "%.2f" of each ratio, or "-----" for all three when any is negative or not a number.
std::array<std::string, 3> FormatRatios(const float* ratios);
// The screen colour of pixel (x, y) as three "%3i" texts (empty when outside).
std::array<std::string, 3> ScreenColourTexts(const CPictureDisplay& renderer, int x, int y);

// "Koeffizient =" edited: below 0.001 becomes 0.001; a change of more than
// 0.1 % is stored with reference count 1.
void ApplyCoefficientEdit(CPicture& picture, float value);
// "Referenzwert hinzu": averages brightness·10^(-0.4·(10 - magnitude)) into
// the coefficient. False when nothing changed (99 references or brightness ≤ 0).
bool AddPhotometricReference(CPicture& picture, std::int32_t totalBrightness, float magnitude);
// "Reset": no reference.
void ResetPhotometricReference(CPicture& picture);
