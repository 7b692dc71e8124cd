// Calibration masters from files: the kinds with their subtractions and
// normalisation against a plain per-pixel reference, the same master for any
// memory limit and thread count, and what bad input gives.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>

#include "core/common/text_exception.h"
#include "core/compositing/master_frames.h"
#include "core/formats/fits_writer.h"
#include "core/formats/format_dispatch.h"
#include "core/processing/dark_flat.h"
#include "tests/core/processing/processing_fixtures.h"
#include "tests/test_support.h"

namespace {

using testsupport::TempDir;

// The values WriteFrame stamps on a frame: the zero point goes into the picture, exposure and
// temperature into its observation info. The defaults leave all three at zero, so a frame written
// with {} has no exposure time.
struct FrameSpec {
    int zeroPoint = 0;
    float exposure = 0.0f;
    float temperature = 0.0f;
};

// Callers pass samples already lowered by the zero point, as NoiseFrames does. The file is saved
// with the picture's own stored parameters, and the path comes back so a test can list it as an
// input.
std::string WriteFrame(const TempDir& dir, const std::string& name, std::unique_ptr<CPicture> p,
                       const FrameSpec& spec = {}) {
    p->SetZeroPoint(spec.zeroPoint);
    ObservationInfo* info = nullptr;
    // Exposure and temperature are written only between LockInfo and UnlockInfo, and the unlock
    // comes before the save.
    EXPECT_EQ(p->LockInfo(&info), PR_OK);
    info->exposureTime = spec.exposure;
    info->ccdTemperature = spec.temperature;
    p->UnlockInfo();
    const std::string path = (dir / name).string();
    SaveFitsFile(path, *p, p->StoredParams());
    return path;
}

// Reads a saved file into a new picture, so the checks see what the file holds and not the picture
// that was written.
std::unique_ptr<CPicture> Open(const std::string& path) {
    auto p = std::make_unique<CPicture>();
    OpenPictureFile(path, *p);
    return p;
}

// Frames of noise around `level` (each frame i scaled by gains[i]), one with a hot pixel.
std::vector<std::string> NoiseFrames(const TempDir& dir, const std::string& stem, int count, int w, int h,
                                     double level, const FrameSpec& spec, std::vector<double> gains = {}) {
    // A fixed seed makes every run write the same frames. The one generator runs on through all
    // frames, so each frame gets its own noise.
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 20.0);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const double gain = gains.empty() ? 1.0 : gains[i];
        auto p = proctest::MakePicture(w, h, BW_IMAGE, false, [&](int, int x, int y) {
            // The physical value is (level + x + noise) · gain and the stored sample is that minus
            // the zero point. For example, level 1000, x = 5, noise 0, gain 1 and zero point 32768
            // store −31763.
            const double v = (level + x + noise(rng)) * gain - spec.zeroPoint;
            return int(std::lround(v));
        });
        // Frame 1 gets a physical 30000 at row 3, column 4. A clipping method has to drop this
        // outlier from the master.
        if (i == 1) p->Layer(0)[3][4] = Sample(30000 - spec.zeroPoint);
        paths.push_back(WriteFrame(dir, stem + std::to_string(i) + ".fts", std::move(p), spec));
    }
    return paths;
}

