// The composite builder end to end on synthetic star fields.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>

#include "core/compositing/composite_engine.h"
#include "core/compositing/lrgb_bias.h"
#include "core/formats/fits_writer.h"
#include "core/image/new_document_request.h"
#include "core/processing/defect_map.h"
#include "core/settings/app_settings.h"
#include "tests/core/compositing/star_frames.h"
#include "tests/core/processing/processing_fixtures.h"
#include "tests/test_support.h"

namespace {

using stacktest::Motion;
using stacktest::StarFrame;

struct Recorder : CompositeReporter {
    std::vector<std::string> messages;
    void Message(const std::string& text) override { messages.push_back(text); }
};

struct Frames {
    std::vector<std::unique_ptr<CPicture>> pictures;
    std::vector<Motion> motions;
};

// Reference-star indices for n points: spread over the field.
const int kRefStars[4][4] = {{0}, {0, 3}, {0, 1, 2}, {0, 1, 2, 3}};

CompositeJob GreyJob(int n) {
    CompositeJob job = NewCompositeJob(BW_IMAGE, 0, AppSettings{});
    job.referencePoints = n;
    job.removeBorders = false;
    job.average = true;
    return job;
}

// Adds an entry per frame whose points lie near (not on) the stars.
void AddEntries(CompositeJob& job, Frames& frames, int n, int list = 0, float rough = 1.4f) {
    const auto stars = stacktest::DefaultStars();
    for (std::size_t k = 0; k < frames.pictures.size(); ++k) {
        CompositeEntry e = NewCompositeEntry(job, list);
        e.picture = frames.pictures[k].get();
        for (int i = 0; i < n; ++i) {
            const RefPoint p = frames.motions[k].Apply(stars[kRefStars[n - 1][i]].x, stars[kRefStars[n - 1][i]].y);
            e.x[i] = p.x + rough;
            e.y[i] = p.y - rough * 0.7f;
        }
        job.lists[list].entries.push_back(e);
    }
}

Frames MakeFrames(const std::vector<Motion>& motions, float noise, int w = 120, int h = 100) {
    Frames f;
    f.motions = motions;
    unsigned seed = 11;
    for (const Motion& m : motions)
        f.pictures.push_back(StarFrame(w, h, stacktest::DefaultStars(), m, 1000, noise, seed++));
    return f;
}

double BackgroundSigma(const CPicture& p, int x0, int y0, int x1, int y1) {
    double sum = 0, sq = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double v = p.Layer(0)[y][x];
            sum += v;
            sq += v * v;
            ++n;
        }
    const double mean = sum / n;
    return std::sqrt(sq / n - mean * mean);
}

TEST(CompositeEngine, StarsOfEveryMethodLandWithinATenthOfAPixel) {
    const float deg = 3.1415927f / 180.0f;
    for (int n = 1; n <= 4; ++n) {
        std::vector<Motion> motions{{}};
        for (int k = 1; k < 6; ++k) {
            Motion m;
            m.dx = 2.37f * k - 6.0f;
            m.dy = -1.61f * k + 3.5f;
            m.cx = 60;
            m.cy = 50;
            if (n > 1) m.angle = (k % 2 ? 1.0f : -1.5f) * k * deg;
            motions.push_back(m);
        }
        Frames frames = MakeFrames(motions, 8.0f);
        CompositeJob job = GreyJob(n);
        AddEntries(job, frames, n);
        RefSearchSet search;
        ASSERT_EQ(RefineJob(job, search), 0);
        Recorder rec;
        auto out = RunComposite(job, rec);
        ASSERT_TRUE(out) << n;
        EXPECT_TRUE(rec.messages.empty());
        EXPECT_EQ(out->Header().width, 120);
        for (const auto& star : stacktest::DefaultStars()) {
            const RefSearchResult r = FindReference(*out, PositiveCentroid, star.x, star.y, 3, 4);
            EXPECT_NEAR(r.x, star.x, 0.1) << n << " points, star " << star.x;
            EXPECT_NEAR(r.y, star.y, 0.1) << n << " points, star " << star.y;
        }
    }
}

