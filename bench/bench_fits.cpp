// FITS reading and writing of a 4096 × 4096 16-bit picture from the page
// cache, beside a plain read()/write() of the same bytes with the byte swap:
// the plain loops are the floor our reader and writer are measured against.
// The file stays in the temp folder for bench/astropy_read.py.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/formats/fits_reader.h"
#include "core/formats/fits_writer.h"

namespace {

// 4096 × 4096 16-bit samples: 32 MiB of data per file.
constexpr int kSize = 4096;

std::string BenchPath(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

void FillPicture(CPicture& picture) {
    picture.Create(kSize, kSize, BW_IMAGE, false);
    picture.AllocateLayers(true);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) picture.Layer(0)[y][x] = static_cast<Sample>((x * 31 + y * 17) & 0xFFFF);
}

// The file every reader reads, written once and read once to warm the cache.
const std::string& InputFile() {
    // A static lambda, so the file is written and read once per process before any timing; the
    // read pulls it into the page cache.
    static const std::string path = [] {
        const std::string p = BenchPath("velorium_bench_4096.fts");
        CPicture picture;
        FillPicture(picture);
        SaveFitsFile(p, picture, picture.StoredParams());
        CPicture warm;
        ReadFitsFile(p, warm);
        return p;
    }();
    return path;
}

void ByteSwap(std::uint16_t* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<std::uint16_t>((data[i] >> 8) | (data[i] << 8));
}

void BM_PlainRead(benchmark::State& state) {
    const std::string& path = InputFile();
    // The whole file, header included, is read in the timed loop.
    const std::size_t bytes = std::filesystem::file_size(path);
    for (auto _ : state) {
        // Allocated inside the loop, as the reader has to allocate its own picture.
        std::vector<std::uint16_t> buffer(bytes / 2);
        const int fd = ::open(path.c_str(), O_RDONLY);
        std::size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::read(fd, reinterpret_cast<char*>(buffer.data()) + done, bytes - done);
            // Stops at end of file or on a read error, leaving the rest of the buffer as is.
            if (n <= 0) break;
            done += std::size_t(n);
        }
        ::close(fd);
        // Skips 1440 words = 2880 bytes, the one header block a file from this writer is taken to
        // have here. It then swaps exactly the 4096 × 4096 data samples.
        ByteSwap(buffer.data() + 1440, std::size_t(kSize) * kSize);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}

void BM_FitsRead(benchmark::State& state) {
    const std::string& path = InputFile();
    for (auto _ : state) {
        CPicture picture;
        ReadFitsFile(path, picture);
        // Touching the last sample keeps the whole read from being optimised away.
        benchmark::DoNotOptimize(picture.Layer(0)[kSize - 1][kSize - 1]);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(std::filesystem::file_size(path)));
}

void BM_PlainWrite(benchmark::State& state) {
    CPicture picture;
    FillPicture(picture);
    const std::string path = BenchPath("velorium_bench_plain.out");
    const std::size_t bytes = std::size_t(kSize) * kSize * 2;
    for (auto _ : state) {
        std::vector<std::uint16_t> buffer(bytes / 2);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) buffer[std::size_t(y) * kSize + x] = static_cast<std::uint16_t>(picture.Layer(0)[y][x]);
        ByteSwap(buffer.data(), buffer.size());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // One write of all 32 MiB; its result is passed on only so the call is not dropped.
        benchmark::DoNotOptimize(::write(fd, buffer.data(), bytes));
        ::close(fd);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}

void BM_FitsWrite(benchmark::State& state) {
    CPicture picture;
    FillPicture(picture);
    const std::string path = BenchPath("velorium_bench_out.fts");
    for (auto _ : state) SaveFitsFile(path, picture, picture.StoredParams());
    // The size is read after the last write, before the file is removed, so header and padding
    // count as processed bytes.
    state.SetBytesProcessed(state.iterations() * std::int64_t(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}

// Each row keeps iterating until at least two seconds have been timed.
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FitsRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FitsWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
