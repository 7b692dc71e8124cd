/*
 * Applies a 3 × 3 neighbourhood filter (maximum, minimum, median or mean threshold) to each
 * selected layer, writing a (W − 2) × (H − 2) result from column 0 and row 0 of the destination.
 * NoiseFilter copies the shape flags, chooses a row routine per type, and runs the rows in
 * parallel. Collect turns the flags into pointers to the member rows. Unselected layers, an empty
 * shape, an unknown type and the overlay are copied from the centre samples. For the threshold
 * type, the count of replaced samples is gathered per row and summed per layer.
 */
#include "core/processing/noise_filter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/display/progress.h"
#include "core/processing/mask_filter.h"
#include "core/processing/row_parallel.h"

namespace {

// Flag patterns indexed 0 … 2 by NoiseFilterMask, row by row: a plus shape, the centre with the
// four corners, and the full box.
const NoiseMask kMasks[3] = {
    {0, 1, 0, 1, 1, 1, 0, 1, 0},
    {1, 0, 1, 0, 1, 0, 1, 0, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1},
};

// Pointers to the members of the neighbourhood of destination row y, column 0.
struct Members {
    // Up to nine members, one per set flag; only the first n pointers are valid.
    const Sample* p[9];
    int n = 0;
};

Members Collect(Sample* const* src, int y, const std::uint8_t* flags) {
    Members m;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            if (flags[j * 3 + i]) m.p[m.n++] = src[y + j] + i;
    return m;
}

__attribute__((target_clones("avx2", "default")))
void ExtremumRow(Sample* out, const Members& m, int w, bool maximum) {
    // Starts from the opposite extreme of the Sample range, so the first member always wins; the
    // caller never passes an empty member list here.
    std::fill(out, out + w, maximum ? Sample(-32768) : Sample(32767));
    for (int k = 0; k < m.n; ++k) {
        const Sample* s = m.p[k];
        if (maximum)
            for (int x = 0; x < w; ++x) out[x] = std::max(out[x], s[x]);
        else
            for (int x = 0; x < w; ++x) out[x] = std::min(out[x], s[x]);
    }
}

// Median of the full 3 × 3 box: sort each column of three, then the median is
// the median of (largest of the column minima, median of the column medians,
// smallest of the column maxima). Same value as picking the fifth smallest.
// The rows and the three work rows never overlap: restrict lets both loops
// run in vector registers (without it the column sort stays scalar, as the
// compiler would need too many overlap checks).
__attribute__((target_clones("avx2", "default")))
void MedianBoxRow(Sample* __restrict out, const Sample* __restrict r0, const Sample* __restrict r1,
                  const Sample* __restrict r2, int w, Sample* __restrict lo, Sample* __restrict mid,
                  Sample* __restrict hi) {
    // Works on w + 2 source columns, because each output column needs three adjacent column sorts.
    for (int x = 0; x < w + 2; ++x) {
        const Sample a = r0[x], b = r1[x], c = r2[x];
        const Sample mn = std::min(a, b), mx = std::max(a, b);
        lo[x] = std::min(mn, c);
        hi[x] = std::max(mx, c);
        // The median of three: the larger of min(a, b) and min(max(a, b), c).
        mid[x] = std::max(mn, std::min(mx, c));
    }
    for (int x = 0; x < w; ++x) {
        const Sample a = std::max(std::max(lo[x], lo[x + 1]), lo[x + 2]);
        const Sample c = std::min(std::min(hi[x], hi[x + 1]), hi[x + 2]);
        const Sample p = mid[x], q = mid[x + 1], r = mid[x + 2];
        // The median of the three column medians, by the same three-value formula as above.
        const Sample b = std::max(std::min(p, q), std::min(std::max(p, q), r));
        out[x] = std::max(std::min(a, b), std::min(std::max(a, b), c));
    }
}

// Any other shape: the (n/2 + 1)-th smallest of the members.
void MedianRow(Sample* out, const Members& m, int w) {
    // For odd n this is the true middle; for even n it takes the upper of the two middle values.
    // For example, n = 4 gives k = 2, the third smallest.
    const int k = m.n / 2;
    Sample v[9];
    for (int x = 0; x < w; ++x) {
        for (int i = 0; i < m.n; ++i) v[i] = m.p[i][x];
        std::nth_element(v, v + k, v + m.n);
        out[x] = v[k];
    }
}

std::uint32_t ThresholdRow(Sample* out, const Members& m, const Sample* centre, int w, int threshold) {
    std::uint32_t count = 0;
    for (int x = 0; x < w; ++x) {
        // At most nine Sample values, so a 32-bit sum cannot overflow.
        std::int32_t sum = 0;
        for (int i = 0; i < m.n; ++i) sum += m.p[i][x];
        // Integer division truncates toward zero. For example, a sum of 800 over 8 members gives
        // 100; with threshold 10, a centre of 115 is replaced by 100 and counted, while 108 is
        // kept.
        const std::int32_t mean = sum / m.n;
        const std::int32_t c = centre[x];
        if (mean - threshold <= c && c <= mean + threshold) {
            out[x] = Sample(c);
        } else {
            out[x] = Sample(mean);
            ++count;
        }
    }
    return count;
}

}  // namespace

