#pragma once
// Following stars from exposure to exposure. A tracker moves the positions the
// stars had in the previous exposure to where they stand in the next one.
// Two are built here: re-centring in a search box (the reference search's
// centroid), which follows slow drift; and registration against the first
// exposure (the stars of both frames matched, the transform fitted), which
// follows any shift, rotation or meridian flip and re-centres afterwards.

#include <optional>
#include <string>
#include <vector>

#include "core/analysis/auto_register.h"
#include "core/image/picture.h"

struct TrackedStar {
    double x = 0.0;
    double y = 0.0;
};

class StarTracker {
public:
    virtual ~StarTracker() = default;
    // `stars` holds the positions in the previous exposure (for the first
    // exposure: the positions the user gave) and receives the new ones.
    // Returns a German remark for the exposure's row when the positions are
    // less sure than usual (empty otherwise).
    virtual std::string Follow(const CPicture& exposure, int index, std::vector<TrackedStar>& stars) = 0;
    // German remarks about the whole series, once it has been followed.
    virtual std::vector<std::string> Notes() const { return {}; }
};

struct RecentringOptions {
    int searchHalfSize = 10;   // search box (2s + 1)²
    int centroidHalfSize = 4;  // centroid box (2g + 1)²
    // A star whose own shift differs from the common one by more than this
    // (pixels; a faint or blended star the centroid lost) moves with the others.
    double maxDeviation = 2.5;
};

class RecentringTracker : public StarTracker {
public:
    explicit RecentringTracker(RecentringOptions options = {}) : m_options(options) {}
    std::string Follow(const CPicture& exposure, int index, std::vector<TrackedStar>& stars) override;
    // Follow's work; true when every star was found and, with three or more,
    // all agree on the common shift (the field drifted, it did not jump).
    bool Recentre(const CPicture& exposure, std::vector<TrackedStar>& stars) const;

private:
    RecentringOptions m_options;
};

enum class TrackingMode { Register, Recentre };

// The first exposure it sees becomes the reference: its stars are detected
// and the given positions re-centred there. A later exposure whose stars
// re-centre surely (all found, three or more agreeing on one shift) is
// followed that way, which costs no detection; any other is registered
// against the reference; the reference positions are mapped through the
// transform and re-centred. When an exposure cannot be registered the
// positions are re-centred from the previous exposure's, and the row says so.
// A first exposure with too few stars to register against (a small field)
// leaves the whole series to re-centring, said once in the notes.
class RegistrationTracker : public StarTracker {
public:
    RegistrationTracker(RegisterOptions registration, RecentringOptions recentring);
    std::string Follow(const CPicture& exposure, int index, std::vector<TrackedStar>& stars) override;
    std::vector<std::string> Notes() const override { return m_notes; }

private:
    RegisterOptions m_registration;
    RecentringTracker m_recentring;
    std::optional<StarField> m_reference;
    std::vector<TrackedStar> m_referenceStars;
    bool m_recentreOnly = false;  // the first exposure has too few stars to register against
    std::vector<std::string> m_notes;
};
