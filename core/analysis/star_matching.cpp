/*
 * Matches two star fields by comparing side-ratio invariants of star triangles, letting similar
 * triangle pairs vote, then refining. Brightest picks the stars and floors their position errors,
 * Triangles builds deduplicated invariant triangles, and MatchStars pairs similar ones into
 * proposals. PairUp scores each proposal's similarity by looking up the nearest exposure stars
 * through a StarGrid. The winner seeds an iterative least-squares fit over many more stars, with
 * Positions turning index pairs into weighted coordinates. Indices refer to the filtered point
 * lists until the final pairs are translated back to indices into each field's stars.
 */
#include "core/analysis/star_matching.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>

namespace {

constexpr int kNeighbours = 5;       // nearest neighbours that form triangles with a star
constexpr int kAllTriangleStars = 12;  // every triangle among the brightest this many
// Largest distance between two triangles' (r1, r2) invariants for them to count as similar; also
// the width of the r1 band searched.
constexpr double kInvariantTolerance = 0.012;
// Only this many of the closest triangle pairs are tried in the consensus step.
constexpr int kMaxProposals = 4000;
constexpr double kMinTriangleSide = 6.0;  // pixels: smaller triangles say little about the angle

struct Point {
    double x, y;
    int index;     // into the field's stars
    double error;  // expected scatter of the position
};

// The brightest usable stars (the field is sorted brightest first), without
// those the frame's border cuts (their centroids lean inward).
std::vector<Point> Brightest(const StarField& field, int count) {
    std::vector<Point> out;
    for (std::size_t i = 0; i < field.stars.size() && int(out.size()) < count; ++i) {
        const Star& s = field.stars[i];
        // Border margin of 1.5 × FWHM but at least 3 pixels: a star with FWHM 4 needs its centroid
        // at least 6 pixels in from every edge.
        const double edge = std::max(3.0, 1.5 * s.fwhm);
        if (!s.Usable() || s.x < edge || s.y < edge || s.x > field.width - 1 - edge || s.y > field.height - 1 - edge)
            continue;
        // The error is floored at 0.005 pixel so that the weight 1 / (σr² + σe²) in Positions
        // stays finite.
        out.push_back({s.x, s.y, int(i), std::max(s.error, 0.005)});
    }
    return out;
}

struct Triangle {
    int v[3];         // corners (indices into the point list), ordered by the side facing them
    double r1, r2;    // middle / longest, shortest / longest
};

double Dist(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Sorts the sides longest first (equal sides keep corner order) and stores the corners in that
// order, so similar triangles list matching corners at the same places. Sides 10, 8 and 6 give r1
// = 0.8 and r2 = 0.6. Returns false, leaving t unset, when the shortest side is under
// kMinTriangleSide or all sides are zero.
bool MakeTriangle(const std::vector<Point>& pts, int i, int j, int k, Triangle& t) {
    const int c[3] = {i, j, k};
    // side s[m] faces corner m
    double s[3] = {Dist(pts[j], pts[k]), Dist(pts[i], pts[k]), Dist(pts[i], pts[j])};
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int a, int b) { return s[a] > s[b] || (s[a] == s[b] && a < b); });
    const double L1 = s[order[0]], L2 = s[order[1]], L3 = s[order[2]];
    if (L3 < kMinTriangleSide || L1 <= 0.0) return false;
    for (int m = 0; m < 3; ++m) t.v[m] = c[order[m]];
    t.r1 = L2 / L1;
    t.r2 = L3 / L1;
    return true;
}

