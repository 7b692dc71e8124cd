/*
 * These tests cover automatic registration: RegisterJob takes a job whose entries name only files,
 * finds the reference points in each exposure, then disables frames that fail or are rejected and
 * reports each one. Every frame renders the same synthetic star field through a PlaneTransform, so
 * the true position of each reference point is known. The stacks built from found, typed and true
 * points are compared through RunComposite. Further tests cover leaving out bad frames, cancelling
 * through the reporter, and rejecting exposures by FWHM or by keeping the best percentage.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/analysis/auto_register.h"
#include "core/formats/fits_writer.h"
#include "core/settings/app_settings.h"
#include "tests/core/analysis/sky_frames.h"
#include "tests/test_support.h"

namespace {

using skytest::Motion;

// Keeps each message in order, so tests can count them and match them against frame positions.
// Cancelled is not overridden here; CancelAfter below does that.
struct Collect : CompositeReporter {
    std::vector<std::string> messages;
    void Message(const std::string& text) override { messages.push_back(text); }
};

constexpr int W = 320, H = 240;

// The catalogue call has fixed arguments, so every frame renders the same field. other.fts below
// uses a different catalogue call to show a field that cannot match.
std::vector<skytest::CatalogueStar> Field() { return skytest::RandomCatalogue(260, W, H, 80, 31); }

// Writes a frame of the field seen through `t` and returns its path.
std::string WriteFrame(const testsupport::TempDir& dir, const std::string& name, const PlaneTransform& t,
                       double fwhm = 3.0, unsigned seed = 1) {
    // Every frame also carries hot pixels, in addition to the stars.
    skytest::FrameOptions o;
    o.fwhm = fwhm;
    o.seed = seed;
    o.hotPixels = 10;
    auto p = skytest::RenderFrame(W, H, Field(), t, o);
    const std::string path = (dir / name).string();
    SaveFitsFile(path, *p, p->StoredParams());
    return path;
}

// Entries get only a file name and no points; RegisterJob fills them in. removeBorders false keeps
// each stack at W×H, which the pixel loops below rely on.
CompositeJob JobOf(const std::vector<std::string>& files, int points) {
    CompositeJob job = NewCompositeJob(BW_IMAGE, 0, AppSettings{});
    job.referencePoints = points;
    job.average = true;
    job.removeBorders = false;
    for (const std::string& f : files) {
        CompositeEntry e = NewCompositeEntry(job, 0);
        e.file = f;
        job.lists[0].entries.push_back(e);
    }
    return job;
}

// True only for the same dimensions and layer count and every sample equal, row by row.
bool SameSamples(const CPicture& a, const CPicture& b) {
    const PictureHeader &ha = a.Header(), &hb = b.Header();
    if (ha.width != hb.width || ha.height != hb.height || ha.layerCount != hb.layerCount) return false;
    for (int l = 0; l < ha.layerCount; ++l)
        for (int y = 0; y < ha.height; ++y)
            if (!std::equal(a.Layer(l)[y], a.Layer(l)[y] + ha.width, b.Layer(l)[y])) return false;
    return true;
}

// The points found put every exposure where its true motion says, for every
// model; the stack from them is the stack from the same points typed in, bit
// for bit, and close to the stack from the true points.
TEST(RegisterJob, FoundPointsGiveTheTrueStack) {
    testsupport::TempDir dir;
    const PlaneTransform motions[3] = {Motion(0, 1, 6.3, -4.6, false, W, H), Motion(180.4, 1, -9, 5, false, W, H),
                                       Motion(-1.1, 1.01, 3, 7, false, W, H)};
    // The reference uses the identity transform. Entry k > 0 is rendered through motions[k − 1],
    // each with its own noise seed.
    std::vector<std::string> files = {WriteFrame(dir, "f0.fts", PlaneTransform{}, 3.0, 10)};
    for (int k = 0; k < 3; ++k) files.push_back(WriteFrame(dir, "f" + std::to_string(k + 1) + ".fts", motions[k], 3.0, 11 + k));
    // n is the number of reference points, 1 … 4, so each registration model is exercised.
    for (int n = 1; n <= 4; ++n) {
        CompositeJob job = JobOf(files, n);
        if (n == 1) job.lists[0].entries.resize(2);  // a shift cannot follow the turned frames
        Collect messages;
        const JobRegistration r = RegisterJob(job, {}, messages);
        ASSERT_TRUE(r.ok) << n;
        EXPECT_TRUE(messages.messages.empty()) << messages.messages[0];
        const CompositeEntry& ref = job.lists[0].entries[0];
        // Every registered entry keeps its figures for weights by FWHM or star count.
        for (const CompositeEntry& e : job.lists[0].entries) {
            // Every frame was rendered with FWHM 3.0, so each entry's stored FWHM must be within
            // 1.0 of the reference's measurement. Each entry must also record more than 10 stars.
            EXPECT_NEAR(e.fwhm, r.entries[0].result.quality.fwhm, 1.0) << n;
            EXPECT_GT(e.stars, 10) << n;
        }
        // truth is copied from hand before either gets settings or entries, so the two differ only
        // in their points. hand takes the points registration found, and truth takes the points
        // the true motions give.
        CompositeJob hand = NewCompositeJob(BW_IMAGE, 0, AppSettings{}), truth = hand;
        for (CompositeJob* j : {&hand, &truth}) {
            j->referencePoints = n;
            j->average = true;
            j->removeBorders = false;
        }
        for (std::size_t k = 0; k < job.lists[0].entries.size(); ++k) {
            const CompositeEntry& e = job.lists[0].entries[k];
            ASSERT_TRUE(e.enabled);
            CompositeEntry typed = NewCompositeEntry(hand, 0), exact = typed;
            typed.file = exact.file = e.file;
            for (int i = 0; i < n; ++i) {
                typed.x[i] = e.x[i];
                typed.y[i] = e.y[i];
                double u = ref.x[i], v = ref.y[i];
                // The reference keeps its own points. Every other entry maps the reference's
                // points through its true motion, giving where the same stars lie in that frame,
                // and the found points must be within 0.05 px of them.
                if (k > 0) motions[k - 1].Apply(ref.x[i], ref.y[i], u, v);
                exact.x[i] = float(u);
                exact.y[i] = float(v);
                EXPECT_NEAR(e.x[i], u, 0.05) << "n " << n << " entry " << k;
                EXPECT_NEAR(e.y[i], v, 0.05) << "n " << n << " entry " << k;
            }
            hand.lists[0].entries.push_back(typed);
            truth.lists[0].entries.push_back(exact);
        }
        Collect quiet;
        const auto autoStack = RunComposite(job, quiet), handStack = RunComposite(hand, quiet),
                   trueStack = RunComposite(truth, quiet);
        ASSERT_TRUE(autoStack && handStack && trueStack);
        // Identical samples show that the stack depends only on the points found, not on how they
        // were entered.
        EXPECT_TRUE(SameSamples(*autoStack, *handStack)) << n;
        // Interpolation at positions 0.05 px apart: tiny against the stars' light.
        double diff = 0, light = 0;
        int peak = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int t = trueStack->Layer(0)[y][x];
                diff += std::abs(autoStack->Layer(0)[y][x] - t);
                light += std::abs(t - 1000);
                peak = std::max(peak, std::abs(autoStack->Layer(0)[y][x] - t));
            }
        EXPECT_LT(diff / light, 0.006) << n;
        EXPECT_LT(peak, 150) << n;
    }
}

// Frames that cannot be registered are left out with a message naming them;
// the others are registered and the stack is made.
TEST(RegisterJob, BadFramesAreLeftOutAndNamed) {
    testsupport::TempDir dir;
    std::vector<std::string> files = {WriteFrame(dir, "ref.fts", PlaneTransform{}),
                                      WriteFrame(dir, "good.fts", Motion(90, 1, 10, 0, false, W, H))};
    // A frame with no stars, so registration has nothing to match in it.
    CPicture black;
    black.Create(W, H, BW_IMAGE, false);
    black.AllocateLayers(true);
    SaveFitsFile((dir / "black.fts").string(), black, black.StoredParams());
    files.push_back((dir / "black.fts").string());
    // A different catalogue, so its stars match nothing in the reference field.
    auto other = skytest::RenderFrame(W, H, skytest::RandomCatalogue(200, W, H, 0, 77), PlaneTransform{}, {});
    SaveFitsFile((dir / "other.fts").string(), *other, other->StoredParams());
    files.push_back((dir / "other.fts").string());
    files.push_back((dir / "missing.fts").string());
    // a frame of another size showing part of the field registers
    auto part = skytest::RenderFrame(200, 160, Field(), Motion(0, 1, -40, -30, false, W, H), {});
    SaveFitsFile((dir / "part.fts").string(), *part, part->StoredParams());
    files.push_back((dir / "part.fts").string());

    CompositeJob job = JobOf(files, 2);
    Collect messages;
    const JobRegistration r = RegisterJob(job, {}, messages);
    ASSERT_TRUE(r.ok);
    // The messages come in entry order: black, other, then missing. The smaller frame registers
    // and adds none.
    ASSERT_EQ(messages.messages.size(), 3u);
    EXPECT_EQ(messages.messages[0].rfind((dir / "black.fts").string() + ": ", 0), 0u) << messages.messages[0];
    EXPECT_NE(messages.messages[1].find("other.fts"), std::string::npos);
    EXPECT_NE(messages.messages[2].find("missing.fts: Das Bild konnte nicht geöffnet werden!"), std::string::npos);
    const auto& e = job.lists[0].entries;
    // Only the reference, the moved frame and the partial frame stay enabled, and the stack is
    // still made from them.
    EXPECT_TRUE(e[0].enabled && e[1].enabled && e[5].enabled);
    EXPECT_FALSE(e[2].enabled || e[3].enabled || e[4].enabled);
    EXPECT_NEAR(e[5].x[0], job.lists[0].entries[0].x[0] - 40, 0.05);
    Collect quiet;
    EXPECT_NE(RunComposite(job, quiet), nullptr);

    // a reference without stars: nothing is registered, the reason is given
    CompositeJob dark = JobOf({(dir / "black.fts").string(), files[1]}, 2);
    Collect why;
    EXPECT_FALSE(RegisterJob(dark, {}, why).ok);
    ASSERT_EQ(why.messages.size(), 1u);
    EXPECT_NE(why.messages[0].find("zu wenige Sterne"), std::string::npos);
}

// Cancelling takes effect before the next exposure is opened; the job keeps
// its points and switches as they were.
TEST(RegisterJob, CancelStopsAtTheNextExposure) {
    testsupport::TempDir dir;
    std::vector<std::string> files = {WriteFrame(dir, "ref.fts", PlaneTransform{})};
    for (int k = 0; k < 4; ++k)
        files.push_back(WriteFrame(dir, "f" + std::to_string(k) + ".fts", Motion(0, 1, 3.0 * k, -2, false, W, H)));
    // Cancelled answers false twice and true from the third call on. That leaves the reference and
    // two exposures in r.entries.
    struct CancelAfter : Collect {
        int asked = 0;
        bool Cancelled() override { return ++asked > 2; }
    } reporter;
    CompositeJob job = JobOf(files, 2);
    // The copy shows that a cancelled run leaves every point and every enabled flag as it found
    // them.
    const CompositeJob before = job;
    const JobRegistration r = RegisterJob(job, {}, reporter);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.entries.size(), 3u);  // the reference and the two exposures done before
    for (std::size_t k = 0; k < files.size(); ++k) {
        const CompositeEntry &a = job.lists[0].entries[k], &b = before.lists[0].entries[k];
        EXPECT_EQ(a.enabled, b.enabled) << k;
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(a.x[i] == b.x[i] && a.y[i] == b.y[i]) << k;
    }
}

TEST(RegisterJob, PoorExposuresCanBeRejected) {
    testsupport::TempDir dir;
    // The reference is entry 0. Keeping 50% of the four others keeps the best two, 3.1 and 3.2, so
    // entries 2 and 4 stay. A limit of 4.0 drops 4.4 and 5.5. A limit of 5.0 drops 5.5, and
    // keeping 25% leaves the best one, 3.1, so entry 4 goes too.
    const double fwhm[5] = {3.0, 4.4, 3.1, 5.5, 3.2};
    std::vector<std::string> files;
    for (int k = 0; k < 5; ++k)
        files.push_back(WriteFrame(dir, "f" + std::to_string(k) + ".fts", Motion(k, 1, k, -k, false, W, H), fwhm[k], k));
    struct Case {
        float keep, maxFwhm;
        std::vector<bool> enabled;
    };
    const Case cases[] = {{100, 0, {true, true, true, true, true}},
                          {50, 0, {true, false, true, false, true}},  // best 2 of 4, the reference stays
                          {100, 4.0f, {true, false, true, false, true}},
                          {25, 5.0f, {true, false, true, false, false}}};
    for (const Case& c : cases) {
        CompositeJob job = JobOf(files, 2);
        RegisterOptions o;
        o.keepBestPercent = c.keep;
        o.maxFwhm = c.maxFwhm;
        Collect messages;
        const JobRegistration r = RegisterJob(job, o, messages);
        ASSERT_TRUE(r.ok);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(job.lists[0].entries[k].enabled, c.enabled[k]) << c.keep << " " << k;
        // One message for each exposure rejected.
        EXPECT_EQ(int(messages.messages.size()), int(std::count(c.enabled.begin(), c.enabled.end(), false)));
        // Entry 1 is measured at about 4.4 whether it is kept or not.
        EXPECT_NEAR(r.entries[1].result.quality.fwhm, 4.4, 0.2);
    }
}

}  // namespace
