// `veloriumxp-cli convert` of a 4096 × 4096 16-bit FITS file against the
// read + write floor of the machine: `dd` copying the same bytes with a 1 MB
// buffer, warm cache, each into a fresh file. Every iteration runs both,
// one after the other, so that the two times see the same load; the row
// reports the medians and their ratio (counter convert_per_floor), and the
// medians of their CPU times.
//
// Run: nice build/bench/bench_convert
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bare_fits.h"
#include "bench/child_process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSize = 4096;

fs::path Folder() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / "velorium_bench_convert";
        fs::create_directories(d);
        std::vector<std::int16_t> data(std::size_t(kSize) * kSize);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::int16_t((i * 2654435761u) >> 20);
        WriteBareFits(d / "in.fts", data, kSize, kSize);
        return d;
    }();
    return dir;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_ConvertAgainstFloor(benchmark::State& state) {
    const fs::path in = Folder() / "in.fts", out = Folder() / "out.fts", copy = Folder() / "copy.fts";
    benchchild::Exec({"cat", in.string()});  // into the page cache
    std::vector<double> floor, ours, floorCpu, oursCpu;
    for (auto _ : state) {
        fs::remove(copy);
        const auto dd = benchchild::Exec({"dd", "if=" + in.string(), "of=" + copy.string(), "bs=1M", "status=none"});
        fs::remove(out);
        const auto convert = benchchild::Exec({VELORIUM_CLI_PATH, "convert", in.string(), out.string()});
        if (dd.seconds < 0 || convert.seconds < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        floor.push_back(dd.seconds);
        ours.push_back(convert.seconds);
        floorCpu.push_back(dd.cpuSeconds);
        oursCpu.push_back(convert.cpuSeconds);
        state.SetIterationTime(convert.seconds);
        state.counters["peak_MB"] = convert.peakMB;
    }
    state.counters["floor_ms"] = Median(floor) * 1000;
    state.counters["convert_ms"] = Median(ours) * 1000;
    state.counters["convert_per_floor"] = Median(ours) / Median(floor);
    // CPU time (user + system) says more than wall time on a busy machine.
    state.counters["floor_cpu_ms"] = Median(floorCpu) * 1000;
    state.counters["convert_cpu_ms"] = Median(oursCpu) * 1000;
}

}  // namespace

BENCHMARK(BM_ConvertAgainstFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

BENCHMARK_MAIN();
