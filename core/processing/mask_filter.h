#pragma once
// MaskFilter: the convolution engine of the highpass, lowpass, special and
// unsharp filters.
//
// mask: kw, kh, then kw · kh coefficients row by row (3 ≤ kw, kh ≤ 15).
// The valid region of the convolution, (W − kw + 1) × (H − kh + 1), is written
// centred into the destination (offsets (dstW − outW) / 2, (dstH − outH) / 2);
// nothing outside it is written. Per output position and selected layer:
//   acc = Σ_j Σ_i S[y + j][x + i] · c[j · kw + i]   (single precision, j outer)
//   v = acc / divisor, clamped to −32768 … 32767, truncated toward zero.
// The divisor is the coefficient sum; a sum within ±0.0001 divides by 1.0.
// Layers not selected by layerMask (bit l; 0 = all) and the overlay (when
// both pictures have one) receive the centre sample unfiltered.
//
// Returns the divisor (the sum, or 0 when the sum is near zero), or
// kMaskFilterRefused (nothing written) for a mask outside 3 … 15 or a
// destination smaller than the valid region. Progress "Maskenfilter".

#include <cstdint>

#include "core/image/picture.h"

constexpr float kMaskFilterRefused = -9999.9f;

float MaskFilter(CPicture& destination, const CPicture& source, const float* mask, std::uint32_t layerMask);

// The layer selection rule of every filter: layer l is processed when the mask
// is 0 or has bit l set.
inline bool LayerSelected(std::uint32_t layerMask, int layer) {
    return layerMask == 0 || (layer < 32 && (layerMask >> layer) & 1u);
}
