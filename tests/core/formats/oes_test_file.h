#pragma once
// OES camera files written in the tests, field by field as the camera lays
// them out (there is no public sample file).

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace oestest {

using Bytes = std::vector<std::uint8_t>;

inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}
inline void PutFloat(Bytes& b, std::size_t at, float v) { Put32(b, at, std::bit_cast<std::uint32_t>(v)); }

// An OES header laid out as the camera writes it with flag bit 0 set; without
// that bit every field from offset 24 on moves 16 bytes on.
struct OesHeader {
    std::uint32_t width = 10, height = 10, bytes = 2, isSigned = 0, type = 8, flags = 0;
    float date = 0, time = 0, start = 0, julian = 0;
    float pixelWidth = 0, pixelHeight = 0, longitude = 0, latitude = 0;
    float exposure = 0, temperature = 0;
    std::vector<std::string> text;

    Bytes Build(const Bytes& pixels = {}) const {
        const std::size_t shift = (flags & 1) ? 0 : 16;
        Bytes b(512 + shift, 0);
        Put32(b, 0, width);
        Put32(b, 4, height);
        Put32(b, 8, bytes);
        Put32(b, 12, isSigned);
        Put32(b, 16, type);
        Put32(b, 20, flags);
        if (flags & 1) {
            PutFloat(b, 24, date);
            PutFloat(b, 28, time);
            PutFloat(b, 32, start);
            PutFloat(b, 36, julian);
        }
        PutFloat(b, 60 + shift, pixelWidth);
        PutFloat(b, 64 + shift, pixelHeight);
        PutFloat(b, 76 + shift, longitude);
        PutFloat(b, 80 + shift, latitude);
        PutFloat(b, 120 + shift, exposure);
        PutFloat(b, 128 + shift, temperature);
        for (std::size_t i = 0; i < text.size() && i < 4; ++i)
            std::memcpy(&b[256 + shift + 64 * i], text[i].data(), std::min<std::size_t>(64, text[i].size()));
        b.insert(b.end(), pixels.begin(), pixels.end());
        return b;
    }
};

}  // namespace oestest
