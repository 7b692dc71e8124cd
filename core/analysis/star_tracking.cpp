/*
 * Implements two star trackers: one re-centres each star in a search box and moves lost or stray
 * stars by the median shift, and the other registers exposures against the first one. The
 * registration tracker keeps its reference field, reference positions and a re-centre-only switch
 * across calls; later exposures try re-centring on a copy first and register only when it is
 * unsure.
 */
#include "core/analysis/star_tracking.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/compositing/ref_search.h"

namespace {

// Works on a copy; an even count averages the two middle values, the lower being the largest of
// the half nth_element leaves below mid: {4, 1, 3, 2} gives 2.5. The input must not be empty.
double MedianOf(std::vector<double> v) {
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(mid), v.end());
    if (v.size() % 2) return v[mid];
    return 0.5 * (v[mid] + *std::max_element(v.begin(), v.begin() + std::ptrdiff_t(mid)));
}

}  // namespace

// The index and the sureness of Recentre are ignored; no remark is returned.
std::string RecentringTracker::Follow(const CPicture& exposure, int, std::vector<TrackedStar>& stars) {
    Recentre(exposure, stars);
    return {};
}

bool RecentringTracker::Recentre(const CPicture& exposure, std::vector<TrackedStar>& stars) const {
    if (!exposure.IsAllocated() || stars.empty()) return false;
    const int w = exposure.Header().width, h = exposure.Header().height;
    std::vector<TrackedStar> found(stars.size());
    std::vector<bool> ok(stars.size(), false);
    std::vector<double> dx, dy;
    for (std::size_t k = 0; k < stars.size(); ++k) {
        const TrackedStar& s = stars[k];
        // A position outside the frame, or NaN, is not searched and later moves by the common
        // shift.
        if (!(s.x >= 0.0 && s.y >= 0.0 && s.x < w && s.y < h)) continue;
        const RefSearchResult r = FindReference(exposure, PositiveCentroid, float(s.x), float(s.y),
                                                m_options.searchHalfSize, m_options.centroidHalfSize);
        if (r.column == kNoIndex) continue;
        found[k] = {double(r.x), double(r.y)};
        ok[k] = true;
        dx.push_back(found[k].x - s.x);
        dy.push_back(found[k].y - s.y);
    }
    if (dx.empty()) return false;  // nothing to go by: the stars stay where they were
    const double mx = MedianOf(dx), my = MedianOf(dy);
    bool sure = dx.size() == stars.size() && dx.size() >= 3;
    for (std::size_t k = 0; k < stars.size(); ++k) {
        const bool agrees = ok[k] && std::hypot(found[k].x - stars[k].x - mx, found[k].y - stars[k].y - my) <=
                                         m_options.maxDeviation;
        // With only one or two stars there is no common shift to check against.
        if (ok[k] && (agrees || dx.size() < 3)) {
            stars[k] = found[k];
        } else {
            // A star not found, or one straying from the median shift by more than maxDeviation,
            // moves with the others.
            stars[k].x += mx;
            stars[k].y += my;
        }
        sure = sure && agrees;
    }
    return sure;
}

RegistrationTracker::RegistrationTracker(RegisterOptions registration, RecentringOptions recentring)
    : m_registration(std::move(registration)), m_recentring(recentring) {}

// The length of stars must match m_referenceStars, since both are indexed together.
std::string RegistrationTracker::Follow(const CPicture& exposure, int index, std::vector<TrackedStar>& stars) {
    if (!exposure.IsAllocated() || stars.empty()) return {};
    if (m_recentreOnly) return m_recentring.Follow(exposure, index, stars);
    if (!m_reference) {
        m_reference = DetectStars(exposure, m_registration.detection);
        m_recentring.Follow(exposure, index, stars);
        m_referenceStars = stars;
        // A first frame with fewer usable stars than minMatches switches every later call to plain
        // re-centring.
        if (const int usable = m_reference->UsableCount(); usable < m_registration.matching.minMatches) {
            m_recentreOnly = true;
            m_notes.push_back("Die erste Aufnahme zeigt zu wenige Sterne für die Registrierung (" + std::to_string(usable) +
                              ", mindestens " + std::to_string(m_registration.matching.minMatches) +
                              "): die Sterne wurden nur nachzentriert");
        }
        return {};
    }
    // Slow drift needs no detection: re-centring that every star confirms is kept.
    std::vector<TrackedStar> drifted = stars;
    // Done on a copy, so an unsure re-centring leaves stars unchanged for registration and its
    // fallback.
    if (m_recentring.Recentre(exposure, drifted)) {
        stars = drifted;
        return {};
    }
    const Registration r = RegisterFields(*m_reference, DetectStars(exposure, m_registration.detection),
                                          m_registration.matching);
    if (!r.ok) {
        m_recentring.Follow(exposure, index, stars);
        std::string reason = r.error;
        while (!reason.empty() && reason.back() == '!') reason.pop_back();
        return "Registrierung nicht möglich (" + reason + "), Sterne nur nachzentriert";
    }
    // New positions come from the first exposure's positions mapped by the transform, not from the
    // previous exposure's.
    for (std::size_t k = 0; k < stars.size(); ++k) r.transform.Apply(m_referenceStars[k].x, m_referenceStars[k].y, stars[k].x, stars[k].y);
    m_recentring.Follow(exposure, index, stars);
    return {};
}
