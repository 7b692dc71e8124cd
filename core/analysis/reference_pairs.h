#pragma once
// A fitted transform as the one to four reference point pairs the alignment
// takes. The points in the reference frame are real stars (so that a user can
// check them in the reference point dialog), chosen well spread:
//   1 point:  the star nearest the frame centre;
//   2 points: the two candidates furthest apart;
//   3 points: the candidates that span the largest triangle;
//   4 points: the stars nearest the four corners, in the order top-left,
//             top-right, bottom-left, bottom-right (the warp's quadrilateral);
// the candidates being the stars nearest the corners, the edge centres and
// the centre. The exposure's points are the transform of the reference's,
// so shift, similarity and affine fits reach the alignment exactly, and a
// bilinear fit exactly at the four points.

#include <array>
#include <vector>

#include "core/analysis/plane_transform.h"
#include "core/compositing/ref_search.h"

struct ReferencePairs {
    int count = 0;
    std::array<RefPoint, 4> reference{};  // B: in the reference frame
    std::array<RefPoint, 4> exposure{};   // A: the same stars in the exposure
};

// `stars` are positions in the reference frame (width × height) of stars
// the fit used. False when they cannot carry n points (too few, or all on
// one line for n ≥ 3).
bool PairsFromTransform(const PlaneTransform& t, int n, const std::vector<RefPoint>& stars, int width, int height,
                        ReferencePairs& out);
