#pragma once
// Benchmark frames as 16-bit FITS files with the bare header every program
// of the field reads (no scaling keywords, no extensions), and the size of a
// frame set: 20 frames of 4096 × 4096 unless VELORIUM_BENCH_FRAMES and
// VELORIUM_BENCH_SIZE say otherwise.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

inline int BenchSetting(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}
inline const int kBenchFrames = BenchSetting("VELORIUM_BENCH_FRAMES", 20);
inline const int kBenchSize = BenchSetting("VELORIUM_BENCH_SIZE", 4096);

// The folder that keeps a benchmark's frames between runs:
// <temp>/velorium_bench_<what>_<frames>_<size>.
inline std::filesystem::path BenchDataDir(const std::string& what, int frames, int size) {
    return std::filesystem::temp_directory_path() /
           ("velorium_bench_" + what + "_" + std::to_string(frames) + "_" + std::to_string(size));
}

// "<stem>007.fit": the k-th frame of a set.
inline std::string NumberedFrame(const std::string& stem, int k) {
    std::string digits = std::to_string(k);
    return stem + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits + ".fit";
}

inline void WriteBareFits(const std::filesystem::path& path, const std::vector<std::int16_t>& data, int width,
                          int height) {
    std::string header;
    auto card = [&](const std::string& text) { header += text + std::string(80 - text.size(), ' '); };
    auto number = [](int v) {
        const std::string t = std::to_string(v);
        return std::string(20 - t.size(), ' ') + t;
    };
    card("SIMPLE  =                    T");
    card("BITPIX  =                   16");
    card("NAXIS   =                    2");
    card("NAXIS1  = " + number(width));
    card("NAXIS2  = " + number(height));
    card("END");
    header.resize(2880, ' ');
    std::ofstream out(path, std::ios::binary);
    out << header;
    std::vector<char> bytes(data.size() * 2);
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::uint16_t v = std::uint16_t(data[i]);
        bytes[2 * i] = char(v >> 8);
        bytes[2 * i + 1] = char(v & 0xFF);
    }
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out << std::string((2880 - bytes.size() % 2880) % 2880, '\0');
}
