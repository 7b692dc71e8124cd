#include "core/compositing/rejection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/display/progress.h"
#include "core/processing/row_parallel.h"

float RejectionThreshold(int k) {
    static const float kTable[7] = {99.0f, 99.0f, 99.0f, 1.9f, 2.3f, 2.8f, 3.2f};
    return k >= 0 && k < 7 ? kTable[k] : 2.5f;
}

Sample CombineSamples(const Sample* v, int k, float threshold, bool average) {
    if (k <= 0) return 0;
    // Distances fit a small stack buffer for the usual handful of exposures.
    float small[64];
    std::vector<float> large;
    float* d = small;
    if (k > 64) {
        large.resize(k);
        d = large.data();
    }
    float m = 1e6f;
    for (int i = 0; i < k; ++i) {
        float sum = 0.0f;
        for (int j = 0; j < k; ++j) sum += float(std::abs(int(v[i]) - int(v[j])));
        d[i] = sum;
        if (sum < m) m = sum;
    }
    if (m == 0.0f) m = 1.0f;
    std::int64_t S = 0, K = 0;
    for (int i = 0; i < k; ++i)
        if (d[i] / m < threshold) {
            S += v[i];
            ++K;
        }
    if (K == 0) return 0;
    std::int64_t R = average ? (S * 128) / K : (S * 128 * k) / K;
    R = R < 1 ? R - 64 : R + 64;
    return Sample(std::clamp<std::int64_t>(R / 128, -32768, 32767));
}

void MergeWithRejection(CPicture& acc, CPicture* const* partials, int m, int firstRow, bool average,
                        std::uint16_t layer) {
    const PictureHeader& a = acc.Header();
    if (!a.weightPlanes || m <= 0 || !partials[0] || !partials[0]->IsAllocated()) return;
    const int L = std::min(partials[0]->Header().layerCount, a.layerCount);
    const int rows = partials[0]->Header().height;
    const int last = std::min<int>(firstRow + rows, a.height);
    const int first = std::max(0, firstRow);

    ProgressScope progress("Bilder Zusammenführen", std::max(0, last - first) * L, 10, 70, 0);
    for (int l = 0; l < L; ++l) {
        const int target = layer != 0 && layer < a.layerCount ? layer : l;
        velorium::ForEachRow(first, last, [&](int y) {
            thread_local std::vector<Sample> samples;
            samples.resize(std::size_t(m) + 1);
            Sample* outRow = a.layers[target][y];
            std::uint8_t* weightRow = a.weightPlanes[target][y];
            for (int x = 0; x < a.width; ++x) {
                int k = 0;
                if (weightRow[x] != 0) samples[k++] = outRow[x];
                for (int i = 0; i < m; ++i) {
                    const PictureHeader& p = partials[i]->Header();
                    if (!p.weightPlanes || l >= p.layerCount || x >= p.width || y - firstRow >= p.height) continue;
                    if (p.weightPlanes[l][y - firstRow][x] != 0) samples[k++] = p.layers[l][y - firstRow][x];
                }
                outRow[x] = CombineSamples(samples.data(), k, RejectionThreshold(k), average);
                weightRow[x] = std::uint8_t(std::min(k, 255));
            }
        });
    }
    acc.InvalidateHistogram();
}
