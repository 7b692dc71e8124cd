/*
 * Finds the background level of each of the four layers of an LRGB picture, either automatically
 * as each layer's most frequent value or as the mean over a small disk around a chosen point.
 * FindLrgbBias checks the picture and then dispatches on whether both coordinates equal
 * kAutomaticBias. Each helper writes bias only when it succeeds.
 */
#include "core/compositing/lrgb_bias.h"

#include <algorithm>
#include <vector>

#include "core/display/progress.h"

namespace {

std::uint16_t AutomaticBias(const PictureHeader& h, std::array<std::int16_t, 4>& bias) {
    std::vector<std::uint32_t> counts;
    try {
        // If the histogram cannot be allocated, the function returns 1 and leaves bias untouched.
        counts.resize(65536);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    std::array<std::int16_t, 4> found{};
    ProgressScope progress("Automatische LRGB-Bias ermittlung", 4 * h.height, 50, 70, 0);
    for (int l = 0; l < 4; ++l) {
        std::fill(counts.begin(), counts.end(), 0u);
        for (int y = 0; y < h.height; ++y) {
            const Sample* row = h.layers[l][y];
            for (int x = 0; x < h.width; ++x) ++counts[row[x] + 32768];
            progress.Step();
        }
        // A 16-bit counter stops at 65535: values above it tie with it.
        std::uint32_t best = 0;
        int index = 0;
        for (int v = 0; v < 65536; ++v) {
            const std::uint32_t c = std::min<std::uint32_t>(counts[v], 65535u);
            // The strict > keeps the lowest value among equal, possibly saturated, counts.
            if (c > best) {
                best = c;
                index = v;
            }
        }
        found[l] = std::int16_t(index - 32768);
    }
    // bias is written only after all four layers are done, so a caller never sees a partly filled
    // result.
    bias = found;
    return 0;
}

std::uint16_t RegionBias(const PictureHeader& h, std::array<std::int16_t, 4>& bias, float x, float y) {
    // For x = 10.3 this gives int(4.3) = 4 and int(16.3) = 16, so columns 4 to 15.
    const int c0 = int(x - 5.0f - 1.0f), c1 = int(x + 5.0f + 1.0f);
    const int r0 = int(y - 5.0f - 1.0f), r1 = int(y + 5.0f + 1.0f);
    std::array<std::int32_t, 4> sums{};
    std::int32_t n = 0;
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) {
            const float dx = float(c) - x, dy = float(r) - y;
            if (dx * dx / 5.0f / 5.0f + dy * dy / 5.0f / 5.0f > 1.0f) continue;
            if (c < 0 || r < 0 || c >= h.width || r >= h.height) continue;
            for (int l = 0; l < 4; ++l) sums[l] += h.layers[l][r][c];
            ++n;
        }
    if (n == 0) return 1;
    // Integer division truncates toward zero: a sum of −7 over 2 pixels gives −3.
    for (int l = 0; l < 4; ++l) bias[l] = std::int16_t(sums[l] / n);
    return 0;
}

}  // namespace

std::uint16_t FindLrgbBias(const CPicture& picture, std::array<std::int16_t, 4>& bias, float x, float y) {
    const PictureHeader& h = picture.Header();
    if (h.type != LRGB_IMAGE || !picture.IsAllocated() || h.layerCount < 4) return 1;
    // Any other pair of coordinates, even one with only a single coordinate at −100, selects the
    // region.
    if (x == kAutomaticBias && y == kAutomaticBias) return AutomaticBias(h, bias);
    return RegionBias(h, bias, x, y);
}
