// Dark + flat calibration of a series of 20 frames of 4096 × 4096
// (VELORIUM_BENCH_FRAMES, VELORIUM_BENCH_SIZE override both), whole-process
// wall time, side by side:
//   ours_series   veloriumxp-cli calibrate --out-dir DIR --dark D --flat F IN…
//   ours_loop     one veloriumxp-cli calibrate IN OUT per frame (the old way)
//   siril         siril_preprocess.ssf (convert + preprocess, 16-bit output)
// The frames are written once into /tmp/velorium_bench_calibration_<frames>_<size>/.
// Run: nice build/bench/bench_calibration

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bare_fits.h"
#include "bench/child_process.h"

namespace {

namespace fs = std::filesystem;

// Both values come from the environment once at start-up, and the data folder's name carries them,
// so a run with other settings writes and uses its own frame set instead of reusing frames of
// another size.
const int kFrames = kBenchFrames;
const int kSize = kBenchSize;

fs::path DataDir() { return BenchDataDir("calibration", kFrames, kSize); }

std::string LightName(int k) { return NumberedFrame("light", k); }

// Lights: sky with vignetting and a dark current pattern plus noise; the
// dark holds the pattern, the flat the vignetting around 20000.
void EnsureFrames() {
    const fs::path dir = DataDir();
    // The marker is written only after the last frame, so an interrupted run leaves no marker and
    // the next run writes every file again over the partial folder.
    if (fs::exists(dir / "complete")) return;
    fs::create_directories(dir);
    const std::size_t n = std::size_t(kSize) * kSize;
    std::vector<std::int16_t> dark(n), flat(n), light(n);
    std::uint32_t seed = 7;
    // Each call advances a fixed-seed linear congruential generator and sums its four bytes
    // (0..1020). It subtracts 510 and divides by 8, giving about −63..63, mostly near zero. The
    // seed runs on across frames, so every light gets different but reproducible noise.
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (int(seed & 0xFF) + int((seed >> 8) & 0xFF) + int((seed >> 16) & 0xFF) + int(seed >> 24) - 510) / 8;
    };
    const double c = kSize / 2.0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const std::size_t i = std::size_t(y) * kSize + x;
            // The squared distance from the centre is scaled so that r2 is 0 at the centre, 1 at
            // the middle of an edge and 2 at a corner. The flat is then 20000, 15000 and 10000
            // there; for 4096, corner (0,0) gives r2 = 2·2048²/2048² = 2.
            const double r2 = ((x - c) * (x - c) + (y - c) * (y - c)) / (c * c);
            // A fixed diagonal pattern of 0..59 on top of 200; the lights below contain exactly
            // this, so the dark subtracts it.
            dark[i] = std::int16_t(200 + (x * 31 + y * 17) % 60);
            flat[i] = std::int16_t(20000 * (1.0 - 0.25 * r2));
        }
    WriteBareFits(dir / "dark.fit", dark, kSize, kSize);
    WriteBareFits(dir / "flat.fit", flat, kSize, kSize);
    for (int k = 0; k < kFrames; ++k) {
        // Sky is the flat divided by 20 (at most 1000), so a light stays near 1000 + 259 + 63,
        // well inside int16.
        for (std::size_t i = 0; i < n; ++i) light[i] = std::int16_t(dark[i] + flat[i] / 20 + noise());
        WriteBareFits(dir / LightName(k), light, kSize, kSize);
    }
    std::ofstream(dir / "complete") << "ok\n";
}

// Frame count and size go on every row, so results of different environment settings can be told
// apart.
void Counters(benchmark::State& state) {
    state.counters["frames"] = kFrames;
    state.counters["size"] = kSize;
}

void BM_OursSeries(benchmark::State& state) {
    EnsureFrames();
    const fs::path out = DataDir() / "ours";
    for (auto _ : state) {
        // Emptied each round so the single process writes all outputs into a fresh folder.
        fs::remove_all(out);
        std::vector<std::string> argv{VELORIUM_CLI_PATH, "calibrate", "--out-dir", out.string(), "--dark",
                                      (DataDir() / "dark.fit").string(), "--flat", (DataDir() / "flat.fit").string()};
        for (int k = 0; k < kFrames; ++k) argv.push_back((DataDir() / LightName(k)).string());
        benchchild::Report(state, benchchild::Exec(argv));
    }
    Counters(state);
}

void BM_OursLoop(benchmark::State& state) {
    EnsureFrames();
    const fs::path out = DataDir() / "ours_loop";
    for (auto _ : state) {
        fs::remove_all(out);
        // Re-created after emptying because each call here names an output file inside the folder
        // rather than the folder itself.
        fs::create_directories(out);
        benchchild::ChildRun total{0, 0};
        // A failed run turns the total into −1, which ends the loop and is then reported instead
        // of a partial sum.
        for (int k = 0; k < kFrames && total.seconds >= 0; ++k) {
            const auto r = benchchild::Exec({VELORIUM_CLI_PATH, "calibrate", (DataDir() / LightName(k)).string(),
                                             (out / LightName(k)).string(), "--dark", (DataDir() / "dark.fit").string(),
                                             "--flat", (DataDir() / "flat.fit").string()});
            total.seconds = r.seconds < 0 ? -1 : total.seconds + r.seconds;
            // The frames run one process at a time, so the row's peak is the largest single peak,
            // not a sum.
            total.peakMB = std::max(total.peakMB, r.peakMB);
        }
        benchchild::Report(state, total);
    }
    Counters(state);
}

void BM_Siril(benchmark::State& state) {
    if (!benchchild::PeerInstalled(state, "siril-cli")) return;
    EnsureFrames();
    // Names relative to the data folder, which is passed alongside them.
    std::vector<std::string> files{"dark.fit", "flat.fit"};
    for (int k = 0; k < kFrames; ++k) files.push_back(LightName(k));
    for (auto _ : state)
        benchchild::Report(state, benchchild::RunSirilScript(VELORIUM_SOURCE_DIR, "siril_preprocess.ssf",
                                                             DataDir() / "siril", DataDir(), files));
    Counters(state);
}

}  // namespace

// One run per row; with manual time, the reported time is the one set from the child run, not the
// loop's own clock.
BENCHMARK(BM_OursSeries)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Siril)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_OursLoop)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

BENCHMARK_MAIN();
