// Scaling: automatic black and white values from the histogram, single values
// with kept ratios, point picks and the step buttons.
#include "core/display/scaling.h"

#include <algorithm>
#include <cmath>

// The thresholds are fractions of the pixel count: one million pixels gives 25, 500, 10000 and
// 80000. Only the first three are clamped to 1 … 65535.
std::array<std::int32_t, 4> AutoScaleThresholds(std::int64_t pixelCount) {
    const float n = float(pixelCount);
    std::array<std::int32_t, 4> t = {std::int32_t(n * 0.000025f), std::int32_t(n * 0.0005f),
                                     std::int32_t(n * 0.01f), std::int32_t(n * 0.08f)};
    for (int i = 0; i < 3; ++i) t[i] = std::clamp(t[i], 1, 65535);
    return t;
}

// Returns the indices into the thresholds used for the black point and for the white point.
std::pair<int, int> AutoScaleThresholdIndices(int mode) {
    switch (mode) {
    case AUTOSCALE_DEEPSKY: return {1, 2};
    case AUTOSCALE_DEEPSKY_BRIGHT: return {1, 3};
    case AUTOSCALE_MOON_BRIGHT: return {0, 1};
    case AUTOSCALE_SUN: return {1, 0};
    case AUTOSCALE_OPEN: return {1, 1};
    default: return {0, 0};  // planet, dark moon, "<auto-scaling...>" and unknown modes
    }
}

DisplayResult CPictureDisplay::AutoScale(int mode) {
    // Returns 1 when the histogram cannot be computed.
    if (ComputeHistogram() != 0) return 1;
    const PictureHeader& h = m_picture->Header();
    const auto t = AutoScaleThresholds(std::int64_t(h.width) * h.height);
    const auto [blackIndex, whiteIndex] = AutoScaleThresholdIndices(mode);
    const HistogramData& hd = m_picture->Histogram();
    ChannelValues black{}, white{};
    for (int k = 0; k < 3; ++k) {
        const std::uint16_t* counts = hd.counts[k].data();
        std::int32_t low[3] = {32767, 32767, 32767}, high[4] = {-32768, -32768, -32768, -32768};
        std::int64_t sum = 0;
        // low[i] ends at the last value where fewer than t[i] samples lie below it. This is where
        // the count of darker samples reaches the threshold.
        for (int v = -32768; v <= 32767; ++v) {
            for (int i = 0; i < 3; ++i)
                if (sum < t[i]) low[i] = v;
            sum += counts[v + kSampleOffset];
        }
        sum = 0;
        // The same from the top: high[i] is where the count of brighter samples reaches t[i].
        for (int v = 32767; v >= -32768; --v) {
            for (int i = 0; i < 4; ++i)
                if (sum < t[i]) high[i] = v;
            sum += counts[v + kSampleOffset];
        }
        black[k] = std::int16_t(low[blackIndex]);
        white[k] = std::int16_t(high[whiteIndex]);
    }
    if (m_keepRatio) BalanceWhitePoints(black, white);
    // The 8-bit case keeps black at 0 and sets white to 255 divided by the channel weight, rounded
    // and capped at 32767.
    if (mode == AUTOSCALE_OPEN) {
        // A picture whose values all lie in 0 … 256 is shown over 0 … 255.
        bool eightBit = true;
        for (int k = 0; k < 3; ++k) eightBit = eightBit && black[k] >= 0 && white[k] <= 256;
        if (eightBit)
            for (int k = 0; k < 3; ++k) {
                black[k] = 0;
                white[k] = std::int16_t(std::min(32767.0f, 255.0f / Weights()[k] + 0.5f));
            }
    }
    SetBlackWhite(&black, &white, 0.0f);
    return 0;
}

// The order matters: the values are stored first, then the tables are rebuilt from them, then the
// picture is redrawn.
void CPictureDisplay::ApplyScaling(const ChannelValues& black, const ChannelValues& white, float exponent) {
    SetBlackWhite(&black, &white, exponent);
    BuildLookupTables();
    Redraw();
}

namespace {

// Clamping to ±1e9 keeps the int conversion in range. Halves round away from zero.
int Nearest(float x) {
    x = std::clamp(x, -1.0e9f, 1.0e9f);
    return x > 0.0f ? int(x + 0.5f) : int(x - 0.5f);
}

bool Outside16(std::int32_t v) { return v < -32768 || v > 32767; }

}  // namespace

