#include "core/compositing/rejection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/compositing/frame_combiner.h"
#include "core/display/progress.h"

float RejectionThreshold(int k) {
    static const float kTable[7] = {99.0f, 99.0f, 99.0f, 1.9f, 2.3f, 2.8f, 3.2f};
    return k >= 0 && k < 7 ? kTable[k] : 2.5f;
}

Sample CombineSamples(const Sample* v, int k, float threshold, bool average, std::int32_t zeroPoint) {
    if (k <= 0) return 0;
    // d_i = Σ_j |v_i − v_j| from the sorted samples and their prefix sums:
    // for the i-th smallest s_i, d = s_i·i − (s_0 + … + s_{i−1}) + (s_{i+1} + … ) − s_i·(k − 1 − i).
    // Integer sums are exact; the distances below 2^24 (up to 256 samples of
    // 16 bits) equal the single-precision sums term by term.
    Sample small[64];
    std::vector<Sample> large;
    Sample* s = small;
    if (k > 64) {
        large.resize(k);
        s = large.data();
    }
    std::copy_n(v, k, s);
    if (k <= 24) {
        for (int i = 1; i < k; ++i) {
            const Sample x = s[i];
            int j = i;
            for (; j > 0 && s[j - 1] > x; --j) s[j] = s[j - 1];
            s[j] = x;
        }
    } else {
        std::sort(s, s + k);
    }
    std::int64_t total = 0;
    for (int i = 0; i < k; ++i) total += s[i];
    // The smallest distance first: the threshold is relative to it.
    float m = 1e6f;
    std::int64_t below = 0;
    for (int i = 0; i < k; ++i) {
        const std::int64_t x = s[i];
        const std::int64_t d = x * i - below + (total - below - x) - x * (k - 1 - i);
        m = std::min(m, float(d));
        below += x;
    }
    if (m == 0.0f) m = 1.0f;
    std::int64_t S = 0, K = 0;
    below = 0;
    for (int i = 0; i < k; ++i) {
        const std::int64_t x = s[i];
        const std::int64_t d = x * i - below + (total - below - x) - x * (k - 1 - i);
        below += x;
        if (float(d) / m < threshold) {
            S += x;
            ++K;
        }
    }
    if (K == 0) return 0;
    // A sum is one of physical values: each exposure brings its zero point.
    const std::int64_t zero = average ? 0 : std::int64_t(zeroPoint);
    std::int64_t R = average ? (S * 128) / K : (S * 128 * k) / K + zero * k * 128;
    R = R < 1 ? R - 64 : R + 64;
    return Sample(std::clamp<std::int64_t>(R / 128 - zero, -32768, 32767));
}

void MergeWithRejection(CPicture& acc, CPicture* const* partials, int m, int firstRow, bool average,
                        std::uint16_t layer) {
    const PictureHeader& a = acc.Header();
    if (!a.weightPlanes || m <= 0 || !partials[0] || !partials[0]->IsAllocated()) return;
    const int L = std::min(partials[0]->Header().layerCount, a.layerCount);
    const int rows = partials[0]->Header().height;
    const int last = std::min<int>(firstRow + rows, a.height);
    const int first = std::max(0, firstRow);

    CombineOptions options;
    options.sum = !average;
    ProgressScope progress("Bilder Zusammenführen", std::max(0, last - first) * L, 10, 70, 0);
    for (int l = 0; l < L; ++l) {
        const int target = layer != 0 && layer < a.layerCount ? layer : l;
        // The accumulator's own sample counts where its weight is not 0.
        std::vector<CombineInput> inputs{{&acc, target, 0}};
        for (int i = 0; i < m; ++i)
            if (partials[i]->Header().weightPlanes) inputs.push_back({partials[i], l, firstRow});
        CombineStrip(acc, target, first, last, inputs, options);
    }
    acc.InvalidateHistogram();
}
