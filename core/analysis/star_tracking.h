#pragma once
// Following stars from exposure to exposure. A tracker moves the positions the
// stars had in the previous exposure to where they stand in the next one.
// Re-centring in a search box (the reference search's centroid) is the one
// built here; a tracker that maps the first exposure's positions through the
// registration's transform fits the same interface.

#include <vector>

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
    virtual void Follow(const CPicture& exposure, int index, std::vector<TrackedStar>& stars) = 0;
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
    void Follow(const CPicture& exposure, int index, std::vector<TrackedStar>& stars) override;

private:
    RecentringOptions m_options;
};
