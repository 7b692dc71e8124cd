#pragma once
// The counts of the three linear display channels of a picture. They belong to
// the picture and are shared by all of its views; the renderer that computed
// them is remembered because LRGB and user-defined pictures compose their
// channels with per-renderer parameters.

#include <array>
#include <cstdint>
#include <vector>

class CPictureDisplay;

struct HistogramData {
    bool valid = false;
    const CPictureDisplay* computedBy = nullptr;
    // counts[k][v + 32768]; empty until first use, then 65536 entries each.
    std::array<std::vector<std::uint16_t>, 3> counts;
    std::uint16_t maxCount = 0;

    void Reset() { *this = HistogramData{}; }
};
