#pragma once
// The sky background of an LRGB picture, per layer: the bias the display
// subtracts before it forms the colours, so that the background is neutral.
//
// FindLrgbBias(picture, x, y) fills bias[0 … 3] = L, R, G, B:
//   x = y = −100 (automatic): per layer the most frequent sample value (the
//     lowest one on a tie; counts saturate at 65535 as in a 16-bit table).
//     Progress "Automatische LRGB-Bias ermittlung".
//   otherwise (region): the truncated mean of each layer over the pixels of
//     the disk of radius 5 around (x, y) that lie inside the picture: columns
//     trunc(x − 6) … trunc(x + 6) − 1 (rows likewise) with
//     ((c − x)²/5)/5 + ((r − y)²/5)/5 ≤ 1 (single precision).
// Result 0, or 1 (bias untouched) when the picture is not an LRGB_IMAGE, has
// no samples, or the disk holds no pixel of the picture.

#include <array>
#include <cstdint>

#include "core/image/picture.h"

constexpr float kAutomaticBias = -100.0f;

std::uint16_t FindLrgbBias(const CPicture& picture, std::array<std::int16_t, 4>& bias, float x = kAutomaticBias,
                           float y = kAutomaticBias);
