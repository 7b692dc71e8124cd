/*
 * Fits a PlaneTransform to pairs of positions by weighted least squares and measures how well
 * transforms fit. FitTransform solves the shift and similarity models directly from weighted
 * means. It hands the affine and bilinear models to FitLinear, which builds normal equations in
 * normalised coordinates and solves them with Solve, once for x' and once for y'. ResidualRms
 * compares a transform with its pairs, and TransformDistance compares two transforms.
 */
#include "core/analysis/plane_transform.h"

#include <array>
#include <cmath>
#include <utility>

// One to three points pick their own model; any other count, including 0, gives Bilinear.
TransformModel ModelForPointCount(int n) {
    switch (n) {
    case 1: return TransformModel::Shift;
    case 2: return TransformModel::Similarity;
    case 3: return TransformModel::Affine;
    default: return TransformModel::Bilinear;
    }
}

int PointCountForModel(TransformModel model) {
    switch (model) {
    case TransformModel::Shift: return 1;
    case TransformModel::Similarity: return 2;
    case TransformModel::Affine: return 3;
    case TransformModel::Bilinear: return 4;
    }
    // Reached only for a value outside the enum.
    return 2;
}

namespace {

// Solves the n × n system m·s = r in place (partial pivoting); false when singular.
template <int N>
bool Solve(std::array<std::array<double, N>, N> m, std::array<double, N> r, std::array<double, N>& s) {
    // Gaussian elimination runs on copies of m and r, which lets FitLinear pass the same matrix
    // twice. The 1e-12 pivot limit is absolute, and it works because FitLinear scales its
    // coordinates to unit spread first.
    for (int col = 0; col < N; ++col) {
        int pivot = col;
        for (int i = col + 1; i < N; ++i)
            if (std::fabs(m[i][col]) > std::fabs(m[pivot][col])) pivot = i;
        if (std::fabs(m[pivot][col]) < 1e-12) return false;
        std::swap(m[pivot], m[col]);
        std::swap(r[pivot], r[col]);
        for (int i = col + 1; i < N; ++i) {
            const double k = m[i][col] / m[col][col];
            for (int j = col; j < N; ++j) m[i][j] -= k * m[col][j];
            r[i] -= k * r[col];
        }
    }
    // Back substitution on the upper triangle fills s from its last entry upward.
    for (int i = N - 1; i >= 0; --i) {
        double v = r[i];
        for (int j = i + 1; j < N; ++j) v -= m[i][j] * s[j];
        s[i] = v / m[i][i];
    }
    return true;
}

// Affine (N = 3) or bilinear (N = 4) fit in coordinates centred on the mean
// and scaled to unit spread, then turned back into the frame's coordinates.
template <int N>
bool FitLinear(const std::vector<PositionPair>& pairs, PlaneTransform& t) {
    // Needs at least N pairs, a positive total weight and a nonzero spread, so points that all sit
    // on one spot fail.
    if (int(pairs.size()) < N) return false;
    double mx = 0, my = 0, sw = 0;
    for (const auto& p : pairs) mx += p.w * p.x, my += p.w * p.y, sw += p.w;
    if (!(sw > 0.0)) return false;
    mx /= sw;
    my /= sw;
    double spread = 0;
    for (const auto& p : pairs) spread += p.w * ((p.x - mx) * (p.x - mx) + (p.y - my) * (p.y - my));
    // s is the weighted RMS distance from the centroid; dividing by it keeps the matrix entries
    // near 1 whatever the frame size.
    const double s = std::sqrt(spread / sw);
    if (!(s > 1e-9)) return false;
    std::array<std::array<double, N>, N> m{};
    std::array<double, N> ru{}, rv{};
    for (const auto& p : pairs) {
        const double X = (p.x - mx) / s, Y = (p.y - my) / s;
        std::array<double, N> q;
        q[0] = 1.0;
        q[1] = X;
        q[2] = Y;
        if constexpr (N == 4) q[3] = X * Y;
        for (int i = 0; i < N; ++i) {
            for (int j = 0; j < N; ++j) m[i][j] += p.w * q[i] * q[j];
            ru[i] += p.w * q[i] * p.u;
            rv[i] += p.w * q[i] * p.v;
        }
    }
    std::array<double, N> au{}, av{};
    if (!Solve<N>(m, ru, au) || !Solve<N>(m, rv, av)) return false;
    // Expands k0 + k1·X + k2·Y + k3·X·Y, with X = (x − mx)/s and Y = (y − my)/s, into raw x and y.
    // The k3 term gives the cross coefficient and also shifts both linear terms and the offset;
    // for N = 3, k3 is 0, so g and h stay 0.
    auto back = [&](const std::array<double, N>& k, double& lin1, double& lin2, double& off, double& cross) {
        const double k3 = N == 4 ? k[3] : 0.0;
        cross = k3 / (s * s);
        lin1 = k[1] / s - k3 * my / (s * s);
        lin2 = k[2] / s - k3 * mx / (s * s);
        off = k[0] - k[1] * mx / s - k[2] * my / s + k3 * mx * my / (s * s);
    };
    back(au, t.a, t.b, t.c, t.g);
    back(av, t.d, t.e, t.f, t.h);
    return true;
}

}  // namespace

