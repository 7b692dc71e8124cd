#pragma once
// Reference stars: the one to four points by which exposures are aligned, and
// the search that turns a rough position into a sub-pixel one.
//
// Coordinates are image pixels with the origin at the centre of the top-left
// pixel (pixel (c, r) lies at x = c, y = r).
//
// FindReference(picture, method, x, y, s, g):
//   PositiveCentroid / NegativeCentroid: FindCentroid from (trunc x, trunc y);
//   Maximum / Minimum: CPicture::FindExtremumNear from (trunc x, trunc y),
//   whole-pixel result; Position (and any larger value): (x, y) unchanged.
//   The index outputs (optional) start at 65535 and receive the pixel a
//   centroid was centred on (centroid methods only, and only when it did not
//   give up on a flat window).
//
// FindCentroid: pixel values are sums over all regular layers (32-bit).
//   1. clamp the start into s … W − s − 1 (rows likewise);
//   2. over the (2s + 1)² search window find the strict maximum (positive) or
//      minimum (negative), first in row-major order on ties;
//   3. a flat window with s > 2 returns the clamped start;
//   4. clamp the best pixel into g … W − g − 1;
//   5. over the (2g + 1)² centroid window: w = (v − min)/4 (positive) or
//      (max − v)/4 (negative), weight w³ (double);
//   6. row and column profiles are the means of the weights; the position is
//      Σ i·P[i] / Σ P[i] + best − g per axis, or the clamped start when the
//      profile sums to 0.
// Half-sizes are limited so that the windows fit into the picture (a window
// wider than the picture would read outside it) and g to 499.
//
// Bearing: compass bearing in degrees of the line from point 1 to point 2,
// clockwise from image-up (decreasing row); 360 for coincident points.

#include <array>
#include <cstdint>

#include "core/image/picture.h"

struct AppSettings;

struct RefPoint {
    float x = 0.0f;
    float y = 0.0f;
};

enum RefSearchMethod : std::uint8_t {
    PositiveCentroid = 0,
    NegativeCentroid = 1,
    Maximum = 2,
    Minimum = 3,
    Position = 4,
};

// The texts of the method choices, in the order of the values.
extern const char* const kRefSearchMethodNames[5];

constexpr std::uint16_t kNoIndex = 65535;
constexpr int kMaxCentroidHalfSize = 499;
constexpr int kMaxSearchHalfSize = 6999;

struct RefSearchParams {
    RefSearchMethod method = PositiveCentroid;
    std::uint16_t search = 12;   // s: search window (2s + 1)²
    std::uint16_t gravity = 4;   // g: centroid window (2g + 1)²
};

using RefSearchSet = std::array<RefSearchParams, 4>;

// (m1 << 12) | (m2 << 8) | (m3 << 4) | m4, each method masked to 3 bits.
std::int32_t PackSearchMethods(const RefSearchSet& params);
// The methods of a packed value into `params` (sizes untouched).
void UnpackSearchMethods(std::int32_t packed, RefSearchSet& params);
// The four points' settings as stored, with s and g limited to their ranges.
RefSearchSet SearchParamsFromSettings(const AppSettings& settings);
void StoreSearchParams(const RefSearchSet& params, AppSettings& settings);

struct RefSearchResult {
    float x = 0.0f;
    float y = 0.0f;
    std::uint16_t column = kNoIndex;
    std::uint16_t row = kNoIndex;
};

RefSearchResult FindReference(const CPicture& picture, int method, float x, float y, int s, int g);
RefSearchResult FindCentroid(const CPicture& picture, int column, int row, int s, int g, bool negative);

// Degrees (single precision, π = 3.1415927).
float Bearing(float x1, float y1, float x2, float y2);
// The same bearing in radians: π/2 rightward, π downward, 3π/2 leftward, 2π
// for coincident points.
float BearingRadians(float x1, float y1, float x2, float y2);
