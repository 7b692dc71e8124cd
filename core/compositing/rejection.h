#pragma once
// Artefact rejection: merging one strip of single-exposure accumulators into
// the composite, pixel by pixel, leaving out samples that lie far from the
// others (satellite trails, hot pixels, cosmic-ray hits).
//
// CombineSamples(v, k, T, average):
//   d_i = Σ_j |v_i − v_j| (exact, from the sorted samples: O(k log k)); m = the smallest d_i (at most
//   1e6; 0 becomes 1); keep the samples with d_i / m < T; S = their sum, K
//   their count (none kept: 0). Fixed point with 7 fraction bits:
//   R = S·128 / K (average) or S·128·k / K (a sum scaled to all k exposures);
//   result = (R − 64 if R < 1 else R + 64) / 128, truncated, clamped to 16 bits.
//   Samples on a zero point z (physical = sample + z) sum physical values:
//   R = S·128·k / K + z·k·128, and the result is stored minus z.
//
// MergeWithRejection(acc, P, m, r0, average, c): P[i] are one-layer pictures
// of the accumulator's width holding rows r0 … r0 + height − 1, each one
// exposure added into zero weights. For every layer l < min(layers of P[0],
// of acc) the target layer is c when c ≠ 0, else l; per pixel the samples are
// the accumulator's own (when its weight is not 0) and every P[i]'s with
// weight ≠ 0; the pixel becomes CombineSamples(…, k, RejectionThreshold(k),
// average) and its weight min(k, 255). Progress "Bilder Zusammenführen".
// Rows run in parallel with results identical to a sequential run.

#include <cstdint>

#include "core/image/picture.h"

// The threshold for k samples: 99 for k ≤ 2 (never rejects), 1.9, 2.3, 2.8,
// 3.2 for k = 3 … 6, 2.5 from 7 on.
float RejectionThreshold(int k);

Sample CombineSamples(const Sample* v, int k, float threshold, bool average, std::int32_t zeroPoint = 0);

void MergeWithRejection(CPicture& accumulator, CPicture* const* partials, int m, int firstRow, bool average,
                        std::uint16_t layer);
