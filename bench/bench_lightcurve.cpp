// Light curves of a series of 2048 × 2048 16-bit exposures with ten stars:
// reading the series alone, the whole light curve (reading overlapped with
// measuring; stars followed by re-centring, 0, or by registration, 1), and the measurement of ten stars in one picture in memory. The
// series stays in the temp folder for bench/photutils_lightcurve.py.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/analysis/light_curve.h"
#include "core/formats/format_dispatch.h"
#include "examples/lightcurve/transit_field.h"

namespace {

// 24 exposures of 2048 × 2048.
constexpr int kSize = 2048, kFiles = 24;

const std::vector<transit_field::Star>& Stars() {
    static const std::vector<transit_field::Star> stars = [] {
        std::vector<transit_field::Star> s;
        // Ten stars on a diagonal, x 200..1640 and y 300..1560, all inside the frame; the third
        // value rises by 3e4 per star.
        for (int k = 0; k < 10; ++k) s.push_back({200.0 + 160.0 * k, 300.0 + 140.0 * k, 2e5 + 3e4 * k});
        return s;
    }();
    return stars;
}

// The series, written once (and read once to warm the page cache).
const std::vector<std::string>& Series() {
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> p;
        const auto dir = std::filesystem::temp_directory_path() / "velorium_bench_series";
        std::filesystem::create_directories(dir);
        // Seeded with 1 so rewritten files match earlier ones.
        std::mt19937_64 rng(1);
        transit_field::Frame f;
        f.width = f.height = kSize;
        for (int k = 0; k < kFiles; ++k) {
            const std::string path = (dir / ("frame_" + std::to_string(100 + k) + ".fits")).string();
            // Files kept from an earlier run are reused as they are, so a change to the size or
            // the stars needs the folder emptied first.
            if (!std::filesystem::exists(path)) {
                // The drift grows by 0.05 per frame, reaching 1.15 at frame 23, so tracking has
                // real motion to follow.
                f.dx = 0.05 * k;
                char date[40];
                // One minute apart, minutes 00 to 23, which fits the two-digit field for all 24
                // frames.
                std::snprintf(date, sizeof date, "'2021-06-14T21:%02d:00'", k);
                transit_field::WriteFits(path, kSize, kSize, transit_field::Render(Stars(), f, rng),
                                         {transit_field::Card("DATE-OBS", date)});
            }
            CPicture warm;
            OpenPictureFile(path, warm);
            p.push_back(path);
        }
        return p;
    }();
    return paths;
}

std::vector<SeriesStar> SeriesStars() {
    std::vector<SeriesStar> s;
    for (const auto& star : Stars())
        s.push_back({s.empty() ? StarRole::Target : StarRole::Comparison, "", star.x, star.y});
    return s;
}

void BM_ReadSeries(benchmark::State& state) {
    const auto& paths = Series();
    for (auto _ : state)
        for (const std::string& p : paths) {
            CPicture picture;
            OpenPictureFile(p, picture);
            benchmark::DoNotOptimize(picture.Layer(0)[0][0]);
        }
    // Counts 24 exposures per iteration and divides by time, giving exposures per second.
    state.counters["exposures/s"] = benchmark::Counter(double(kFiles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadSeries)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LightCurveSeries(benchmark::State& state) {
    const FileExposureSource source(Series());
    LightCurveOptions options;
    // Argument 0 follows stars by re-centring, 1 by registration; the label names the mode in the
    // output.
    options.tracking = state.range(0) ? TrackingMode::Register : TrackingMode::Recentre;
    state.SetLabel(state.range(0) ? "register" : "recentre");
    for (auto _ : state) {
        const LightCurve curve = MeasureLightCurve(source, SeriesStars(), options);
        // Using the last row's relative flux keeps the whole curve from being optimised away.
        benchmark::DoNotOptimize(curve.rows.back().relFlux);
    }
    state.counters["exposures/s"] = benchmark::Counter(double(kFiles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LightCurveSeries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MeasureTenStars(benchmark::State& state) {
    CPicture picture;
    OpenPictureFile(Series().front(), picture);
    // Default aperture and default options for every star; only the measurement is timed, the
    // picture is read once before the loop.
    const ApertureGeometry aperture;
    for (auto _ : state)
        for (const auto& s : Stars()) benchmark::DoNotOptimize(MeasureStar(picture, s.x, s.y, aperture, {}).flux);
}
BENCHMARK(BM_MeasureTenStars)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
