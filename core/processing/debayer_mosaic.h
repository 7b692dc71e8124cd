#pragma once
// What the debayering methods share: the mosaic as rows with its 2 × 2 cell
// of filter colours, and the mirrored border.

#include <array>

#include "core/image/bayer_pattern.h"
#include "core/image/picture.h"

namespace debayer {

// Mirrors an index into 0 … n − 1 without repeating the edge sample; keeps
// the parity of the index, and so the mosaic's phase.
inline int Mirror(int i, int n) {
    if (n == 1) return 0;
    while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
    return i;
}

struct Mosaic {
    Sample* const* rows;
    int width, height;
    std::array<int, 4> cell;  // colours at (0,0), (1,0), (0,1), (1,1)
    int ColourAt(int x, int y) const { return cell[(y & 1) * 2 + (x & 1)]; }
};

// Ratio-corrected demosaicing of the whole mosaic into the three colour
// planes `out` (rows of the mosaic's size); physical values are sample +
// zero point. Steps the running progress report once per mosaic row; throws
// CTextException when its working memory cannot be had.
void RunRcd(const Mosaic& m, int zeroPoint, Sample* const* const out[3]);

}  // namespace debayer
