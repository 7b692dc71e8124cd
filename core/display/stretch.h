#pragma once
// Non-linear display curves for faint signal: the midtones transfer function
// (the "auto-stretch" of astronomical image programs) and asinh. Both map the
// position t in [0, 1] between black and white to a new position in [0, 1]
// with 0 → 0 and 1 → 1; the lookup tables apply them before the levels, the
// palettes and the exponent.
//
// The automatic stretch takes its black value from the sky background
// (median − 2.8 · 1.4826 · MAD of each channel, the usual shadow clipping),
// its white value from the brightest sample of the channel, and for the MTF
// chooses the midtone balance m that puts the mean normalised median at the
// asked target level.

#include <cstdint>
#include <vector>

#include "core/image/channel_params.h"

constexpr float kDefaultMtfTarget = 0.25f;
constexpr float kDefaultAsinhBeta = 100.0f;
constexpr float kMaxAsinhBeta = 100000.0f;
constexpr float kShadowClipping = 2.8f;  // in units of the normalised MAD

// MTF(m, x) = (m − 1) x / ((2m − 1) x − m): 0 → 0, m → 0.5, 1 → 1.
float MidtonesTransfer(float m, float x);
// The midtone balance that maps x to y: MTF(m, x) = y.
float MidtoneFor(float x, float y);
// The stretched position of t (t outside [0, 1] is clamped first).
float StretchCurve(const DisplayStretch& stretch, float t);
// A stretch that can be applied: known kind, MTF balance in (0, 1), asinh
// strength in (0, kMaxAsinhBeta]. Linear is always valid.
bool IsValidStretch(const DisplayStretch& stretch);

// The background statistics of one channel, from exact counts indexed by
// value + 32768.
struct ChannelBackground {
    int lowest = 0, highest = 0;  // the smallest and largest value present
    int median = 0;
    int mad = 0;                  // median absolute deviation from the median
};
ChannelBackground MeasureBackground(const std::uint64_t* counts);
