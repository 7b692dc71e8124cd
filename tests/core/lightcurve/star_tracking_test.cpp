// Following stars through a series: re-centring keeps up with slow drift but
// loses the stars at a meridian flip; registration against the first
// exposure follows the flip, and says so when it cannot register a frame.
#include <gtest/gtest.h>

#include <cmath>

#include "core/analysis/star_tracking.h"
#include "tests/core/analysis/sky_frames.h"

namespace {

constexpr int kWidth = 240, kHeight = 180;

struct Series {
    std::vector<skytest::CatalogueStar> catalogue = skytest::RandomCatalogue(90, kWidth, kHeight, 10.0, 7);
    std::vector<PlaneTransform> motions;
    std::vector<std::unique_ptr<CPicture>> frames;

    void Add(const PlaneTransform& t) {
        skytest::FrameOptions o;
        o.seed = unsigned(frames.size() + 3);
        motions.push_back(t);
        frames.push_back(skytest::RenderFrame(kWidth, kHeight, catalogue, t, o));
    }
};

// Slow drift for three frames, then the mount flips: turned by 180° and
// shifted by a few pixels, as after a meridian flip, and drifting on.
Series FlipSeries() {
    Series s;
    for (int k = 0; k < 3; ++k) s.Add(skytest::Motion(0.0, 1.0, 0.7 * k, -0.5 * k, false, kWidth, kHeight));
    for (int k = 0; k < 3; ++k) s.Add(skytest::Motion(180.0, 1.0, 6.0 + 0.7 * k, -4.0, false, kWidth, kHeight));
    return s;
}

// Three bright stars well inside the first frame, at their catalogue positions.
std::vector<TrackedStar> Picks(const Series& s) {
    std::vector<const skytest::CatalogueStar*> inside;
    for (const auto& c : s.catalogue)
        if (c.x > 40 && c.y > 40 && c.x < kWidth - 40 && c.y < kHeight - 40) inside.push_back(&c);
    std::sort(inside.begin(), inside.end(), [](auto* a, auto* b) { return a->flux > b->flux; });
    std::vector<TrackedStar> picks;
    for (int k = 0; k < 3; ++k) picks.push_back({inside[std::size_t(k)]->x + 0.6, inside[std::size_t(k)]->y - 0.5});
    return picks;
}

// The largest distance of a tracked star from its true place in each frame.
std::vector<double> Follow(StarTracker& tracker, const Series& s, std::vector<std::string>* remarks = nullptr) {
    std::vector<TrackedStar> stars = Picks(s);
    const std::vector<TrackedStar> truth = Picks(s);
    std::vector<double> worst;
    for (std::size_t f = 0; f < s.frames.size(); ++f) {
        const std::string remark = tracker.Follow(*s.frames[f], int(f), stars);
        if (remarks) remarks->push_back(remark);
        double w = 0.0;
        for (std::size_t k = 0; k < stars.size(); ++k) {
            double x, y;
            s.motions[f].Apply(truth[k].x - 0.6, truth[k].y + 0.5, x, y);
            w = std::max(w, std::hypot(stars[k].x - x, stars[k].y - y));
        }
        worst.push_back(w);
    }
    return worst;
}

}  // namespace

TEST(StarTracking, RegistrationFollowsAMeridianFlipThatRecentringLoses) {
    const Series s = FlipSeries();
    RecentringTracker recentring;
    const std::vector<double> lost = Follow(recentring, s);
    EXPECT_LT(lost[2], 0.3);   // the drift before the flip is no problem
    EXPECT_GT(lost[3], 20.0);  // the flip is

    RegistrationTracker registration(RegisterOptions{}, RecentringOptions{});
    std::vector<std::string> remarks;
    const std::vector<double> followed = Follow(registration, s, &remarks);
    for (std::size_t f = 0; f < followed.size(); ++f) {
        EXPECT_LT(followed[f], 0.3) << "frame " << f;
        EXPECT_EQ(remarks[f], "") << "frame " << f;
    }
}

TEST(StarTracking, AFrameThatCannotBeRegisteredIsRecentredAndFlagged) {
    Series s;
    s.Add(skytest::Motion(0.0, 1.0, 0.0, 0.0, false, kWidth, kHeight));
    // Clouds: only two of the three picked stars shine through. Re-centring is
    // not sure of the frame (a star is lost), and two stars are too few to register.
    const std::vector<TrackedStar> picks = Picks(s);
    Series cloudy;
    cloudy.catalogue.clear();
    for (std::size_t k = 0; k + 1 < picks.size(); ++k) cloudy.catalogue.push_back({picks[k].x - 0.6, picks[k].y + 0.5, 200000.0});
    cloudy.Add(skytest::Motion(0.0, 1.0, 1.5, 1.0, false, kWidth, kHeight));
    s.motions.push_back(cloudy.motions[0]);
    s.frames.push_back(std::move(cloudy.frames[0]));

    RegistrationTracker registration(RegisterOptions{}, RecentringOptions{});
    std::vector<std::string> remarks;
    const std::vector<double> worst = Follow(registration, s, &remarks);
    EXPECT_EQ(remarks[0], "");
    EXPECT_TRUE(registration.Notes().empty());
    EXPECT_NE(remarks[1].find("Registrierung nicht möglich ("), std::string::npos) << remarks[1];
    EXPECT_NE(remarks[1].find("Sterne nur nachzentriert"), std::string::npos);
    EXPECT_LT(worst[1], 0.5);  // re-centred, the lost star moved with the others
}
