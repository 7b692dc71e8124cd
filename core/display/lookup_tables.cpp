// The transfer function and the three lookup tables built from it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/display/picture_display.h"
#include "core/display/stretch.h"

namespace {

// Palette 1 and 2 of a grey picture: each channel a piecewise-linear ramp of
// the clamped position u (slopes of 5), clamped to [0, 1].
float PaletteRamp(int palette, int channel, float u) {
    // Maps u in [0, 1] to one channel's level. Palette 1 lights red, then green, then blue as u
    // rises; any other palette value takes the second branch. Example: palette 1, channel 0, u =
    // 0.1 gives 5 × 0.1 = 0.5.
    float t = 0.0f;
    if (palette == 1) {
        if (channel == 0) t = u <= 0.2f ? 5.0f * u : u <= 0.4f ? 1.0f : u <= 0.6f ? (0.6f - u) * 5.0f : 0.0f;
        else if (channel == 1) t = u <= 0.2f ? 0.0f : u <= 0.4f ? (u - 0.2f) * 5.0f : u <= 0.8f ? 1.0f : (1.0f - u) * 5.0f;
        else t = u <= 0.6f ? 0.0f : u <= 0.8f ? (u - 0.6f) * 5.0f : 1.0f;
    } else {
        if (channel == 0) t = u <= 0.4f ? 0.0f : u <= 0.6f ? (u - 0.4f) * 5.0f : 1.0f;
        else if (channel == 1)
            t = u <= 0.2f ? 0.0f
                : u <= 0.4f ? (u - 0.2f) * 5.0f
                : u <= 0.6f ? (0.6f - u) * 5.0f
                : u <= 0.8f ? (u - 0.6f) * 5.0f
                : 1.0f;
        else t = u <= 0.2f ? 5.0f * u : u <= 0.4f ? (0.4f - u) * 5.0f : u <= 0.8f ? 0.0f : (u - 0.8f) * 5.0f;
    }
    return std::clamp(t, 0.0f, 1.0f);
}

}  // namespace

std::uint8_t CPictureDisplay::MapValue(std::int32_t value, std::int32_t black, std::int32_t white,
                                       int channel) const {
    // Gives the position of value between black and white; white below black gives a falling ramp.
    // Example: value 150, black 100, white 200 gives t = 0.5, which the default options turn into
    // int(127.5 + 0.5) = 128.
    float t = float(value - black) / float(white - black);
    if (std::isnan(t)) t = 1.0f;  // black == white and value on it: shown as white
    // Values outside [black, white] are pinned to 0 or 1. They still pass through the curve, the
    // palette and the inversion, but skip the level mode and the exponent.
    bool inRange = true;
    if (t < 0.0f) {
        t = 0.0f;
        inRange = false;
    }
    if (t > 1.0f) {
        t = 1.0f;
        inRange = false;
    }
    if (m_params.stretch.kind != STRETCH_LINEAR) t = StretchCurve(m_params.stretch, t);
    if (m_falseColour != 0) t = PaletteRamp(m_falseColour, channel, t);
    if (inRange) {
        // Example: t = 0.5 gives int(7.5 + 0.999) = 8, so the level is 8/16. The top, t = 1, gives
        // 15/16, never full white.
        if (m_levelMode == LEVELS_STEPS) {
            t = float(int(15.0f * t + 0.999f)) / 16.0f;
        } else if (m_levelMode == LEVELS_CONTOUR) {
            // Makes 32 bands across the range and blanks every odd one to 0; t = 0.5 lies in band
            // 16 and stays.
            if (int(32.0f * t) % 2 != 0) t = 0.0f;
        }
        t = std::pow(t, m_params.exponent);
    }
    if (m_invert) t = 1.0f - t;
    return static_cast<std::uint8_t>(int(255.0f * t + 0.5f));
}

void CPictureDisplay::BuildNormalTable(int k) {
    std::uint8_t* table = m_params.lookupTables[k].data();
    const std::int32_t b = Black()[k], w = White()[k];
    for (std::int32_t v = -32768; v <= 32767; ++v) table[v + kSampleOffset] = MapValue(v, b, w, k);
}

void CPictureDisplay::BuildPeriodicTable(int k) {
    std::uint8_t* table = m_params.lookupTables[k].data();
    std::int32_t d = White()[k] - Black()[k];
    std::int32_t start = Black()[k];
    if (d < 0) {
        d = -d;
        start = White()[k];
    }
    // Every period rises from black to white, whatever their order.
    while (start >= -32768) start -= d + 1;
    // Each period is d + 1 values long. Example: black 100, white 199 gives d = 99, and start
    // steps back by 100 to -32800, so the first period -32800 … -32701 is clipped to -32768 …
    // -32701. The table then repeats every 100 samples.
    for (; start < 32768; start += d + 1) {
        // Clipping only limits which entries are written; MapValue still sees the full period, so
        // a clipped first period starts partway up.
        const std::int32_t from = std::max(start, -32768), to = std::min(start + d, 32767);
        for (std::int32_t v = from; v <= to; ++v) table[v + kSampleOffset] = MapValue(v, start, start + d, k);
    }
}

DisplayResult CPictureDisplay::BuildLookupTables(std::optional<bool> invert, std::optional<bool> periodic,
                                                 std::optional<std::uint16_t> levelMode,
                                                 std::optional<std::uint16_t> falseColour) {
    // Without tables, even the options stay unchanged.
    if (!HasTables()) return 1;
    if (invert) m_invert = *invert;
    if (periodic) m_periodic = *periodic;
    if (levelMode) m_levelMode = *levelMode;
    if (falseColour) m_falseColour = *falseColour;
    // False colour survives only on a BW_IMAGE picture; any other picture, or none, resets it to
    // 0.
    if (!m_picture || m_picture->Header().type != BW_IMAGE) m_falseColour = 0;
    m_thumbnailValid = false;
    for (int k = 0; k < 3; ++k) {
        if (m_periodic) BuildPeriodicTable(k);
        else BuildNormalTable(k);
    }
    m_curveValid = false;
    return 0;
}

DisplayResult CPictureDisplay::CopyLookupTables(const LookupTableSet* from, LookupTableSet* to) {
    // A null pointer on either side stands for the renderer's own tables; copying a set onto
    // itself returns 1 before any size check.
    const LookupTableSet* src = from ? from : &m_params.lookupTables;
    LookupTableSet* dst = to ? to : &m_params.lookupTables;
    if (src == dst) return 1;
    for (int k = 0; k < 3; ++k)
        if ((*src)[k].size() != kLookupSize || (*dst)[k].size() != kLookupSize) return 2;
    for (int k = 0; k < 3; ++k) std::memcpy((*dst)[k].data(), (*src)[k].data(), kLookupSize);
    if (dst == &m_params.lookupTables) m_curveValid = false;
    return 0;
}
