// The counts of the linear channels of a picture and the shown value range.
#include "core/display/histogram.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "core/common/memory.h"
#include "core/display/picture_display.h"
#include "core/display/progress.h"

// low 0, high 100 gives centre 50, q = 25, so the pair is {25, 76}.
std::pair<int, int> HistogramZoomInRange(int low, int high) {
    const int centre = (low + high) / 2, q = (high - low) / 4;
    return {centre - q, centre + q + 1};
}

// low 0, high 100 gives {−50, 150}; each end is clipped to the 16-bit range.
std::pair<int, int> HistogramZoomOutRange(int low, int high) {
    const int centre = (low + high) / 2, span = high - low;
    return {std::max(centre - span, -32768), std::min(centre + span, 32767)};
}

// A crossed pair is reordered by SetHistogramRange.
std::pair<int, int> HistogramEditRange(bool lowEdit, int value, int low, int high) {
    return lowEdit ? std::pair<int, int>{value, high} : std::pair<int, int>{low, value};
}

std::pair<int, int> HistogramScrollRange(int low, int high, HistogramScroll action, int thumbPosition) {
    const int span = high - low;
    int position = HistogramScrollPosition(low);
    switch (action) {
    // A line step is one eighth of the span, at least 1: low −100, high 100 moves to −75 … 125 on
    // LineRight.
    case HistogramScroll::LineLeft: position -= std::max(1, span / 8); break;
    case HistogramScroll::LineRight: position += std::max(1, span / 8); break;
    case HistogramScroll::PageLeft: position -= span; break;
    case HistogramScroll::PageRight: position += span; break;
    // A position read as signed 16 bits is mapped back, so −1 becomes 65535.
    case HistogramScroll::Thumb: position = thumbPosition < 0 ? thumbPosition + 65536 : thumbPosition; break;
    }
    // Keeping the position at most 65535 − span keeps high at or below 32767 while the span is
    // preserved.
    position = std::clamp(position, 0, std::max(0, 65535 - span));
    const int newLow = std::min(position - 32768, 32767);
    const int newHigh = std::clamp(newLow + span, -32768, 32767);
    return {newLow, newHigh};
}

bool CPictureDisplay::HistogramValid() const {
    if (!m_picture) return false;
    const HistogramData& hd = m_picture->Histogram();
    if (!hd.valid) return false;
    const ImageType type = m_picture->Header().type;
    // LRGB and user-defined counts depend on this display's bias, offsets or matrix, so counts
    // computed by another display are not reused.
    return (type != LRGB_IMAGE && type != USERDEFINED_IMAGE) || hd.computedBy == this;
}

std::vector<std::uint64_t> CPictureDisplay::CountLinearValues(int& channels) const {
    const PictureHeader& h = m_picture->Header();
    const int width = h.width, height = h.height;
    // A grey picture has three identical channels: only one is counted.
    channels = h.type == BW_IMAGE ? 1 : 3;
    // Exact per-thread counts, merged at the end.
    const int threads = std::max(1, omp_get_max_threads());
    // Each thread counts into kCopies interleaved tables: neighbouring pixels of
    // equal value then update different counters instead of waiting on one.
    constexpr int kCopies = 4;
    // Layout is [thread][channel][copy][value], each block holding kLookupSize 32-bit counters.
    std::vector<std::uint32_t> partial(std::size_t(threads) * kCopies * channels * kLookupSize, 0);
    std::vector<std::int32_t> xs(width);
    for (int x = 0; x < width; ++x) xs[x] = x;
    // BW and RGB count the layers as stored; every other type is first composed row by row.
    const bool direct = h.type == BW_IMAGE || h.type == RGB_IMAGE;

    // One parallel pass over all rows; the calling thread (the team's master)
    // steps the progress for every row finished by any thread.
    ProgressScope progress("Histogrammberechnung", height, 50, 70, 0);
    std::atomic<int> rowsDone{0};
    int rowsStepped = 0;
#pragma omp parallel num_threads(threads)
    {
        std::uint32_t* mine = partial.data() + std::size_t(omp_get_thread_num()) * kCopies * channels * kLookupSize;
        // Holds one composed row per channel, back to back; direct types need no buffer.
        std::vector<std::int16_t> buffer(direct ? 0 : std::size_t(width) * 3);
#pragma omp for schedule(dynamic, 16)
        for (int y = 0; y < height; ++y) {
            const std::int16_t* rows[3];
            if (direct) {
                for (int k = 0; k < channels; ++k) rows[k] = h.layers[k][y];
            } else {
                std::int16_t* r = buffer.data();
                ComposeLinearRow(h, y, xs.data(), width, 1, 1, r, r + width, r + 2 * width);
                for (int k = 0; k < 3; ++k) rows[k] = r + std::size_t(k) * width;
            }
            for (int k = 0; k < channels; ++k) {
                // Offsetting by kSampleOffset lets a signed sample index the counters directly.
                std::uint32_t* c0 = mine + std::size_t(k * kCopies) * kLookupSize + kSampleOffset;
                std::uint32_t* c1 = c0 + kLookupSize;
                std::uint32_t* c2 = c1 + kLookupSize;
                std::uint32_t* c3 = c2 + kLookupSize;
                const std::int16_t* s = rows[k];
                int x = 0;
                for (; x + 4 <= width; x += 4) {
                    ++c0[s[x]];
                    ++c1[s[x + 1]];
                    ++c2[s[x + 2]];
                    ++c3[s[x + 3]];
                }
                // The remainder after the groups of four goes into copy 0.
                for (; x < width; ++x) ++c0[s[x]];
            }
            rowsDone.fetch_add(1, std::memory_order_relaxed);
            // Only thread 0 calls Step, catching up to the rows finished by all threads.
            if (omp_get_thread_num() == 0)
                for (const int done = rowsDone.load(std::memory_order_relaxed); rowsStepped < done; ++rowsStepped)
                    progress.Step();
        }
    }
    // Steps left over after the parallel region bring the total to height.
    for (; rowsStepped < height; ++rowsStepped) progress.Step();

    std::vector<std::uint64_t> exact(std::size_t(channels) * kLookupSize, 0);
    for (int k = 0; k < channels; ++k)
        for (int i = 0; i < kLookupSize; ++i) {
            std::uint64_t sum = 0;
            for (int t = 0; t < threads; ++t)
                for (int copy = 0; copy < kCopies; ++copy)
                    sum += partial[((std::size_t(t) * channels + k) * kCopies + copy) * kLookupSize + i];
            exact[std::size_t(k) * kLookupSize + i] = sum;
        }
    return exact;
}

