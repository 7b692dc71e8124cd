// Reading data of today's tools: a 4096 × 4096 32-bit floating-point FITS
// file and a Rice-compressed unsigned 16-bit one (.fz), both written by
// astropy; after the benchmarks the same files are read by astropy into
// native arrays in the same run (bench/astropy_modern_fits.py), so the two
// times stand side by side.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include "core/formats/fits_reader.h"

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        const auto dir = std::filesystem::temp_directory_path() / "velorium_bench_modern_fits";
        std::filesystem::create_directories(dir);
        if (!std::filesystem::exists(dir / "rice.fz")) {
            const std::string command = "/usr/bin/python3 " VELORIUM_SOURCE_DIR "/bench/astropy_modern_fits.py make " +
                                        dir.string();
            if (std::system(command.c_str()) != 0) std::fprintf(stderr, "astropy could not write the files\n");
        }
        return dir.string();
    }();
    return folder;
}

void ReadBench(benchmark::State& state, const char* name) {
    const std::string path = Folder() + "/" + name;
    for (auto _ : state) {
        CPicture picture;
        ReadFitsFile(path, picture);
        benchmark::DoNotOptimize(picture.Layer(0)[4095][4095]);
    }
}

void BM_ReadFloat32(benchmark::State& state) { ReadBench(state, "float32.fits"); }
void BM_ReadRice16(benchmark::State& state) { ReadBench(state, "rice.fz"); }

// Best and median of 10 single reads, as astropy's times are given; the CPU
// column is the whole process's (every thread), beside astropy's CPU time:
// on a busy machine it says more than the wall time.
double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
BENCHMARK(BM_ReadFloat32)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(1)->Repetitions(10)
    ->ComputeStatistics("best", Best)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadRice16)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(1)->Repetitions(10)
    ->ComputeStatistics("best", Best)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::string command = "/usr/bin/python3 " VELORIUM_SOURCE_DIR "/bench/astropy_modern_fits.py read " + Folder();
    return std::system(command.c_str()) == 0 ? 0 : 1;
}