TEST(CompositeEngine, NoiseFallsWithTheSquareRootOfTheFrameCount) {
    std::vector<double> sigma;
    for (int count : {1, 4, 9}) {
        std::vector<Motion> motions;
        for (int k = 0; k < count; ++k) {
            Motion m;
            m.dx = float(k % 3);
            m.dy = float(k / 3);
            motions.push_back(m);
        }
        Frames frames = MakeFrames(motions, 20.0f, 160, 100);
        CompositeJob job = GreyJob(1);
        AddEntries(job, frames, 1, 0, 0.0f);  // exact points: whole-pixel shifts, no interpolation
        Recorder rec;
        auto out = RunComposite(job, rec);
        ASSERT_TRUE(out);
        sigma.push_back(BackgroundSigma(*out, 110, 5, 155, 90));
    }
    EXPECT_NEAR(sigma[0], 20.0, 2.0);
    EXPECT_NEAR(sigma[0] / sigma[1], 2.0, 0.25);
    EXPECT_NEAR(sigma[0] / sigma[2], 3.0, 0.4);
}

TEST(CompositeEngine, ArtefactRejectionRemovesASatelliteTrail) {
    std::vector<Motion> motions;
    for (int k = 0; k < 5; ++k) motions.push_back(Motion{float(k), float(-k), 0, 1, 0, 0});
    Frames frames = MakeFrames(motions, 10.0f, 400, 300);
    // A trail across frame 2 only.
    for (int x = 0; x < 400; ++x) {
        const int y = 40 + x / 2;
        for (int w = -1; w <= 1; ++w) frames.pictures[2]->Layer(0)[y + w][x] += 6000;
    }
    auto run = [&](bool artefacts, int memoryMB) {
        CompositeJob job = GreyJob(1);
        job.removeArtefacts = artefacts;
        job.memoryMB = memoryMB;
        AddEntries(job, frames, 1, 0, 0.0f);
        Recorder rec;
        auto out = RunComposite(job, rec);
        EXPECT_TRUE(rec.messages.empty());
        return out;
    };
    auto plain = run(false, 64);
    auto clean = run(true, 64);
    auto strips = run(true, 1);  // 5 · 400 · 300 · 3 bytes need two strips of 1 MB
    ASSERT_TRUE(plain && clean && strips);
    EXPECT_EQ(RejectionStripCount(5, 400, 300, 1), 2);
    EXPECT_EQ(proctest::Differences(*clean, *strips), 0);
    // Frame 2 is shifted by (2, −2): its trail lies on rows 42 + x/2 − ... of the composite.
    int visible = 0, removed = 0;
    for (int x = 100; x < 300; ++x) {
        const int y = 40 + (x + 2) / 2 + 2;
        visible += plain->Layer(0)[y][x] > 1000 + 800;
        removed += std::abs(clean->Layer(0)[y][x] - 1000) < 40;
    }
    EXPECT_GT(visible, 190);
    EXPECT_GT(removed, 190);
}

