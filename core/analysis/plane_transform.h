#pragma once
// The map from a reference frame's pixel coordinates (x, y) to an exposure's:
//   x' = a·x + b·y + c + g·x·y
//   y' = d·x + e·y + f + h·x·y
// and its least-squares fit to pairs of positions for the four models the
// alignment knows: shift (c, f), similarity (rotation at any angle and one
// scale; a = e, b = −d), affine (a … f) and bilinear (all eight).

#include <vector>

enum class TransformModel { Shift, Similarity, Affine, Bilinear };

// The model that n reference points drive in the alignment (1 … 4).
TransformModel ModelForPointCount(int n);
// How many point pairs the alignment needs for a model.
int PointCountForModel(TransformModel model);

struct PlaneTransform {
    double a = 1.0, b = 0.0, c = 0.0;
    double d = 0.0, e = 1.0, f = 0.0;
    double g = 0.0, h = 0.0;

    void Apply(double x, double y, double& ox, double& oy) const {
        ox = a * x + b * y + c + g * x * y;
        oy = d * x + e * y + f + h * x * y;
    }
    // Negative for a mirrored frame.
    double Determinant() const { return a * e - b * d; }
};

// A star seen at (x, y) in the reference and at (u, v) in the exposure;
// w weighs the pair in the fit (1 / variance of the positions).
struct PositionPair {
    double x, y, u, v;
    double w = 1.0;
};

// Weighted least squares over the pairs. `mirrored` fits the mirrored similarity
// (a = −e, b = d) instead; it matters for the similarity model only. False
// when the pairs are too few or too degenerate for the model.
bool FitTransform(const std::vector<PositionPair>& pairs, TransformModel model, PlaneTransform& out,
                  bool mirrored = false);
// Root mean square of the distances between T(x, y) and (u, v).
double ResidualRms(const std::vector<PositionPair>& pairs, const PlaneTransform& t);
// How far two transforms disagree over a width × height frame: the RMS
// distance of their images of an 11 × 11 grid spanning the frame.
double TransformDistance(const PlaneTransform& a, const PlaneTransform& b, int width, int height);
