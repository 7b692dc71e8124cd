// The stretch curves and the automatic stretch of a renderer.
#include "core/display/stretch.h"

#include <algorithm>
#include <cmath>

#include "core/display/picture_display.h"

// Inputs outside (0, 1) are pinned to the end points before the formula, so 0 → 0 and 1 → 1 hold
// for any m. For m = 0.25 and x = 0.25: (−0.75 · 0.25) / (−0.5 · 0.25 − 0.25) = −0.1875 / −0.375 =
// 0.5.
float MidtonesTransfer(float m, float x) {
    if (x <= 0.0f) return 0.0f;
    if (x >= 1.0f) return 1.0f;
    return (m - 1.0f) * x / ((2.0f * m - 1.0f) * x - m);
}

// For x = 0.2 and y = 0.5: MTF(0.5, 0.2) = 0.2, and a balance of 0.2 does map 0.2 to 0.5.
float MidtoneFor(float x, float y) {
    // Solving MTF(m, x) = y for m gives the MTF with balance y applied to x.
    return MidtonesTransfer(y, x);
}

// Both the input and the result are clamped, so a stored parameter cannot push a table entry
// outside [0, 1]. Strength 100 at t = 0.01 gives asinh(1) / asinh(100) ≈ 0.881 / 5.298 ≈ 0.166.
// Unknown kinds fall through to the identity.
float StretchCurve(const DisplayStretch& s, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    switch (s.kind) {
    case STRETCH_MTF: return std::clamp(MidtonesTransfer(s.parameter, t), 0.0f, 1.0f);
    case STRETCH_ASINH: return std::clamp(std::asinh(s.parameter * t) / std::asinh(s.parameter), 0.0f, 1.0f);
    default: return t;
    }
}

bool IsValidStretch(const DisplayStretch& s) {
    switch (s.kind) {
    case STRETCH_LINEAR: return true;
    case STRETCH_MTF: return s.parameter > 0.0f && s.parameter < 1.0f;
    case STRETCH_ASINH: return s.parameter > 0.0f && s.parameter <= kMaxAsinhBeta;
    default: return false;
    }
}

// A channel without any counts returns all zeros. Example: counts 2, 1, 2 at indices 10, 11, 14
// give a total of 5 and half = 3; the cumulative count reaches 3 at index 11, the median.
ChannelBackground MeasureBackground(const std::uint64_t* counts) {
    ChannelBackground b;
    std::uint64_t total = 0;
    int lowest = -1, highest = -1;
    for (int i = 0; i < kLookupSize; ++i) {
        if (counts[i] == 0) continue;
        if (lowest < 0) lowest = i;
        highest = i;
        total += counts[i];
    }
    if (total == 0) return b;
    // The lower median: the first value whose cumulative count reaches half.
    const std::uint64_t half = (total + 1) / 2;
    std::uint64_t sum = 0;
    int median = lowest;
    for (int i = lowest; i <= highest; ++i) {
        sum += counts[i];
        if (sum >= half) {
            median = i;
            break;
        }
    }
    // The deviations |v − median| counted outwards from the median.
    sum = counts[median];
    int mad = 0;
    // Widens a window around the median by one bin per side until it holds half the samples. In
    // the example, adding the 2 at index 10 to the 1 at 11 reaches 3, so mad = 1. Bins outside the
    // table are skipped.
    while (sum < half) {
        ++mad;
        if (median - mad >= 0) sum += counts[median - mad];
        if (median + mad < kLookupSize) sum += counts[median + mad];
    }
    // Indices become sample values by subtracting kSampleOffset; mad is a width and needs no
    // shift.
    b.lowest = lowest - kSampleOffset;
    b.highest = highest - kSampleOffset;
    b.median = median - kSampleOffset;
    b.mad = mad;
    return b;
}

DisplayResult CPictureDisplay::AutoStretch(StretchKind kind, float parameter) {
    // Without an allocated picture that has layers, returns 1 and changes nothing. A linear
    // request only clears the curve and keeps black and white.
    if (!m_picture || !m_picture->IsAllocated() || m_picture->Header().layerCount == 0) return 1;
    if (kind == STRETCH_LINEAR) {
        m_params.stretch = DisplayStretch{};
        return 0;
    }
    int channels = 0;
    const std::vector<std::uint64_t> counts = CountLinearValues(channels);
    ChannelValues black{}, white{};
    std::array<ChannelBackground, 3> bg;
    for (int k = 0; k < 3; ++k) {
        // A grey picture has one channel of counts, so all three entries read that channel. Black
        // is median − 2.8 · 1.4826 · MAD, floored and kept inside the values present: median 1000
        // and MAD 50 give 792.
        bg[k] = MeasureBackground(counts.data() + std::size_t(std::min(k, channels - 1)) * kLookupSize);
        const float clip = float(bg[k].median) - kShadowClipping * 1.4826f * float(bg[k].mad);
        black[k] = std::int16_t(std::clamp(int(std::floor(clip)), bg[k].lowest, bg[k].highest));
        white[k] = std::int16_t(bg[k].highest);
    }
    if (m_keepRatio) BalanceWhitePoints(black, white);
    // Black and white are set before the balance is chosen, so the medians are normalised against
    // the values actually in use, including any balanced white.
    SetBlackWhite(&black, &white, 0.0f);

    DisplayStretch s;
    s.kind = kind;
    if (kind == STRETCH_MTF) {
        s.target = parameter > 0.0f && parameter < 1.0f ? parameter : kDefaultMtfTarget;
        // The mean position of the medians between the (possibly separated) black and white.
        float x = 0.0f;
        for (int k = 0; k < 3; ++k)
            x += float(bg[k].median - Black()[k]) / float(White()[k] - Black()[k]) / 3.0f;
        // A mean median at x = 0.1 with target 0.25 gives m = 0.25. A mean outside (0, 1) falls
        // back to 0.5, the identity curve, and the clamp keeps m inside what IsValidStretch
        // accepts.
        s.parameter = x > 0.0f && x < 1.0f ? std::clamp(MidtoneFor(x, s.target), 0.0001f, 0.9999f) : 0.5f;
    } else {
        s.parameter = parameter > 0.0f && parameter <= kMaxAsinhBeta ? parameter : kDefaultAsinhBeta;
    }
    m_params.stretch = s;
    return 0;
}

void CPictureDisplay::SetStretch(const DisplayStretch& stretch) {
    // Anything IsValidStretch refuses becomes the linear default.
    m_params.stretch = IsValidStretch(stretch) ? stretch : DisplayStretch{};
}