// A strip-wise stack must not depend on how much memory it may use (that
// sets the strip count, and with it whether exposures come back from the
// scratch cache or as rows straight from their files) nor on the thread
// count. Rotated frames and fractional reference points put every strip's
// positions off the integer grid. With a dark every strip reads corrected
// exposures from the cache; without one the plain FITS files (16-bit and
// floating point, whose samples need the extremes of the whole frame) are
// read row by row.
TEST(CompositeEngine, StripStackIsTheSameForEveryMemoryLimitAndThreadCount) {
    const float deg = 3.1415927f / 180.0f;
    std::vector<Motion> motions;
    for (int k = 0; k < 10; ++k)
        motions.push_back(Motion{0.37f * float(k), -0.61f * float(k), 0.4f * deg * float(k), 1.0f, 150, 120});
    Frames frames = MakeFrames(motions, 15.0f, 300, 240);
    testsupport::TempDir dir;
    auto dark = proctest::MakePicture(300, 240, BW_IMAGE, false, [](int, int x, int y) { return (x + 2 * y) % 50; });
    const std::string darkPath = (dir / "dark.fts").string();
    SaveFitsFile(darkPath, *dark, dark->StoredParams());
    std::vector<std::string> paths;
    for (std::size_t k = 0; k < frames.pictures.size(); ++k) {
        paths.push_back((dir / ("f" + std::to_string(k) + ".fts")).string());
        FitsWriteOptions options;
        options.floatSamples = k % 3 == 1;
        CPicture& p = *frames.pictures[k];
        if (k % 3 == 2) {  // an unsigned camera's file: the same physical values on zero point 32768
            for (int y = 0; y < p.Header().height; ++y)
                for (Sample* v = p.Layer(0)[y]; v != p.Layer(0)[y] + p.Header().width; ++v)
                    *v = Sample(std::max(int(*v) - 32768, -32768));
            p.SetZeroPoint(32768);
        }
        SaveFitsFile(paths.back(), p, p.StoredParams(), options);
    }
    CombineOptions winsor;
    winsor.method = CombineMethod::Winsor;
    winsor.normalisation = FrameNormalisation::Additive;
    winsor.weighting = FrameWeighting::Noise;
    CombineOptions median;
    median.method = CombineMethod::Median;
    struct Case {
        int n;
        CombineOptions combine;
        bool dark;
        bool sum = false;
    };
    const Case cases[] = {{1, CombineOptions{}, true}, {2, CombineOptions{}, true}, {4, CombineOptions{}, true},
                          {2, winsor, true},           {3, median, true},           {2, CombineOptions{}, false},
                          {3, median, false},          {4, winsor, false},          {2, CombineOptions{}, true, true},
                          {2, median, false, true}};
    EXPECT_EQ(RejectionStripCount(10, 300, 240, 1), 3);
    EXPECT_EQ(RejectionStripCount(10, 300, 240, 2), 2);
    for (const auto& [n, combine, dark, sum] : cases) {
        auto run = [&](int memoryMB, int threads) {
            CompositeJob job = GreyJob(n);
            job.average = !sum;
            job.removeArtefacts = true;
            job.combine = combine;
            job.memoryMB = memoryMB;
            job.lists[0].darkFlat.useDark = dark;
            job.lists[0].darkFlat.darkPath = darkPath;
            AddEntries(job, frames, n, 0, 0.23f);
            for (std::size_t k = 0; k < paths.size(); ++k) {
                job.lists[0].entries[k].picture = nullptr;
                job.lists[0].entries[k].file = paths[k];
            }
            Recorder rec;
            omp_set_num_threads(threads);
            auto out = RunComposite(job, rec);
            omp_set_num_threads(omp_get_num_procs());
            EXPECT_TRUE(rec.messages.empty());
            return out;
        };
        auto whole = run(2048, 2);
        ASSERT_TRUE(whole);
        for (auto [memoryMB, threads] : {std::pair{1, 1}, {1, 3}, {2, 2}}) {
            auto other = run(memoryMB, threads);
            ASSERT_TRUE(other);
            EXPECT_EQ(proctest::Differences(*whole, *other), 0)
                << n << " points, method " << int(combine.method) << (dark ? ", dark, " : ", ") << (sum ? "sum, " : "") << memoryMB
                << " MB, " << threads << " threads";
        }
        // Without a scratch folder (no cache) every strip reads its exposures again.
        const char* tmp = std::getenv("TMPDIR");
        const std::string saved = tmp ? tmp : "";
        setenv("TMPDIR", "/nonexistent/velorium", 1);
        auto reread = run(1, 2);
        if (tmp) setenv("TMPDIR", saved.c_str(), 1);
        else unsetenv("TMPDIR");
        ASSERT_TRUE(reread);
        EXPECT_EQ(proctest::Differences(*whole, *reread), 0) << n << " points, without a cache" << (dark ? ", dark" : "");
    }
}

