/*
 * Finds sub-pixel reference points in a picture and converts the per-point search settings to and
 * from the stored application settings. FindReference chooses by method. The two centroid methods
 * go to FindCentroid. Maximum and Minimum go to the picture's own extremum search, with the
 * half-size fitted to the picture. Any other value returns the input position. FindCentroid scans
 * twice with ScanWindow over summed layer values: a wide pass finds the brightest or darkest
 * pixel, then a narrow pass around it supplies the min and max from which cubed weights are taken.
 * Bearing and BearingRadians turn two points into a clockwise angle from image-up.
 */
#include "core/compositing/ref_search.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/settings/app_settings.h"

// Indexed by RefSearchMethod value, so this order must follow the enum.
const char* const kRefSearchMethodNames[5] = {"Pos. Schwerpunkt", "Neg. Schwerpunkt", "Maximum", "Minimum",
                                              "Position"};

namespace {

constexpr float kPi = 3.1415927f;

// The largest half-size whose window still fits into the picture.
int FitHalfSize(int half, const PictureHeader& h, int limit) {
    // fit is the largest half-size whose 2·fit + 1 window fits the shorter side; a 10 × 7 picture
    // gives (7 − 1) / 2 = 3, a 7-pixel window. Negative requests become 0.
    const int fit = (std::min<int>(h.width, h.height) - 1) / 2;
    return std::clamp(half, 0, std::min(fit, limit));
}

std::int32_t PixelSum(const PictureHeader& h, int x, int y) {
    std::int32_t sum = 0;
    // No bounds check: x and y must lie inside the picture, which the clamped centres in
    // FindCentroid ensure.
    for (int l = 0; l < h.layerCount; ++l) sum += h.layers[l][y][x];
    return sum;
}

struct Extremes {
    // min starts high and max starts low, so for sums within these bounds the first scanned pixel
    // sets both.
    std::int32_t min = 3276700, max = -3276800;
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
};

Extremes ScanWindow(const PictureHeader& h, int cx, int cy, int half) {
    Extremes e;
    e.minX = e.maxX = cx - half;
    e.minY = e.maxY = cy - half;
    for (int y = cy - half; y <= cy + half; ++y)
        for (int x = cx - half; x <= cx + half; ++x) {
            const std::int32_t v = PixelSum(h, x, y);
            // Strict comparisons keep the first pixel in row-major order when values tie.
            if (v < e.min) { e.min = v; e.minX = x; e.minY = y; }
            if (v > e.max) { e.max = v; e.maxX = x; e.maxY = y; }
        }
    return e;
}

}  // namespace

std::int32_t PackSearchMethods(const RefSearchSet& p) {
    // For example, methods {0, 1, 2, 4} pack to 0x0124 = 292.
    return ((p[0].method & 7) << 12) | ((p[1].method & 7) << 8) | ((p[2].method & 7) << 4) | (p[3].method & 7);
}

void UnpackSearchMethods(std::int32_t packed, RefSearchSet& p) {
    // The nibble for point i starts at bit 12 − 4i; only its low three bits are read, matching the
    // mask in PackSearchMethods.
    for (int i = 0; i < 4; ++i) p[i].method = RefSearchMethod((packed >> (12 - 4 * i)) & 7);
}

RefSearchSet SearchParamsFromSettings(const AppSettings& s) {
    RefSearchSet p;
    UnpackSearchMethods(s.m_Reg_SetReference_bMethods, p);
    for (int i = 0; i < 4; ++i) {
        // s is limited to 0 … 6999 and g to 0 … 499, so both fit the 16-bit fields.
        p[i].search = std::uint16_t(std::clamp<std::int32_t>(s.m_Reg_SetReference_nSearch[i], 0, kMaxSearchHalfSize));
        p[i].gravity =
            std::uint16_t(std::clamp<std::int32_t>(s.m_Reg_SetReference_nGravity[i], 0, kMaxCentroidHalfSize));
    }
    return p;
}

void StoreSearchParams(const RefSearchSet& p, AppSettings& s) {
    // The sizes are written as held, without limiting them again.
    s.m_Reg_SetReference_bMethods = PackSearchMethods(p);
    for (int i = 0; i < 4; ++i) {
        s.m_Reg_SetReference_nSearch[i] = p[i].search;
        s.m_Reg_SetReference_nGravity[i] = p[i].gravity;
    }
}

