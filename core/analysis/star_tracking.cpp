#include "core/analysis/star_tracking.h"

#include <algorithm>
#include <cmath>

#include "core/compositing/ref_search.h"

namespace {

double MedianOf(std::vector<double> v) {
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(mid), v.end());
    if (v.size() % 2) return v[mid];
    return 0.5 * (v[mid] + *std::max_element(v.begin(), v.begin() + std::ptrdiff_t(mid)));
}

}  // namespace

void RecentringTracker::Follow(const CPicture& exposure, int, std::vector<TrackedStar>& stars) {
    if (!exposure.IsAllocated() || stars.empty()) return;
    const int w = exposure.Header().width, h = exposure.Header().height;
    std::vector<TrackedStar> found(stars.size());
    std::vector<bool> ok(stars.size(), false);
    std::vector<double> dx, dy;
    for (std::size_t k = 0; k < stars.size(); ++k) {
        const TrackedStar& s = stars[k];
        if (!(s.x >= 0.0 && s.y >= 0.0 && s.x < w && s.y < h)) continue;
        const RefSearchResult r = FindReference(exposure, PositiveCentroid, float(s.x), float(s.y),
                                                m_options.searchHalfSize, m_options.centroidHalfSize);
        if (r.column == kNoIndex) continue;
        found[k] = {double(r.x), double(r.y)};
        ok[k] = true;
        dx.push_back(found[k].x - s.x);
        dy.push_back(found[k].y - s.y);
    }
    if (dx.empty()) return;  // nothing to go by: the stars stay where they were
    const double mx = MedianOf(dx), my = MedianOf(dy);
    for (std::size_t k = 0; k < stars.size(); ++k) {
        const bool agrees = ok[k] && std::hypot(found[k].x - stars[k].x - mx, found[k].y - stars[k].y - my) <=
                                         m_options.maxDeviation;
        // With only one or two stars there is no common shift to check against.
        if (ok[k] && (agrees || dx.size() < 3)) {
            stars[k] = found[k];
        } else {
            stars[k].x += mx;
            stars[k].y += my;
        }
    }
}
