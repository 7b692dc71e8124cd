/*
 * Measures light at one picture position. ApertureStatistics sums the samples of an elliptical
 * aperture and of the ring around it, and subtracts the ring mean as background. It returns the
 * per-layer statistics as text and can also write the total brightness and the colour ratios.
 * Magnitude compares a total brightness with the picture's photometric coefficient.
 * AddPhotometricReference builds that coefficient as a running mean, ApplyCoefficientEdit sets it
 * directly and ResetPhotometricReference clears it. The rest clamps the tool's geometry and
 * formats numbers.
 */
#include "core/display/photometry.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// vsnprintf returns the untruncated length, so the append is capped at the 255 characters actually
// written; a negative or zero result adds nothing.
void AppendF(std::string& out, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) out.append(buffer, std::min<std::size_t>(std::size_t(n), sizeof buffer - 1));
}

// Every group of items loses its last two characters (the separator of a
// last item) before the next prefix.
void DropTwo(std::string& text) { text.resize(text.size() >= 2 ? text.size() - 2 : 0); }

// 100^0.2, the brightness ratio of one magnitude.
float MagnitudeStep() { return std::pow(100.0f, 0.2f); }

}  // namespace

std::string ApertureStatistics(const CPicture& picture, int x, int y, int ringX, int ringY, int apertureWidth,
                               int apertureHeight, const CPictureDisplay* renderer,
                               std::int32_t* totalBrightness, float* ratios) {
    if (!picture.IsAllocated()) return {};
    const PictureHeader& h = picture.Header();
    const int L = h.layerCount;
    // a and b are the aperture's semi-axes, outerA and outerB those of the ring's outer edge; the
    // signs of the inputs are ignored.
    const float a = float(std::abs(apertureWidth)) / 2.0f, b = float(std::abs(apertureHeight)) / 2.0f;
    const float outerA = a + float(std::abs(ringX)), outerB = b + float(std::abs(ringY));

    std::vector<float> ringSum(L, 0.0f), apSum(L, 0.0f);
    std::vector<int> apMin(L, 32767), apMax(L, -32768);
    float ringRGB[3] = {0, 0, 0}, apRGB[3] = {0, 0, 0};
    std::int64_t nRing = 0, nAp = 0;
    std::vector<Sample> s(std::max(L, 1));
    std::vector<std::pair<int, int>> aperturePixels;
    // The scan box is the outer ellipse's bounding box, widened by one pixel on each side.
    const int left = int(float(x) - outerA - 1.0f), right = int(float(x) + outerA + 1.0f);
    const int top = int(float(y) - outerB - 1.0f), bottom = int(float(y) + outerB + 1.0f);
    for (int py = top; py < bottom; ++py)
        for (int px = left; px < right; ++px) {
            const float dx2 = float(px - x) * float(px - x), dy2 = float(py - y) * float(py - y);
            const bool inOuter = dx2 / (outerA * outerA) + dy2 / (outerB * outerB) <= 1.0f;
            if (!inOuter) continue;
            // Pixels inside both ellipses count as aperture; those only in the outer one count as
            // ring background.
            const bool inAperture = dx2 / (a * a) + dy2 / (b * b) <= 1.0f;
            // Positions that do not fit int16, or that GetPixel rejects, count toward neither
            // region.
            if (px < -32768 || px > 32767 || py < -32768 || py > 32767) continue;
            if (picture.GetPixel(std::int16_t(px), std::int16_t(py), s.data()) != PR_OK) continue;
            std::int16_t lin[3] = {0, 0, 0};
            // Without a renderer lin stays 0, so the RGB sums and the outputs below depend on
            // having one.
            if (renderer) renderer->ComposePixel(px, py, h, false, lin, 1, 1);
            if (inAperture) {
                ++nAp;
                aperturePixels.emplace_back(px, py);
                for (int l = 0; l < L; ++l) {
                    apSum[l] += float(s[l]);
                    apMin[l] = std::min<int>(apMin[l], s[l]);
                    apMax[l] = std::max<int>(apMax[l], s[l]);
                }
                for (int k = 0; k < 3; ++k) apRGB[k] += float(lin[k]);
            } else {
                ++nRing;
                for (int l = 0; l < L; ++l) ringSum[l] += float(s[l]);
                for (int k = 0; k < 3; ++k) ringRGB[k] += float(lin[k]);
            }
        }
    if (nRing == 0 || nAp == 0) return {};

    std::vector<std::int32_t> relSum(L);
    std::vector<float> mean(L), noise(L);
    for (int l = 0; l < L; ++l) {
        const float ringMean = ringSum[l] / float(nRing);
        // The sum above background is the aperture sum minus the ring mean times the aperture
        // pixel count. Example: 10 aperture pixels summing 1200, with a ring mean of 100, give
        // 1200 - 1000 = 200.
        relSum[l] = std::int32_t(apSum[l] - float(nAp) * ringMean);
        mean[l] = apSum[l] / float(nAp);
    }
    float netRGB[3];
    for (int k = 0; k < 3; ++k) netRGB[k] = apRGB[k] - float(nAp) * (ringRGB[k] / float(nRing));
    for (int l = 0; l < L; ++l) {
        float sq = 0.0f;
        for (const auto& [px, py] : aperturePixels) {
            // The noise is the root-mean-square deviation of the aperture pixels from their mean,
            // taken in a second pass over the stored positions.
            const float d = mean[l] - float(h.layers[l][py][px]);
            sq += d * d;
        }
        noise[l] = std::sqrt(sq / float(nAp));
    }

    // The centre sample stays 0 when (x, y) lies outside the int16 range or cannot be read.
    std::vector<Sample> centre(std::max(L, 1), 0);
    if (x >= -32768 && x <= 32767 && y >= -32768 && y <= 32767 &&
        picture.GetPixel(std::int16_t(x), std::int16_t(y), centre.data()) != PR_OK)
        std::fill(centre.begin(), centre.end(), Sample(0));

    std::string text = "\t   ";
    for (int l = 0; l < L; ++l) AppendF(text, "%s  \t", h.layerNames ? h.layerNames[l] : "");
    DropTwo(text);
    auto intLine = [&](const char* prefix, auto value) {
        text += prefix;
        for (int l = 0; l < L; ++l) AppendF(text, "%i ,\t", int(value(l)));
        DropTwo(text);
    };
    auto floatLine = [&](const char* prefix, const std::vector<float>& values) {
        text += prefix;
        for (int l = 0; l < L; ++l) AppendF(text, "%.1f ,\t", double(values[l]));
        DropTwo(text);
    };
    // Levels are shown as physical values (sample + zero point); differences
    // (Max-Min, noise, the sum above the background) do not depend on it.
    const std::int32_t zero = picture.ZeroPoint();
    std::vector<float> physicalMean(mean);
    for (float& m : physicalMean) m += float(zero);
    intLine("   \r\n   Pixelwert:\t(  ", [&](int l) { return centre[l] + zero; });
    floatLine("  )\r\n   Mittelwert:\t(  ", physicalMean);
    intLine("  )\r\n   Minimum:\t(  ", [&](int l) { return apMin[l] + zero; });
    intLine("  )\r\n   Maximum:\t(  ", [&](int l) { return apMax[l] + zero; });
    intLine("  )\r\n   Max-Min:\t(  ", [&](int l) { return apMax[l] - apMin[l]; });
    floatLine("  )\r\n   Rauschen:\t(  ", noise);
    intLine("  )\r\n   rel.Pixelsumme:\t(  ", [&](int l) { return relSum[l]; });
    text += "  )";

    if (renderer) {
        const auto& w = renderer->Weights();
        std::int32_t total = 0;
        float r[3];
        // LRGB pictures with at least four layers take the L layer's corrected sum as the total,
        // and form the ratios from layers 1 to 3 relative to layer 1. Other pictures use the
        // background-corrected composed R, G, B.
        if (h.type == LRGB_IMAGE && L >= 4) {
            total = relSum[0];
            for (int k = 0; k < 3; ++k) r[k] = float(relSum[1 + k]) / float(relSum[1]) * w[k] / w[0];
        } else {
            for (int k = 0; k < 3; ++k) {
                // Each weighted channel is clamped to ±2e9 before its int32 conversion; the total
                // is the sum of the three.
                const float v = std::clamp(netRGB[k] * w[k], -2.0e9f, 2.0e9f);
                total += std::int32_t(v);
            }
            // Each ratio is relative to R and scaled by its weight over R's weight, so R itself
            // comes out as 1 whenever net R is nonzero.
            for (int k = 0; k < 3; ++k) r[k] = netRGB[k] / netRGB[0] * w[k] / w[0];
        }
        if (totalBrightness) *totalBrightness = total;
        if (ratios) std::copy(r, r + 3, ratios);
    }
    return text;
}

