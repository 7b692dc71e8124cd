// Stacking 20 frames of 4096 × 4096 (VELORIUM_BENCH_FRAMES, VELORIUM_BENCH_SIZE
// override both): RotateAdd with cubic interpolation in mean mode, and with
// artefact rejection at the default 64 MB strip limit, and the mean stack
// with its points found automatically from the stars; beside Siril's
// register + stack on the same files.
//
// Each run happens in a child process, so that its peak resident memory
// (reported as the counter peak_MB) is its own: our rows fork and call the
// composite engine on the frame files; Siril's rows exec siril-cli. Every row
// uses manual time (the child's wall time). A last row times one RotateAdd
// in-process, without file reading (items = pixels).
//
// Run: nice build/bench/bench_stacking   (the frames are written once into
// /tmp/velorium_bench_stacking_<frames>_<size>/ and reused; Siril rows are
// skipped when siril-cli is missing).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bare_fits.h"
#include "bench/child_process.h"
#include "core/analysis/auto_register.h"
#include "core/compositing/align_add.h"
#include "core/compositing/composite_engine.h"
#include "core/formats/format_dispatch.h"
#include "core/settings/app_settings.h"

namespace {

namespace fs = std::filesystem;

const int kFrames = kBenchFrames;
const int kSize = kBenchSize;

struct Motion {
    double dx, dy, angle;
};

Motion FrameMotion(int k) {
    if (k == 0) return {0, 0, 0};
    std::mt19937 rng(100 + k);
    std::uniform_real_distribution<double> shift(-20, 20), turn(-0.5, 0.5);
    return {shift(rng), shift(rng), turn(rng) * M_PI / 180.0};
}

// Reference position (x, y) as it appears in frame k: turned about the centre, then shifted.
void Apply(const Motion& m, double x, double y, double& ox, double& oy) {
    const double c = kSize / 2.0, ca = std::cos(m.angle), sa = std::sin(m.angle);
    ox = c + ca * (x - c) - sa * (y - c) + m.dx;
    oy = c + sa * (x - c) + ca * (y - c) + m.dy;
}

const double kRefA[2] = {0.2, 0.25}, kRefB[2] = {0.8, 0.75};  // two stars, as fractions of the size

fs::path DataDir() { return fs::temp_directory_path() / ("velorium_bench_stacking_" + std::to_string(kFrames) + "_" + std::to_string(kSize)); }

std::string FrameName(int k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%03d.fit", k);
    return name;
}

void WriteFits(const fs::path& path, const std::vector<std::int16_t>& data) { WriteBareFits(path, data, kSize, kSize); }

// Star fields: a sky of 1000 with noise, 2000 stars (the two reference stars
// bright), each frame moved by its motion. Written once.
void EnsureFrames() {
    const fs::path dir = DataDir();
    if (fs::exists(dir / "complete")) return;
    fs::create_directories(dir);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> pos(20, kSize - 20), flux(300, 8000);
    struct Star { double x, y, f; };
    std::vector<Star> stars{{kRefA[0] * kSize + 0.3, kRefA[1] * kSize + 0.6, 15000},
                            {kRefB[0] * kSize + 0.7, kRefB[1] * kSize + 0.2, 15000}};
    for (int i = 0; i < 2000; ++i) stars.push_back({pos(rng), pos(rng), flux(rng)});
    std::vector<std::int16_t> data(std::size_t(kSize) * kSize);
    std::uint32_t seed = 1;
    for (int k = 0; k < kFrames; ++k) {
        for (auto& v : data) {
            // Cheap noise: the sum of four bytes of an LCG, sigma about 37.
            seed = seed * 1664525u + 1013904223u;
            v = std::int16_t(1000 + (int(seed & 0xFF) + int((seed >> 8) & 0xFF) + int((seed >> 16) & 0xFF) +
                                     int(seed >> 24) - 510) / 4);
        }
        const Motion m = FrameMotion(k);
        for (const Star& s : stars) {
            double x, y;
            Apply(m, s.x, s.y, x, y);
            for (int v = int(y) - 6; v <= int(y) + 6; ++v)
                for (int u = int(x) - 6; u <= int(x) + 6; ++u) {
                    if (u < 0 || v < 0 || u >= kSize || v >= kSize) continue;
                    const double r2 = (u - x) * (u - x) + (v - y) * (v - y);
                    auto& px = data[std::size_t(v) * kSize + u];
                    px = std::int16_t(std::min(32767.0, px + s.f * std::exp(-r2 / (2 * 1.8 * 1.8))));
                }
        }
        WriteFits(dir / FrameName(k), data);
    }
    std::ofstream(dir / "complete") << "ok\n";
}

CompositeJob Job(bool artefacts, CombineMethod method = CombineMethod::Rejection) {
    CompositeJob job = NewCompositeJob(BW_IMAGE, 0, AppSettings{});
    job.referencePoints = 2;
    job.average = true;
    job.removeArtefacts = artefacts;
    job.removeBorders = false;
    job.memoryMB = 64;
    job.combine.method = method;
    for (int k = 0; k < kFrames; ++k) {
        CompositeEntry e = NewCompositeEntry(job, 0);
        e.file = (DataDir() / FrameName(k)).string();
        double x, y;
        Apply(FrameMotion(k), kRefA[0] * kSize + 0.3, kRefA[1] * kSize + 0.6, x, y);
        e.x[0] = float(x);
        e.y[0] = float(y);
        Apply(FrameMotion(k), kRefB[0] * kSize + 0.7, kRefB[1] * kSize + 0.2, x, y);
        e.x[1] = float(x);
        e.y[1] = float(y);
        job.lists[0].entries.push_back(e);
    }
    return job;
}

using benchchild::ChildRun;
using benchchild::InChild;

struct Quiet : CompositeReporter {
    void Message(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};

void ReportStack(benchmark::State& state, const ChildRun& r) {
    benchchild::Report(state, r);
    state.counters["frames"] = kFrames;
    state.counters["size"] = kSize;
}

void BM_Stack(benchmark::State& state, bool artefacts, CombineMethod method = CombineMethod::Rejection) {
    EnsureFrames();
    for (auto _ : state) {
        ReportStack(state, InChild([&] {
            Quiet quiet;
            return RunComposite(Job(artefacts, method), quiet) ? 0 : 1;
        }));
    }
}

// The same mean stack with the points found from the stars (detection and
// matching of every frame included), as a night without points placed by hand.
void BM_StackAutoRegistered(benchmark::State& state) {
    EnsureFrames();
    for (auto _ : state) {
        Report(state, InChild([&] {
            Quiet quiet;
            CompositeJob job = Job(false);
            if (!RegisterJob(job, RegisterOptions{}, quiet).ok) return 1;
            return RunComposite(job, quiet) ? 0 : 1;
        }));
    }
}

// One RotateAdd of frame 1 onto an accumulator, in-process (no file reading):
// the arithmetic alone, per frame.
void BM_RotateAddOneFrame(benchmark::State& state) {
    EnsureFrames();
    CPicture frame;
    OpenPictureFile((DataDir() / FrameName(1)).string(), frame);
    CPicture acc;
    acc.Create(std::uint16_t(kSize), std::uint16_t(kSize), BW_IMAGE, false);
    acc.AllocateLayers(true);
    acc.AllocateWeightPlanes(0, 1);
    const CompositeJob job = Job(false);
    const RefPoint A[2] = {job.lists[0].entries[1].Point(0), job.lists[0].entries[1].Point(1)};
    const RefPoint B[2] = {job.lists[0].entries[0].Point(0), job.lists[0].entries[0].Point(1)};
    AlignAndAdd(acc, frame, A, B, 2, nullptr, 0, 1.0f, 0, true, nullptr);  // first touch of the pages
    for (auto _ : state) AlignAndAdd(acc, frame, A, B, 2, nullptr, 0, 1.0f, 0, true, nullptr);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kSize * kSize);  // pixels
}

// Siril 1.0: convert the frames to a sequence, register (star detection and
// a similarity/homography per frame, frames resampled), then stack.
void BM_Siril(benchmark::State& state, const char* stack) {
    if (!benchchild::PeerInstalled(state, "siril-cli")) return;
    EnsureFrames();
    // A folder of this process's own: other runs may share the frames.
    const fs::path work = DataDir() / ("siril_" + std::to_string(getpid()));
    for (auto _ : state) {
        fs::remove_all(work);
        fs::create_directories(work);
        for (int k = 0; k < kFrames; ++k) fs::create_symlink(DataDir() / FrameName(k), work / FrameName(k));
        const fs::path script = work / "run.ssf";
        std::ofstream(script) << "requires 1.0.0\nsetcpu 2\ncd " << work.string()
                              << "\nconvert f -out=" << work.string() << "\nregister f\n"
                              << stack << "\n";
        ReportStack(state, benchchild::Exec({"siril-cli", "-s", script.string()}));
    }
    fs::remove_all(work);  // Siril's converted and registered copies of every frame
}

}  // namespace

BENCHMARK_CAPTURE(BM_Stack, rotate_cubic_mean, false)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_StackAutoRegistered)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_Stack, rotate_cubic_rejection_64MB, true)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
// Kappa-sigma 3/3 as Siril's "rej s 3 3" below, at the same 64 MB limit.
BENCHMARK_CAPTURE(BM_Stack, rotate_cubic_sigma_3_3_64MB, false, CombineMethod::SigmaClip)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
// Siril's "register" alone, so that its stacking share can be told apart.
BENCHMARK_CAPTURE(BM_Siril, convert_register, "")->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_Siril, register_stack_mean, "stack r_f rej n -nonorm")->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_Siril, register_stack_sigma_rejection, "stack r_f rej s 3 3 -nonorm")->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
// Last: it starts OpenMP's threads in this process, after which forked
// children must not use OpenMP.
BENCHMARK(BM_RotateAddOneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
