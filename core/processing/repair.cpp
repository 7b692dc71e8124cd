/*
 * Repairs a defective column or row in place by setting each sample to the mean of the two samples
 * on either side of it. ForLayers picks either one layer or every layer. Each repair clips its
 * range to the image, and does nothing on an unallocated picture or on an index outside it. The
 * histogram is invalidated afterwards because samples have changed.
 */
#include "core/processing/repair.h"

#include <algorithm>

namespace {

// The layers a repair touches: one, or all when the index is not below L.
template <class Fn>
void ForLayers(const PictureHeader& h, std::uint16_t layer, Fn&& fn) {
    if (layer < h.layerCount) fn(h.layers[layer]);
    else
        for (int l = 0; l < h.layerCount; ++l) fn(h.layers[l]);
}

}  // namespace

void RepairColumn(CPicture& picture, std::uint16_t x, std::uint16_t firstRow, std::uint16_t endRow,
                  std::uint16_t layer) {
    const PictureHeader& h = picture.Header();
    if (!picture.IsAllocated() || x >= h.width) return;
    // At either edge both neighbours become the single inner column: x = 0 gives (S[1] + S[1]) /
    // 2, which is a copy of column 1.
    const int left = x == 0 ? 1 : x == h.width - 1 ? h.width - 2 : x - 1;
    const int right = x == 0 ? 1 : x == h.width - 1 ? h.width - 2 : x + 1;
    const int end = std::min<int>(endRow, h.height);
    ForLayers(h, layer, [&](Sample** rows) {
        for (int y = firstRow; y < end; ++y)
            rows[y][x] = Sample((std::int32_t(rows[y][left]) + std::int32_t(rows[y][right])) / 2);
    });
    picture.InvalidateHistogram();
}

void RepairRow(CPicture& picture, std::uint16_t firstColumn, std::uint16_t y, std::uint16_t endColumn,
               std::uint16_t layer) {
    const PictureHeader& h = picture.Header();
    if (!picture.IsAllocated() || y >= h.height) return;
    const int above = y == 0 ? 1 : y == h.height - 1 ? h.height - 2 : y - 1;
    const int below = y == 0 ? 1 : y == h.height - 1 ? h.height - 2 : y + 1;
    const int end = std::min<int>(endColumn, h.width);
    ForLayers(h, layer, [&](Sample** rows) {
        for (int x = firstColumn; x < end; ++x)
            rows[y][x] = Sample((std::int32_t(rows[above][x]) + std::int32_t(rows[below][x])) / 2);
    });
    picture.InvalidateHistogram();
}