PhotometryGeometry ClampPhotometryGeometry(PhotometryGeometry g, int w, int h) {
    // Per axis, size is kept in [1, min(extent - 2, 121)]. The ring is at least 1 and at most
    // (extent - size) / 2 and (123 - size) / 2. The position stays size/2 + ring from both edges.
    // Example: extent 100, size 11, ring 5 keep the position within [10, 89].
    auto axis = [](int& size, int& ring, int& pos, int extent) {
        size = std::clamp(size, 1, std::max(1, std::min(extent - 2, 121)));
        ring = std::max(ring, 1);
        ring = std::min({ring, (extent - size) / 2, (123 - size) / 2});
        ring = std::max(ring, 1);
        const int lo = size / 2 + ring, hi = extent - 1 - size / 2 - ring;
        // When the picture is too small for both, hi falls below lo and the position is pinned to
        // lo.
        pos = std::clamp(pos, lo, std::max(lo, hi));
    };
    axis(g.apertureWidth, g.ringX, g.x, w);
    axis(g.apertureHeight, g.ringY, g.y, h);
    return g;
}

std::optional<float> Magnitude(float coefficient, std::int32_t totalBrightness) {
    // The negated comparison also rejects a NaN coefficient.
    if (!(coefficient > 0.0f) || totalBrightness <= 0) return std::nullopt;
    const float q = float(totalBrightness) / coefficient;
    if (!(q > 0.0f)) return std::nullopt;
    // Dividing by log(100^0.2) gives 2.5 · log10(q). Example: brightness 5000 with coefficient 50
    // gives q = 100 and magnitude 10 - 5 = 5.
    const float mag = 10.0f - std::log(q) / std::log(MagnitudeStep());
    if (!(mag > -30.0f && mag < 99.9f)) return std::nullopt;
    return mag;
}