// Each point with every pair of its up to kNeighbours nearest others gives at most 10 triangles;
// every triple of the first kAllTriangleStars points (220 for 12) is added too. The set stops a
// triangle that both passes reach from appearing twice, and the output order follows the loops
// alone.
std::vector<Triangle> Triangles(const std::vector<Point>& pts) {
    const int n = int(pts.size());
    std::set<std::uint64_t> seen;
    std::vector<Triangle> out;
    auto add = [&](int i, int j, int k) {
        int a[3] = {i, j, k};
        std::sort(a, a + 3);
        if (a[0] == a[1] || a[1] == a[2]) return;
        // Packs the sorted indices into 20-bit fields; keys stay distinct for indices below 2^20.
        const std::uint64_t key = (std::uint64_t(a[0]) << 40) | (std::uint64_t(a[1]) << 20) | std::uint64_t(a[2]);
        if (!seen.insert(key).second) return;
        Triangle t;
        if (MakeTriangle(pts, a[0], a[1], a[2], t)) out.push_back(t);
    };
    for (int i = 0; i < n; ++i) {
        std::vector<std::pair<double, int>> near;
        for (int j = 0; j < n; ++j)
            if (j != i) near.push_back({Dist(pts[i], pts[j]), j});
        // With fewer than five other points all of them are used; with n = 3 each point yields the
        // same triangle, kept once.
        const int k = std::min<int>(kNeighbours, int(near.size()));
        std::partial_sort(near.begin(), near.begin() + k, near.end());
        for (int a = 0; a < k; ++a)
            for (int b = a + 1; b < k; ++b) add(i, near[a].second, near[b].second);
    }
    const int m = std::min(n, kAllTriangleStars);
    for (int i = 0; i < m; ++i)
        for (int j = i + 1; j < m; ++j)
            for (int k = j + 1; k < m; ++k) add(i, j, k);
    return out;
}

// A grid over the exposure's stars for nearest-star look-ups: cells at least
// as wide as the largest look-up radius, and wider in a sparse field so that
// the grid holds about one cell per star (a grid of tolerance-sized cells over
// a whole large frame would be mostly empty and cost more to build than the
// look-ups save). The points of cell c are m_items[m_start[c] … m_start[c + 1]).
class StarGrid {
public:
    // The grid keeps a reference to pts, which must outlive it. Example: 40 stars over a 4000 ×
    // 3000 box give cells of sqrt(12e6 / 40) ≈ 548 pixels, an 8 × 6 grid, where cells of a 3-pixel
    // tolerance would number about 1.3 million.
    StarGrid(const std::vector<Point>& pts, double radius) : m_pts(pts) {
        if (pts.empty()) return;
        for (const Point& p : pts) {
            m_minX = std::min(m_minX, p.x);
            m_minY = std::min(m_minY, p.y);
            m_maxX = std::max(m_maxX, p.x);
            m_maxY = std::max(m_maxY, p.y);
        }
        const double area = (m_maxX - m_minX + 1.0) * (m_maxY - m_minY + 1.0);
        m_cell = std::max({radius, 1.0, std::sqrt(area / double(pts.size()))});
        m_nx = int((m_maxX - m_minX) / m_cell) + 1;
        m_ny = int((m_maxY - m_minY) / m_cell) + 1;
        m_start.assign(std::size_t(m_nx) * m_ny + 1, 0);
        // Counting sort: per-cell counts stored one slot ahead, prefix sums turn them into cell
        // starts, then a cursor per cell places the indices in ascending order.
        for (const Point& p : pts) ++m_start[Cell(p.x, p.y) + 1];
        for (std::size_t c = 1; c < m_start.size(); ++c) m_start[c] += m_start[c - 1];
        m_items.resize(pts.size());
        std::vector<int> fill(m_start.begin(), m_start.end() - 1);
        for (std::size_t i = 0; i < pts.size(); ++i) m_items[fill[Cell(pts[i].x, pts[i].y)]++] = int(i);
    }
    // The nearest point within `radius` (≤ the radius the grid was made for), or −1.
    int Nearest(double x, double y, double radius, double* distance = nullptr) const {
        // Cells are at least as wide as the grid's radius, so any point within radius of (x, y)
        // lies in the 3 × 3 cells searched below.
        if (m_pts.empty() || !(x >= m_minX - m_cell && x <= m_maxX + m_cell && y >= m_minY - m_cell && y <= m_maxY + m_cell))
            return -1;  // far outside (or not a number): no star near, and no cell index to overflow
        const int cx = int(std::floor((x - m_minX) / m_cell)), cy = int(std::floor((y - m_minY) / m_cell));
        int best = -1;
        double bestD = radius * radius;
        for (int j = cy - 1; j <= cy + 1; ++j)
            for (int i = cx - 1; i <= cx + 1; ++i) {
                if (i < 0 || j < 0 || i >= m_nx || j >= m_ny) continue;
                const std::size_t c = std::size_t(j) * m_nx + i;
                for (int n = m_start[c]; n < m_start[c + 1]; ++n) {
                    const int k = m_items[n];
                    const double dx = m_pts[k].x - x, dy = m_pts[k].y - y, d = dx * dx + dy * dy;
                    // Strictly closer wins, and at equal distance the lower index wins, so cell
                    // order cannot change the result; a point exactly at radius is never taken.
                    if (d < bestD || (d == bestD && best >= 0 && k < best)) bestD = d, best = k;
                }
            }
        // When no point was found, the distance written equals radius.
        if (distance) *distance = std::sqrt(bestD);
        return best;
    }

private:
    std::size_t Cell(double x, double y) const {
        return std::size_t(int((y - m_minY) / m_cell)) * m_nx + std::size_t(int((x - m_minX) / m_cell));
    }
    const std::vector<Point>& m_pts;
    double m_cell = 1.0;
    double m_minX = 1e300, m_minY = 1e300, m_maxX = -1e300, m_maxY = -1e300;
    int m_nx = 0, m_ny = 0;
    std::vector<int> m_start, m_items;
};

