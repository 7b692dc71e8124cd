// Composition of the layers of a picture into the linear channels R, G, B and
// the packed screen colour of a box of samples.
#include <algorithm>
#include <cmath>

#include "core/display/compose_internal.h"
#include "core/display/picture_display.h"

namespace {

// Truncation toward zero of a product that may come from hostile file values
// (a matrix factor): out-of-range and NaN values cannot wrap or trap.
inline std::int64_t TruncProduct(float x) {
    // NaN fails the self-comparison. The bounds keep the float-to-integer conversion in range,
    // where an out-of-range value would be undefined behaviour.
    if (!(x == x)) return 0;
    if (x >= 9.0e18f) return std::int64_t(9.0e18);
    if (x <= -9.0e18f) return -std::int64_t(9.0e18);
    return std::int64_t(x);
}

inline std::int16_t Clamp16(std::int64_t v) { return std::int16_t(std::clamp<std::int64_t>(v, -32768, 32767)); }

}  // namespace

// Means over the bw × bh box at (x, y); bw and bh must be at least 1, because n divides the sums.
void CPictureDisplay::ComposeLinear(const PictureHeader& h, int x, int y, int bw, int bh, std::int16_t* out) const {
    // Sums are 64-bit: a 100 × 100 box of LRGB or user-defined values can
    // exceed 32 bits; within 32 bits the result is the same.
    std::int64_t sum[3] = {0, 0, 0};
    const std::int64_t n = std::int64_t(bw) * bh;
    Sample*** L = h.layers;
    switch (h.type) {
    case BW_IMAGE:
        for (int v = y; v < y + bh; ++v)
            for (int u = x; u < x + bw; ++u) sum[0] += L[0][v][u];
        // The mean of 16-bit samples stays within 16 bits, so no clamp is needed.
        out[0] = out[1] = out[2] = std::int16_t(sum[0] / n);
        return;
    case RGB_IMAGE:
        for (int k = 0; k < 3; ++k) {
            for (int v = y; v < y + bh; ++v)
                for (int u = x; u < x + bw; ++u) sum[k] += L[k][v][u];
            out[k] = std::int16_t(sum[k] / n);
        }
        return;
    case LRGB_IMAGE: {
        const auto& bias = m_params.lrgbBias;
        const auto& off = m_params.lrgbOffset;
        for (int v = y; v < y + bh; ++v)
            for (int u = x; u < x + bw; ++u) {
                // Colour layers minus bias are floored at 1, so s is at least 3 and never 0.
                const int r = std::max(1, L[1][v][u] - bias[1]);
                const int g = std::max(1, L[2][v][u] - bias[2]);
                const int b = std::max(1, L[3][v][u] - bias[3]);
                const float s = float(r + g + b);
                const float l3 = float(L[0][v][u] - bias[0]) * 3.0f;
                // Luminance × 3 is shared out by the colour ratios: L − bias = 100 with r = g = b
                // = 50 gives 300 · 50 / 150 = 100 per channel, plus the offset.
                sum[0] += std::int32_t(l3 * float(r) / s) + off[0];
                sum[1] += std::int32_t(l3 * float(g) / s) + off[1];
                sum[2] += std::int32_t(l3 * float(b) / s) + off[2];
            }
        break;
    }
    case CMY_IMAGE:
        for (int v = y; v < y + bh; ++v)
            for (int u = x; u < x + bw; ++u) {
                const int cy = L[0][v][u], ma = L[1][v][u], ye = L[2][v][u];
                // Example: C = 10, M = 20, Y = 30 gives R = 40, G = 20, B = 0.
                sum[0] += ma + ye - cy;
                sum[1] += cy + ye - ma;
                sum[2] += cy + ma - ye;
            }
        break;
    case USERDEFINED_IMAGE: {
        // Without a matrix the sums stay 0, and every channel comes out 0.
        if (!m_params.matrix) break;
        const MappingMatrix& m = *m_params.matrix;
        // Layers beyond kMaxUserLayers are not composed.
        const int layers = std::min<int>(h.layerCount, kMaxUserLayers);
        for (int v = y; v < y + bh; ++v)
            for (int u = x; u < x + bw; ++u)
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < layers; ++l) sum[k] += TruncProduct(float(L[l][v][u]) * m[k][l]);
        break;
    }
    default:  // NO_IMAGE, CMYK_IMAGE: no composition, every pixel is value 0
        out[0] = out[1] = out[2] = 0;
        return;
    }
    // LRGB, CMY and matrix sums can leave the 16-bit range, so the truncated mean is saturated.
    for (int k = 0; k < 3; ++k) out[k] = Clamp16(sum[k] / n);
}