std::string FormatMagnitude(float coefficient, std::int32_t totalBrightness) {
    const auto mag = Magnitude(coefficient, totalBrightness);
    if (!mag) return "-----";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", double(*mag));
    return text;
}

std::array<std::string, 3> FormatRatios(const float* ratios) {
    bool usable = true;
    // A NaN fails isfinite, so any non-finite or negative ratio blanks all three.
    for (int k = 0; k < 3; ++k) usable = usable && std::isfinite(ratios[k]) && !(ratios[k] < 0.0f);
    if (!usable) return {"-----", "-----", "-----"};
    std::array<std::string, 3> out;
    for (int k = 0; k < 3; ++k) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", double(ratios[k]));
        out[k] = text;
    }
    return out;
}

std::array<std::string, 3> ScreenColourTexts(const CPictureDisplay& renderer, int x, int y) {
    if (!renderer.Picture() || !renderer.Picture()->IsAllocated()) return {};
    const std::uint32_t c = renderer.ComposePixel(x, y, renderer.Picture()->Header(), false, nullptr, 1, 1);
    if (c == kOutsidePicture) return {};
    std::array<std::string, 3> out;
    const int levels[3] = {int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)};
    for (int k = 0; k < 3; ++k) {
        char text[8];
        std::snprintf(text, sizeof text, "%3i", levels[k]);
        out[k] = text;
    }
    return out;
}

void ApplyCoefficientEdit(CPicture& picture, float value) {
    // NaN fails the comparison and also becomes 0.001.
    if (!(value >= 0.001f)) value = 0.001f;
    const float ratio = picture.photometricCoefficient / value;
    // Changes within ±0.1 % are ignored, so the reference count survives them. A coefficient of 0
    // gives ratio 0 and is always replaced.
    if (ratio < 0.999f || ratio > 1.001f) {
        picture.photometricCoefficient = value;
        picture.photometricReferenceCount = 1;
    }
}

bool AddPhotometricReference(CPicture& picture, std::int32_t totalBrightness, float magnitude) {
    const int n = picture.photometricReferenceCount;
    // The count stops at 99, which fits the uint8 it is stored in.
    if (n >= 99 || totalBrightness <= 0) return false;
    const float next = float(n + 1);
    const float c = picture.photometricCoefficient;
    // This is a running mean: the n old references keep weight n/(n+1), the new one 1/(n+1). The
    // new term scales the brightness to that of magnitude 10, so a first reference of magnitude 10
    // sets the coefficient to the brightness itself.
    picture.photometricCoefficient = (float(n) * c) / next +
                                     float(totalBrightness) / std::pow(MagnitudeStep(), 10.0f - magnitude) / next;
    picture.photometricReferenceCount = std::uint8_t(n + 1);
    return true;
}

void ResetPhotometricReference(CPicture& picture) {
    picture.photometricCoefficient = 0.0f;
    picture.photometricReferenceCount = 0;
}