// The master pixel by pixel the long way: physical values, the same per-pixel
// rule, stored on the master's zero point.
std::vector<double> ReferenceMaster(const std::vector<std::string>& paths, const CPicture* bias,
                                    const CombineOptions& o, std::int32_t zeroPoint) {
    std::vector<std::unique_ptr<CPicture>> frames;
    for (const auto& p : paths) frames.push_back(Open(p));
    // The size comes from the first frame alone, so the reference assumes that all frames match
    // it.
    const int w = frames[0]->Header().width, h = frames[0]->Header().height;
    // Samples after the bias, in the master's zero point.
    auto sample = [&](const CPicture& f, int x, int y) {
        // Each sample is truncated to an integer for the sums below. After adding the zero point
        // back, the means are physical levels without the bias.
        return double(f.PhysicalValue(f.Layer(0)[y][x]) - (bias ? bias->PhysicalValue(bias->Layer(0)[y][x]) : 0) -
                      zeroPoint);
    };
    std::vector<double> means;
    for (auto& f : frames) {
        std::int64_t sum = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) sum += std::int64_t(sample(*f, x, y));
        means.push_back(double(sum) / double(w * h) + zeroPoint);
    }
    std::vector<double> out(std::size_t(w) * h);
    std::vector<double> x(frames.size()), ones(frames.size(), 1.0);
    for (int y = 0; y < h; ++y)
        for (int xx = 0; xx < w; ++xx) {
            for (std::size_t i = 0; i < frames.size(); ++i) {
                // Multiplicative normalisation scales each frame to the first frame's level: a
                // frame twice as bright gets k = 0.5, and frame 0 always gets 1. Any other
                // normalisation leaves k at 1.
                const double k = o.normalisation == FrameNormalisation::Multiplicative ? means[0] / means[i] : 1.0;
                // The zero point is added back so CombineValues sees physical values. It is also
                // passed in so the result is stored on the master's zero point, which lets it be
                // compared with stored master samples.
                x[i] = (sample(*frames[i], xx, y) + zeroPoint) * k;
            }
            out[std::size_t(y) * w + xx] = CombineValues(x.data(), ones.data(), int(x.size()), o, zeroPoint);
        }
    return out;
}

// Counts the pixels whose stored sample differs in any way from the reference, so a value off by
// one still counts as a mismatch.
long Mismatches(const CPicture& master, const std::vector<double>& reference) {
    const PictureHeader& h = master.Header();
    long n = 0;
    for (int y = 0; y < h.height; ++y)
        for (int x = 0; x < h.width; ++x) n += master.Layer(0)[y][x] != reference[std::size_t(y) * h.width + x];
    return n;
}

TEST(MasterFrames, BiasMasterIsThePerPixelCombinationForAnyMemoryAndThreads) {
    TempDir dir;
    // Eleven frames: with fewer, a lone outlier cannot lie beyond 3 σ of the sample it spoils.
    const auto paths = NoiseFrames(dir, "bias", 11, 300, 240, 1000.0, {32768, 0.001f, -10.0f});
    for (CombineMethod method : {CombineMethod::Mean, CombineMethod::Median, CombineMethod::SigmaClip,
                                 CombineMethod::Winsor}) {
        MasterOptions o;
        o.kind = MasterKind::Bias;
        o.files = paths;
        o.combine.method = method;
        const auto inMemory = BuildMaster(o);
        ASSERT_TRUE(inMemory);
        EXPECT_EQ(inMemory->ZeroPoint(), 32768);
        EXPECT_EQ(Mismatches(*inMemory, ReferenceMaster(paths, nullptr, o.combine, 32768)), 0) << int(method);
        // 11 frames of 140 KB do not fit in 1 MB: strips from the scratch file, on one thread.
        o.memoryMB = 1;
        omp_set_num_threads(1);
        const auto stripWise = BuildMaster(o);
        // Restores the thread count so that later tests run on all processors.
        omp_set_num_threads(omp_get_num_procs());
        ASSERT_TRUE(stripWise);
        EXPECT_EQ(proctest::Differences(*inMemory, *stripWise), 0) << int(method);
    }
    // The hot pixel of frame 1 is gone from a clipped master.
    MasterOptions o;
    o.kind = MasterKind::Bias;
    o.files = paths;
    o.combine = MasterCombineDefaults(MasterKind::Bias);
    const auto clipped = BuildMaster(o);
    // Column 4 of the ramp sits at 1000 + 4. Allowing 40, about two noise σ, fails if even one
    // 30000 sample reaches the combination.
    EXPECT_LT(std::abs(clipped->PhysicalValue(proctest::At(*clipped, 0, 4, 3)) - 1004), 40);
}

