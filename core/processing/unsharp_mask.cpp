/*
 * Combine adds a weighted copy of picture B into A over their overlap, layer by layer and row by
 * row, and ORs the overlays together. UnsharpMask first blurs the source into the destination
 * through MaskFilter. It then calls Combine with fA = −m on that blur and fB = o on the source.
 * The offset it passes lines each blurred pixel up with the source pixel at the centre of its
 * kernel.
 */
#include "core/processing/unsharp_mask.h"

#include <algorithm>
#include <cmath>

#include "core/display/progress.h"
#include "core/processing/filter_masks.h"
#include "core/processing/mask_filter.h"
#include "core/processing/row_parallel.h"

namespace {

// Built as an AVX2 and a default version, picked by the CPU at run time. The 0.5 is added to the
// whole sum before trunc, so positive results round half up while negative ones go toward zero
// (−2.7 + 0.5 gives −2); the clamp keeps the 16-bit sample range.
__attribute__((target_clones("avx2", "default")))
void CombineRow(Sample* a, const Sample* b, int n, double fA, double fB, double addend) {
    for (int x = 0; x < n; ++x) {
        double v = double(a[x]) * fA + 0.5 + double(b[x]) * fB + addend;
        v = std::trunc(v);
        v = std::min(std::max(v, -32768.0), 32767.0);
        a[x] = Sample(int(v));
    }
}

}  // namespace

void Combine(CPicture& a, const CPicture& b, std::int16_t dx, std::int16_t dy, float fA, float fB, int addend) {
    if (!a.IsAllocated() || !b.IsAllocated()) return;
    const PictureHeader& ha = a.Header();
    const PictureHeader& hb = b.Header();
    // The overlap in A's coordinates, with B's column 0 at A's column dx: A 100 wide, B 80 wide
    // and dx = 30 give columns 30 … 99, as x1 = min(100, 110).
    const int x0 = std::max(0, int(dx)), x1 = std::min(int(ha.width), dx + int(hb.width));
    const int y0 = std::max(0, int(dy)), y1 = std::min(int(ha.height), dy + int(hb.height));
    if (x0 >= x1 || y0 >= y1) return;
    // Only layers both pictures have are combined; the overlay is the extra layer stored after the
    // regular ones.
    const int layers = std::min(ha.layerCount, hb.layerCount);
    const bool overlay = ha.hasOverlay && hb.hasOverlay;
    ProgressScope progress("Kombinieren", (y1 - y0) * (ha.layerCount + (ha.hasOverlay ? 1 : 0)), 30);
    for (int l = 0; l < layers; ++l) {
        Sample** ra = ha.layers[l];
        Sample** rb = hb.layers[l];
        velorium::ForEachRow(y0, y1, [&](int y) {
            // A's pixel (x0, y) meets B's pixel (x0 − dx, y − dy).
            CombineRow(ra[y] + x0, rb[y - dy] + (x0 - dx), x1 - x0, double(fA), double(fB), double(addend));
        });
    }
    if (overlay) {
        Sample** ra = ha.layers[ha.layerCount];
        Sample** rb = hb.layers[hb.layerCount];
        velorium::ForEachRow(y0, y1, [&](int y) {
            Sample* pa = ra[y];
            const Sample* pb = rb[y - dy] - dx;
            for (int x = x0; x < x1; ++x) pa[x] = Sample(pa[x] | pb[x]);
        });
    }
    // A's samples changed, so its cached histogram is marked stale.
    a.InvalidateHistogram();
}

void UnsharpMask(CPicture& destination, const CPicture& source, std::uint16_t maskIndex, float m, float o,
                 std::uint32_t layerMask) {
    // Indices beyond the table leave the destination untouched.
    if (maskIndex >= kUnsharpMasks) return;
    const float* mask = UnsharpMaskBlur(maskIndex).data();
    if (MaskFilter(destination, source, mask, layerMask) == kMaskFilterRefused) return;
    // The first two entries of the mask table hold the kernel width and height.
    const int kw = int(mask[0]), kh = int(mask[1]);
    const PictureHeader& d = destination.Header();
    const PictureHeader& s = source.Header();
    // As the blur was placed: every blurred sample meets the source sample at its centre.
    const int dx = (d.width - s.width + kh - 1) / 2 - (kw - 1) / 2;
    const int dy = (d.height - s.height + kh - 1) / 2 - (kh - 1) / 2;
    Combine(destination, source, std::int16_t(dx), std::int16_t(dy), -m, o, 0);
}
