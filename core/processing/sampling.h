#pragma once
// Reading a picture at a sub-pixel position.
//
// SampleAt, interpolating form (bw · bh < 2): Lagrange interpolation through
// N = order + 1 nodes per axis (order 3 everywhere: 4 × 4 samples). The nodes
// start at trunc(x) − (N/2 − 1), clamped into the image; exact at the nodes.
//   value = Σ_i wy[i] · (Σ_j wx[j] · S[y0 + i][x0 + j])   (single precision)
// Box form (bw · bh ≥ 2): the mean of the bw × bh samples from
// (trunc(x), trunc(y)) (negatives 0); a box that would reach the right or
// bottom edge starts one further in: bx = W − bw − 1.
// With `out` every regular layer's value goes there and the result is 0;
// without it the result is the value of `layer`. A picture smaller than N in
// either direction gives 0.
//
// SampleOverlayAt: the nearest sample (halves rounded up) of `layer`, or of
// the overlay when layer < 0 or ≥ L (layer 0 when there is no overlay); 0 for
// x < 0, y < 0, x ≥ W − 0.5, y ≥ H − 0.5. Never interpolated.

#include <cstdint>

#include "core/image/picture.h"

constexpr int kMaxInterpolationNodes = 8;

float SampleAt(const CPicture& picture, float x, float y, std::uint16_t layer, float* out, std::uint16_t bw,
               std::uint16_t bh, std::uint8_t order);

Sample SampleOverlayAt(const CPicture& picture, float x, float y, std::int16_t layer);

// --- the pieces SampleAt is made of, for callers that sample whole rows ---

// Lagrange coefficients c[i] = 1 / Π_{j≠i}(i − j) for N = order + 1 nodes
// (N limited to 1 … 8), computed once per order for the life of the process.
const float* LagrangeCoefficients(int nodes);
// Node count of an order (order + 1, limited to 1 … 8).
int InterpolationNodes(std::uint8_t order);
// First node of an axis of `size` samples for position p: trunc(p) − (N/2 − 1)
// clamped into 0 … size − N; and the N weights at p.
// (Inline: the stacking loops call them once per pixel.)
inline int InterpolationStart(float p, int nodes, int size) {
    const int first = int(p) - (nodes / 2 - 1);
    const int last = size - nodes;
    return first < 0 ? 0 : (first > last ? last : first);
}
inline void InterpolationWeights(float p, int start, int nodes, float* weights) {
    const float* c = LagrangeCoefficients(nodes);
    const float u = p - float(start);
    for (int i = 0; i < nodes; ++i) {
        float product = 1.0f;
        for (int j = 0; j < nodes; ++j)
            if (j != i) product *= u - float(j);
        weights[i] = c[i] * product;
    }
}
// First column (row) of a box of `box` samples at position p in an axis of `size`.
int BoxStart(float p, int box, int size);
