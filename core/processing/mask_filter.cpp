/*
 * Runs a kw × kh convolution over every layer of a picture, row by row in parallel. MaskFilter
 * checks the sizes, computes the divisor once, and sends each selected layer to FilterRow, which
 * writes one output row. Unselected layers, and the overlay stored at index layerCount, get a
 * plain copy of the centre samples. Every output row is independent, so rows can run in any order
 * on any thread.
 */
#include "core/processing/mask_filter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/display/progress.h"
#include "core/processing/row_parallel.h"

namespace {

// One output row: every output sample keeps its own accumulator and adds the
// products in the defined order (rows j outer, columns i inner), so the loop
// over x can run in vector lanes without changing a single result.
__attribute__((target_clones("avx2", "default")))
void FilterRow(Sample* out, Sample* const* rows, int outW, int kw, int kh, const float* coeff, float divisor,
               float* acc) {
    // The accumulators are reused across rows and calls, so they must be cleared before each row.
    std::fill(acc, acc + outW, 0.0f);
    for (int j = 0; j < kh; ++j) {
        const Sample* src = rows[j];
        for (int i = 0; i < kw; ++i) {
            const float c = coeff[j * kw + i];
            const Sample* s = src + i;
            // s[x] is the source sample at column x + i of row j, so output x sees the kw × kh
            // block starting at its own column.
            for (int x = 0; x < outW; ++x) acc[x] += float(s[x]) * c;
        }
    }
    for (int x = 0; x < outW; ++x) {
        float v = acc[x] / divisor;
        // The clamp comes before the int conversion, so the conversion never overflows; int() then
        // truncates toward zero, so −3.7 becomes −3 and 3.7 becomes 3.
        v = std::min(std::max(v, -32768.0f), 32767.0f);
        out[x] = Sample(int(v));
    }
}

}  // namespace

float MaskFilter(CPicture& destination, const CPicture& source, const float* mask, std::uint32_t layerMask) {
    const int kw = int(mask[0]), kh = int(mask[1]);
    // Refusing here happens before anything is written, so on kMaskFilterRefused the destination
    // is unchanged.
    if (kw < 3 || kw > 15 || kh < 3 || kh > 15) return kMaskFilterRefused;
    if (!source.IsAllocated() || !destination.IsAllocated()) return kMaskFilterRefused;
    const PictureHeader& s = source.Header();
    const PictureHeader& d = destination.Header();
    const int outW = int(s.width) - kw + 1, outH = int(s.height) - kh + 1;
    // For example, a 100 × 80 source and a 5 × 5 mask give outW 96 and outH 76; a 100 × 80
    // destination then gets offsets 2 and 2, which centres the result.
    if (outW < 1 || outH < 1 || d.width < outW || d.height < outH) return kMaskFilterRefused;
    const int offX = (d.width - outW) / 2, offY = (d.height - outH) / 2;

    const float sum = [&] {
        float t = 0.0f;
        for (int k = 0; k < kw * kh; ++k) t += mask[2 + k];
        return t;
    }();
    // A zero-sum mask such as an edge mask would otherwise divide by zero or blow up tiny sums, so
    // it divides by 1 and returns 0.
    const bool nearZero = sum > -0.0001f && sum < 0.0001f;
    const float divisor = nearZero ? 1.0f : sum;
    const float* coeff = mask + 2;

    // Only layers present in both pictures are processed; the overlay takes the extra final pass,
    // and its rows live at index layerCount in each picture.
    const int layers = std::min(s.layerCount, d.layerCount);
    const bool overlay = s.hasOverlay && d.hasOverlay;
    ProgressScope progress("Maskenfilter", outH * (s.layerCount + (s.hasOverlay ? 1 : 0)), 20);
    const int cx = (kw - 1) / 2, cy = (kh - 1) / 2;
    for (int l = 0; l < layers + (overlay ? 1 : 0); ++l) {
        Sample** src = s.layers[l == layers ? s.layerCount : l];
        Sample** dst = d.layers[l == layers ? d.layerCount : l];
        if (l < layers && LayerSelected(layerMask, l)) {
            velorium::ForEachRow(0, outH, [&](int y) {
                // One growing buffer per worker thread, kept across calls, so a row costs no
                // allocation after the widest picture has been seen.
                thread_local std::vector<float> acc;
                if (acc.size() < std::size_t(outW)) acc.resize(outW);
                FilterRow(dst[y + offY] + offX, src + y, outW, kw, kh, coeff, divisor, acc.data());
            });
        } else {
            velorium::ForEachRow(0, outH, [&](int y) {
                // Offsetting by the mask centre (cx, cy) copies exactly the source sample that
                // sits under the centre of the mask for each output position, so passed-through
                // layers line up with filtered ones.
                std::memcpy(dst[y + offY] + offX, src[y + cy] + cx, std::size_t(outW) * sizeof(Sample));
            });
        }
    }
    destination.InvalidateHistogram();
    return nearZero ? 0.0f : sum;
}
