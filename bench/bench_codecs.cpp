// The raster codecs beside ImageMagick (convert) and libvips (vips, Debian
// libvips-tools), whole-process wall time: decode a large picture and encode it again in the same format.
//   jpeg    6000 × 4000 RGB JPEG  → JPEG quality 90
//   png     6000 × 4000 RGB PNG   → PNG (zlib level 6, adaptive row filters)
//   tiff16  6000 × 4000 16-bit RGB TIFF → 8-bit RGB TIFF with LZW (both ours
//           and libvips' default: horizontal predictor, 128-row strips)
// Our run forks and calls DecodeRasterFile + EncodeRasterFile; the peers'
// command lines are in PeerCommand below. Each row alternates the three
// programs over several rounds and reports medians and ratios (counters
// ours_per_vips, ours_per_magick): the machine's fresh memory costs vary
// several-fold between runs, and a single run of each says little. The
// inputs are made once by ImageMagick from a synthetic picture in
// /tmp/velorium_bench_codecs/.
// Run: nice build/bench/bench_codecs

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "core/raster/raster_codec.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 6000, kHeight = 4000;

fs::path DataDir() { return fs::temp_directory_path() / "velorium_bench_codecs"; }

// A photograph-like 16-bit picture: smooth gradients, texture and noise (so
// that the compressors have real work), as a binary PPM.
void EnsureInputs() {
    const fs::path dir = DataDir();
    if (fs::exists(dir / "complete")) return;
    fs::create_directories(dir);
    {
        std::ofstream ppm(dir / "source.ppm", std::ios::binary);
        ppm << "P6\n" << kWidth << " " << kHeight << "\n65535\n";
        std::vector<unsigned char> row(std::size_t(kWidth) * 6);
        std::uint32_t seed = 3;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    seed = seed * 1664525u + 1013904223u;
                    const double v = 20000 + 15000 * std::sin(x * 0.0011 * (c + 1)) * std::cos(y * 0.0017) +
                                     6000 * std::sin((x + y) * 0.05) + double(seed >> 22);
                    const auto s = std::uint16_t(std::clamp(v, 0.0, 65535.0));
                    row[std::size_t(x) * 6 + c * 2] = std::uint8_t(s >> 8);
                    row[std::size_t(x) * 6 + c * 2 + 1] = std::uint8_t(s & 0xFF);
                }
            ppm.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
        }
    }
    const std::string src = (dir / "source.ppm").string();
    const std::string make = "convert " + src + " -depth 8 -quality 90 " + (dir / "in.jpg").string() + " && convert " +
                             src + " -depth 8 " + (dir / "in.png").string() + " && convert " + src +
                             " -depth 16 -compress none " + (dir / "in16.tif").string();
    if (std::system(make.c_str()) != 0) return;
    std::ofstream(dir / "complete") << "ok\n";
}

struct Case {
    const char* input;
    const char* output;
    RasterFormat format;
};
const Case kCases[] = {{"in.jpg", "out.jpg", RasterFormat::Jpeg},
                       {"in.png", "out.png", RasterFormat::Png},
                       {"in16.tif", "out.tif", RasterFormat::Tiff}};

// Our run: fork, decode, encode.
benchchild::ChildRun RunOurs(const Case& c) {
    return benchchild::InChild([&] {
        const Bitmap b = DecodeRasterFile((DataDir() / c.input).string());
        EncodeRasterFile(b, (DataDir() / ("ours_" + std::string(c.output))).string(), c.format);
        return 0;
    });
}

// The same work by the peers: {program, arguments with IN and OUT}.
std::vector<std::string> PeerCommand(const std::string& peer, int index) {
    const fs::path d = DataDir();
    const std::string in = (d / kCases[index].input).string(), out = (d / (peer + "_" + kCases[index].output)).string();
    if (peer == "vips") {
        switch (index) {
        case 0: return {"vips", "copy", in, out + "[Q=90]"};
        // libpng's adaptive row filters as ours use (the vips default writes unfiltered rows:
        // six times faster here, files twice as large).
        case 1: return {"vips", "copy", in, out + "[compression=6,filter=all]"};
        default: return {"vips", "colourspace", in, out + "[compression=lzw]", "srgb"};
        }
    }
    switch (index) {
    case 0: return {"convert", in, "-quality", "90", out};
    case 1: return {"convert", in, "-quality", "65", out};  // zlib level 6, adaptive filter
    default: return {"convert", in, "-depth", "8", "-compress", "lzw", out};
    }
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One iteration is one round: ours, libvips and ImageMagick, the order turned
// by one each round so that none always runs first on fresh memory. The
// counters are the medians over the rounds and the ratios of the medians.
void BM_Codec(benchmark::State& state) {
    const int index = int(state.range(0));
    const bool vips = benchchild::Installed("vips"), magick = benchchild::Installed("convert");
    EnsureInputs();
    std::vector<double> ours, oursCpu, peerVips, peerMagick, oursPeak, vipsPeak;
    int round = 0;
    for (auto _ : state) {
        double roundTime = 0;
        for (int k = 0; k < 3; ++k) {
            const int who = (round + k) % 3;
            benchchild::ChildRun r;
            if (who == 0) r = RunOurs(kCases[index]);
            else if (who == 1 && vips) r = benchchild::Exec(PeerCommand("vips", index));
            else if (who == 2 && magick) r = benchchild::Exec(PeerCommand("convert", index));
            else continue;
            if (r.seconds < 0) {
                state.SkipWithError("a run failed");
                return;
            }
            (who == 0 ? ours : who == 1 ? peerVips : peerMagick).push_back(r.seconds);
            if (who == 0) oursCpu.push_back(r.cpuSeconds), oursPeak.push_back(r.peakMB), roundTime = r.seconds;
            if (who == 1) vipsPeak.push_back(r.peakMB);
        }
        state.SetIterationTime(roundTime);
        ++round;
    }
    state.counters["ours_ms"] = Median(ours) * 1000;
    state.counters["ours_cpu_ms"] = Median(oursCpu) * 1000;
    state.counters["peak_MB"] = Median(oursPeak);
    if (vips) {
        state.counters["vips_ms"] = Median(peerVips) * 1000;
        state.counters["ours_per_vips"] = Median(ours) / Median(peerVips);
        state.counters["vips_peak_MB"] = Median(vipsPeak);
    }
    if (magick) {
        state.counters["magick_ms"] = Median(peerMagick) * 1000;
        state.counters["ours_per_magick"] = Median(ours) / Median(peerMagick);
    }
}

}  // namespace

// Rows: 0 jpeg, 1 png, 2 tiff16 (PNG takes seconds a run: fewer rounds).
BENCHMARK(BM_Codec)->Arg(0)->Iterations(7)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Codec)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Codec)->Arg(2)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
