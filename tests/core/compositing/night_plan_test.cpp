// A whole night from folders of frames: masters, calibration, stack and log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "core/common/text_exception.h"
#include "core/compositing/file_patterns.h"
#include "core/compositing/night_plan.h"
#include "core/formats/fits_writer.h"
#include "core/settings/app_settings.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// Every frame MakeNight writes, and every pixel check on the stacked result, walks this size; only
// the darks can differ, through MakeNight's darkWidth.
constexpr int W = 64, H = 48;
// The dark exposure is twice the light's, so the plan has to scale the dark master by 10 / 20 =
// 0.5, the factor in the log line the first test checks.
constexpr double kSky = 1000.0, kBias = 300.0, kLightSeconds = 10.0, kDarkSeconds = 20.0;

// The camera of the test night: bias with a column pattern, dark current
// with a few strong hot pixels, vignetting to 50 % in the corners.
struct Camera {
    // The column pattern repeats every 7 columns and adds 0 … 18 counts; at x = 10 the bias is 300
    // + 3 · 3 = 309. The row is ignored.
    double Bias(int x, int) const { return kBias + (x % 7) * 3.0; }
    // Counts per second: 150 for the listed hot pixels, 0.5 elsewhere, so a hot pixel gains 3000
    // in a 20 s dark and 1500 in a 10 s light.
    double DarkRate(int x, int y) const {
        for (const auto& [hx, hy] : hot)
            if (hx == x && hy == y) return 150.0;
        return 0.5;
    }
    double Vignetting(int x, int y) const {
        // dx and dy are distances from the frame centre in units of half the width and half the
        // height, so both run from about −1 to 1.
        const double dx = (x - (W - 1) / 2.0) / (W / 2.0), dy = (y - (H - 1) / 2.0) / (H / 2.0);
        // At the corner (0, 0), dx ≈ −0.984 and dy ≈ −0.979, giving 1 − 0.25 · 1.928 ≈ 0.52; at
        // the centre the value is close to 1.
        return 1.0 - 0.25 * (dx * dx + dy * dy);
    }
    // Four hot pixels, the count the log line "4 heiße" is checked for.
    std::vector<std::pair<int, int>> hot{{5, 5}, {40, 10}, {60, 40}, {20, 30}};
};

