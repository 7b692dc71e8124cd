#include "core/processing/crop.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/display/progress.h"
#include "core/processing/row_parallel.h"

void Crop(CPicture& destination, std::uint16_t left, std::uint16_t top, const CPicture& source) {
    if (!source.IsAllocated() || !destination.IsAllocated()) return;
    const PictureHeader& s = source.Header();
    const PictureHeader& d = destination.Header();
    // Only what lies inside the source is copied; the rest stays as it is.
    const int w = std::min<int>(d.width, int(s.width) - left);
    const int h = std::min<int>(d.height, int(s.height) - top);
    if (w <= 0 || h <= 0) return;
    // A cut-out of a raw mosaic stays a mosaic, its cell counted from the new corner.
    if (d.type == BW_IMAGE)
        destination.SetBayer(TransformedPattern(source.Bayer(), s.height, [&](int x, int y) {
            return std::pair{x + left, y + top};
        }));
    const int layers = std::min(s.layerCount, d.layerCount);
    const bool overlay = s.hasOverlay && d.hasOverlay;
    ProgressScope progress("Ausschnitt", d.height * destination.PlaneCount(), 20);
    for (int l = 0; l < layers + (overlay ? 1 : 0); ++l) {
        Sample** src = s.layers[l == layers ? s.layerCount : l];
        Sample** dst = d.layers[l == layers ? d.layerCount : l];
        velorium::ForEachRow(0, h, [&](int r) {
            std::memcpy(dst[r], src[top + r] + left, std::size_t(w) * sizeof(Sample));
        });
    }
    destination.InvalidateHistogram();
}
