// Processing on a 4096 × 4096 picture, side by side with peers on the same
// data: scipy.ndimage (bench/scipy_processing.py, Debian's /usr/bin/python3)
// and Siril's siril-cli where it has the operation. Peer rows use manual time
// (the peer's own best wall time); our rows run in-process on all cores.
//
// Run: nice build/bench/bench_processing   (peer rows are skipped when the
// peer is missing). Ratios: peer time / our time of the matching row.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <unistd.h>

#include "core/processing/dark_flat.h"
#include "core/processing/filter_masks.h"
#include "core/processing/mask_filter.h"
#include "core/processing/noise_filter.h"
#include "core/processing/resample.h"
#include "core/processing/rotate_mirror.h"
#include "core/processing/unsharp_mask.h"

namespace {

// Side of the square test picture; Make narrows sizes to std::uint16_t, so this and every other
// size passed to it must stay below 65536.
constexpr int kSize = 4096;
namespace fs = std::filesystem;

std::unique_ptr<CPicture> Make(int w, int h, ImageType type) {
    auto p = std::make_unique<CPicture>();
    p->Create(std::uint16_t(w), std::uint16_t(h), type, false);
    p->AllocateLayers(true);
    return p;
}

// The shared test picture: a noisy sky with a range like a camera's.
const CPicture& Source() {
    // Built once on first call; the fixed seed 7 gives the same picture on every run, and values 0
    // … 16000 fit in signed 16 bits, so the raw and FITS copies hold them unchanged.
    static std::unique_ptr<CPicture> p = [] {
        auto q = Make(kSize, kSize, BW_IMAGE);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> d(0, 16000);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) q->Layer(0)[y][x] = Sample(d(rng));
        return q;
    }();
    return *p;
}

