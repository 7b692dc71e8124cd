/*
 * Resamples a whole picture row by row. BuildAxis computes the node or box positions and the
 * weights once for every destination column and once for every destination row. Each destination
 * row is then filled either by box averaging or by separable order-3 interpolation. In the
 * interpolating path, source rows are interpolated horizontally into a per-thread RowCache, and
 * CombineRows joins four cached rows vertically. The rest of the file holds the resize dialog's
 * arithmetic.
 */
#include "core/processing/resample.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "core/display/progress.h"
#include "core/processing/row_parallel.h"
#include "core/processing/sampling.h"

namespace {

constexpr int kNodes = 4;  // order 3

// The value is clamped to the 16-bit range first and then truncated toward zero: 40000.7 gives
// 32767 and −3.9 gives −3.
Sample Store(float v) {
    v = std::min(std::max(v, -32768.0f), 32767.0f);
    return Sample(int(v));
}

// Per destination column: first node (or box column) and interpolation weights.
struct Axis {
    std::vector<int> start;
    std::vector<float> weights;  // kNodes per entry
};

// When interpolating, start[i] is the first node for source position i · ratio and weights holds
// its four Lagrange weights. Otherwise weights stays empty and start[i] is the first box column.
// Example: ratio 0.5 and i = 5 give p = 2.5, so start = 2 − 1 = 1.
Axis BuildAxis(int count, float ratio, bool interpolate, int box, int size) {
    Axis a;
    a.start.resize(count);
    if (interpolate) a.weights.resize(std::size_t(count) * kNodes);
    for (int i = 0; i < count; ++i) {
        const float p = float(i) * ratio;
        if (!a.weights.empty()) {
            a.start[i] = InterpolationStart(p, kNodes, size);
            InterpolationWeights(p, a.start[i], kNodes, &a.weights[std::size_t(i) * kNodes]);
        } else {
            a.start[i] = BoxStart(p, box, size);
        }
    }
    return a;
}

// Horizontal interpolation of one source row at every destination column:
// the inner sums Σ_j wx[j] · S[y][x0 + j] of SampleAt.
void InterpolateRow(float* out, const Sample* row, const Axis& cols, int dstW) {
    for (int x = 0; x < dstW; ++x) {
        const Sample* s = row + cols.start[x];
        const float* w = &cols.weights[std::size_t(x) * kNodes];
        float inner = 0.0f;
        for (int j = 0; j < kNodes; ++j) inner += w[j] * float(s[j]);
        out[x] = inner;
    }
}

// A thread's cache of horizontally interpolated source rows: an enlargement
// reads each source row for several destination rows.
// Entries are valid for one call of Resample and one layer only.
struct RowCache {
    std::vector<float> data;
    int rows[kNodes + 1];
    int layer = -1;
    std::uint64_t call = 0;
    int next = 0;
    const float* Get(std::uint64_t callId, int srcRow, int l, const PictureHeader& s, const Axis& cols, int dstW) {
        // A new call or another layer wipes the cache, because the same source row number then
        // holds different samples.
        if (call != callId || layer != l) {
            data.assign(std::size_t(kNodes + 1) * dstW, 0.0f);
            std::fill(rows, rows + kNodes + 1, -1);
            layer = l;
            call = callId;
        }
        for (int k = 0; k <= kNodes; ++k)
            if (rows[k] == srcRow) return &data[std::size_t(k) * dstW];
        // On a miss, the slot filled longest ago is overwritten. With five slots, a destination
        // row's four rows and the previous one can all stay cached.
        const int k = next;
        next = (next + 1) % (kNodes + 1);
        rows[k] = srcRow;
        InterpolateRow(&data[std::size_t(k) * dstW], s.layers[l][srcRow], cols, dstW);
        return &data[std::size_t(k) * dstW];
    }
};

// This is the vertical step, value[x] = Σ_i wy[i] · inner[i][x], summed in SampleAt's order so the
// results match it. target_clones builds an AVX2 version and a default one and chooses between
// them at run time.
__attribute__((target_clones("avx2", "default")))
void CombineRows(float* value, const float* const* inner, const float* wy, int n) {
    for (int x = 0; x < n; ++x) {
        float v = 0.0f;
        for (int i = 0; i < kNodes; ++i) v += wy[i] * inner[i][x];
        value[x] = v;
    }
}

}  // namespace

