/*
 * Flips and rotates every plane of a picture in place. Before the samples move, the raw
 * colour-filter pattern is transformed with the same coordinate mapping. Mirroring swaps or
 * reverses rows plane by plane in parallel. A half turn is done as two mirrors, and quarter turns
 * go through RotateLayer into a spare layer that is exchanged in, so memory grows by only one
 * layer. Dimensions and pixel size are swapped after all planes are done.
 */
#include "core/processing/rotate_mirror.h"

#include <algorithm>
#include <utility>

#include "core/display/progress.h"
#include "core/processing/row_parallel.h"

namespace {

constexpr int kTile = 64;

// Rotates one layer (w × h) into `dst` (h × w) tile by tile, so that both
// sides are walked in cache-sized pieces. Tile rows of the destination are
// independent and run on all cores.
void RotateLayer(Sample* const* src, Sample* const* dst, int w, int h, bool right) {
    // Work is split by destination row: band b covers source columns b · 64 … b · 64 + 63, so no
    // two threads write the same destination row. Progress is stepped by the caller, so steps per
    // row is 0.
    const int tiles = (w + kTile - 1) / kTile;  // destination row bands
    velorium::ForEachRow(0, tiles, [&](int band) {
        const int j0 = band * kTile, j1 = std::min(w, j0 + kTile);
        for (int r0 = 0; r0 < h; r0 += kTile) {
            const int r1 = std::min(h, r0 + kTile);
            for (int j = j0; j < j1; ++j) {
                // On a right turn, source column j becomes destination row j, filled from the
                // bottom source row upward. On a left turn it becomes row W − 1 − j, filled top
                // down.
                Sample* out = right ? dst[j] : dst[w - 1 - j];
                for (int r = r0; r < r1; ++r) {
                    if (right) out[h - 1 - r] = src[r][j];
                    else out[r] = src[r][j];
                }
            }
        }
    }, 0);
}

}  // namespace

void Mirror(CPicture& picture, bool rows) {
    if (!picture.IsAllocated()) return;
    const PictureHeader& h = picture.Header();
    const int planes = picture.PlaneCount();
    // A raw mosaic's filter colours move with the samples.
    const int w = h.width, ht = h.height;
    // Row mirroring maps (x, y) to (x, H − 1 − y), so in a 4-row picture pattern row 0 lands on
    // row 3.
    picture.SetBayer(TransformedPattern(picture.Bayer(), ht, [&](int x, int y) {
        return rows ? std::pair{x, ht - 1 - y} : std::pair{w - 1 - x, y};
    }));
    if (rows) {
        ProgressScope progress("Horiz. Spiegeln", (h.height / 2) * planes, 20);
        for (int l = 0; l < planes; ++l) {
            Sample** layer = h.layers[l];
            velorium::ForEachRow(0, h.height / 2, [&](int r) {
                // Swapping only the first H / 2 rows with their partners mirrors every row; on an
                // odd height the middle row stays in place.
                std::swap_ranges(layer[r], layer[r] + h.width, layer[h.height - 1 - r]);
            });
        }
    } else {
        ProgressScope progress("Vert. Spiegeln", h.height * planes, 20);
        for (int l = 0; l < planes; ++l) {
            Sample** layer = h.layers[l];
            velorium::ForEachRow(0, h.height, [&](int r) { std::reverse(layer[r], layer[r] + h.width); });
        }
    }
    picture.InvalidateHistogram();
}

bool Rotate(CPicture& picture, int mode) {
    if (!picture.IsAllocated()) return false;
    if (mode == 0) {
        Mirror(picture, true);
        Mirror(picture, false);
        return true;
    }
    if (mode != 1 && mode != 2) return false;
    const PictureHeader& h = picture.Header();
    const int w = h.width, ht = h.height, planes = picture.PlaneCount();
    ProgressScope progress("Kippen", ht * planes, 20);
    // The spare is allocated before anything is changed, so a failure here leaves the picture and
    // its pattern untouched.
    Sample** spare = picture.AllocateLayer(std::uint16_t(ht), std::uint16_t(w), false);
    if (!spare) return false;
    picture.SetBayer(TransformedPattern(picture.Bayer(), ht, [&](int x, int y) {
        return mode == 1 ? std::pair{y, ht - 1 - x} : std::pair{w - 1 - y, x};
    }));
    for (int l = 0; l < planes; ++l) {
        Sample** old = h.layers[l];
        RotateLayer(old, spare, w, ht, mode == 1);
        picture.ExchangeLayer(l, spare);
        for (int i = 0; i < ht; ++i) StepProgress();
        // The old block, reshaped to the rotated dimensions, becomes the spare for the next plane.
        // The one left over after the last plane is freed.
        spare = CPicture::ReshapeLayer(old, std::uint16_t(ht), std::uint16_t(w));
    }
    CPicture::FreeLayer(spare, std::uint16_t(ht), std::uint16_t(w));
    // The pixel size is read before SetDimensions and then stored with width and height swapped.
    const float pw = h.pixelWidth, ph = h.pixelHeight;
    picture.SetDimensions(std::uint16_t(ht), std::uint16_t(w));
    picture.SetPixelSize(ph, pw);
    return true;
}
