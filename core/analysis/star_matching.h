#pragma once
// Matching the stars of an exposure to those of a reference frame.
//
//  1. Triangles: among the brightest usable stars of each frame, every star
//     with each pair of its nearest neighbours, and every triangle of the very
//     brightest. A triangle is described by the ratios of its sides (middle /
//     longest, shortest / longest), which do not change with shift, rotation
//     at any angle, scale or mirroring; its corners are ordered by the sides
//     facing them, so similar triangles pair their corners.
//  2. Consensus: each pair of similar triangles proposes a similarity
//     (mirrored or not). A proposal is scored by how many of the brightest
//     reference stars it carries onto an exposure star within the tolerance;
//     the best proposal wins, so wrong pairs of triangles drop out.
//  3. Fit: with the winning proposal every usable star is paired with its
//     nearest counterpart (each star used once), the requested model is
//     fitted by least squares, pairs further than 3 × RMS are dropped and the
//     model is fitted again (three rounds).
// The transform maps reference positions to exposure positions. Results
// depend only on the star lists, never on timing or threads.

#include <string>
#include <vector>

#include "core/analysis/plane_transform.h"
#include "core/analysis/star_detection.h"

struct MatchOptions {
    TransformModel model = TransformModel::Similarity;
    int triangleStars = 40;   // brightest usable stars of each frame that form triangles
    int fitStars = 600;       // brightest usable stars that take part in the fit
    double tolerance = 3.0;   // pixels: how close a mapped star must land
    int minMatches = 6;       // fewer matched stars fail
    double minScale = 0.5;    // accepted scale of the exposure against the reference
    double maxScale = 2.0;
};

enum class MatchFailure {
    None,
    TooFewReferenceStars,  // the reference has fewer than 3 usable stars
    TooFewStars,           // the exposure has fewer than 3 usable stars
    NoConsensus,           // no set of triangles agreed
    Mirrored,              // mirrored, and the model cannot mirror
    TooFewMatches,         // fewer than minMatches stars fit the model
};

struct StarPair {
    int reference;  // index into the reference field's stars
    int exposure;   // index into the exposure field's stars
};

struct MatchResult {
    MatchFailure failure = MatchFailure::None;
    PlaneTransform transform;
    std::vector<StarPair> pairs;
    double rms = 0.0;        // pixels, over the pairs
    bool mirrored = false;

    bool Ok() const { return failure == MatchFailure::None; }
};

MatchResult MatchStars(const StarField& reference, const StarField& exposure, const MatchOptions& options);

// The German explanation of a failure (for messages that name the file).
std::string MatchFailureText(MatchFailure failure, const MatchResult& result, const MatchOptions& options);
