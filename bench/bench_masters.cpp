// A calibration master from 50 frames of 4096 × 4096 (VELORIUM_BENCH_FRAMES,
// VELORIUM_BENCH_SIZE override both), whole-process wall time and peak
// memory, side by side:
//   ours_master/MB   veloriumxp-cli master OUT IN… --kind bias --method sigma --memory MB
//                    (512: strips from the scratch file; 4096: every frame in memory)
//   siril            siril_master.ssf (convert + stack rej 3 3, 16-bit output)
// The frames are written once into /tmp/velorium_bench_masters_<frames>_<size>/.
// Run: nice build/bench/bench_masters; for the growth with the frame count
// VELORIUM_BENCH_FRAMES=10, 20, 40.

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

const int kFrames = BenchSetting("VELORIUM_BENCH_FRAMES", 50);
const int kSize = kBenchSize;

fs::path DataDir() { return BenchDataDir("masters", kFrames, kSize); }

std::string FrameName(int k) { return NumberedFrame("frame", k); }

// Bias frames: a fixed pattern around 1000, noise, and now and then a cosmic-ray hit.
void EnsureFrames() {
    const fs::path dir = DataDir();
    if (fs::exists(dir / "complete")) return;
    fs::create_directories(dir);
    const std::size_t n = std::size_t(kSize) * kSize;
    std::vector<std::int16_t> frame(n);
    std::uint32_t seed = 9;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int k = 0; k < kFrames; ++k) {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const std::uint32_t r = next();
                const int noise = (int(r & 0xFF) + int((r >> 8) & 0xFF) + int((r >> 16) & 0xFF) - 382) / 8;
                int v = 1000 + (x * 13 + y * 7) % 40 + noise;
                if ((r >> 24) == 0 && (next() & 0xF) == 0) v += 20000;
                frame[std::size_t(y) * kSize + x] = std::int16_t(v);
            }
        WriteBareFits(dir / FrameName(k), frame, kSize, kSize);
    }
    std::ofstream(dir / "complete") << "ok\n";
}

void Counters(benchmark::State& state) {
    state.counters["frames"] = kFrames;
    state.counters["size"] = kSize;
}

void BM_OursMaster(benchmark::State& state) {
    EnsureFrames();
    const fs::path out = DataDir() / "ours_master.fit";
    for (auto _ : state) {
        fs::remove(out);
        std::vector<std::string> argv{VELORIUM_CLI_PATH, "master", out.string(), "--kind", "bias", "--method", "sigma",
                                      "--memory", std::to_string(state.range(0))};
        for (int k = 0; k < kFrames; ++k) argv.push_back((DataDir() / FrameName(k)).string());
        benchchild::Report(state, benchchild::Exec(argv));
    }
    Counters(state);
}

void BM_Siril(benchmark::State& state) {
    if (!benchchild::PeerInstalled(state, "siril-cli")) return;
    EnsureFrames();
    std::vector<std::string> files;
    for (int k = 0; k < kFrames; ++k) files.push_back(FrameName(k));
    for (auto _ : state)
        benchchild::Report(state, benchchild::RunSirilScript(VELORIUM_SOURCE_DIR, "siril_master.ssf",
                                                             DataDir() / "siril", DataDir(), files));
    Counters(state);
}

}  // namespace

BENCHMARK(BM_OursMaster)->Arg(512)->Arg(4096)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Siril)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

BENCHMARK_MAIN();