// Pairs every reference point with the nearest exposure point the transform
// carries it to; an exposure point claimed twice keeps only its nearest.
std::vector<std::pair<int, int>> PairUp(const std::vector<Point>& ref, const std::vector<Point>& exp,
                                        const StarGrid& grid, const PlaneTransform& t, double tolerance) {
    std::vector<int> owner(exp.size(), -1);
    std::vector<double> ownerD(exp.size(), 0.0);
    for (std::size_t i = 0; i < ref.size(); ++i) {
        double u, v, d;
        t.Apply(ref[i].x, ref[i].y, u, v);
        const int k = grid.Nearest(u, v, tolerance, &d);
        if (k < 0) continue;
        // A closer claim replaces the owner; at equal distance the earlier reference point keeps
        // it. A displaced reference point is not tried against its second-nearest star.
        if (owner[k] < 0 || d < ownerD[k]) owner[k] = int(i), ownerD[k] = d;
    }
    std::vector<std::pair<int, int>> pairs;
    for (std::size_t k = 0; k < exp.size(); ++k)
        if (owner[k] >= 0) pairs.push_back({owner[k], int(k)});
    // Sorted by reference index, so the list does not depend on the order of claims.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

std::vector<PositionPair> Positions(const std::vector<Point>& ref, const std::vector<Point>& exp,
                                    const std::vector<std::pair<int, int>>& pairs) {
    std::vector<PositionPair> out;
    out.reserve(pairs.size());
    for (const auto& [r, e] : pairs)
        out.push_back({ref[r].x, ref[r].y, exp[e].x, exp[e].y,
                       1.0 / (ref[r].error * ref[r].error + exp[e].error * exp[e].error)});
    return out;
}

}  // namespace

