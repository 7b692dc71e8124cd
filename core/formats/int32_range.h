#pragma once
// Mapping of signed 32-bit samples into the 16-bit sample range in two passes:
// the first pass finds the smallest and largest value (values within 648 of
// the 32-bit limits are taken as markers and ignored), the second maps
// min → −32768 and max → 32767 linearly in single precision.

#include <cmath>
#include <cstdint>

#include "core/image/picture.h"

class Int32Range {
public:
    void Note(std::int32_t v) {
        if (v >= -2147482999 && v < m_min) m_min = v;
        if (v < 2147483000 && v > m_max) m_max = v;
    }

    // f = (v − min) / (max − min), limited to 0 … 1, sample = trunc(f · 65535 − 32768).
    // A picture without spread (every counted value equal, or none counted)
    // maps to −32768 instead of dividing by zero.
    Sample Map(std::int32_t v) const {
        if (m_max <= m_min) return -32768;
        const float num = static_cast<float>(std::int64_t(v) - m_min);
        const float den = static_cast<float>(std::int64_t(m_max) - m_min);
        float f = num / den;
        if (f < 0.0f) f = 0.0f;
        if (f > 1.0f) f = 1.0f;
        const float scaled = f * 65535.0f;
        return static_cast<Sample>(static_cast<std::int32_t>(scaled - 32768.0f));
    }

    std::int32_t Min() const { return m_min; }
    std::int32_t Max() const { return m_max; }

private:
    std::int32_t m_min = 2147483000;
    std::int32_t m_max = -2147483000;
};
