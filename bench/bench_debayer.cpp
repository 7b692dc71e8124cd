// Debayering a 6000 × 4000 mosaic (a 24-megapixel camera), every method, and
// the memory-traffic floor of the operation: read one mosaic plane and write
// three colour planes once (a plain copy into three planes). OpenCV's and
// Siril's times on the same size come from bench/debayer_quality.py, which
// also measures the quality (PSNR against the original colour pictures).
//
// Run: nice build/bench/bench_debayer

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>

#include "core/processing/debayer.h"
#include "core/processing/row_parallel.h"

namespace {

constexpr int kW = 6000, kH = 4000;

const CPicture& Mosaic() {
    static const std::unique_ptr<CPicture> p = [] {
        auto m = std::make_unique<CPicture>();
        m->Create(kW, kH, BW_IMAGE, false);
        m->AllocateLayers(false);
        std::mt19937 rng(1);
        std::normal_distribution<float> noise(0.0f, 80.0f);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                m->Layer(0)[y][x] = Sample(int(1000 + ((x / 40 + y / 30) % 2) * 9000 + noise(rng)) - 32768);
        BayerPattern b;
        b.pattern = CfaPattern::RGGB;
        m->SetBayer(b);
        m->SetZeroPoint(32768);
        return m;
    }();
    return *p;
}

void Run(benchmark::State& state, DebayerMethod method) {
    const CPicture& mosaic = Mosaic();
    DebayerOptions options;
    options.method = method;
    for (auto _ : state) {
        auto colour = DebayerToNewPicture(mosaic, options);
        benchmark::DoNotOptimize(colour->Layer(0)[0][0]);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kW) * kH * 2 * 4);
}

void BM_DebayerBilinear(benchmark::State& s) { Run(s, DebayerMethod::Bilinear); }
void BM_DebayerRcd(benchmark::State& s) { Run(s, DebayerMethod::Rcd); }
void BM_DebayerSuperPixel(benchmark::State& s) { Run(s, DebayerMethod::SuperPixel); }

// The floor: a new three-plane picture, each plane a copy of the mosaic, rows
// on every core as the debayering does.
void BM_MemoryFloor(benchmark::State& state) {
    const CPicture& mosaic = Mosaic();
    for (auto _ : state) {
        CPicture out;
        out.Create(kW, kH, RGB_IMAGE, false);
        out.AllocateLayers(false);
        velorium::ForEachRow(0, kH, [&](int y) {
            for (int c = 0; c < 3; ++c) std::memcpy(out.Layer(c)[y], mosaic.Layer(0)[y], kW * sizeof(Sample));
        }, 0);
        benchmark::DoNotOptimize(out.Layer(0)[0][0]);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kW) * kH * 2 * 4);
}

}  // namespace

BENCHMARK(BM_MemoryFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DebayerBilinear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DebayerSuperPixel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DebayerRcd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
