#pragma once
// Pieces of the composition shared by ComposePixel, Render and the histogram.

#include <algorithm>
#include <cstdint>

// Lays one overlay sample over a packed colour. 0 is empty; bits 10-14, 5-9
// and 0-4 are red, green and blue in 5 bits (shown ×8); bit 15 makes the
// colour replace the image colour, else it is added with saturation at 255.
inline std::uint32_t ApplyOverlay(std::uint32_t colour, std::int16_t sample) {
    const std::uint32_t s = std::uint16_t(sample);
    if (s == 0) return colour;
    const std::uint32_t r = ((s >> 10) & 31) * 8, g = ((s >> 5) & 31) * 8, b = (s & 31) * 8;
    if (s & 0x8000u) return (r << 16) | (g << 8) | b;
    const std::uint32_t rr = std::min<std::uint32_t>(255, ((colour >> 16) & 0xFF) + r);
    const std::uint32_t gg = std::min<std::uint32_t>(255, ((colour >> 8) & 0xFF) + g);
    const std::uint32_t bb = std::min<std::uint32_t>(255, (colour & 0xFF) + b);
    return (rr << 16) | (gg << 8) | bb;
}
