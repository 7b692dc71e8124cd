// Renderer speed on a 4096 × 4096 RGB picture beside the physical floor: one
// pass that reads every sample once and writes the output bitmap once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "core/display/picture_display.h"

namespace {

constexpr int kSize = 4096;

// The picture is declared before the display so it is built first and destroyed last; the display
// is given its address.
struct Scene {
    CPicture picture;
    CPictureDisplay display;
    Scene() {
        picture.Create(kSize, kSize, RGB_IMAGE, false);
        picture.AllocateLayers(true);
        std::uint32_t state = 12345;
        for (int l = 0; l < 3; ++l)
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    // A linear congruential step; its top byte adds noise of 0..255 to a ramp of
                    // 800..1311 (x + y reaches 8190, /16 = 511).
                    state = state * 1664525u + 1013904223u;
                    // A sky-like picture: smooth background with noise.
                    picture.Layer(l)[y][x] = Sample(800 + (x + y) / 16 + int(state >> 24));
                }
        display.Create(&picture, nullptr);
        display.InitFrom(nullptr);
    }
};

// A function-local static, built once on the first call; main calls it before any benchmark so the
// build is never timed.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_Floor(benchmark::State& state) {
    Scene& s = TheScene();
    Bitmap out;
    out.Create(kSize, kSize, Bitmap::Format::Rgb32);
    Sample*** layers = s.picture.Header().layers;
    // Touching every byte makes the operating system map the pages now, outside the timed loop.
    std::memset(out.Bits(), 1, std::size_t(out.Stride()) * kSize);  // pages mapped before timing
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        // The XOR of three overlapping shifted samples is no real colour. It only forces one read
        // of each sample and one write of each output word, the least any renderer must do.
        for (int y = 0; y < kSize; ++y) {
            const Sample *r = layers[0][y], *g = layers[1][y], *b = layers[2][y];
            std::uint32_t* o = out.Row32(y);
            for (int x = 0; x < kSize; ++x)
                o[x] = std::uint32_t(std::uint16_t(r[x])) ^ (std::uint32_t(std::uint16_t(g[x])) << 8) ^
                       (std::uint32_t(std::uint16_t(b[x])) << 16);
        }
        benchmark::DoNotOptimize(out.Bits());
        // Keeps the compiler from dropping the stores as unused.
        benchmark::ClobberMemory();
    }
}

void BM_RenderZoom1(benchmark::State& state) {
    Scene& s = TheScene();
    Bitmap out;
    for (auto _ : state) {
        // The same bitmap is passed on every iteration.
        s.display.Render(0, 0, kSize, kSize, 1.0f, &out, true, false);
        benchmark::DoNotOptimize(out.Bits());
    }
}

void BM_RenderZoomQuarter(benchmark::State& state) {
    Scene& s = TheScene();
    Bitmap out;
    for (auto _ : state) {
        // A quarter-size region at zoom 0.25, timed as its own row.
        s.display.Render(0, 0, kSize / 4, kSize / 4, 0.25f, &out, true, false);
        benchmark::DoNotOptimize(out.Bits());
    }
}

void BM_ComputeHistogram(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        // Invalidated before each computation so every iteration measures the full work.
        s.picture.InvalidateHistogram();
        s.display.ComputeHistogram();
        benchmark::DoNotOptimize(s.picture.Histogram().maxCount);
    }
}

void BM_BuildLookupTables(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) s.display.BuildLookupTables();
}

}  // namespace

// Each row runs five times and only the aggregates (mean, median, deviation) are printed.
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RenderZoom1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RenderZoomQuarter)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ComputeHistogram)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BuildLookupTables)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
int main(int argc, char** argv) {
    TheScene();  // the picture is built before any timing
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