const NoiseMask& NoiseFilterMask(int index) { return kMasks[std::clamp(index, 0, 2)]; }

std::string NoiseReplacedMessage(std::uint32_t count) {
    char text[64];
    std::snprintf(text, sizeof text, "Es wurden %i Pixel ersetzt !", int(count));
    return text;
}

std::uint32_t NoiseFilter(CPicture& destination, const CPicture& source, const std::uint8_t* maskFlags,
                          std::uint8_t type, std::uint16_t threshold, std::uint32_t layerMask) {
    if (!source.IsAllocated() || !destination.IsAllocated()) return 0;
    const PictureHeader& s = source.Header();
    const PictureHeader& d = destination.Header();
    // The output is two samples smaller than the source in each direction, and is also clipped to
    // the destination.
    const int w = std::min<int>(d.width, s.width - 2), h = std::min<int>(d.height, s.height - 2);
    if (w < 1 || h < 1) return 0;

    std::uint8_t flags[9];
    std::memcpy(flags, maskFlags, 9);
    if (type == NOISE_THRESHOLD) flags[4] = 0;  // the centre is compared with its neighbours only
    int n = 0;
    // Counted after the threshold type clears the centre, so a full box with the threshold type
    // gives n = 8 and never takes the fast median path.
    for (std::uint8_t f : flags) n += f ? 1 : 0;
    const bool fullBox = n == 9;

    const int layers = std::min(s.layerCount, d.layerCount);
    ProgressScope progress("Rauschfilter", d.height * d.layerCount, 20);
    // Each row writes only its own entry, so parallel rows do not share a counter; the entries are
    // summed after each layer, so `total` covers all selected layers.
    std::vector<std::uint32_t> rowCounts(h, 0);
    std::uint32_t total = 0;
    for (int l = 0; l < layers; ++l) {
        Sample** src = s.layers[l];
        Sample** dst = d.layers[l];
        // An empty shape or an out-of-range type degrades to copying the centre samples, so the
        // layer still gets output.
        if (!LayerSelected(layerMask, l) || n == 0 || type > NOISE_THRESHOLD) {
            velorium::ForEachRow(0, h, [&](int y) {
                std::memcpy(dst[y], src[y + 1] + 1, std::size_t(w) * sizeof(Sample));
            });
            continue;
        }
        velorium::ForEachRow(0, h, [&](int y) {
            const Members m = Collect(src, y, flags);
            switch (type) {
            case NOISE_MAXIMUM: ExtremumRow(dst[y], m, w, true); break;
            case NOISE_MINIMUM: ExtremumRow(dst[y], m, w, false); break;
            case NOISE_MEDIAN:
                if (fullBox) {
                    thread_local std::vector<Sample> work;
                    // Three work rows of w + 2 each, laid out as the low, middle and high column
                    // sorts that MedianBoxRow expects.
                    work.resize(3 * std::size_t(w + 2));
                    MedianBoxRow(dst[y], src[y], src[y + 1], src[y + 2], w, work.data(), work.data() + w + 2,
                                 work.data() + 2 * (w + 2));
                } else {
                    MedianRow(dst[y], m, w);
                }
                break;
            // Any type that is not maximum, minimum or median, and that passed the range check
            // above, is the threshold case.
            default: rowCounts[y] = ThresholdRow(dst[y], m, src[y + 1] + 1, w, threshold); break;
            }
        });
        if (type == NOISE_THRESHOLD)
            for (std::uint32_t c : rowCounts) total += c;
    }
    // The overlay is never filtered; it only gets the same one-sample shift as the layers.
    if (s.hasOverlay && d.hasOverlay) {
        Sample** src = s.layers[s.layerCount];
        Sample** dst = d.layers[d.layerCount];
        velorium::ForEachRow(0, h, [&](int y) {
            std::memcpy(dst[y], src[y + 1] + 1, std::size_t(w) * sizeof(Sample));
        }, 0);
    }
    destination.InvalidateHistogram();
    return total;
}