fs::path DataDir() {
    static fs::path dir = [] {
        // Named by process id so two runs at once write to different folders; created once and
        // never removed here.
        fs::path d = fs::temp_directory_path() / ("velorium_bench_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// The picture as raw native int16 (for numpy) and as a 16-bit FITS file (for Siril).
fs::path RawFile() {
    static fs::path path = [] {
        fs::path f = DataDir() / "sky.raw";
        std::ofstream out(f, std::ios::binary);
        // Rows are written back to back, 8192 bytes each for 4096 two-byte samples, in native byte
        // order and with no header, which is why Scipy passes width and height to the script.
        for (int y = 0; y < kSize; ++y) out.write(reinterpret_cast<const char*>(Source().Layer(0)[y]), kSize * 2);
        return f;
    }();
    return path;
}

fs::path FitsFile() {
    static fs::path path = [] {
        fs::path f = DataDir() / "sky.fit";
        std::string header;
        // Each header card is padded with spaces to the fixed 80 characters, so a card's text must
        // not be longer than that.
        auto card = [&](const std::string& text) { header += text + std::string(80 - text.size(), ' '); };
        card("SIMPLE  =                    T");
        card("BITPIX  =                   16");
        card("NAXIS   =                    2");
        card("NAXIS1  =                 " + std::to_string(kSize));
        card("NAXIS2  =                 " + std::to_string(kSize));
        card("END");
        // The six cards take 480 bytes; the header is padded to one full 2880-byte block.
        header.resize(2880, ' ');
        std::ofstream out(f, std::ios::binary);
        out << header;
        std::string row(kSize * 2, '\0');
        std::size_t bytes = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                // FITS keeps integers big-endian, high byte first; with BITPIX 16 and no BZERO the
                // values are read as signed, which 0 … 16000 survive.
                const std::uint16_t v = std::uint16_t(Source().Layer(0)[y][x]);
                row[2 * x] = char(v >> 8);
                row[2 * x + 1] = char(v & 0xFF);
            }
            out.write(row.data(), row.size());
            bytes += row.size();
        }
        // The data is padded with zeros to a multiple of 2880: 4096 × 4096 × 2 = 33554432 bytes
        // leaves 2432, so 448 bytes follow; the outer % makes the pad 0 when the size already
        // fits.
        out << std::string((2880 - bytes % 2880) % 2880, '\0');
        return f;
    }();
    return path;
}

// Runs the command through the shell and reads the first line it prints as seconds; -1 when the
// pipe cannot open, nothing is printed or the exit status is non-zero. A line that is not a number
// reads as 0.
double RunForSeconds(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[256] = {};
    const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
    const int rc = pclose(p);
    return got && rc == 0 ? std::atof(buf) : -1;
}

void Scipy(benchmark::State& state, const char* op) {
    if (!fs::exists("/usr/bin/python3")) {
        state.SkipWithError("no /usr/bin/python3");
        return;
    }
    const std::string script = std::string(VELORIUM_SOURCE_DIR) + "/bench/scipy_processing.py";
    // stderr is discarded so the only line read is the script's time; OMP_NUM_THREADS caps the
    // peer's threads at 2.
    const std::string cmd = "OMP_NUM_THREADS=2 /usr/bin/python3 " + script + " " + RawFile().string() + " " +
                            std::to_string(kSize) + " " + std::to_string(kSize) + " " + op + " 3 2>/dev/null";
    for (auto _ : state) {
        const double t = RunForSeconds(cmd);
        if (t < 0) {
            state.SkipWithError("scipy run failed");
            return;
        }
        // Manual time: the row shows the peer's own reported time, not the wall time of the child
        // process.
        state.SetIterationTime(t);
    }
}

// Siril: the time of "load, op" minus the time of "load" alone, best of 3 runs each.
double SirilScript(const std::string& body) {
    const fs::path script = DataDir() / "run.ssf";
    {
        std::ofstream s(script);
        // Rewrites run.ssf on each call; "load sky" needs sky.fit in DataDir, which Siril writes
        // before the first call.
        s << "requires 1.0.0\ncd " << DataDir().string() << "\nload sky\n" << body;
    }
    // TIMEFORMAT=%R makes bash's time print just the real seconds; siril-cli's own output is
    // discarded, and the group's stderr is sent to stdout so the time is the line read.
    const std::string cmd = "bash -c 'TIMEFORMAT=%R; { time siril-cli -s " + script.string() +
                            " >/dev/null 2>&1; } 2>&1'";
    // Starts high so the first run always replaces it; one failed run makes the whole result -1.
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double t = RunForSeconds(cmd);
        if (t < 0) return -1;
        best = std::min(best, t);
    }
    return best;
}

void Siril(benchmark::State& state, const char* command) {
    if (std::system("command -v siril-cli >/dev/null 2>&1") != 0) {
        state.SkipWithError("siril-cli not installed");
        return;
    }
    // Writes sky.fit before the timed loop so the file's creation is not timed.
    FitsFile();
    for (auto _ : state) {
        const double base = SirilScript("");
        const double with = SirilScript(std::string(command) + "\n");
        if (base < 0 || with < 0) {
            state.SkipWithError("siril-cli run failed");
            return;
        }
        // Load and operation minus load alone; noise can make the difference zero or negative, so
        // it is held at 1 µs.
        state.SetIterationTime(std::max(1e-6, with - base));
    }
}

void BM_MaskFilter5x5(benchmark::State& state) {
    auto dst = Make(kSize - 4, kSize - 4, BW_IMAGE);
    MaskFilter(*dst, Source(), LowpassMask(1, 1).data(), 0);  // first touch outside the timing
    for (auto _ : state) MaskFilter(*dst, Source(), LowpassMask(1, 1).data(), 0);
}

void BM_MedianNoiseFilter3x3(benchmark::State& state) {
    auto dst = Make(kSize - 2, kSize - 2, BW_IMAGE);
    // A first call outside the loop, as in BM_MaskFilter5x5, so the timed runs start with the
    // output already touched.
    NoiseFilter(*dst, Source(), NoiseFilterMask(2).data(), NOISE_MEDIAN, 0, 0);
    for (auto _ : state) NoiseFilter(*dst, Source(), NoiseFilterMask(2).data(), NOISE_MEDIAN, 0, 0);
}