TEST(MasterFrames, DarkKeepsExposureTemperatureAndLosesTheBias) {
    TempDir dir;
    // A bias of 300 + x, stored on zero point 32768.
    auto bias = proctest::MakePicture(40, 30, BW_IMAGE, false, [](int, int x, int) { return 300 + x - 32768; });
    const std::string biasPath = WriteFrame(dir, "bias.fts", std::move(bias), {32768});
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        auto p = proctest::MakePicture(40, 30, BW_IMAGE, false,
                                       [&](int, int x, int y) { return 300 + x + 50 + y + i - 32768; });
        paths.push_back(WriteFrame(dir, "dark" + std::to_string(i) + ".fts", std::move(p),
                                   {32768, 60.0f + 30.0f * i, -10.0f - i}));
    }
    const auto biasMaster = Open(biasPath);
    MasterOptions o;
    o.kind = MasterKind::Dark;
    o.files = paths;
    o.combine.method = CombineMethod::Mean;
    o.bias = biasMaster.get();
    auto master = BuildMaster(o);
    ASSERT_TRUE(master);
    // The bias-free dark master is stored on zero point 0, unlike the bias and flat masters.
    EXPECT_EQ(master->ZeroPoint(), 0);
    EXPECT_EQ(proctest::At(*master, 0, 7, 5), 56);  // 50 + 5 + mean of 0, 1, 2
    TempDir out;
    const std::string path = (out / "master_dark.fts").string();
    WriteMaster(path, *master);
    const auto back = Open(path);
    EXPECT_FLOAT_EQ(back->Info().exposureTime, 90.0f);
    EXPECT_FLOAT_EQ(back->Info().ccdTemperature, -11.0f);
    EXPECT_EQ(back->Metadata().frameType.value_or(""), "Master Dark");
    // The calibration mark "B" records that the bias was taken off. DarkHoldsBias then reports
    // false, so later scaling needs no separate bias.
    EXPECT_EQ(back->Metadata().calibration.value_or(""), "B");
    EXPECT_FALSE(DarkHoldsBias(*back));
    EXPECT_EQ(proctest::Differences(*master, *back), 0);
    // Only the finished file is there: no temporary name left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 1);
}

TEST(MasterFrames, FlatIsBiasSubtractedThenNormalised) {
    TempDir dir;
    // The bias is flat 500, written on zero point 0 because the spec is left at its default.
    auto bias = proctest::Constant(50, 40, BW_IMAGE, 500);
    const std::string biasPath = WriteFrame(dir, "bias.fts", std::move(bias));
    // The same vignetted flat at three exposure levels.
    const auto paths = NoiseFrames(dir, "flat", 5, 50, 40, 20000.0, {32768}, {1.0, 0.5, 1.5, 1.2, 0.8});
    const auto biasMaster = Open(biasPath);
    MasterOptions o;
    o.kind = MasterKind::Flat;
    o.files = paths;
    o.combine = MasterCombineDefaults(MasterKind::Flat);
    o.bias = biasMaster.get();
    const auto master = BuildMaster(o);
    ASSERT_TRUE(master);
    EXPECT_EQ(master->ZeroPoint(), 32768);
    // Whatever normalisation the Flat defaults hold, ReferenceMaster applies it pixel by pixel.
    // The result has to match exactly.
    EXPECT_EQ(Mismatches(*master, ReferenceMaster(paths, biasMaster.get(), o.combine, 32768)), 0);
    // Normalised, the level is the first frame's (about 20000 + x − 500), not the mean of the levels.
    EXPECT_NEAR(master->PhysicalValue(proctest::At(*master, 0, 20, 20)), 19520, 40);
}

