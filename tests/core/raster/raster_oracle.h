#pragma once
// ImageMagick as an independent judge of decoded pixels: converts a file to a
// binary PPM and reads it back.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace rastertest {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes per pixel, top row first
    std::uint32_t At(int x, int y) const {
        const std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
        return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    }
};

inline bool HaveImageMagick() { return std::filesystem::exists(VELORIUM_IM_CONVERT); }

// Reads a binary PPM (P6, maxval 255); empty on any fault.
inline RgbImage ReadPpm(const std::filesystem::path& path) {
    RgbImage image;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    auto number = [&in]() {
        while (in && (std::isspace(in.peek()) || in.peek() == '#')) {
            if (in.peek() == '#') {
                std::string line;
                std::getline(in, line);
            } else {
                in.get();
            }
        }
        int v = -1;
        in >> v;
        return v;
    };
    const int w = number(), h = number(), maxval = number();
    in.get();
    if (magic != "P6" || w <= 0 || h <= 0 || maxval != 255) return image;
    image.rgb.resize(std::size_t(w) * h * 3);
    if (!in.read(reinterpret_cast<char*>(image.rgb.data()), std::streamsize(image.rgb.size()))) return {};
    image.width = w;
    image.height = h;
    return image;
}

// The first frame of `file` as ImageMagick sees it, alpha dropped. PNG values
// are taken as stored: ImageMagick would otherwise turn files with a gAMA
// chunk from linear light into sRGB, which the codec does not do.
inline RgbImage ImageMagickPixels(const std::filesystem::path& file, const std::filesystem::path& scratch) {
    const std::filesystem::path out = scratch / "oracle.ppm";
    std::filesystem::remove(out);
    const std::string command = testsupport::ShellQuote(VELORIUM_IM_CONVERT) + " " +
                                testsupport::ShellQuote(file.string() + "[0]") +
                                (file.extension() == ".png" ? " -alpha off -set colorspace sRGB" : " -alpha off") +
                                " -depth 8 " + testsupport::ShellQuote("ppm:" + out.string());
    const testsupport::CommandResult result = testsupport::RunCommand(command);
    if (result.status != 0) return {};
    return ReadPpm(out);
}

}  // namespace rastertest