void CPictureDisplay::SetScalingValue(int value, bool isBlack, int channel, bool keepRatio) {
    if (!m_owner) return;
    int m = std::clamp(channel, 0, 2);
    value = std::clamp(value, -32768, 32767);
    std::int32_t b[3], w[3];
    for (int k = 0; k < 3; ++k) {
        b[k] = Black()[k];
        w[k] = White()[k];
    }
    if (!keepRatio) {
        (isBlack ? b : w)[m] = value;
    } else {
        const auto& weight = Weights();
        float centre[3];
        // These are the centres before the change; the shift of channel m is measured against
        // them.
        for (int k = 0; k < 3; ++k) centre[k] = float(w[k] + b[k]) / 2.0f;
        (isBlack ? b : w)[m] = value;
        // Each pass drives the other two channels from channel m; a channel
        // pushed past the 16-bit range is clamped and drives the next pass.
        // Clamping only narrows the ranges, so a few passes settle it.
        for (int pass = 0; pass < 16; ++pass) {
            // The other two channels get channel m's half-range and centre shift, in weighted
            // units. With all weights 1, black 0, white 100, setting channel 0's white to 200
            // gives half 100 and shift 50. The others then become 0 … 200.
            const float half = float(w[m] - b[m]) / 2.0f * weight[m];
            const float shift = (float(w[m] + b[m]) / 2.0f - centre[m]) * weight[m];
            for (int j : {(m + 1) % 3, (m + 2) % 3}) {
                centre[j] += shift / weight[j];
                b[j] = Nearest(centre[j] - half / weight[j]);
                w[j] = Nearest(centre[j] + half / weight[j]);
            }
            for (int k = 0; k < 3; ++k) centre[k] = float(w[k] + b[k]) / 2.0f;
            int clamped = -1;
            // Each pass clamps only the first channel found out of range, and that channel drives
            // the next pass.
            for (int k = 0; k < 3 && clamped < 0; ++k)
                if (Outside16(b[k]) || Outside16(w[k])) clamped = k;
            if (clamped < 0) break;
            b[clamped] = std::clamp(b[clamped], -32768, 32767);
            w[clamped] = std::clamp(w[clamped], -32768, 32767);
            m = clamped;
        }
    }
    ChannelValues black, white;
    for (int k = 0; k < 3; ++k) {
        // This final clamp also covers the case where all 16 passes run without settling.
        black[k] = std::int16_t(std::clamp(b[k], -32768, 32767));
        white[k] = std::int16_t(std::clamp(w[k], -32768, 32767));
    }
    ApplyScaling(black, white, 0.0f);
}

// Averages the composed values over a disk of radius 5 around (x, y) and skips points outside the
// picture. Returns 2 without an owner, and 1 without data or when no point lies inside.
DisplayResult CPictureDisplay::SetBlackPointAt(int x, int y) {
    if (!m_owner) return 2;
    if (!m_picture || !m_picture->IsAllocated()) return 1;
    const PictureHeader& h = m_picture->Header();
    const float r = 5.0f, r2 = r * r;
    std::int64_t sum[3] = {0, 0, 0};
    std::int64_t count = 0;
    for (int py = int(float(y) - r - 1.0f); py < int(float(y) + r + 1.0f); ++py)
        for (int px = int(float(x) - r - 1.0f); px < int(float(x) + r + 1.0f); ++px) {
            const float dx = float(px - x), dy = float(py - y);
            if (dx * dx / r2 + dy * dy / r2 > 1.0f) continue;
            std::int16_t lin[3];
            if (ComposePixel(px, py, h, false, lin, 1, 1) == kOutsidePicture) continue;
            for (int k = 0; k < 3; ++k) sum[k] += lin[k];
            ++count;
        }
    if (count == 0) return 1;
    ChannelValues black, white = White();
    for (int k = 0; k < 3; ++k) black[k] = std::int16_t(sum[k] / count);
    if (m_keepRatio) {
        // Each white point moves with its black point so every range keeps its width before
        // balancing.
        for (int k = 0; k < 3; ++k)
            white[k] = std::int16_t(std::clamp(black[k] + (White()[k] - Black()[k]), -32768, 32767));
        BalanceWhitePoints(black, white);
    }
    ApplyScaling(black, white, 0.0f);
    return 0;
}

DisplayResult CPictureDisplay::SetWhitePointAt(int x, int y) {
    if (!m_owner) return 2;
    if (!m_picture || !m_picture->IsAllocated()) return 1;
    std::int16_t lin[3];
    if (ComposePixel(x, y, m_picture->Header(), false, lin, 1, 1) == kOutsidePicture) return 1;
    ChannelValues black = Black(), white{lin[0], lin[1], lin[2]};
    if (m_keepRatio) BalanceWhitePoints(black, white);
    ApplyScaling(black, white, 0.0f);
    return 0;
}