DisplayResult CPictureDisplay::ComputeHistogram() {
    // 200 reports failure: no picture, no pixel data or no layers.
    if (!m_picture || !m_picture->IsAllocated() || m_picture->Header().layerCount == 0) return 200;
    if (HistogramValid()) return 0;
    HistogramData& hd = m_picture->Histogram();
    hd.valid = false;
    for (auto& counts : hd.counts) {
        // Tables already at full size are kept. If one allocation would fail, all tables are
        // released and maxCount is reset.
        if (counts.size() == kLookupSize) continue;
        if (!velorium::CanAllocate(kLookupSize * sizeof(std::uint16_t))) {
            for (auto& c : hd.counts) std::vector<std::uint16_t>().swap(c);
            hd.maxCount = 0;
            return 200;
        }
        counts.resize(kLookupSize);
    }
    hd.maxCount = 0;

    int channels = 0;
    const std::vector<std::uint64_t> exact = CountLinearValues(channels);
    std::uint16_t maxCount = 0;
    for (int k = 0; k < channels; ++k) {
        std::uint16_t* out = hd.counts[k].data();
        for (int i = 0; i < kLookupSize; ++i) {
            // Counts above 65535 are saturated to fit the 16-bit tables.
            out[i] = std::uint16_t(std::min<std::uint64_t>(exact[std::size_t(k) * kLookupSize + i], 65535));
            maxCount = std::max(maxCount, out[i]);
        }
    }
    // A grey picture copies channel 0, so drawing can always read three tables.
    for (int k = channels; k < 3; ++k) hd.counts[k] = hd.counts[0];
    hd.maxCount = maxCount;
    hd.valid = true;
    hd.computedBy = this;
    // The drawn histogram no longer matches the counts.
    m_histogramPictureValid = false;
    return 0;
}

void CPictureDisplay::SetHistogramRange(int a, int b) {
    a = std::clamp(a, -32768, 32767);
    b = std::clamp(b, -32768, 32767);
    int low = std::min(a, b), high = std::max(a, b);
    // An empty range is widened by one, downward at the top: (32767, 32767) becomes (32766,
    // 32767).
    if (low == high) {
        if (high == 32767) --low;
        else ++high;
    }
    // Only a real change forces a redraw.
    if (low != m_histogramLow || high != m_histogramHigh) {
        m_histogramLow = std::int16_t(low);
        m_histogramHigh = std::int16_t(high);
        m_histogramPictureValid = false;
    }
}

void CPictureDisplay::SetHistogramRangeFromScaling() {
    const ChannelValues &b = Black(), &w = White();
    const int low = std::min({b[0], b[1], b[2], w[0], w[1], w[2]});
    const int high = std::max({b[0], b[1], b[2], w[0], w[1], w[2]});
    SetHistogramRange(low, high);
}

std::pair<int, int> CPictureDisplay::ColumnRange(int column, int columns) const {
    const std::int64_t span = std::int64_t(m_histogramHigh) - m_histogramLow + 1;
    // low 0, high 99 over 50 columns: column 3 covers 6 … 8, and column 4 starts at 8, so
    // neighbours share a boundary value. With more columns than values, first equals last.
    const std::int64_t first = m_histogramLow + std::int64_t(column) * span / columns;
    const std::int64_t last = first + span / columns;
    // The last column of a range that ends at 32767 would reach one past the tables.
    return {int(first), int(std::min<std::int64_t>(last, 32767))};
}