// Mosaics developed by super-pixels are stacked at half size: every strip,
// also one that takes its exposures back from the scratch cache, must place
// them by the developed picture's reference points.
TEST(CompositeEngine, SuperPixelStackIsTheSameInStrips) {
    std::vector<Motion> motions;
    for (int k = 0; k < 4; ++k) motions.push_back(Motion{2.0f * float(k), -1.0f * float(k), 0, 1.0f, 0, 0});
    Frames frames = MakeFrames(motions, 10.0f, 960, 720);
    testsupport::TempDir dir;
    auto run = [&](int memoryMB) {
        CompositeJob job = NewCompositeJob(RGB_IMAGE, 0, AppSettings{});
        job.referencePoints = 2;
        job.removeBorders = false;
        job.average = true;
        job.removeArtefacts = true;
        job.memoryMB = memoryMB;
        DebayerOptions debayer;
        debayer.method = DebayerMethod::SuperPixel;
        debayer.pattern = BayerPattern{CfaPattern::RGGB};
        job.debayer = debayer;
        AddEntries(job, frames, 2, job.OverallList(), 0.0f);
        for (std::size_t k = 0; k < frames.pictures.size(); ++k) {
            CompositeEntry& e = job.lists[job.OverallList()].entries[k];
            e.file = (dir / ("m" + std::to_string(k) + ".fts")).string();
            e.picture = nullptr;
            if (memoryMB == 2048) SaveFitsFile(e.file, *frames.pictures[k], frames.pictures[k]->StoredParams());
        }
        Recorder rec;
        auto out = RunComposite(job, rec);
        EXPECT_TRUE(rec.messages.empty());
        return out;
    };
    auto whole = run(2048);
    ASSERT_TRUE(whole);
    EXPECT_GT(RejectionStripCount(4, 480, 360, 1), 1);
    auto strips = run(1);
    ASSERT_TRUE(strips);
    EXPECT_EQ(proctest::Differences(*whole, *strips), 0);
}

TEST(CompositeEngine, SizeFactorTwoScalesAboutTheReferenceStar) {
    Frames frames = MakeFrames({Motion{}, Motion{3, 2, 0, 1, 0, 0}}, 0.0f, 100, 80);
    CompositeJob job = GreyJob(1);
    job.sizeFactor = 2.0f;
    AddEntries(job, frames, 1, 0, 0.0f);
    Recorder rec;
    auto out = RunComposite(job, rec);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Header().width, 199);
    EXPECT_EQ(out->Header().height, 159);
    for (const auto& star : stacktest::DefaultStars()) {
        const RefSearchResult r = FindReference(*out, PositiveCentroid, 2 * star.x, 2 * star.y, 3, 6);
        EXPECT_NEAR(r.x, 2 * star.x, 0.1);
        EXPECT_NEAR(r.y, 2 * star.y, 0.1);
    }
}

TEST(CompositeEngine, BordersAreCutToTheCoveredRegion) {
    Frames frames = MakeFrames({Motion{}, Motion{-4, -3, 0, 1, 0, 0}}, 0.0f);
    CompositeJob job = GreyJob(1);
    job.removeBorders = true;
    AddEntries(job, frames, 1, 0, 0.0f);
    Recorder rec;
    auto out = RunComposite(job, rec);
    ASSERT_TRUE(out);
    // Covered: columns 4 … 119, rows 3 … 99; the cut leaves out the last column and row.
    EXPECT_EQ(out->Header().width, 115);
    EXPECT_EQ(out->Header().height, 96);
    EXPECT_EQ(out->Header().weightPlanes, nullptr);
    EXPECT_EQ(out->Layer(0)[0][0], frames.pictures[0]->Layer(0)[3][4]);
}

