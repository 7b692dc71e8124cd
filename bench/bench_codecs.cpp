// The raster codecs beside ImageMagick (convert) and libvips (vips, Debian
// libvips-tools), whole-process wall time, one run each: decode a large
// picture and encode it again in the same format.
//   jpeg    6000 × 4000 RGB JPEG  → JPEG quality 90
//   png     6000 × 4000 RGB PNG   → PNG (zlib level 6, adaptive row filters)
//   tiff16  6000 × 4000 16-bit RGB TIFF → 8-bit RGB TIFF with LZW (both ours
//           and libvips' default: horizontal predictor, 128-row strips)
// Our rows fork and call DecodeRasterFile + EncodeRasterFile; the peers'
// command lines are in kPeers below. The inputs are made once by ImageMagick
// from a synthetic picture in /tmp/velorium_bench_codecs/.
// Run: nice build/bench/bench_codecs

#include <benchmark/benchmark.h>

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

void BM_Ours(benchmark::State& state) {
    EnsureInputs();
    const Case& c = kCases[state.range(0)];
    for (auto _ : state)
        benchchild::Report(state, benchchild::InChild([&] {
            const Bitmap b = DecodeRasterFile((DataDir() / c.input).string());
            EncodeRasterFile(b, (DataDir() / ("ours_" + std::string(c.output))).string(), c.format);
            return 0;
        }));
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

void BM_Peer(benchmark::State& state, const char* peer) {
    if (!benchchild::PeerInstalled(state, peer)) return;
    EnsureInputs();
    for (auto _ : state) benchchild::Report(state, benchchild::Exec(PeerCommand(peer, int(state.range(0)))));
}

}  // namespace

// Rows: 0 jpeg, 1 png, 2 tiff16; ours, then libvips, then ImageMagick for each.
BENCHMARK(BM_Ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_Peer, vips, "vips")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_Peer, imagemagick, "convert")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

BENCHMARK_MAIN();