RefSearchResult FindCentroid(const CPicture& picture, int column, int row, int s, int g, bool negative) {
    RefSearchResult r;
    // Returned unchanged when the picture has no pixel data.
    r.x = float(column);
    r.y = float(row);
    if (!picture.IsAllocated()) return r;
    const PictureHeader& h = picture.Header();
    s = FitHalfSize(s, h, kMaxSearchHalfSize);
    g = FitHalfSize(g, h, kMaxCentroidHalfSize);

    // Keeps the whole search window inside the picture: with s = 12 and width 100, column 3
    // becomes 12 and column 95 becomes 87.
    const int startX = std::min(std::max(column, s), h.width - s - 1);
    const int startY = std::min(std::max(row, s), h.height - s - 1);
    r.x = float(startX);
    r.y = float(startY);

    const Extremes search = ScanWindow(h, startX, startY, s);
    // With s ≤ 2 a flat window does not stop the search; the centroid is then centred on the
    // window's first pixel.
    if (search.min == search.max && s > 2) return r;
    int bestX = negative ? search.minX : search.maxX;
    int bestY = negative ? search.minY : search.maxY;
    // Clamped again for the centroid window, because the extremum may sit nearer the edge than g.
    bestX = std::min(std::max(bestX, g), h.width - g - 1);
    bestY = std::min(std::max(bestY, g), h.height - g - 1);

    const Extremes window = ScanWindow(h, bestX, bestY, g);
    const int n = 2 * g + 1;
    std::vector<double> rows(n, 0.0), cols(n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const std::int32_t v = PixelSum(h, bestX - g + j, bestY - g + i);
            // Weights are distances from the centroid window's min (positive) or max (negative),
            // so the extreme pixel weighs most; v − min = 8 gives w = 2 and weight 8.
            const double w = negative ? double(window.max - v) / 4.0 : double(v - window.min) / 4.0;
            const double cube = w * w * w;
            rows[i] += cube;
            cols[j] += cube;
        }
    double sumR = 0.0, momentR = 0.0, sumC = 0.0, momentC = 0.0;
    for (int i = 0; i < n; ++i) {
        // Dividing by n scales the moment and the sum alike, so it cancels in the ratio. With g =
        // 1 and a column profile {0, 8, 8}: moment 24, sum 16, so x = 1.5 + bestX − 1.
        const double pr = rows[i] / double(n), pc = cols[i] / double(n);
        sumR += pr;
        momentR += double(i) * pr;
        sumC += pc;
        momentC += double(i) * pc;
    }
    // An axis whose weights are all 0 keeps the clamped start.
    if (sumR != 0.0) r.y = float(momentR / sumR + double(bestY - g));
    if (sumC != 0.0) r.x = float(momentC / sumC + double(bestX - g));
    // Set only on this path; on the early returns column and row stay kNoIndex.
    r.column = std::uint16_t(bestX);
    r.row = std::uint16_t(bestY);
    return r;
}

RefSearchResult FindReference(const CPicture& picture, int method, float x, float y, int s, int g) {
    RefSearchResult r;
    r.x = x;
    r.y = y;
    if (method < 0 || method >= Position || !picture.IsAllocated()) return r;
    // For example, −0.7 becomes column 0.
    const int column = int(x), row = int(y);  // truncation toward zero
    if (method == PositiveCentroid || method == NegativeCentroid)
        return FindCentroid(picture, column, row, s, g, method == NegativeCentroid);
    // A start left of or above the picture is clamped like any other.
    const int fit = FitHalfSize(s, picture.Header(), kMaxSearchHalfSize);
    std::uint16_t ox = 0, oy = 0;
    picture.FindExtremumNear(std::uint16_t(std::clamp(column, 0, 65535)), std::uint16_t(std::clamp(row, 0, 65535)),
                             &ox, &oy, std::uint16_t(fit), method == Minimum);
    // A whole-pixel position; column and row stay kNoIndex.
    r.x = float(ox);
    r.y = float(oy);
    return r;
}

float Bearing(float x1, float y1, float x2, float y2) {
    // Point 2 is below point 1 (its y is larger). (0,0) → (0,1) gives 180, and (0,0) → (1,1) gives
    // atan(−1) = −45, so 135.
    if (y2 > y1) return std::atan((x1 - x2) / (y2 - y1)) * 180.0f / kPi + 180.0f;
    if (y2 < y1) {
        // Up and to the right, or straight up: (0,0) → (1,−1) gives 45.
        if (x2 >= x1) return std::atan((x2 - x1) / (y1 - y2)) * 180.0f / kPi;
        // Up and to the left: (0,0) → (−1,−1) gives 45 + 270 = 315.
        return std::atan((y1 - y2) / (x1 - x2)) * 180.0f / kPi + 270.0f;
    }
    if (x2 > x1) return 90.0f;
    if (x2 < x1) return 270.0f;
    // Coincident points give 360, not 0.
    return 360.0f;
}

float BearingRadians(float x1, float y1, float x2, float y2) {
    // Uses the same case structure as Bearing, with π in place of 180.
    if (y2 > y1) return std::atan((x1 - x2) / (y2 - y1)) + kPi;
    if (y2 < y1) {
        if (x2 >= x1) return std::atan((x2 - x1) / (y1 - y2));
        return std::atan((y1 - y2) / (x1 - x2)) + 3.0f * kPi / 2.0f;
    }
    if (x2 > x1) return kPi / 2.0f;
    if (x2 < x1) return 3.0f * kPi / 2.0f;
    return 2.0f * kPi;
}