TEST(CompositeEngine, ColourListsWeightsAndBias) {
    // RGB from three grey channel lists; red has factor 2.
    CompositeJob job = NewCompositeJob(RGB_IMAGE, 0, AppSettings{});
    job.referencePoints = 1;
    job.removeBorders = false;
    ASSERT_EQ(job.lists.size(), 4u);
    std::vector<std::unique_ptr<CPicture>> pics;
    for (int c = 0; c < 3; ++c) {
        pics.push_back(proctest::Constant(30, 20, BW_IMAGE, 100 * (c + 1)));
        CompositeEntry e = NewCompositeEntry(job, c);
        e.picture = pics.back().get();
        e.x[0] = 5;
        e.y[0] = 5;
        if (c == 0) e.factors[0] = 2.0f;
        job.lists[c].entries.push_back(e);
    }
    Recorder rec;
    auto out = RunComposite(job, rec);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Header().type, RGB_IMAGE);
    EXPECT_EQ(out->Layer(0)[7][7], 200);
    EXPECT_EQ(out->Layer(1)[7][7], 200);
    EXPECT_EQ(out->Layer(2)[7][7], 300);
    ASSERT_TRUE(out->StoredParams().weights);
    EXPECT_EQ(*out->StoredParams().weights, (std::array<float, 3>{1.0f, 2.0f, 2.0f}));
    // Averaging: every sum counts 1.
    job.average = true;
    job.greenRatio = 3.0f;
    out = RunComposite(job, rec);
    EXPECT_EQ(*out->StoredParams().weights, (std::array<float, 3>{1.0f, 3.0f, 1.0f}));

    // LRGB from the overall list: the automatic bias is stored.
    CompositeJob lrgb = NewCompositeJob(LRGB_IMAGE, 0, AppSettings{});
    lrgb.referencePoints = 1;
    lrgb.removeBorders = false;
    ASSERT_EQ(lrgb.lists.size(), 5u);
    auto frame = proctest::MakePicture(30, 20, LRGB_IMAGE, false, [](int l, int x, int) { return x == 3 ? 999 : 10 * (l + 1); });
    CompositeEntry e = NewCompositeEntry(lrgb, 4);
    EXPECT_EQ(e.factors.size(), 4u);
    e.picture = frame.get();
    lrgb.lists[4].entries.push_back(e);
    out = RunComposite(lrgb, rec);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->StoredParams().lrgbBias, (std::array<std::int16_t, 4>{10, 20, 30, 40}));
    EXPECT_TRUE(rec.messages.empty());
}

TEST(CompositeEngine, FailureMessages) {
    Recorder rec;
    CompositeJob job = GreyJob(1);
    CompositeEntry missing = NewCompositeEntry(job, 0);
    missing.file = "/nonexistent/frame.fts";
    job.lists[0].entries.push_back(missing);
    EXPECT_FALSE(RunComposite(job, rec));
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0], composite_messages::kNoImage);

    // Too large an output.
    testsupport::TempDir dir;
    auto frame = proctest::Constant(200, 100, BW_IMAGE, 500);
    const std::string path = (dir / "a.fts").string();
    SaveFitsFile(path, *frame, frame->StoredParams());
    job.lists[0].entries.clear();
    CompositeEntry good = NewCompositeEntry(job, 0);
    good.file = path;
    job.lists[0].entries = {missing, good, good};
    job.sizeFactor = 100.0f;
    rec.messages.clear();
    EXPECT_FALSE(RunComposite(job, rec));
    EXPECT_EQ(rec.messages, std::vector<std::string>{composite_messages::kNotCreated});

    // A missing dark and a flat of the wrong size: reported, the composite is still made.
    auto flat = proctest::Constant(50, 50, BW_IMAGE, 1000);
    const std::string flatPath = (dir / "flat.fts").string();
    SaveFitsFile(flatPath, *flat, flat->StoredParams());
    job.sizeFactor = 1.0f;
    job.lists[0].darkFlat.useDark = true;
    job.lists[0].darkFlat.darkPath = (dir / "none.fts").string();
    job.lists[0].darkFlat.useFlat = true;
    job.lists[0].darkFlat.flatPath = flatPath;
    rec.messages.clear();
    auto out = RunComposite(job, rec);
    ASSERT_TRUE(out);
    EXPECT_EQ(rec.messages, (std::vector<std::string>{composite_messages::kDarkFailed,
                                                      composite_messages::kCorrectionFailed}));
    EXPECT_EQ(out->Layer(0)[50][100], 500);
}