MatchResult MatchStars(const StarField& reference, const StarField& exposure, const MatchOptions& options) {
    MatchResult result;
    const std::vector<Point> refTop = Brightest(reference, options.triangleStars);
    const std::vector<Point> expTop = Brightest(exposure, options.triangleStars);
    // The reference is checked first, so when both frames lack stars the reference is reported.
    if (refTop.size() < 3) {
        result.failure = MatchFailure::TooFewReferenceStars;
        return result;
    }
    if (expTop.size() < 3) {
        result.failure = MatchFailure::TooFewStars;
        return result;
    }

    // 1. similar triangles
    std::vector<Triangle> refTri = Triangles(refTop), expTri = Triangles(expTop);
    // Sorted by r1 so each exposure triangle scans only the band r1 ± tolerance found by
    // lower_bound.
    std::sort(refTri.begin(), refTri.end(), [](const Triangle& a, const Triangle& b) { return a.r1 < b.r1; });
    struct Proposal {
        double distance;
        int ref, exp;
    };
    std::vector<Proposal> proposals;
    for (std::size_t e = 0; e < expTri.size(); ++e) {
        const Triangle& t = expTri[e];
        auto lo = std::lower_bound(refTri.begin(), refTri.end(), t.r1 - kInvariantTolerance,
                                   [](const Triangle& a, double v) { return a.r1 < v; });
        for (auto it = lo; it != refTri.end() && it->r1 <= t.r1 + kInvariantTolerance; ++it) {
            // The band bounds r1 alone; this distance in the (r1, r2) plane also bounds r2.
            const double d = std::hypot(it->r1 - t.r1, it->r2 - t.r2);
            if (d <= kInvariantTolerance) proposals.push_back({d, int(it - refTri.begin()), int(e)});
        }
    }
    // The stable sort keeps equally close proposals in exposure-triangle order, so the cap keeps
    // the closest ones deterministically.
    std::stable_sort(proposals.begin(), proposals.end(),
                     [](const Proposal& a, const Proposal& b) { return a.distance < b.distance; });
    if (proposals.size() > std::size_t(kMaxProposals)) proposals.resize(kMaxProposals);

    // 2. consensus
    const StarGrid topGrid(expTop, options.tolerance);
    int bestVotes = 0;
    PlaneTransform best;
    bool bestMirrored = false;
    for (const Proposal& p : proposals) {
        std::vector<PositionPair> corners;
        for (int m = 0; m < 3; ++m) {
            const Point& r = refTop[refTri[p.ref].v[m]];
            const Point& x = expTop[expTri[p.exp].v[m]];
            corners.push_back({r.x, r.y, x.x, x.y});
        }
        PlaneTransform t[2];
        // A failed fit leaves its rms at 1e300; the mirrored fit is picked only when strictly
        // better.
        double rms[2] = {1e300, 1e300};
        for (int mirror = 0; mirror < 2; ++mirror)
            if (FitTransform(corners, TransformModel::Similarity, t[mirror], mirror == 1))
                rms[mirror] = ResidualRms(corners, t[mirror]);
        const int pick = rms[1] < rms[0] ? 1 : 0;
        // The negated test also rejects a NaN residual and the case where both fits failed.
        if (!(rms[pick] <= options.tolerance)) continue;
        // The square root of the determinant's magnitude is taken as the scale and must lie in
        // [minScale, maxScale].
        const double scale = std::sqrt(std::fabs(t[pick].Determinant()));
        if (scale < options.minScale || scale > options.maxScale) continue;
        const int votes = int(PairUp(refTop, expTop, topGrid, t[pick], options.tolerance).size());
        // Strict > keeps the earliest, most similar proposal among equal vote counts; pairing
        // every star of the smaller list ends the search.
        if (votes > bestVotes) {
            bestVotes = votes;
            best = t[pick];
            bestMirrored = pick == 1;
            if (votes == int(std::min(refTop.size(), expTop.size()))) break;  // every star agrees
        }
    }
    // At least four stars must agree, one more than a single triangle holds.
    if (bestVotes < 4) {
        result.failure = MatchFailure::NoConsensus;
        return result;
    }
    // Set before the mirror check, so a Mirrored failure still reports mirrored as true.
    result.mirrored = bestMirrored;
    if (bestMirrored && (options.model == TransformModel::Shift || options.model == TransformModel::Similarity)) {
        result.failure = MatchFailure::Mirrored;
        return result;
    }

    // 3. fit over all usable stars
    const std::vector<Point> refAll = Brightest(reference, options.fitStars);
    const std::vector<Point> expAll = Brightest(exposure, options.fitStars);
    const StarGrid grid(expAll, options.tolerance);
    PlaneTransform t = best;
    std::vector<std::pair<int, int>> pairs = PairUp(refAll, expAll, grid, t, options.tolerance);
    // Minimum pair count: four when PointCountForModel gives 4, otherwise three.
    const int needed = PointCountForModel(options.model) == 4 ? 4 : 3;
    // Each round fits the current pairs, re-pairs under the new transform, drops outliers and fits
    // again; it stops early when too few pairs remain or a fit fails.
    for (int round = 0; round < 3 && int(pairs.size()) >= needed; ++round) {
        PlaneTransform fitted;
        if (!FitTransform(Positions(refAll, expAll, pairs), options.model, fitted, bestMirrored)) break;
        t = fitted;
        pairs = PairUp(refAll, expAll, grid, t, options.tolerance);
        const std::vector<PositionPair> pos = Positions(refAll, expAll, pairs);
        const double rms = ResidualRms(pos, t);
        std::vector<std::pair<int, int>> kept;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            double u, v;
            t.Apply(pos[i].x, pos[i].y, u, v);
            // beyond 3 × RMS, unless the pair's own expected scatter explains it
            const double limit = std::max({3.0 * rms, 4.0 / std::sqrt(pos[i].w), 0.05});
            // With rms 0.2 and w = 200 the limit is max(0.6, 0.28, 0.05) = 0.6 pixel; the 0.05
            // floor stops a near-perfect fit from discarding nearly every pair.
            if (std::hypot(u - pos[i].u, v - pos[i].v) <= limit) kept.push_back(pairs[i]);
        }
        // When the trimmed set is too small or its fit fails, the round keeps the re-paired set
        // and its transform instead.
        if (int(kept.size()) >= needed && FitTransform(Positions(refAll, expAll, kept), options.model, fitted, bestMirrored)) {
            t = fitted;
            pairs = kept;
        }
    }
    const std::vector<PositionPair> pos = Positions(refAll, expAll, pairs);
    result.transform = t;
    result.rms = ResidualRms(pos, t);
    // Translates point-list indices back to indices into each field's stars.
    for (const auto& [r, e] : pairs) result.pairs.push_back({refAll[r].index, expAll[e].index});
    // The pair count must reach both minMatches and the model's minimum; with tolerance 3 the
    // final RMS must then stay at or below 0.75 pixel.
    if (int(result.pairs.size()) < std::max(options.minMatches, needed)) result.failure = MatchFailure::TooFewMatches;
    // Pairs met by chance in a crowded field scatter over the whole
    // tolerance; real ones sit far tighter.
    else if (result.rms > options.tolerance / 4.0) result.failure = MatchFailure::NoConsensus;
    return result;
}

// German user message for a failure, empty for None; the TooFewMatches text is formatted into a
// fixed buffer, which snprintf truncates at 255 characters.
std::string MatchFailureText(MatchFailure failure, const MatchResult& result, const MatchOptions& options) {
    char text[256];
    switch (failure) {
    case MatchFailure::None: return {};
    case MatchFailure::TooFewReferenceStars: return "Im Referenzbild wurden zu wenige Sterne gefunden!";
    case MatchFailure::TooFewStars: return "Im Bild wurden zu wenige Sterne gefunden!";
    case MatchFailure::NoConsensus: return "Die Sterne des Bildes passen zu keiner Anordnung im Referenzbild!";
    case MatchFailure::Mirrored:
        return "Das Bild ist gegenüber dem Referenzbild gespiegelt; dafür sind mindestens 3 Referenzpunkte nötig!";
    case MatchFailure::TooFewMatches:
        std::snprintf(text, sizeof text, "Nur %d gemeinsame Sterne gefunden, mindestens %d sind nötig!",
                      int(result.pairs.size()), options.minMatches);
        return text;
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}
