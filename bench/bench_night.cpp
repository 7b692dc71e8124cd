// A whole night: 20 lights + 20 darks + 20 flats + 20 biases of 4096 × 4096
// (VELORIUM_BENCH_FRAMES, VELORIUM_BENCH_SIZE override count and size) made
// into masters, calibrated (with the cosmetic correction), registered and
// stacked (kappa-sigma 3/3, additive normalisation), whole-process wall time
// and peak memory, side by side:
//   ours    veloriumxp-cli stack job.json (patterns and a calibration block;
//           memoryMB = VELORIUM_BENCH_MEMORY_MB, default 512, the configured limit)
//   siril   siril_night.ssf: convert, stack bias/darks, calibrate and stack
//           flats, calibrate lights (-cc=dark), register, stack
// The frames are written once into /tmp/velorium_bench_night_<frames>_<size>/:
// a star field (3000 stars) shifted by up to 20 pixels per light, sky 800,
// read noise 10, a bias of 500 with a column pattern, dark current with 400
// hot pixels, vignetting to 60 % in the corners. Results stay beside the
// frames (ours/stack.fits, siril/result.fit) for bench/night_quality.py.
// Run: nice build/bench/bench_night

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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

const int kFrames = kBenchFrames;
const int kSize = kBenchSize;
const int kMemoryMB = BenchSetting("VELORIUM_BENCH_MEMORY_MB", 512);

fs::path DataDir() {
    return fs::temp_directory_path() / ("velorium_bench_night_" + std::to_string(kFrames) + "_" + std::to_string(kSize));
}

// A fast, reproducible near-Gaussian unit deviate (sum of four bytes).
struct Noise {
    std::uint32_t seed;
    double operator()() {
        seed = seed * 1664525u + 1013904223u;
        const int s = int(seed & 0xFF) + int((seed >> 8) & 0xFF) + int((seed >> 16) & 0xFF) + int(seed >> 24);
        return (s - 510) / 147.8;
    }
};

struct Star {
    double x, y, peak;
};