void Resample(CPicture& destination, const CPicture& source, float f, const float* gains, std::uint16_t t) {
    if (!source.IsAllocated() || !destination.IsAllocated()) return;
    const PictureHeader& s = source.Header();
    const int n = std::min(s.layerCount, destination.Header().layerCount);
    // An out-of-range target layer falls back to 0, which means all layers.
    if (t >= destination.Header().layerCount) t = 0;

    float ratioX, ratioY;
    int bw = 1, bh = 1;
    const int dstW = destination.Header().width, dstH = destination.Header().height;
    if (f > 0.0f) {
        ratioX = ratioY = 1.0f / f;
    } else {
        // Corner-to-corner mapping: a source 1000 wide resampled to 500 columns gives ratioX = 999
        // / 499 ≈ 2.002, so bw = 2 and columns are binned in pairs.
        ratioX = float(s.width - 1) / float(dstW - 1);
        ratioY = float(s.height - 1) / float(dstH - 1);
        bw = std::max(1, int(ratioX + 0.0001f));
        bh = std::max(1, int(ratioY + 0.0001f));
    }
    // The overlay is written only if the source has one and SetOverlay succeeds on the
    // destination.
    const bool overlay = s.hasOverlay && destination.SetOverlay(true);
    const PictureHeader& d = destination.Header();
    const bool box = bw * bh >= 2;
    // As in SampleAt, a source narrower or lower than four samples yields zeros instead of reading
    // outside its rows.
    const bool tooSmall = !box && (s.width < kNodes || s.height < kNodes);

    const Axis cols = BuildAxis(dstW, ratioX, !box && !tooSmall, bw, s.width);
    const Axis rows = BuildAxis(dstH, ratioY, !box && !tooSmall, bh, s.height);
    const int outLayers = t != 0 ? 1 : n;
    // Gains scale physical values; the destination stores them on its own zero point.
    const float from = float(source.ZeroPoint()), to = float(destination.ZeroPoint());
    // The conversion (value + from) · gain − to is applied only when it changes the result.
    // Without gains that is when the zero points differ. With gains it is whenever either zero
    // point is non-zero, because the gain then scales the offset as well.
    const bool shifted = gains ? (source.ZeroPoint() != 0 || destination.ZeroPoint() != 0)
                               : source.ZeroPoint() != destination.ZeroPoint();
    // Every call gets a fresh id, so a thread-local cache left over from an earlier call is
    // treated as stale even when it holds the same layer.
    static std::atomic<std::uint64_t> calls{0};
    const std::uint64_t callId = ++calls;

    ProgressScope progress("Neue Größe", dstH, 10);
    velorium::ForEachRow(0, dstH, [&](int y) {
        thread_local std::vector<float> value;
        thread_local std::vector<std::int64_t> column;
        thread_local RowCache cache;
        value.resize(dstW);
        for (int k = 0; k < outLayers; ++k) {
            const int target = t != 0 ? t : k;  // SampleAt's out[k] comes from source layer k
            if (tooSmall) {
                std::fill(value.begin(), value.end(), 0.0f);
            } else if (box) {
                // The bh source rows of the box are first summed per column in 64 bits. Then bw
                // neighbouring column sums give each box total, which is divided by the full bw ·
                // bh, as SampleAt does.
                column.assign(s.width, 0);
                const int by = rows.start[y], ey = std::min<int>(by + bh, s.height);
                for (int v = by; v < ey; ++v) {
                    const Sample* r = s.layers[k][v];
                    for (int u = 0; u < s.width; ++u) column[u] += r[u];
                }
                const float area = float(bw * bh);
                for (int x = 0; x < dstW; ++x) {
                    const int bx = cols.start[x], ex = std::min<int>(bx + bw, s.width);
                    std::int64_t sum = 0;
                    for (int u = bx; u < ex; ++u) sum += column[u];
                    value[x] = float(sum) / area;
                }
            } else {
                const float* inner[kNodes];
                for (int i = 0; i < kNodes; ++i) inner[i] = cache.Get(callId, rows.start[y] + i, k, s, cols, dstW);
                CombineRows(value.data(), inner, &rows.weights[std::size_t(y) * kNodes], dstW);
            }
            Sample* out = d.layers[target][y];
            const float gain = gains ? gains[k] : 1.0f;
            if (shifted) {
                for (int x = 0; x < dstW; ++x) out[x] = Store((value[x] + from) * gain - to);
            } else {
                for (int x = 0; x < dstW; ++x) out[x] = Store(gains ? value[x] * gain : value[x]);
            }
        }
        if (overlay) {
            Sample* out = d.layers[d.layerCount][y];
            const float py = float(y) * ratioY;
            for (int x = 0; x < dstW; ++x) out[x] = SampleOverlayAt(source, float(x) * ratioX, py, -1);
        }
    });
    destination.InvalidateHistogram();
}

ImageSizeState InitialImageSize(int currentWidth, int currentHeight) {
    ImageSizeState s;
    s.currentWidth = currentWidth;
    s.currentHeight = currentHeight;
    s.width = currentWidth;
    s.height = currentHeight;
    return s;
}

// Width and height edits are first turned into percentages. Keep-aspect then copies the edited
// axis's percentage to the other axis. The sizes are rounded to the nearest value and clamped to
// 10 … 14000, and the percentages are recomputed from them, truncated to tenths. Example: 3000 ×
// 2000 with the width set to 1500 gives 50 % and a height of 1000.
void RecalculateImageSize(ImageSizeState& s, ImageSizeField edited) {
    if (s.currentWidth <= 0 || s.currentHeight <= 0) return;
    if (edited == ImageSizeField::Width || edited == ImageSizeField::Height) {
        s.percentX = float(s.width * 100) / float(s.currentWidth);
        s.percentY = float(s.height * 100) / float(s.currentHeight);
    }
    if (s.keepAspect) {
        if (edited == ImageSizeField::PercentY || edited == ImageSizeField::Height) s.percentX = s.percentY;
        else s.percentY = s.percentX;
    }
    s.width = std::clamp(int(float(s.currentWidth) * s.percentX / 100.0f + 0.5f), 10, 14000);
    s.height = std::clamp(int(float(s.currentHeight) * s.percentY / 100.0f + 0.5f), 10, 14000);
    s.percentX = float(int(10.0f * (float(s.width * 100) / float(s.currentWidth)))) * 0.1f;
    s.percentY = float(int(10.0f * (float(s.height * 100) / float(s.currentHeight)))) * 0.1f;
}

bool ImageSizeNeedsConfirmation(int width, int height) {
    // The product is computed in 64 bits so that it cannot overflow for the dialog's sizes.
    return std::int64_t(width) * height * 6 >= 268435457;
}

std::string ImageSizeQuestion(int width, int height) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "Es wird ein Bild mit %i Megapixeln erzeugt.\n Vergewissern Sie sich, dass Ihr System über "
                  "genügend Arbeitsspeicher verfügt.",
                  int(std::int64_t(width) * height / 1000000));
    return text;
}
