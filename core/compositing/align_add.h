#pragma once
// Adding one exposure into an accumulator so that its reference stars land on
// the accumulator's, and finding the region every exposure covered.
//
// The accumulator is a CPicture with weight planes: per layer and pixel an
// 8-bit count of the exposures that contributed. A holds the reference points
// in the exposure (source), B the same stars in accumulator coordinates. Each
// accumulator pixel (x, y) is mapped back to a source position (sx, sy); it is
// covered when 0 ≤ sx ≤ W_src − 1 and 0 ≤ sy ≤ H_src − 1, and then sampled with
// SampleAt (interpolating, order 3). Single precision throughout.
//
// Transforms, by the number n of point pairs:
//   1 ShiftAdd:   sx = (x − (B0.x − f·A0.x)) / f, sy likewise (f = size factor)
//   2 RotateAdd:  the similarity that carries B0 → A0 and B1 → A1:
//                 k = |B0B1| / |A0A1| (double), θ = bearing(B0,B1) − bearing(A0,A1)
//                 (radians), c = cos θ / k, s = sin θ / k,
//                 sx = A0.x + c·(x − B0.x) + s·(y − B0.y),
//                 sy = A0.y − s·(x − B0.x) + c·(y − B0.y)
//   3 DistortAdd: the affine map carrying each B_i to A_i (Cramer's rule;
//                 collinear B points define no map and add nothing)
//   4 WarpAdd:    bilinear: (u, v) of (x, y) in the quadrilateral B0 B1 B3 B2,
//                 then the point with the same (u, v) in A's quadrilateral;
//                 pixels without a real solution receive nothing.
//
// Add modes, chosen once per call (t: target layer, becomes 0 when not below
// the accumulator's layer count; u: source layer, 0 when not below the
// source's, or the colour filter in mode 4):
//   0 no factors:                running mean in every common layer
//   1 no factors, single layer:  running mean of source layer u into layer t
//   2 factors:                   old + trunc(factor[l]·value + 0.5), clamped
//   3 factors, single layer:     the same with factor[u] into layer t
//   4 renderer given:            the rendered colour of the source is OR-ed
//                                into the accumulator's overlay (15-bit colour,
//                                bit 15 unless noOverlay = "transparent");
//                                filter u skips white (0), brighter than grey
//                                (1), darker than grey (2) or black (3)
// "Single layer" means: the source has one layer and t ≠ 0, or the accumulator
// has one layer and u ≠ 0. The running mean is
// trunc(old·N/(N+1) + value/(N+1)) with N the pixel's weight before the
// contribution; each contribution raises the weight by one (held at 255).
// Zero points (physical value = sample + ZeroPoint()): the running mean adds
// the source's physical values on the accumulator's zero point; the weighted
// sum adds factor·physical value, and a pixel's first contribution (weight 0)
// leaves the accumulator's zero point out, so the sum is stored as
// Σ factor·physical − accumulator zero point (an unsigned sum reaches 0 …
// 65535 before it clamps). Zero points of 0 give the formulas above.
// Unless noOverlay, a source overlay gives the accumulator one and is OR-ed
// in at every pixel (nearest sample, 0 outside). Modes 0 … 3 only.
//
// Result 0, or 1 when n is not 1 … 4, the accumulator has no weight planes,
// either picture has no samples, or mode 4 cannot give the accumulator an
// overlay. Rows run in parallel; every pixel is computed as in a sequential
// run, so the result does not depend on the number of threads.

#include <cstdint>

#include "core/compositing/ref_search.h"
#include "core/image/picture.h"

class CPictureDisplay;

using AddResult = std::uint16_t;

// The colour filters of mode 4.
enum OverlayFilter : std::uint16_t {
    OverlayFilterWhite = 0,
    OverlayFilterBrighter = 1,
    OverlayFilterDarker = 2,
    OverlayFilterBlack = 3,
};

AddResult AlignAndAdd(CPicture& accumulator, const CPicture& source, const RefPoint* A, const RefPoint* B, int n,
                      const float* factors, std::uint16_t t, float f, std::uint16_t u, bool noOverlay,
                      const CPictureDisplay* renderer);

// Where the pictures of an add lie in the full frames they are parts of: the
// accumulator may be a strip whose row 0 is output row `firstRow`, and the
// source may be a band whose row 0 is row `sourceFirstRow` of an exposure
// `sourceHeight` rows high (0: the source is the whole exposure). Positions
// are computed in full-frame coordinates, so a pixel gets the same value in
// whichever strip it is computed, and interpolation clamps at the exposure's
// real edges. The band must hold every row the strip samples (see
// SourceRowsNeeded); a pixel whose rows the band lacks stays uncovered.
struct AddRegion {
    int firstRow = 0;
    int sourceFirstRow = 0;
    int sourceHeight = 0;
    int sourceRows = 0;  // rows of the band that hold samples (0: all of it)
};

// AlignAndAdd modes 0 … 3 (no renderer) into a strip.
AddResult AlignAndAddRegion(CPicture& accumulator, const CPicture& source, const RefPoint* A, const RefPoint* B, int n,
                            const float* factors, std::uint16_t t, float f, std::uint16_t u, bool noOverlay,
                            const AddRegion& region);

// The exposure rows first … last (inclusive) that output rows firstRow …
// firstRow + rows − 1 of width `width` sample for n point pairs, margins for
// interpolation included; false when the strip samples nothing in an exposure
// `sourceHeight` rows high (or the rows cannot be bounded: then all are needed).
bool SourceRowsNeeded(const RefPoint* A, const RefPoint* B, int n, float f, int width, int firstRow, int rows,
                      int sourceWidth, int sourceHeight, int* first, int* last);

AddResult ShiftAdd(CPicture& accumulator, const CPicture& source, const RefPoint* A, const RefPoint* B,
                   const float* factors, std::uint16_t t, float f, std::uint16_t u, bool noOverlay,
                   const CPictureDisplay* renderer);
AddResult RotateAdd(CPicture& accumulator, const CPicture& source, const RefPoint* A, const RefPoint* B,
                    const float* factors, std::uint16_t t, std::uint16_t u, bool noOverlay,
                    const CPictureDisplay* renderer);
AddResult DistortAdd(CPicture& accumulator, const CPicture& source, const RefPoint* A, const RefPoint* B,
                     const float* factors, std::uint16_t t, std::uint16_t u, bool noOverlay,
                     const CPictureDisplay* renderer);
AddResult WarpAdd(CPicture& accumulator, const CPicture& source, const RefPoint* A, const RefPoint* B,
                  const float* factors, std::uint16_t t, std::uint16_t u, bool noOverlay,
                  const CPictureDisplay* renderer);

// The source position of accumulator pixel (x, y) for n point pairs, exactly
// as the add operations compute it; false where the warp has no solution.
bool SourcePosition(const RefPoint* A, const RefPoint* B, int n, float f, float x, float y, float* sx, float* sy);

// Whether mode 4 paints colour 0xRRGGBB under filter u, and the overlay value it paints.
bool OverlayColourActive(std::uint32_t colour, std::uint16_t filter);
Sample OverlayColourValue(std::uint32_t colour, bool transparent);

struct CoveredRect {
    int left = 0, top = 0, right = 0, bottom = 0;  // inclusive
};

// The largest rectangle around the seed in which every pixel has the seed's
// weights in every layer (the region all exposures covered). A seed of −1
// means the centre (W/2, H/2). Without weight planes: the whole picture.
CoveredRect FindCoveredRect(const CPicture& accumulator, int seedColumn, int seedRow);
