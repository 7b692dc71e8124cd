#pragma once
// NoiseFilter: maximum, minimum, median and threshold filters over a 3 × 3
// neighbourhood shape.
//
// The destination is two pixels smaller than the source in each direction;
// destination (x, y) is source (x + 1, y + 1) with its neighbourhood rows
// y … y + 2, columns x … x + 2. `maskFlags` are nine flags row by row; the
// members are the set flags. Types:
//   0 maximum (start −32768), 1 minimum (start 32767),
//   2 median: the (n/2 + 1)-th smallest member,
//   3 threshold: the centre is dropped from the members; mean = Σ / n
//     (integer division); a centre outside mean ± threshold becomes the mean
//     and is counted.
// Unselected layers (layerMask bit l; 0 = all) and the overlay (when both
// have one) receive the centre. Returns the number of replaced pixels (type 3
// only). Progress "Rauschfilter".

#include <array>
#include <cstdint>

#include "core/image/picture.h"

enum NoiseFilterType : std::uint8_t {
    NOISE_MAXIMUM = 0,
    NOISE_MINIMUM = 1,
    NOISE_MEDIAN = 2,
    NOISE_THRESHOLD = 3,
};

using NoiseMask = std::array<std::uint8_t, 9>;
// Mask index 0: cross "0 1 0 / 1 1 1 / 0 1 0", 1: diagonal "1 0 1 / 0 1 0 / 1 0 1", 2: full 3 × 3.
const NoiseMask& NoiseFilterMask(int index);

std::uint32_t NoiseFilter(CPicture& destination, const CPicture& source, const std::uint8_t* maskFlags,
                          std::uint8_t type, std::uint16_t threshold, std::uint32_t layerMask);

// The message the command shows after a threshold filter.
std::string NoiseReplacedMessage(std::uint32_t count);