void WriteFrame(const fs::path& path, float exposure, int width, int height,
                const std::function<double(int, int)>& value) {
    // Each frame is one grey layer; its exposure goes into the observation info before the layers
    // are allocated and the file is saved.
    CPicture p;
    p.Create(std::uint16_t(width), std::uint16_t(height), BW_IMAGE, false);
    ObservationInfo info;
    info.exposureTime = exposure;
    p.SetObservationInfo(&info);
    p.AllocateLayers(true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.Layer(0)[y][x] = Sample(std::lround(std::clamp(value(x, y), -32768.0, 32767.0)));
    SaveFitsFile(path.string(), p, p.StoredParams());
}

// lights/, bias/, darks/, flats/ of one night; 8 lights, 5 of every other kind.
void MakeNight(const fs::path& dir, int darkWidth = W) {
    const Camera cam;
    // One fixed seed and one noise source serve all frames, so every call writes the same night;
    // the draws interleave bias, dark, flat for each k, then the lights.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 8.0);
    for (const char* sub : {"lights", "bias", "darks", "flats"}) fs::create_directories(dir / sub);
    for (int k = 0; k < 5; ++k) {
        const std::string n = std::to_string(k) + ".fits";
        // Bias frames carry exposure 0 and hold only bias plus noise.
        WriteFrame(dir / "bias" / ("b" + n), 0, W, H, [&](int x, int y) { return cam.Bias(x, y) + noise(rng); });
        WriteFrame(dir / "darks" / ("d" + n), float(kDarkSeconds), darkWidth, H, [&](int x, int y) {
            return cam.Bias(x, y) + cam.DarkRate(x, y) * kDarkSeconds + noise(rng);
        });
        // Flats of 1 s hold bias plus 20000 times the vignetting, about 20000 in the centre and
        // 10400 in the corners, with no dark current added.
        WriteFrame(dir / "flats" / ("f" + n), 1, W, H,
                   [&](int x, int y) { return cam.Bias(x, y) + 20000.0 * cam.Vignetting(x, y) + noise(rng); });
    }
    for (int k = 0; k < 8; ++k)
        WriteFrame(dir / "lights" / ("l" + std::to_string(k) + ".fits"), float(kLightSeconds), W, H, [&](int x, int y) {
            // A light is bias, ten seconds of dark current (1500 on a hot pixel) and the vignetted
            // sky.
            return cam.Bias(x, y) + cam.DarkRate(x, y) * kLightSeconds + kSky * cam.Vignetting(x, y) + noise(rng);
        });
}

// The job averages the lights as they are, with border and artefact removal off, so the result can
// be compared pixel by pixel with the expected sky level.
NightJob Job(const fs::path& dir) {
    NightJob job;
    job.composite = NewCompositeJob(BW_IMAGE, 0, AppSettings{});
    job.composite.referencePoints = 1;  // the frames are aligned: no registration
    job.composite.average = true;
    job.composite.removeBorders = false;
    job.composite.removeArtefacts = false;
    // Each light the pattern finds under dir becomes one entry of list 0.
    for (const std::string& f : ExpandFilePatterns({"lights/*.fits"}, dir.string())) {
        CompositeEntry e = NewCompositeEntry(job.composite, 0);
        e.file = f;
        job.composite.lists[0].entries.push_back(e);
    }
    NightCalibration c = DefaultNightCalibration();
    // The bias set is named by its bare folder, the darks and flats by globs; both forms go
    // through ExpandFilePatterns.
    c.bias.files = ExpandFilePatterns({"bias"}, dir.string());
    c.darks.files = ExpandFilePatterns({"darks/*.fits"}, dir.string());
    c.flats.files = ExpandFilePatterns({"flats/*.fits"}, dir.string());
    c.cosmetic = true;
    job.calibration = c;
    // Masters are written under dir/masters, the folder CacheFiles lists.
    job.cacheFolder = (dir / "masters").string();
    return job;
}

// Cancelled turns true once more than cancelAfter Overall reports have arrived: with cancelAfter 1
// the first report passes and the second cancels; −1 never cancels.
struct Reporter : NightReporter {
    std::vector<std::string> messages;
    std::vector<int> percents;
    int cancelAfter = -1;  // Overall reports before the user cancels
    void Message(const std::string& text) override { messages.push_back(text); }
    void Overall(int percent, const std::string&) override { percents.push_back(percent); }
    bool Cancelled() override { return cancelAfter >= 0 && int(percents.size()) > cancelAfter; }
};

bool LogHas(const NightResult& r, const std::string& text) {
    return std::any_of(r.log.begin(), r.log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Returns the sorted file names in dir/masters, or none if the run never made the folder.
std::vector<std::string> CacheFiles(const fs::path& dir) {
    std::vector<std::string> out;
    if (fs::exists(dir / "masters"))
        for (const auto& e : fs::directory_iterator(dir / "masters")) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(NightPlan, CalibratesStacksAndLogsEveryFrame) {
    testsupport::TempDir dir;
    MakeNight(dir.path());
    const NightJob job = Job(dir.path());
    Reporter reporter;
    const NightResult r = RunNight(job, reporter);
    // On a null picture the first message the plan reported is printed.
    ASSERT_TRUE(r.picture) << (reporter.messages.empty() ? "" : reporter.messages[0]);
    EXPECT_FALSE(r.cancelled);

    // Bias, scaled dark and vignetting are gone: the sky is level everywhere,
    // at the flat's mean transmission, and the hot pixels (3000 counts in a
    // dark of twice the exposure) are no more.
    const Camera cam;
    // Dividing by the flat levels the sky at kSky times the flat's mean transmission, so the
    // expected level uses the vignetting averaged over all W × H pixels.
    double transmission = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) transmission += cam.Vignetting(x, y) / (W * H);
    const double level = kSky * transmission;
    const CPicture& p = *r.picture;
    double sum = 0, worst = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The stored sample plus the zero point gives the calibrated value.
            const double v = p.Layer(0)[y][x] + p.ZeroPoint();
            sum += v;
            worst = std::max(worst, std::fabs(v - level));
        }
    EXPECT_NEAR(sum / (W * H), level, 3.0);
    EXPECT_LT(worst, 25.0);  // noise of 8 / √8 lights and the masters, no defect left
    // Hot pixels get a tighter bound than the whole frame: their 1500 extra counts must be gone,
    // not merely reduced.
    for (const auto& [x, y] : cam.hot) EXPECT_NEAR(p.Layer(0)[y][x] + p.ZeroPoint(), level, 15.0) << x << "," << y;

    EXPECT_TRUE(LogHas(r, "Bias+Dunkel(x0.500)+Flat+Fehlerpixel"));
    EXPECT_TRUE(LogHas(r, "| Referenz"));
    EXPECT_TRUE(LogHas(r, "4 heiße"));
    EXPECT_TRUE(LogHas(r, "8 von 8 Bildern im Stapel."));
    ASSERT_FALSE(reporter.percents.empty());
    EXPECT_TRUE(std::is_sorted(reporter.percents.begin(), reporter.percents.end()));
    EXPECT_EQ(reporter.percents.back(), 100);
    // The caller's job is unchanged, the scratch folder gone.
    EXPECT_EQ(fs::path(job.composite.lists[0].entries[0].file).parent_path(), dir / "lights");
    for (const std::string& f : CacheFiles(dir.path())) EXPECT_EQ(f.find("kalibriert"), std::string::npos) << f;
}

TEST(NightPlan, MastersAreReusedUntilAFrameChanges) {
    testsupport::TempDir dir;
    MakeNight(dir.path());
    const NightJob job = Job(dir.path());
    Reporter reporter;
    const NightResult first = RunNight(job, reporter);
    ASSERT_TRUE(first.picture);
    EXPECT_TRUE(LogHas(first, "Bias: ") && LogHas(first, "neu erstellt aus 5 Bildern"));

    // A second run with the same job must build no master and must give byte-identical output.
    const NightResult again = RunNight(job, reporter);
    ASSERT_TRUE(again.picture);
    for (const std::string& line : again.log) EXPECT_EQ(line.find("neu erstellt"), std::string::npos) << line;
    // Compares W × H samples, starting at the first row of each picture.
    EXPECT_EQ(std::memcmp(first.picture->Layer(0)[0], again.picture->Layer(0)[0], sizeof(Sample) * W * H), 0);

    // A dark touched: the dark master is made again, bias and flat stay.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The pause before this makes the new write time differ from the one the first run saw.
    fs::last_write_time(dir / "darks" / "d2.fits", fs::file_time_type::clock::now());
    const NightResult touched = RunNight(job, reporter);
    int rebuilt = 0;
    for (const std::string& line : touched.log)
        if (line.find("neu erstellt") != std::string::npos) {
            ++rebuilt;
            EXPECT_NE(line.find("Dunkelbild"), std::string::npos) << line;
        }
    // Exactly one master is rebuilt, and it is the dark master.
    EXPECT_EQ(rebuilt, 1);
}

TEST(NightPlan, BadInputIsNamedAndLeavesNothingHalf) {
    testsupport::TempDir dir;
    // The darks are 66 pixels wide, against lights 64 wide.
    MakeNight(dir.path(), W + 2);  // darks of another size
    Reporter reporter;
    try {
        RunNight(Job(dir.path()), reporter);
        ADD_FAILURE() << "a dark master of another size was taken";
    } catch (const CTextException& e) {
        const std::string m = e.what();
        // The error must name the dark master's path under masters/ and the size mismatch.
        EXPECT_NE(m.find("masters/dark-"), std::string::npos) << m;
        EXPECT_NE(m.find("passt nicht zum Bild"), std::string::npos) << m;
    }

    // A flat of zeros cannot divide: refused before any light is touched.
    testsupport::TempDir zero;
    MakeNight(zero.path());
    for (int k = 0; k < 5; ++k)
        WriteFrame(zero / "flats" / ("f" + std::to_string(k) + ".fits"), 1, W, H, [](int x, int y) { return kBias + (x % 7) * 3.0 + 0 * y; });
    try {
        RunNight(Job(zero.path()), reporter);
        ADD_FAILURE() << "a flat without level was taken";
    } catch (const CTextException& e) {
        EXPECT_NE(std::string(e.what()).find("keinen positiven Mittelwert"), std::string::npos) << e.what();
    }

    // Cancelled while the masters are made, and while the lights are stacked:
    // no picture, no master under its name, no scratch files.
    for (int after : {1, 12}) {
        // Each round gets a fresh night, so no master cached by the previous round is found.
        testsupport::TempDir night;
        MakeNight(night.path());
        Reporter cancelling;
        cancelling.cancelAfter = after;
        const NightJob job = Job(night.path());
        const NightResult r = RunNight(job, cancelling);
        EXPECT_TRUE(r.cancelled) << after;
        EXPECT_FALSE(r.picture);
        EXPECT_TRUE(LogHas(r, night_messages::kCancelled));
        for (const std::string& f : CacheFiles(night.path())) {
            // No part file and no calibrated copy may remain after a cancel.
            EXPECT_EQ(f.find("part"), std::string::npos) << f;
            EXPECT_EQ(f.find("kalibriert"), std::string::npos) << f;
            // A master is only there together with its manifest.
            if (f.size() > 5 && f.substr(f.size() - 5) == ".fits") {
                // Every master .fits file must have a .manifest with the same stem beside it.
                const std::string stem = f.substr(0, f.size() - 5);
                EXPECT_TRUE(fs::exists(night / "masters" / (stem + ".manifest"))) << f;
            }
        }
        // The caller's job still lists all 8 lights after a cancelled run.
        EXPECT_EQ(job.composite.lists[0].entries.size(), 8u);
    }
}

}  // namespace
