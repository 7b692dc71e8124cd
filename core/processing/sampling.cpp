/*
 * Reads pictures at sub-pixel positions in three ways. Lagrange interpolation uses a table of
 * reciprocal denominators, box averaging sums rectangles in 64 bits, and overlay reads take the
 * nearest sample. SampleAt is built from the inline helpers InterpolationStart and
 * InterpolationWeights plus LagrangeCoefficients, so callers that sample whole rows with those
 * pieces get identical values.
 */
#include "core/processing/sampling.h"

#include <algorithm>
#include <array>

namespace {

using CoefficientTable = std::array<std::array<float, kMaxInterpolationNodes>, kMaxInterpolationNodes + 1>;

CoefficientTable BuildCoefficients() {
    CoefficientTable t{};
    for (int n = 1; n <= kMaxInterpolationNodes; ++n)
        for (int i = 0; i < n; ++i) {
            std::int16_t product = 1;  // exact in 16 bits for up to 8 nodes (7! = 5040)
            for (int j = 0; j < n; ++j)
                if (j != i) product = std::int16_t(product * (i - j));
            // For n = 4 and i = 1 the product is (1 − 0)(1 − 2)(1 − 3) = 2, so the coefficient is
            // 0.5.
            t[n][i] = 1.0f / float(product);
        }
    return t;
}

}  // namespace

const float* LagrangeCoefficients(int nodes) {
    // The table is built on first use, and function-local static initialisation is thread-safe.
    // Clamping keeps the index inside the table.
    static const CoefficientTable table = BuildCoefficients();
    return table[std::clamp(nodes, 1, kMaxInterpolationNodes)].data();
}

int InterpolationNodes(std::uint8_t order) { return std::clamp(int(order) + 1, 1, kMaxInterpolationNodes); }

int BoxStart(float p, int box, int size) {
    int b = std::max(0, int(p));
    // A box that would reach the last sample is moved to start at size − box − 1: size 10, box 3
    // and p = 8 give a start of 6.
    if (b >= size - box) b = size - box - 1;
    return std::max(0, b);
}

float SampleAt(const CPicture& picture, float x, float y, std::uint16_t layer, float* out, std::uint16_t bw,
               std::uint16_t bh, std::uint8_t order) {
    const PictureHeader& h = picture.Header();
    const int L = h.layerCount;
    if (!picture.IsAllocated()) {
        if (out) std::fill(out, out + L, 0.0f);
        return 0.0f;
    }
    // With `out`, every layer 0 … L − 1 is computed. Otherwise only the requested layer is
    // computed, clamped to the last one.
    const int first = out ? 0 : std::min<int>(layer, L - 1);
    const int last = out ? L - 1 : first;

    if (int(bw) * int(bh) < 2) {
        const int n = InterpolationNodes(order);
        // With too few samples for the node window, the result is zeros rather than reads outside
        // the rows.
        if (h.width < n || h.height < n) {
            if (out) std::fill(out, out + L, 0.0f);
            return 0.0f;
        }
        const int x0 = InterpolationStart(x, n, h.width), y0 = InterpolationStart(y, n, h.height);
        float wx[kMaxInterpolationNodes], wy[kMaxInterpolationNodes];
        InterpolationWeights(x, x0, n, wx);
        InterpolationWeights(y, y0, n, wy);
        float value = 0.0f;
        for (int l = first; l <= last; ++l) {
            value = 0.0f;
            for (int i = 0; i < n; ++i) {
                const Sample* row = h.layers[l][y0 + i] + x0;
                float inner = 0.0f;
                for (int j = 0; j < n; ++j) inner += wx[j] * float(row[j]);
                value += wy[i] * inner;
            }
            if (out) out[l] = value;
        }
        return out ? 0.0f : value;
    }

    const int bx = BoxStart(x, bw, h.width), by = BoxStart(y, bh, h.height);
    const int ex = std::min<int>(bx + bw, h.width), ey = std::min<int>(by + bh, h.height);
    float value = 0.0f;
    for (int l = first; l <= last; ++l) {
        std::int64_t sum = 0;
        for (int v = by; v < ey; ++v)
            for (int u = bx; u < ex; ++u) sum += h.layers[l][v][u];
        // The divisor is bw · bh even when the box was clipped at the image edge.
        value = float(sum) / float(int(bw) * int(bh));
        if (out) out[l] = value;
    }
    return out ? 0.0f : value;
}

Sample SampleOverlayAt(const CPicture& picture, float x, float y, std::int16_t layer) {
    const PictureHeader& h = picture.Header();
    if (!picture.IsAllocated()) return 0;
    // Positions that would round outside the image give 0: x = W − 0.6 rounds to W − 1 and is
    // read, while W − 0.5 would round to W.
    if (x < 0.0f || y < 0.0f || x >= float(h.width) - 0.5f || y >= float(h.height) - 0.5f) return 0;
    int l = layer;
    // An out-of-range layer selects the overlay stored at index layerCount, or layer 0 when there
    // is no overlay.
    if (l < 0 || l >= h.layerCount) l = h.hasOverlay ? h.layerCount : 0;
    return h.layers[l][int(y + 0.5f)][int(x + 0.5f)];
}