void BM_UnsharpMask2(benchmark::State& state) {
    auto dst = Make(kSize - 4, kSize - 4, BW_IMAGE);
    UnsharpMask(*dst, Source(), 2, 2.0f, 3.0f, 0);
    for (auto _ : state) UnsharpMask(*dst, Source(), 2, 2.0f, 3.0f, 0);
}

void BM_DarkFlatCorrect(benchmark::State& state) {
    auto pic = Make(kSize, kSize, BW_IMAGE);
    auto dark = Make(kSize, kSize, BW_IMAGE);
    auto flat = Make(kSize, kSize, BW_IMAGE);
    // Dark is an eighth of the sample and flat half plus 10000, so the flat is never below 10000;
    // for s = 16000, dark 2000 and flat 18000.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const Sample s = Source().Layer(0)[y][x];
            dark->Layer(0)[y][x] = Sample(s / 8);
            flat->Layer(0)[y][x] = Sample(s / 2 + 10000);
        }
    for (auto _ : state) {
        // DarkFlatCorrect changes pic in place, so each run first restores it from Source with
        // timing paused; only the correction is timed.
        state.PauseTiming();
        for (int y = 0; y < kSize; ++y) std::copy_n(Source().Layer(0)[y], kSize, pic->Layer(0)[y]);
        state.ResumeTiming();
        DarkFlatCorrect(*pic, dark.get(), flat.get(), 0.0f, 1.0f, 0);
    }
}

void BM_ResampleBox2048(benchmark::State& state) {
    auto dst = Make(2048, 2048, BW_IMAGE);
    // The same call as BM_ResampleInterpolate6000: only the target size differs, 2048 being
    // smaller than the 4096 source.
    Resample(*dst, Source(), 0.0f, nullptr, 0);
    for (auto _ : state) Resample(*dst, Source(), 0.0f, nullptr, 0);
}

void BM_ResampleInterpolate6000(benchmark::State& state) {
    auto dst = Make(6000, 6000, BW_IMAGE);
    Resample(*dst, Source(), 0.0f, nullptr, 0);
    for (auto _ : state) Resample(*dst, Source(), 0.0f, nullptr, 0);
}

void BM_Rotate90Rgb(benchmark::State& state) {
    auto rgb = Make(kSize, kSize, RGB_IMAGE);
    // All three layers hold the same copy of Source.
    for (int l = 0; l < 3; ++l)
        for (int y = 0; y < kSize; ++y) std::copy_n(Source().Layer(0)[y], kSize, rgb->Layer(l)[y]);
    // Rotate works in place, so each timed run turns the previous result; the picture is square,
    // so its size never changes.
    Rotate(*rgb, 1);
    for (auto _ : state) Rotate(*rgb, 1);
}

}  // namespace

// Our rows use real time since they run on all cores; each peer row runs once with the time it
// reports.
BENCHMARK(BM_MaskFilter5x5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Scipy, convolve_5x5, "convolve")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_MedianNoiseFilter3x3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Scipy, median_filter_3, "median")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(Siril, fmedian_3, "fmedian 3 1")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_UnsharpMask2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Scipy, unsharp_convolve, "unsharp")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(Siril, unsharp_1, "unsharp 1.0 2.0")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_DarkFlatCorrect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Scipy, numpy_darkflat, "darkflat")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ResampleBox2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Scipy, zoom3_2048, "zoom_small")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(Scipy, numpy_bin2, "bin2")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ResampleInterpolate6000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Scipy, zoom3_6000, "zoom_big")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Rotate90Rgb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Scipy, numpy_rot90_rgb, "rotate")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

BENCHMARK_MAIN();
