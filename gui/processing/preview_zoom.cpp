/*
 * Float and int arithmetic for the preview's zoom. The step functions move through whole factors
 * above 100% and through reciprocals 1/n below it. The limiter clamps a requested zoom against the
 * pane and picture sizes. The remaining functions convert between screen scroll pixels and the
 * picture pixels of the cut-out.
 */
#include "gui/processing/preview_zoom.h"

#include <algorithm>
#include <cmath>

namespace {
// n of a factor 1 / n (at least 1).
int Reciprocal(float factor) { return std::max(1, int(std::lround(1.0f / factor))); }
}  // namespace

// Below 100%, n drops by 1 up to 1/7 and by 2 beyond that, so 12.5% (1/8) goes to 1/6; from 100%
// up the factor grows by 1 below 6 and by 2 from 6 on, so 100 becomes 200 and 600 becomes 800.
float PreviewZoomIn(float percent) {
    const float f = percent / 100.0f;
    if (f < 1.0f) {
        const int n = Reciprocal(f);
        const int next = n <= 7 ? n - 1 : n - 2;
        return 100.0f / float(std::max(1, next));
    }
    return (f < 6.0f ? f + 1.0f : f + 2.0f) * 100.0f;
}

// This mirrors the zoom-in steps, e.g. 100 goes to 50, 12.5 goes to 10 and 800 goes to 600.
float PreviewZoomOut(float percent) {
    const float f = percent / 100.0f;
    if (f <= 1.0f) {
        const int n = Reciprocal(f);
        return 100.0f / float(n <= 7 ? n + 1 : n + 2);
    }
    return (f <= 7.0f ? f - 1.0f : f - 2.0f) * 100.0f;
}

// The last two max calls win over the earlier min calls: with a 256-pixel pane and a
// 100-pixel-wide picture the result is at least 256%, even when that is above the cap of 1280%
// (256 / 20 * 100).
float LimitPreviewZoom(float percent, const PreviewGeometry& g) {
    float p = std::max(percent, 50.0f);
    p = std::min(p, g.maxZoom * 100.0f);
    p = std::min(p, float(g.paneWidth) / 20.0f * 100.0f);
    p = std::min(p, float(g.paneHeight) / 20.0f * 100.0f);
    if (g.imageWidth > 0) p = std::max(p, float(g.paneWidth) / float(g.imageWidth) * 100.0f);
    if (g.imageHeight > 0) p = std::max(p, float(g.paneHeight) / float(g.imageHeight) * 100.0f);
    return p;
}

int PreviewCutOutExtent(int panePixels, float percent) { return int(float(panePixels) * 100.0f / percent + 0.5f); }

int PreviewCutOutOrigin(int scroll, float percent) {
    return std::max(0, int(float(scroll) * 100.0f / percent + 0.5f - 0.5f));
}

// Example: scroll 100, pane 256, zoom from 100% to 200%: the centre 228 becomes 456, so the new
// scroll is 328.
int PreviewRescaledScroll(int scroll, int panePixels, float oldPercent, float newPercent) {
    const float centre = float(scroll) + float(panePixels) / 2.0f;
    return std::max(0, int(centre * newPercent / oldPercent + 0.5f) - panePixels / 2);
}
