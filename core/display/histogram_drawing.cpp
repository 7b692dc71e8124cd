// The histogram picture: bars of the counts over the shown range, then the
// three lookup curves over them and, for a grey picture, the palette strip.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/display/picture_display.h"

namespace {

// Rows kept free below the bars of a grey picture for the palette strip.
int BottomMargin(const CPicture* picture) { return picture && picture->Header().type == BW_IMAGE ? 15 : 0; }

// Pixel (x, row counted from the bottom).
std::uint32_t& FromBottom(Bitmap& bitmap, int x, int row) { return bitmap.Row32(bitmap.Height() - 1 - row)[x]; }

}  // namespace

DisplayResult CPictureDisplay::DrawHistogramPicture(int width, int height) {
    // Returns 1 for a size under 10 or when the bitmap cannot be created; a new size invalidates
    // the cached bars.
    if (width < 10 || height < 10) return 1;
    Bitmap& bars = m_histogramBars;
    if (bars.IsNull() || bars.Width() != width || bars.Height() != height) {
        m_histogramPictureValid = false;
        if (!bars.Create(width, height, Bitmap::Format::Rgb32)) return 1;
    }
    if (m_histogramPictureValid) return 0;

    const int margin = BottomMargin(m_picture);
    const HistogramData* hd = m_picture ? &m_picture->Histogram() : nullptr;
    // Without counts every bar stays at the margin row.
    const bool haveCounts = hd && hd->counts[0].size() == kLookupSize && hd->maxCount > 0;
    const float maxCount = haveCounts ? float(hd->maxCount) : 1.0f;
    const std::uint32_t colours[3] = {0x5A0000, 0x005A00, 0x00005A};
    for (int x = 0; x < width; ++x) {
        auto [first, last] = ColumnRange(x, width);
        last = std::max(last, first);
        int bar[3];
        for (int k = 0; k < 3; ++k) {
            std::uint64_t sum = 0;
            if (haveCounts)
                for (int v = first; v <= last; ++v) sum += hd->counts[k][v + kSampleOffset];
            const float mean = float(sum) / float(last - first + 1);
            // The square root compresses tall bars: a mean of a quarter of maxCount reaches half
            // the free height.
            bar[k] = int(float(margin) + float(height - margin - 1) * std::sqrt(mean / maxCount));
        }
        for (int y = margin; y < height; ++y) {
            std::uint32_t colour = 0;
            for (int k = 0; k < 3; ++k)
                if (y <= bar[k] && ChannelFlag(k)) colour += colours[k];
            FromBottom(bars, x, y) = colour;
        }
    }
    m_histogramPictureValid = true;
    // The curves are drawn over a copy of the bars, so new bars need the curves redrawn.
    m_curveValid = false;
    return 0;
}

DisplayResult CPictureDisplay::DrawHistogramCurves() {
    const Bitmap& bars = m_histogramBars;
    if (bars.IsNull() || bars.Width() < 10 || bars.Height() < 10) return 1;
    Bitmap& out = m_histogramPicture;
    const int width = bars.Width(), height = bars.Height();
    if (out.IsNull() || out.Width() != width || out.Height() != height) {
        m_curveValid = false;
        if (!out.Create(width, height, Bitmap::Format::Rgb32)) return 1;
    }
    if (m_curveValid) return 0;
    // Curves need the lookup tables, and without them nothing is copied.
    if (!HasTables()) return 1;
    for (int y = 0; y < height; ++y) std::memcpy(out.Row(y), bars.Row(y), std::size_t(width) * 4);

    const int margin = BottomMargin(m_picture);
    const std::uint32_t colours[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    const auto& tables = m_params.lookupTables;
    for (int x = 0; x < width; ++x) {
        const auto [first, last] = ColumnRange(x, width);
        for (int k = 0; k < 3; ++k) {
            if (!ChannelFlag(k)) continue;
            for (int v = first; v <= last; ++v) {
                // A table value of 0 … 255 maps to a row above the margin: with height 100 and
                // margin 15, 255 gives row 99.
                const int row = margin + (height - margin - 1) * tables[k][v + kSampleOffset] / 255;
                // OR-ing lets crossing curves mix their colours.
                FromBottom(out, x, row) |= colours[k];
            }
        }
        if (margin > 0) {
            // The palette in effect, in the rows kept free below the bars.
            const int v = (first + last) / 2 + kSampleOffset;
            const std::uint32_t colour = PackColour(tables[0][v], tables[1][v], tables[2][v]);
            // In top-down rows this leaves two blank rows at each side of the strip within the
            // margin.
            for (int y = height - margin + 2; y < height - 2; ++y) out.Row32(y)[x] = colour;
        }
    }
    m_curveValid = true;
    return 0;
}