// Gamma moves in steps of 0.1. It lowers only above 0.2 and raises only below 4; at a limit it
// returns false and changes nothing.
bool ApplyScalingStep(CPictureDisplay& display, ScalingStep step) {
    if (step == ScalingStep::GammaMinus || step == ScalingStep::GammaPlus) {
        float e = display.Exponent();
        if (step == ScalingStep::GammaMinus) {
            if (!(e > 0.2f)) return false;
            e -= 0.1f;
        } else {
            if (!(e < 4.0f)) return false;
            e += 0.1f;
        }
        display.SetBlackWhite(nullptr, nullptr, e);
        display.BuildLookupTables();
        if (display.Owner()) display.Owner()->Redraw();
        return true;
    }
    ChannelValues black, white;
    for (int k = 0; k < 3; ++k) {
        std::int32_t b = display.Black()[k], w = display.White()[k];
        const std::int32_t range = w - b;
        switch (step) {
        // With black 0 and white 1000, BrightnessMinus gives 100 … 1100. The default branch, which
        // takes ContrastPlus and any other step, gives 50 … 950.
        case ScalingStep::BrightnessMinus: b += range / 10; w += range / 10; break;
        case ScalingStep::BrightnessPlus: b -= range / 10; w -= range / 10; break;
        case ScalingStep::ContrastMinus: b -= range / 20; w += range / 20; break;
        default: b += range / 20; w -= range / 20; break;
        }
        // If any channel leaves the 16-bit range, the whole step is refused and nothing is
        // applied.
        if (Outside16(b) || Outside16(w)) return false;
        black[k] = std::int16_t(b);
        white[k] = std::int16_t(w);
    }
    display.ApplyScaling(black, white, 0.0f);
    return true;
}

void SetKeepRatioChecked(CPictureDisplay& display, bool keepRatio) {
    display.SetChannelFlags(std::nullopt, std::nullopt, std::nullopt, keepRatio);
    ChannelValues black = display.Black(), white = display.White();
    if (keepRatio) display.BalanceWhitePoints(black, white);
    display.ApplyScaling(black, white, 0.0f);
}

void SetExponentEdited(CPictureDisplay& display, float exponent) {
    display.SetBlackWhite(nullptr, nullptr, exponent);
    display.BuildLookupTables();
    if (display.Owner()) display.Owner()->Redraw();
}

// List entries are one above the autoscale modes. Tables are rebuilt and the picture redrawn even
// when AutoScale fails.
DisplayResult ApplyScalingPreset(CPictureDisplay& display, int listIndex) {
    const DisplayResult result = display.AutoScale(listIndex - 1);
    display.BuildLookupTables();
    if (display.Owner()) display.Owner()->Redraw();
    return result;
}

// Rounds to two decimals, half up for positive values: 1.236 becomes 1.24.
float RoundForDisplay(float value) { return float(int(value * 100.0f + 0.5f)) / 100.0f; }

// MTF and asinh stretches have their own list entries; any other stretch reports the level mode.
int LookupTypeIndex(const CPictureDisplay& display) {
    switch (display.Stretch().kind) {
    case STRETCH_MTF: return LOOKUP_TYPE_MTF;
    case STRETCH_ASINH: return LOOKUP_TYPE_ASINH;
    default: return display.GetLevelMode();
    }
}

// A level index clears the stretch and is clamped to 0 … 2. MTF and asinh use standard levels.
void ApplyLookupType(CPictureDisplay& display, int index, float parameter) {
    if (index == LOOKUP_TYPE_MTF || index == LOOKUP_TYPE_ASINH) {
        display.AutoStretch(index == LOOKUP_TYPE_MTF ? STRETCH_MTF : STRETCH_ASINH, parameter);
        display.BuildLookupTables(std::nullopt, std::nullopt, std::uint16_t(LEVELS_STANDARD));
    } else {
        display.SetStretch(DisplayStretch{});
        display.BuildLookupTables(std::nullopt, std::nullopt, std::uint16_t(std::clamp(index, 0, 2)));
    }
    if (display.Owner()) display.Owner()->Redraw();
}

// Stretch kinds other than MTF and asinh ignore the edit: nothing is rebuilt or redrawn.
void SetStretchParameterEdited(CPictureDisplay& display, float parameter) {
    const DisplayStretch current = display.Stretch();
    if (current.kind == STRETCH_MTF) {
        display.AutoStretch(STRETCH_MTF, parameter);
    } else if (current.kind == STRETCH_ASINH) {
        display.SetStretch({STRETCH_ASINH, parameter, 0.0f});
    } else {
        return;
    }
    display.BuildLookupTables();
    if (display.Owner()) display.Owner()->Redraw();
}

// The field shows the target for MTF and the parameter for other stretch kinds.
float StretchParameterShown(const DisplayStretch& stretch) {
    return stretch.kind == STRETCH_MTF ? stretch.target : stretch.parameter;
}