TEST(CompositeEngine, DarkCorrectionPerList) {
    testsupport::TempDir dir;
    auto dark = proctest::Constant(40, 30, BW_IMAGE, 100);
    const std::string darkPath = (dir / "dark.fts").string();
    SaveFitsFile(darkPath, *dark, dark->StoredParams());
    auto a = proctest::Constant(40, 30, BW_IMAGE, 600);
    auto b = proctest::Constant(40, 30, BW_IMAGE, 700);
    a->Layer(0)[15][20] = b->Layer(0)[15][20] = 9000;  // a hot pixel of the sensor
    const std::string mapPath = (dir / "defects.txt").string();
    SaveDefectMap(mapPath, {40, 30, {{20, 15, true}}});
    CompositeJob job = GreyJob(1);
    job.average = false;
    job.lists[0].darkFlat.useDark = true;
    job.lists[0].darkFlat.darkPath = darkPath;
    job.lists[0].darkFlat.useDefectMap = true;
    job.lists[0].darkFlat.defectMapPath = mapPath;
    for (CPicture* p : {a.get(), b.get()}) {
        CompositeEntry e = NewCompositeEntry(job, 0);
        e.picture = p;
        e.x[0] = e.y[0] = 10;
        job.lists[0].entries.push_back(e);
    }
    struct Corrections : Recorder {
        int count = 0;
        void PictureCorrected(CPicture&, const std::string& suffix) override {
            EXPECT_EQ(suffix, "<Dunkelkorr.>");
            ++count;
        }
    } rec;
    auto out = RunComposite(job, rec);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Layer(0)[10][10], 500 + 600);  // summed after subtracting the dark
    EXPECT_EQ(out->Layer(0)[15][20], 500 + 600);  // the hot pixel replaced by its neighbours
    EXPECT_EQ(rec.count, 2);
    EXPECT_EQ(a->Layer(0)[0][0], 500);  // open pictures are corrected in place

    // A map of another sensor is a correction error (the dark still applies); a missing one is named.
    SaveDefectMap(mapPath, {41, 30, {}});
    auto c = proctest::Constant(40, 30, BW_IMAGE, 600);
    job.lists[0].entries[0].picture = c.get();
    Recorder mismatch;
    EXPECT_TRUE(RunComposite(job, mismatch));
    EXPECT_EQ(mismatch.messages, std::vector<std::string>{composite_messages::kCorrectionFailed});
    EXPECT_EQ(c->Layer(0)[0][0], 500);
    job.lists[0].darkFlat.defectMapPath = (dir / "none.txt").string();
    Recorder missing;
    EXPECT_TRUE(RunComposite(job, missing));
    ASSERT_EQ(missing.messages.size(), 1u);
    EXPECT_NE(missing.messages[0].find("none.txt"), std::string::npos);
}

// A list's bias is taken off first and its dark (holding the bias, 60 s)
// scaled to each exposure's time: 600 − 100 − (t / 60)·20.
TEST(CompositeEngine, BiasAndScaledDarkPerList) {
    testsupport::TempDir dir;
    const auto save = [&dir](const char* name, Sample value, float exposure) {
        auto p = proctest::Constant(40, 30, BW_IMAGE, value);
        proctest::SetExposureTime(*p, exposure);
        const std::string path = (dir / name).string();
        SaveFitsFile(path, *p, p->StoredParams());
        return path;
    };
    CompositeJob job = GreyJob(1);
    job.average = false;
    DarkFlatSlot& slot = job.lists[0].darkFlat;
    slot.useBias = true;
    slot.biasPath = save("bias.fts", 100, 0.0f);
    slot.useDark = true;
    slot.darkPath = save("dark.fts", 120, 60.0f);
    slot.scaleDark = true;
    slot.darkDivisor = 4.0f;  // not used with a bias
    for (const char* name : {"a.fts", "b.fts"}) {
        CompositeEntry e = NewCompositeEntry(job, 0);
        e.file = save(name, 600, name[0] == 'a' ? 120.0f : 30.0f);
        e.x[0] = e.y[0] = 10;
        job.lists[0].entries.push_back(e);
    }
    Recorder rec;
    auto out = RunComposite(job, rec);
    ASSERT_TRUE(out);
    EXPECT_TRUE(rec.messages.empty());
    EXPECT_EQ(out->Layer(0)[10][10], (600 - 100 - 40) + (600 - 100 - 10));

    // A missing bias is named; the dark still cannot be scaled without it (it holds the bias).
    slot.biasPath = (dir / "none.fts").string();
    Recorder missing;
    EXPECT_TRUE(RunComposite(job, missing));
    EXPECT_EQ(missing.messages, (std::vector<std::string>{composite_messages::kBiasFailed,
                                                          composite_messages::kCorrectionFailed}));
}

}  // namespace