void EnsureFrames() {
    const fs::path dir = DataDir();
    if (fs::exists(dir / "complete")) return;
    fs::remove_all(dir);
    for (const char* sub : {"lights", "bias", "darks", "flats"}) fs::create_directories(dir / sub);
    const int S = kSize;
    const std::size_t n = std::size_t(S) * S;
    std::vector<double> bias(n), dark(n), vignetting(n);
    Noise noise{2026};
    std::vector<double> column(std::size_t(S), 0.0);
    for (double& c : column) c = 500.0 + 5.0 * noise();
    const double c = (S - 1) / 2.0;
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            const std::size_t i = std::size_t(y) * S + x;
            bias[i] = column[std::size_t(x)];
            dark[i] = 20.0 + 0.002 * y;
            const double r2 = ((x - c) * (x - c) + (y - c) * (y - c)) / (2 * c * c);
            vignetting[i] = 1.0 - 0.4 * r2 * r2;  // 60 % in the corners
        }
    for (int k = 0; k < 400; ++k) {
        const std::size_t i = std::size_t(std::abs(noise() * 1e6 + k * 7919.0)) % n;
        dark[i] = 2000.0 + 50.0 * k;  // hot pixels, up to 22000 counts in a light's exposure
    }
    std::vector<Star> stars;
    Noise place{99};
    for (int k = 0; k < 3000; ++k) {
        const double u = std::fabs(place()) * 1e4, v = std::fabs(place()) * 1e4;
        stars.push_back({std::fmod(u * 13.7 + k * 37.0, S - 40.0) + 20.0, std::fmod(v * 17.3 + k * 53.0, S - 40.0) + 20.0,
                         150.0 * std::exp(std::fabs(place()) * 1.5)});  // 150 … about 30000
    }
    std::vector<std::int16_t> frame(n);
    std::vector<double> sky(n);
    auto write = [&](const fs::path& path, const std::vector<double>& value) {
        for (std::size_t i = 0; i < n; ++i) frame[i] = std::int16_t(std::clamp(std::lround(value[i]), -32768L, 32767L));
        WriteBareFits(path, frame, S, S);
    };
    auto name = [](const char* stem, int k) {
        char text[32];
        std::snprintf(text, sizeof text, "%s%03d.fit", stem, k);
        return std::string(text);
    };
    for (int k = 0; k < kFrames; ++k) {
        for (std::size_t i = 0; i < n; ++i) sky[i] = bias[i] + 10.0 * noise();
        write(dir / "bias" / name("bias", k), sky);
        for (std::size_t i = 0; i < n; ++i) sky[i] = bias[i] + dark[i] + std::sqrt(dark[i] + 100.0) * noise();
        write(dir / "darks" / name("dark", k), sky);
        for (std::size_t i = 0; i < n; ++i) {
            const double light = 20000.0 * vignetting[i];
            sky[i] = bias[i] + light + std::sqrt(light + 100.0) * noise();
        }
        write(dir / "flats" / name("flat", k), sky);
        // The light: sky and stars, shifted; vignetted, then dark current and bias.
        // Whole-pixel shifts: no interpolation smooths the noise, so the stack shows the plain 1/√N.
        const double dx = std::round(20.0 * std::sin(k * 1.7)), dy = std::round(20.0 * std::cos(k * 2.3));
        std::fill(sky.begin(), sky.end(), 800.0);
        for (const Star& s : stars) {
            const double sx = s.x + dx, sy = s.y + dy;
            for (int y = std::max(0, int(sy) - 6); y <= std::min(S - 1, int(sy) + 6); ++y)
                for (int x = std::max(0, int(sx) - 6); x <= std::min(S - 1, int(sx) + 6); ++x)
                    sky[std::size_t(y) * S + x] +=
                        s.peak * std::exp(-((x - sx) * (x - sx) + (y - sy) * (y - sy)) / (2 * 1.6 * 1.6));
        }
        for (std::size_t i = 0; i < n; ++i) {
            const double light = sky[i] * vignetting[i];
            sky[i] = bias[i] + dark[i] + light + std::sqrt(light + dark[i] + 100.0) * noise();
        }
        write(dir / "lights" / name("light", k), sky);
    }
    std::ofstream(dir / "job.json")
        << "{\"type\": \"BW_IMAGE\", \"referencePoints\": 2, \"register\": \"auto\", \"average\": true,\n"
        << " \"removeBorders\": false, \"memoryMB\": " << kMemoryMB << ",\n"
        << " \"combine\": {\"method\": \"sigma\", \"kappa\": [3, 3], \"normalize\": \"add\"},\n"
        << " \"calibration\": {\"bias\": \"bias\", \"darks\": \"darks\", \"flats\": \"flats\", \"cosmetic\": true,\n"
        << "                 \"masters\": \"ours/masters\"},\n"
        << " \"lists\": [{\"entries\": \"lights\"}]}\n";
    std::ofstream(dir / "complete") << "ok\n";
}

void Counters(benchmark::State& state) {
    state.counters["frames"] = kFrames;
    state.counters["size"] = kSize;
    state.counters["limit_MB"] = kMemoryMB;
}

void BM_Ours(benchmark::State& state) {
    EnsureFrames();
    for (auto _ : state) {
        fs::remove_all(DataDir() / "ours");  // masters made anew: the whole night
        fs::create_directories(DataDir() / "ours");
        benchchild::Report(state, benchchild::Exec({VELORIUM_CLI_PATH, "stack", (DataDir() / "job.json").string(),
                                                    (DataDir() / "ours" / "stack.fits").string()}));
    }
    Counters(state);
}

void BM_Siril(benchmark::State& state) {
    if (!benchchild::PeerInstalled(state, "siril-cli")) return;
    EnsureFrames();
    const fs::path work = DataDir() / "siril";
    const std::string script =
        benchchild::SirilScript(VELORIUM_SOURCE_DIR, "siril_night.ssf", work.string(), {{"@DATA@", DataDir().string()}});
    for (auto _ : state) {
        fs::remove_all(work);
        fs::create_directories(work / "process");
        std::ofstream(work / "run.ssf") << script;
        benchchild::Report(state, benchchild::Exec({"siril-cli", "-s", (work / "run.ssf").string()}));
    }
    Counters(state);
}

}  // namespace

BENCHMARK(BM_Ours)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Siril)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

BENCHMARK_MAIN();