bool FitTransform(const std::vector<PositionPair>& pairs, TransformModel model, PlaneTransform& out, bool mirrored) {
    if (pairs.empty()) return false;
    PlaneTransform t;
    double mx = 0, my = 0, mu = 0, mv = 0, n = 0;
    for (const auto& p : pairs) mx += p.w * p.x, my += p.w * p.y, mu += p.w * p.u, mv += p.w * p.v, n += p.w;
    if (!(n > 0.0)) return false;
    mx /= n, my /= n, mu /= n, mv /= n;
    switch (model) {
    case TransformModel::Shift:
        // a and e keep their default of 1, so only the difference of the weighted means is fitted.
        t.c = mu - mx;
        t.f = mv - my;
        break;
    case TransformModel::Similarity: {
        if (pairs.size() < 2) return false;
        double S = 0, P = 0, Q = 0;
        for (const auto& p : pairs) {
            const double X = p.x - mx, Y = p.y - my, U = p.u - mu, V = p.v - mv;
            S += p.w * (X * X + Y * Y);
            P += p.w * (mirrored ? X * U - Y * V : X * U + Y * V);
            Q += p.w * (mirrored ? Y * U + X * V : X * V - Y * U);
        }
        if (!(S > 1e-12)) return false;
        // A closed-form solution about the centroids. Example: (1, 0) → (0, 1) and (−1, 0) → (0,
        // −1) give S = 2, P = 0 and Q = 2, so p = 0 and q = 1, which yields x' = −y, y' = x, a
        // quarter turn.
        const double p = P / S, q = Q / S;
        if (mirrored) {
            t.a = p, t.b = q, t.d = q, t.e = -p;
        } else {
            t.a = p, t.b = -q, t.d = q, t.e = p;
        }
        // The offsets send the weighted centroid of (x, y) onto that of (u, v).
        t.c = mu - (t.a * mx + t.b * my);
        t.f = mv - (t.d * mx + t.e * my);
        break;
    }
    case TransformModel::Affine:
        if (!FitLinear<3>(pairs, t)) return false;
        break;
    case TransformModel::Bilinear:
        if (!FitLinear<4>(pairs, t)) return false;
        break;
    }
    // out is written only on success.
    out = t;
    return true;
}

// Unweighted, since w plays no part here; an empty set gives 0.
double ResidualRms(const std::vector<PositionPair>& pairs, const PlaneTransform& t) {
    if (pairs.empty()) return 0.0;
    double sum = 0;
    for (const auto& p : pairs) {
        double u, v;
        t.Apply(p.x, p.y, u, v);
        sum += (u - p.u) * (u - p.u) + (v - p.v) * (v - p.v);
    }
    return std::sqrt(sum / double(pairs.size()));
}

double TransformDistance(const PlaneTransform& a, const PlaneTransform& b, int width, int height) {
    double sum = 0;
    int n = 0;
    // Uses 11 × 11 = 121 points from corner to corner; two shifts that differ by (3, 4) give 5.
    for (int j = 0; j <= 10; ++j)
        for (int i = 0; i <= 10; ++i) {
            const double x = (width - 1) * i / 10.0, y = (height - 1) * j / 10.0;
            double u1, v1, u2, v2;
            a.Apply(x, y, u1, v1);
            b.Apply(x, y, u2, v2);
            sum += (u1 - u2) * (u1 - u2) + (v1 - v2) * (v1 - v2);
            ++n;
        }
    return std::sqrt(sum / n);
}
