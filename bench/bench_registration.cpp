// Star detection and matching on a 4096 × 4096 frame (VELORIUM_BENCH_SIZE
// overrides), beside sep (detection) and astroalign (detection + matching)
// on the same samples through bench/registration_peers.py.
//
// The frames: 3000 stars of a power-law brightness on a sky of 1000 with read
// and shot noise and 200 hot pixels; the second frame shows the field turned
// by 37°, scaled by 1.01 and shifted, with 30 % of the stars lost. Counters:
//   stars       sources reported
//   complete    share of the frame's catalogue stars above 25σ found within 1 px
//   spurious    sources further than 1.5 px from any catalogue star (hot pixels count)
//   error_px    RMS distance of the fitted transform from the truth over the frame
//   cpu_s       processor time of all threads per run: on a shared machine the
//               fairer measure than wall time (the peers are single-threaded)
// Peers run in a child (Debian's /usr/bin/python3); their rows report the
// same counters as the script measures them, and its own wall time.
//
// Run: nice build/bench/bench_registration   (the frames are written once into
// /tmp/velorium_bench_registration_<size>/ and reused).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/analysis/auto_register.h"

namespace {

namespace fs = std::filesystem;

const int kSize = [] {
    const char* v = std::getenv("VELORIUM_BENCH_SIZE");
    return v ? std::atoi(v) : 4096;
}();

struct CatStar {
    double x, y, flux;
};

// Frame position of a reference position.
PlaneTransform Truth() {
    const double a = 37.0 * M_PI / 180.0, s = 1.01, c = (kSize - 1) / 2.0;
    PlaneTransform t;
    t.a = std::cos(a) * s, t.b = -std::sin(a) * s, t.d = std::sin(a) * s, t.e = std::cos(a) * s;
    t.c = c + 41.3 - t.a * c - t.b * c;
    t.f = c - 27.8 - t.d * c - t.e * c;
    return t;
}

fs::path DataDir() { return fs::temp_directory_path() / ("velorium_bench_registration_" + std::to_string(kSize)); }

const double kSigma = 1.5;  // of the stars' Gaussian (FWHM 3.5)

// Renders a frame, writes it as raw native int16 and its catalogue (x y flux per line).
void WriteFrame(const std::string& name, const std::vector<CatStar>& stars, const PlaneTransform& t, double lost,
                unsigned seed) {
    std::vector<double> v(std::size_t(kSize) * kSize, 1000.0);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u01(0, 1);
    std::ofstream cat(DataDir() / (name + ".cat"));
    const double s = kSigma * std::sqrt(std::fabs(t.Determinant()));
    for (const CatStar& st : stars) {
        if (u01(rng) < lost) continue;
        double x, y;
        t.Apply(st.x, st.y, x, y);
        if (x < 0 || y < 0 || x > kSize - 1 || y > kSize - 1) continue;
        const double amp = st.flux / (2 * M_PI * s * s);
        cat << x << " " << y << " " << st.flux << "\n";
        for (int py = std::max(0, int(y) - 8); py <= std::min(kSize - 1, int(y) + 8); ++py)
            for (int px = std::max(0, int(x) - 8); px <= std::min(kSize - 1, int(x) + 8); ++px)
                v[std::size_t(py) * kSize + px] += amp * std::exp(-((px - x) * (px - x) + (py - y) * (py - y)) / (2 * s * s));
    }
    std::normal_distribution<double> g(0, 1);
    std::vector<std::int16_t> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        out[i] = std::int16_t(std::lround(std::clamp(v[i] + g(rng) * std::sqrt(100.0 + v[i]), -32768.0, 32767.0)));
    std::uniform_int_distribution<int> pix(0, kSize * kSize - 1);
    for (int i = 0; i < 200; ++i) out[pix(rng)] = 20000;
    std::ofstream(DataDir() / (name + ".raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size() * 2));
}

void EnsureFrames() {
    if (fs::exists(DataDir() / "complete")) return;
    fs::create_directories(DataDir());
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> pos(-300, kSize + 300), u01(0, 1);
    std::vector<CatStar> stars;
    for (int i = 0; i < 3000 * kSize / 4096 * kSize / 4096 + 50; ++i)
        stars.push_back({pos(rng), pos(rng), std::min(2.0e6, 2500.0 * std::pow(1.0 - u01(rng), -1.0 / 0.8))});
    WriteFrame("ref", stars, PlaneTransform{}, 0.0, 1);
    WriteFrame("frame", stars, Truth(), 0.3, 2);
    std::ofstream(DataDir() / "complete") << "ok\n";
}

std::unique_ptr<CPicture> LoadRaw(const std::string& name) {
    auto p = std::make_unique<CPicture>();
    p->Create(std::uint16_t(kSize), std::uint16_t(kSize), BW_IMAGE, false);
    p->AllocateLayers(false);
    std::ifstream in(DataDir() / (name + ".raw"), std::ios::binary);
    for (int y = 0; y < kSize; ++y) in.read(reinterpret_cast<char*>(p->Layer(0)[y]), std::streamsize(kSize * 2));
    return p;
}

std::vector<CatStar> Catalogue(const std::string& name) {
    std::vector<CatStar> out;
    std::ifstream in(DataDir() / (name + ".cat"));
    for (CatStar s; in >> s.x >> s.y >> s.flux;) out.push_back(s);
    return out;
}

// Completeness above SNR 25 (on the star's whole light) and spurious sources, as the peer script counts them.
void CountDetections(benchmark::State& state, const StarField& f, const std::string& name) {
    const std::vector<CatStar> cat = Catalogue(name);
    const double noise2 = 1000.0 + 100.0, area = 4 * M_PI * kSigma * kSigma;
    int bright = 0, found = 0, spurious = 0;
    for (const CatStar& c : cat) {
        if (c.flux / std::sqrt(c.flux + area * noise2) < 25.0) continue;
        ++bright;
        for (const Star& s : f.stars)
            if (std::hypot(s.x - c.x, s.y - c.y) < 1.0) {
                ++found;
                break;
            }
    }
    for (const Star& s : f.stars) {
        bool near = false;
        for (const CatStar& c : cat) near = near || std::hypot(s.x - c.x, s.y - c.y) < 1.5;
        spurious += !near;
    }
    state.counters["stars"] = double(f.stars.size());
    state.counters["complete"] = bright ? double(found) / bright : 0.0;
    state.counters["spurious"] = spurious;
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double TransformError(const PlaneTransform& fit) { return TransformDistance(fit, Truth(), kSize, kSize); }

void BM_DetectStars(benchmark::State& state) {
    EnsureFrames();
    const auto frame = LoadRaw("frame");
    StarField f;
    const double cpu = CpuSeconds();
    for (auto _ : state) f = DetectStars(*frame, {});
    state.counters["cpu_s"] = (CpuSeconds() - cpu) / double(state.iterations());
    CountDetections(state, f, "frame");
}

void BM_DetectAndMatch(benchmark::State& state) {
    EnsureFrames();
    const StarField ref = DetectStars(*LoadRaw("ref"), {});
    const auto frame = LoadRaw("frame");
    Registration r;
    const double cpu = CpuSeconds();
    for (auto _ : state) r = RegisterExposure(ref, *frame, {});
    state.counters["cpu_s"] = (CpuSeconds() - cpu) / double(state.iterations());
    state.counters["matched"] = r.quality.matched;
    state.counters["error_px"] = r.ok ? TransformError(r.transform) : -1.0;
}

// The peers: one run of the script, its own timing and counters.
void BM_Peer(benchmark::State& state, const char* mode) {
    EnsureFrames();
    const fs::path script = fs::path(VELORIUM_SOURCE_DIR) / "bench" / "registration_peers.py";
    const PlaneTransform t = Truth();
    char command[2048];
    std::snprintf(command, sizeof command, "/usr/bin/python3 %s %s %d %s %.12g %.12g %.12g %.12g %.12g %.12g 2>&1",
                  script.c_str(), DataDir().c_str(), kSize, mode, t.a, t.b, t.c, t.d, t.e, t.f);
    for (auto _ : state) {
        FILE* pipe = popen(command, "r");
        char line[512] = {};
        double seconds = -1, cpu = 0, stars = 0, complete = 0, spurious = 0, error = -1;
        while (pipe && std::fgets(line, sizeof line, pipe))
            std::sscanf(line, "seconds %lf cpu %lf stars %lf complete %lf spurious %lf error %lf", &seconds, &cpu, &stars,
                        &complete, &spurious, &error);
        if (!pipe || pclose(pipe) != 0 || seconds < 0) {
            state.SkipWithError((std::string("peer failed: ") + line).c_str());
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["cpu_s"] = cpu;
        state.counters["stars"] = stars;
        state.counters["complete"] = complete;
        state.counters["spurious"] = spurious;
        if (error >= 0) state.counters["error_px"] = error;
    }
}

}  // namespace

BENCHMARK(BM_DetectStars)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DetectAndMatch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Peer, sep_extract, "sep")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_Peer, astroalign_find_transform, "astroalign")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

BENCHMARK_MAIN();