TEST(MasterFrames, DarkScaledByExposureTimeAfterTheBias) {
    auto bias = proctest::Constant(12, 12, BW_IMAGE, 100);
    auto dark = proctest::Constant(12, 12, BW_IMAGE, 160);  // 100 bias + 60 thermal in 60 s
    auto light = proctest::Constant(12, 12, BW_IMAGE, 1000);
    proctest::SetExposureTime(*dark, 60.0f);
    proctest::SetExposureTime(*light, 30.0f);
    // The light's 30 s over the dark's 60 s gives 0.5.
    const double s = DarkScaleFor(*light, *dark);
    EXPECT_DOUBLE_EQ(s, 0.5);
    // A dark holding the bias cannot be scaled without it.
    EXPECT_EQ(SubtractBiasDark(*light, {nullptr, dark.get(), s}, 0), DF_SCALE_NEEDS_BIAS);
    EXPECT_EQ(proctest::At(*light, 0, 0, 0), 1000);
    EXPECT_EQ(SubtractBiasDark(*light, {bias.get(), dark.get(), s}, 0), DF_OK);
    // Only the dark's thermal part is scaled: 1000 − 100 − 0.5 · (160 − 100) = 870.
    EXPECT_EQ(proctest::At(*light, 0, 5, 5), 870);  // 1000 − 100 − 0.5 · 60
    // A dark made without its bias (CALSTAT B) is scaled as it is.
    auto thermal = proctest::Constant(12, 12, BW_IMAGE, 60);
    // With the mark "B" the dark is treated as already bias-free. Its 60 is scaled directly: 1000
    // − 100 − 0.5 · 60 = 870 again.
    thermal->Metadata().calibration = "B";
    auto other = proctest::Constant(12, 12, BW_IMAGE, 1000);
    EXPECT_EQ(SubtractBiasDark(*other, {bias.get(), thermal.get(), 0.5}, 0), DF_OK);
    EXPECT_EQ(proctest::At(*other, 0, 5, 5), 870);
    auto small = proctest::Constant(10, 12, BW_IMAGE, 0);
    // A bias 10 wide against a 12-wide light is refused with DF_BIAS_SIZE.
    EXPECT_EQ(SubtractBiasDark(*other, {small.get(), nullptr, 1.0}, 0), DF_BIAS_SIZE);
}

TEST(MasterFrames, BadInputNamesTheFileAndCancelStops) {
    TempDir dir;
    auto paths = NoiseFrames(dir, "bias", 3, 30, 20, 100.0, {});
    // 31 pixels wide against the 30 of the other frames, so the sizes do not match.
    const std::string other = WriteFrame(dir, "other.fts", proctest::Constant(31, 20, BW_IMAGE, 5));
    const std::string garbage = (dir / "garbage.fts").string();
    { std::ofstream(garbage) << "not a picture"; }
    // Returns the text of the CTextException that BuildMaster throws, or an empty string if it
    // throws none. Each error case below then has to name the file that caused it.
    auto message = [&](std::vector<std::string> files) -> std::string {
        MasterOptions o;
        o.kind = MasterKind::Bias;
        o.files = std::move(files);
        try {
            BuildMaster(o);
        } catch (const CTextException& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_NE(message({}).find("keine Bilder"), std::string::npos);
    EXPECT_NE(message({paths[0], other}).find("other.fts"), std::string::npos);
    EXPECT_NE(message({paths[0], garbage}).find("garbage.fts"), std::string::npos);
    EXPECT_NE(message({paths[0], (dir / "missing.fts").string()}).find("missing.fts"), std::string::npos);

    MasterOptions o;
    o.kind = MasterKind::Bias;
    o.files = paths;
    int polls = 0;
    // The callback answers true from the third poll on. BuildMaster then gives back nullptr
    // instead of throwing.
    o.cancelled = [&] { return ++polls > 2; };
    EXPECT_EQ(BuildMaster(o), nullptr);

    // Dark scaling needs exposure times.
    auto dark = proctest::Constant(30, 20, BW_IMAGE, 5);
    auto bias = proctest::Constant(30, 20, BW_IMAGE, 1);
    MasterOptions f;
    f.kind = MasterKind::Flat;
    f.files = paths;
    f.dark = dark.get();
    f.bias = bias.get();
    // Scaling the dark needs exposure times, and the frames here were written with {}, so they
    // have none. BuildMaster throws.
    f.scaleDark = true;
    EXPECT_THROW(BuildMaster(f), CTextException);
    auto master = proctest::Constant(30, 20, BW_IMAGE, 5);
    // A .png name is refused, and so is a folder that does not exist.
    EXPECT_THROW(WriteMaster((dir / "master.png").string(), *master), CTextException);
    EXPECT_THROW(WriteMaster((dir / "no/such/folder/master.fts").string(), *master), CTextException);
}

}  // namespace