// Lists 0 … N of a grey composite end with its overlay list: with the
// overall list empty, the reference comes from there.
TEST(CompositeEngine, GreyCompositeTakesItsReferenceFromTheOverlayList) {
    Frames frames = MakeFrames({{}}, 5.0f);
    CompositeJob job = GreyJob(1);
    OverlayEntry e;
    e.picture = frames.pictures[0].get();
    e.factors = {1.0f};
    job.overlay.push_back(e);
    Recorder rec;
    auto out = RunComposite(job, rec);
    ASSERT_TRUE(out);
    EXPECT_TRUE(rec.messages.empty());
    const CPicture& ref = *frames.pictures[0];
    ASSERT_EQ(out->Header().width, ref.Header().width);
    for (int y = 0; y < ref.Header().height; y += 7)
        for (int x = 0; x < ref.Header().width; x += 5) ASSERT_EQ(out->Layer(0)[y][x], ref.Layer(0)[y][x]) << x << "," << y;
}

// A target that builds in its own pictures sees the output created first and
// every exposure come in, and ends with the same picture as a plain run.
TEST(CompositeEngine, TargetSeesTheOutputGrowAndGetsTheSameResult) {
    std::vector<Motion> motions(4);
    for (int k = 1; k < 4; ++k) {
        motions[k].dx = 1.7f * k;
        motions[k].dy = -1.1f * k;
    }
    Frames frames = MakeFrames(motions, 6.0f);
    CompositeJob job = GreyJob(1);
    job.removeBorders = true;
    AddEntries(job, frames, 1);
    struct Watching : CompositeTarget {
        std::vector<std::unique_ptr<CPicture>> made;
        std::vector<CPicture*> discarded;
        int changes = 0;
        CPicture* Create(const NewDocumentRequest& request) override {
            made.push_back(std::make_unique<CPicture>());
            return BuildNewPicture(request, *made.back()) == NewPictureResult::Ok ? made.back().get() : nullptr;
        }
        void Discard(CPicture* p) override { discarded.push_back(p); }
        void Changed(CPicture& p) override {
            EXPECT_EQ(&p, made.front().get());
            ++changes;
        }
    } target;
    Recorder rec;
    CPicture* result = RunComposite(job, rec, target);
    ASSERT_TRUE(result);
    EXPECT_EQ(target.changes, 4);  // the reference, then each of the three others
    // The border cut is a second picture; the uncut one is given back.
    ASSERT_EQ(target.made.size(), 2u);
    EXPECT_EQ(result, target.made[1].get());
    EXPECT_EQ(target.discarded, std::vector<CPicture*>{target.made[0].get()});
    auto plain = RunComposite(job, rec);
    ASSERT_TRUE(plain);
    ASSERT_EQ(result->Header().width, plain->Header().width);
    ASSERT_EQ(result->Header().height, plain->Header().height);
    for (int y = 0; y < plain->Header().height; ++y)
        for (int x = 0; x < plain->Header().width; ++x) ASSERT_EQ(result->Layer(0)[y][x], plain->Layer(0)[y][x]);
}

