/*
 * Picks one to four well-spread reference stars and pairs each one with the point a given
 * PlaneTransform sends it to. PairsFromTransform chooses the stars according to the count n, using
 * NearestTo to find the star closest to chosen spots in the frame, and fills out only when the
 * choice passes its checks.
 */
#include "core/analysis/reference_pairs.h"

#include <algorithm>
#include <cmath>

namespace {

// Returns the index of the closest star, the first one on ties, or -1 for an empty list.
int NearestTo(const std::vector<RefPoint>& stars, double x, double y) {
    int best = -1;
    double bestD = 0.0;
    for (std::size_t i = 0; i < stars.size(); ++i) {
        const double d = std::hypot(stars[i].x - x, stars[i].y - y);
        if (best < 0 || d < bestD) best = int(i), bestD = d;
    }
    return best;
}

// Twice the triangle's area, without sign.
double Area2(const RefPoint& a, const RefPoint& b, const RefPoint& c) {
    return std::fabs(double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y));
}

}  // namespace

bool PairsFromTransform(const PlaneTransform& t, int n, const std::vector<RefPoint>& stars, int width, int height,
                        ReferencePairs& out) {
    // n is clamped into 1 … 4, so 0 acts as 1 and 7 acts as 4.
    n = std::clamp(n, 1, 4);
    if (int(stars.size()) < n) return false;
    const double W = width - 1, H = height - 1;
    std::vector<int> chosen;
    if (n == 1) {
        chosen.push_back(NearestTo(stars, W / 2, H / 2));
    } else if (n == 4) {
        // Takes the stars nearest the four frame corners in the order (0,0), (W,0), (0,H), (W,H);
        // one star that is nearest to two corners makes the choice fail.
        for (auto [x, y] : {std::pair{0.0, 0.0}, {W, 0.0}, {0.0, H}, {W, H}}) chosen.push_back(NearestTo(stars, x, y));
        std::vector<int> distinct = chosen;
        std::sort(distinct.begin(), distinct.end());
        if (std::unique(distinct.begin(), distinct.end()) != distinct.end()) return false;
        // the quadrilateral B0 B1 B3 B2 must be convex with corners in that turn
        const RefPoint q[4] = {stars[chosen[0]], stars[chosen[1]], stars[chosen[3]], stars[chosen[2]]};
        int sign = 0;
        // All four turns must have the same nonzero sign, so a collinear corner or a crossing
        // quadrilateral fails.
        for (int i = 0; i < 4; ++i) {
            const RefPoint &a = q[i], &b = q[(i + 1) % 4], &c = q[(i + 2) % 4];
            const double cross = double(b.x - a.x) * (c.y - b.y) - double(b.y - a.y) * (c.x - b.x);
            const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
            if (s == 0 || (sign != 0 && s != sign)) return false;
            sign = s;
        }
    } else {
        std::vector<int> cand;
        // Candidates are the distinct stars nearest nine spots: the corners, the edge midpoints
        // and the centre. If fewer than n remain, up to the first twelve stars are used instead.
        for (double fy : {0.0, 0.5, 1.0})
            for (double fx : {0.0, 0.5, 1.0}) cand.push_back(NearestTo(stars, fx * W, fy * H));
        std::sort(cand.begin(), cand.end());
        cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
        if (int(cand.size()) < n) {
            cand.clear();
            for (std::size_t i = 0; i < stars.size() && i < 12; ++i) cand.push_back(int(i));
        }
        double best = 0.0;
        const int m = int(cand.size());
        for (int i = 0; i < m; ++i)
            for (int j = i + 1; j < m; ++j) {
                const RefPoint &a = stars[cand[i]], &b = stars[cand[j]];
                // Two points take the farthest pair; three points take the triangle of largest
                // doubled area.
                if (n == 2) {
                    const double d = std::hypot(a.x - b.x, a.y - b.y);
                    if (d > best) best = d, chosen = {cand[i], cand[j]};
                    continue;
                }
                for (int k = j + 1; k < m; ++k) {
                    const double area = Area2(a, b, stars[cand[k]]);
                    if (area > best) best = area, chosen = {cand[i], cand[j], cand[k]};
                }
            }
        // a triangle thinner than a pixel over the frame is a line
        if (int(chosen.size()) != n || best < (n == 2 ? 1.0 : std::max(W, H))) return false;
    }
    out = ReferencePairs{};
    out.count = n;
    for (int i = 0; i < n; ++i) {
        const RefPoint b = stars[chosen[i]];
        double u, v;
        t.Apply(b.x, b.y, u, v);
        out.reference[i] = b;
        // The exposure positions are narrowed to float.
        out.exposure[i] = {float(u), float(v)};
    }
    return true;
}
