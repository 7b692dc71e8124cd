#pragma once
// Combine and UnsharpMask.
//
// Combine (in place on A): over the overlap of A with B placed at (dx, dy),
// for every regular layer of A:
//   A = clamp(trunc(A · fA + 0.5 + B · fB + addend))   (double precision)
// B must have at least A's regular layers. When both have an overlay, A's
// overlay becomes A | B. An empty overlap changes nothing and starts no
// progress. Progress "Kombinieren".
//
// UnsharpMask: destination = o · source − m · blurred, where the blur is
// unsharp blur mask `maskIndex` (0 … 6; other values do nothing) run through
// MaskFilter with layerMask. The caller sizes the destination to the source
// reduced by UnsharpMaskReduction(maskIndex) in each direction. Unselected
// layers become (o − m) · source; the overlay keeps the source's.

#include <cstdint>

#include "core/image/picture.h"

void Combine(CPicture& a, const CPicture& b, std::int16_t dx, std::int16_t dy, float fA, float fB, int addend);

void UnsharpMask(CPicture& destination, const CPicture& source, std::uint16_t maskIndex, float m, float o,
                 std::uint32_t layerMask);
