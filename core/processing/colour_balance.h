#pragma once
// Colour balance of one-shot-colour stacks (RGB pictures): the sky
// background made neutral (the same level in R, G and B) and the white
// balance taken from a star or region the user picks.
//
// Measurements, in samples:
//  - background[k]: the median of channel k over the whole picture (the sky
//    dominates a deep-sky frame), from the exact 65536-bin histogram;
//  - signal[k]: the mean of channel k over the region minus background[k];
//    gain[k] = signal[G] / signal[k] (green keeps its scale).
// Two ways to act:
//  - on the display (nothing in the data changes): each channel keeps its
//    range white − black, and black moves so that the background shows at
//    the same level as green's; with gains the range of channel k becomes
//    range[G] / gain[k] and the weights become the gains, so the picked
//    star shows white;
//  - on the data: v' = (v − background[k]) · gain[k] + background[G],
//    rounded to the nearest sample and clamped; the background becomes
//    green's in every channel. Progress "Farbabgleich".

#include <array>
#include <cstdint>
#include <optional>

#include "core/image/picture.h"

struct ColourBalance {
    std::array<float, 3> background{};
    std::array<float, 3> gain{1.0f, 1.0f, 1.0f};
};

struct RegionRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The medians of the three layers of an RGB picture.
std::array<float, 3> BackgroundMedians(const CPicture& rgb);

// Gains from the region (clipped to the picture), or nothing when the region
// is empty or a channel has no signal above the background there.
std::optional<std::array<float, 3>> WhiteBalanceGains(const CPicture& rgb, const RegionRect& region,
                                                      const std::array<float, 3>& background);

// The display's black, white and weights for the balance (see above).
void BalanceDisplay(const ColourBalance& balance, std::array<std::int16_t, 3>& black,
                    std::array<std::int16_t, 3>& white, std::array<float, 3>& weights);

// The balance written into the samples of an RGB picture.
void ApplyColourBalance(CPicture& rgb, const ColourBalance& balance);

// Why the picture cannot be balanced (a German message), or empty.
const char* ColourBalanceProblem(const CPicture& picture);