// A sum adds physical values (sample + zero point) and keeps the reference's
// zero point, in the plain path and in every strip-wise combination: two
// tiny frames at the same place (integer positions: no interpolation) against
// plain arithmetic on their physical values, saturating at the zero point's
// 16-bit range. Signed frames (zero point 0) sum their samples as ever.
TEST(CompositeEngine, SumsPhysicalValuesOfUnsignedFrames) {
    struct Case {
        const char* name;
        std::int32_t refZero, otherZero;
        bool stripWise;
        CombineMethod method;
    };
    const Case cases[] = {
        {"unsigned, plain", 32768, 32768, false, CombineMethod::Rejection},
        {"unsigned, rejection", 32768, 32768, true, CombineMethod::Rejection},
        {"unsigned, mean", 32768, 32768, true, CombineMethod::Mean},
        {"signed, plain", 0, 0, false, CombineMethod::Rejection},
        {"signed, rejection", 0, 0, true, CombineMethod::Rejection},
        {"signed reference, unsigned frame", 0, 32768, false, CombineMethod::Rejection},
        {"unsigned reference, signed frame, median", 32768, 0, true, CombineMethod::Median},
    };
    const int W = 16, H = 12;
    const float otherFactor = 2.0f;
    // Physical values: a ramp, one pixel each near the top and the bottom of the range.
    auto physicalA = [](int x, int y) { return x == 3 && y == 2 ? 65000 : 20000 + 37 * x + 101 * y; };
    auto physicalB = [](int x, int y) { return x == 5 && y == 7 ? 0 : 9000 + 13 * x - 17 * y; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Signed frames hold only what fits their range.
        auto stored = [](int physical, std::int32_t zero) {
            return std::clamp(physical - zero, -32768, 32767);
        };
        auto a = proctest::MakePicture(W, H, BW_IMAGE, false,
                                       [&](int, int x, int y) { return stored(physicalA(x, y), c.refZero); });
        auto b = proctest::MakePicture(W, H, BW_IMAGE, false,
                                       [&](int, int x, int y) { return stored(physicalB(x, y), c.otherZero); });
        a->SetZeroPoint(c.refZero);
        b->SetZeroPoint(c.otherZero);
        CompositeJob job = GreyJob(1);
        job.average = false;
        job.removeArtefacts = c.stripWise;
        job.combine.method = c.method;
        for (CPicture* p : {a.get(), b.get()}) {
            CompositeEntry e = NewCompositeEntry(job, 0);
            e.picture = p;
            e.x[0] = e.y[0] = 6;
            job.lists[0].entries.push_back(e);
        }
        job.lists[0].entries[1].factors = {otherFactor};
        Recorder rec;
        auto out = RunComposite(job, rec);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->ZeroPoint(), c.refZero);
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const std::int64_t sum = std::int64_t(a->PhysicalValue(a->Layer(0)[y][x])) +
                                         std::int64_t(otherFactor) * b->PhysicalValue(b->Layer(0)[y][x]);
                const int expected = int(std::clamp<std::int64_t>(sum - c.refZero, -32768, 32767));
                if (out->Layer(0)[y][x] != expected && wrong++ < 3)
                    ADD_FAILURE() << "(" << x << "," << y << "): " << out->Layer(0)[y][x] << " != " << expected;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Layers no exposure reached read as 0 on the composite's zero point.
TEST(CompositeEngine, UncoveredLayersOfAnUnsignedCompositeAreZero) {
    auto r = proctest::Constant(16, 12, BW_IMAGE, -12768);  // 20000 ADU
    r->SetZeroPoint(32768);
    CompositeJob job = NewCompositeJob(RGB_IMAGE, 0, AppSettings{});
    job.referencePoints = 1;
    job.removeBorders = false;
    for (bool average : {true, false}) {
        job.average = average;
        CompositeEntry e = NewCompositeEntry(job, 0);
        e.picture = r.get();
        e.x[0] = e.y[0] = 6;
        job.lists[0].entries = {e};
        Recorder rec;
        auto out = RunComposite(job, rec);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->PhysicalValue(out->Layer(0)[5][5]), 20000);
        EXPECT_EQ(out->PhysicalValue(out->Layer(1)[5][5]), 0);
        EXPECT_EQ(out->PhysicalValue(out->Layer(2)[11][15]), 0);
    }
}