void CPictureDisplay::ComposeLinearRow(const PictureHeader& h, int y, const std::int32_t* xs, int n, int bw,
                                       int bh, std::int16_t* r, std::int16_t* g, std::int16_t* b) const {
    // For a single-pixel box, BW, RGB and CMY read whole rows directly; other types, and larger
    // boxes, take the general loop below.
    if (bw == 1 && bh == 1) {
        Sample*** L = h.layers;
        switch (h.type) {
        case BW_IMAGE: {
            const Sample* s = L[0][y];
            for (int i = 0; i < n; ++i)
                if (xs[i] >= 0) r[i] = g[i] = b[i] = s[xs[i]];
            return;
        }
        case RGB_IMAGE: {
            const Sample *s0 = L[0][y], *s1 = L[1][y], *s2 = L[2][y];
            for (int i = 0; i < n; ++i) {
                const int x = xs[i];
                if (x < 0) continue;
                r[i] = s0[x];
                g[i] = s1[x];
                b[i] = s2[x];
            }
            return;
        }
        case CMY_IMAGE: {
            const Sample *c = L[0][y], *m = L[1][y], *ye = L[2][y];
            for (int i = 0; i < n; ++i) {
                const int x = xs[i];
                if (x < 0) continue;
                // Saturates as ComposeLinear does for a 1 × 1 box.
                r[i] = Clamp16(m[x] + ye[x] - c[x]);
                g[i] = Clamp16(c[x] + ye[x] - m[x]);
                b[i] = Clamp16(c[x] + m[x] - ye[x]);
            }
            return;
        }
        default:
            break;
        }
    }
    std::int16_t v[3];
    for (int i = 0; i < n; ++i) {
        if (xs[i] < 0) continue;
        ComposeLinear(h, xs[i], y, bw, bh, v);
        r[i] = v[0];
        g[i] = v[1];
        b[i] = v[2];
    }
}

std::uint32_t CPictureDisplay::Lookup(const std::int16_t* linear) const {
    const auto& t = m_params.lookupTables;
    // kSampleOffset shifts signed values to table indices.
    return PackColour(t[0][linear[0] + kSampleOffset], t[1][linear[1] + kSampleOffset],
                      t[2][linear[2] + kSampleOffset]);
}

std::uint32_t CPictureDisplay::ComposePixel(int x, int y, const PictureHeader& header, bool withOverlay,
                                            std::int16_t* linear, int boxWidth, int boxHeight) const {
    // A box reaching past any edge is rejected as a whole.
    if (x < 0 || y < 0 || boxWidth < 1 || boxHeight < 1 || x + boxWidth > header.width ||
        y + boxHeight > header.height || !header.layers)
        return kOutsidePicture;
    std::int16_t v[3];
    ComposeLinear(header, x, y, boxWidth, boxHeight, v);
    if (linear) std::copy(v, v + 3, linear);
    // The linear values are already written even when no colour can be looked up.
    if (!HasTables()) return 0;
    std::uint32_t colour = Lookup(v);
    // The overlay plane sits at index layerCount, after the regular layers; only the box's
    // top-left sample is used.
    if (withOverlay && header.hasOverlay) colour = ApplyOverlay(colour, header.layers[header.layerCount][y][x]);
    return colour;
}
