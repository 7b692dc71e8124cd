/*
 * Implements the two calibration passes declared in dark_flat.h, dark/flat correction and
 * bias/dark subtraction, with their messages and helpers. Both passes treat an unallocated
 * calibration image as absent. They then run the same checks in the same order (type, then size
 * through CheckCalibrationImage, then mosaic through SameMosaic) and return the first failing code
 * before any sample changes. Only then do they walk each layer's rows in parallel, using layer 0
 * of a grey master for every layer, and finally mark the histogram stale.
 */
#include "core/processing/dark_flat.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/display/progress.h"
#include "core/processing/row_parallel.h"

namespace {

// An absent image passes. The type test fails only when the layer counts differ and the other
// image is not grey, so a grey master passes against a picture with any layer count. Size is
// checked only after type.
PictureResult CheckCalibrationImage(const PictureHeader& image, const CPicture* other, PictureResult typeCode,
                                    PictureResult sizeCode) {
    if (!other) return DF_OK;
    const PictureHeader& o = other->Header();
    if (o.layerCount != image.layerCount && o.type != BW_IMAGE) return typeCode;
    if (o.width != image.width || o.height != image.height) return sizeCode;
    return DF_OK;
}

// Added to the samples of the picture, dark and flat to get physical values; 0 for an absent
// image.
struct ZeroPoints {
    std::int32_t picture = 0, dark = 0, flat = 0;
};

// One row; every pixel follows the definition step by step in single
// precision, so the loop may run in vector lanes.
__attribute__((target_clones("avx2", "default")))
void CorrectRow(Sample* s, const Sample* dark, const Sample* flat, int w, float darkDivisor, float factor,
                float addend, const ZeroPoints& z) {
    // Physical values up to 2^17 are exact in single precision.
    const float zs = float(z.picture), zd = float(z.dark), zf = float(z.flat);
    // The clamp keeps v within the 65536 values around the picture's zero point, so the stored
    // sample v − zs lies in −32768 … 32767.
    const float lo = zs - 32768.0f, hi = zs + 32767.0f;
    for (int x = 0; x < w; ++x) {
        float v = float(s[x]) + zs;
        if (dark) v = v - (float(dark[x]) + zd) / darkDivisor;
        if (flat) {
            const float f = float(flat[x]) + zf;
            // The quotient is formed in every lane, with a divisor of 1 where the flat is zero, so
            // there is no division by zero; the select on the next line then leaves v unchanged
            // there.
            const float q = factor / (f != 0.0f ? f : 1.0f);
            v = f != 0.0f ? q * v : v;
        }
        v = v + addend;
        v = std::min(std::max(v, lo), hi);
        // int(v) truncates toward zero: with zero point 0, v = 12.9 stores 12 and v = −3.7 stores
        // −3.
        s[x] = Sample(int(v) - z.picture);
    }
}

}  // namespace

// A raw mosaic is corrected only by a calibration image whose filter colours
// lie at the same sample positions; an image without a pattern (a master
// made by the program, say) is taken as it is.
static bool SameMosaic(const CPicture& picture, const CPicture* other) {
    // Passes when there is no other image or when either image names no pattern. Otherwise both
    // patterns are compared after Effective for the picture's height, so different offsets that
    // put the colours at the same positions count as equal.
    if (!other || !picture.Bayer().IsSet() || !other->Bayer().IsSet()) return true;
    const int height = picture.Header().height;
    return picture.Bayer().Effective(height) == other->Bayer().Effective(height);
}

PictureResult CheckDarkFlat(const CPicture& picture, const CPicture* dark, const CPicture* flat) {
    const PictureHeader& h = picture.Header();
    // An unallocated calibration image counts as not given, so it neither fails a check nor is
    // used.
    if (dark && !dark->IsAllocated()) dark = nullptr;
    if (flat && !flat->IsAllocated()) flat = nullptr;
    if (PictureResult r = CheckCalibrationImage(h, dark, DF_DARK_TYPE, DF_DARK_SIZE)) return r;
    if (PictureResult r = CheckCalibrationImage(h, flat, DF_FLAT_TYPE, DF_FLAT_SIZE)) return r;
    if (!SameMosaic(picture, dark)) return DF_DARK_PATTERN;
    if (!SameMosaic(picture, flat)) return DF_FLAT_PATTERN;
    return DF_OK;
}

// Each row's mean is first taken in integer arithmetic and truncated. For example, width 4, row
// sum 10 and zero point 100 give (10 + 400) / 4 = 102. The row means are summed in 64 bits and
// divided by the height in float.
float FlatMean(const CPicture& flat, int layer) {
    const PictureHeader& h = flat.Header();
    const std::int64_t zero = flat.ZeroPoint();
    std::int64_t total = 0;
    for (int y = 0; y < h.height; ++y) {
        const Sample* row = h.layers[layer][y];
        std::int64_t sum = 0;
        for (int x = 0; x < h.width; ++x) sum += row[x];
        total += (sum + zero * h.width) / h.width;
    }
    return float(total) / float(h.height);
}

PictureResult DarkFlatCorrect(CPicture& picture, const CPicture* dark, const CPicture* flat, float flatFactor,
                              float darkDivisor, std::int16_t addend) {
    const PictureHeader& h = picture.Header();
    if (!picture.IsAllocated()) return DF_OK;
    if (dark && !dark->IsAllocated()) dark = nullptr;
    if (flat && !flat->IsAllocated()) flat = nullptr;
    if (PictureResult r = CheckDarkFlat(picture, dark, flat)) return r;

    const int L = h.layerCount;
    const bool greyDark = dark && dark->Header().type == BW_IMAGE;
    const bool greyFlat = flat && flat->Header().type == BW_IMAGE;
    // Every layer starts with the given factor. Only flatFactor 0 with a flat present replaces it:
    // a grey flat gives its layer-0 mean to every layer, and any other flat gives each layer its
    // own mean. Without a flat the factors are never read.
    std::vector<float> factors(L, flatFactor);
    if (flatFactor == 0.0f && flat) {
        if (greyFlat) std::fill(factors.begin(), factors.end(), FlatMean(*flat, 0));
        else
            for (int l = 0; l < L; ++l) factors[l] = FlatMean(*flat, l);
    }

    const ZeroPoints zero{picture.ZeroPoint(), dark ? dark->ZeroPoint() : 0, flat ? flat->ZeroPoint() : 0};
    ProgressScope progress("Dunkelstrom/Flatfield", h.height * L, 50);
    for (int l = 0; l < L; ++l) {
        Sample** rows = h.layers[l];
        Sample** darkRows = dark ? dark->Header().layers[greyDark ? 0 : l] : nullptr;
        Sample** flatRows = flat ? flat->Header().layers[greyFlat ? 0 : l] : nullptr;
        // Each row is written only by its own call, so rows can run in parallel. A null dark or
        // flat row tells CorrectRow to skip that step.
        velorium::ForEachRow(0, h.height, [&](int y) {
            CorrectRow(rows[y], darkRows ? darkRows[y] : nullptr, flatRows ? flatRows[y] : nullptr, h.width,
                       darkDivisor, factors[l], float(addend), zero);
        });
    }
    picture.InvalidateHistogram();
    return DF_OK;
}

std::string DarkFlatMessage(PictureResult code) {
    switch (code) {
    case DF_DARK_TYPE: return "Das Dunkelstrombild ist vom falschen Bildtyp!";
    case DF_DARK_SIZE:
        return "Das Dunkelstrombild hat die falsche Größe\n(muß genauso groß sein, wie das zu bearbeitende Bild!)";
    case DF_FLAT_TYPE: return "Das Flatfield-Bild ist vom falschen Bildtyp!";
    case DF_FLAT_SIZE:
        return "Das Flatfield-Bild hat die falsche Größe\n(muß genauso groß sein, wie das zu bearbeitende Bild!)";
    case DF_DARK_PATTERN:
        return "Das Dunkelstrombild hat ein anderes Bayer-Muster als das zu bearbeitende Bild!";
    case DF_FLAT_PATTERN:
        return "Das Flatfield-Bild hat ein anderes Bayer-Muster als das zu bearbeitende Bild!";
    case DF_BIAS_TYPE: return "Das Biasbild ist vom falschen Bildtyp!";
    case DF_BIAS_SIZE:
        return "Das Biasbild hat die falsche Größe\n(muß genauso groß sein, wie das zu bearbeitende Bild!)";
    case DF_BIAS_PATTERN: return "Das Biasbild hat ein anderes Bayer-Muster als das zu bearbeitende Bild!";
    case DF_SCALE_NEEDS_BIAS:
        return "Ein Dunkelstrombild mit anderer Belichtungszeit kann nur zusammen mit einem Biasbild skaliert werden!";
    default: return {};
    }
}

std::string DarkFlatTitleSuffix(bool dark, bool flat) {
    if (dark && flat) return "<Dunkel+Flatkorr.>";
    if (dark) return "<Dunkelkorr.>";
    if (flat) return "<Flatkorr.>";
    return {};
}

// Also true when the dark has no calibration record at all; only a record containing the letter B
// marks the bias as taken off.
bool DarkHoldsBias(const CPicture& dark) {
    const auto& calibration = dark.Metadata().calibration;
    return !calibration || calibration->find('B') == std::string::npos;
}

double DarkScaleFor(const CPicture& frame, const CPicture& dark) {
    const double light = frame.Info().exposureTime, thermal = dark.Info().exposureTime;
    // The negated comparisons also reject NaN; a result of 0 means there is no usable scale.
    if (!(light > 0.0) || !(thermal > 0.0)) return 0.0;
    return light / thermal;
}

PictureResult SubtractBiasDark(CPicture& frame, const BiasDarkParams& p, std::int32_t zeroPoint) {
    const PictureHeader& h = frame.Header();
    if (!frame.IsAllocated()) return DF_OK;
    const CPicture* bias = p.bias && p.bias->IsAllocated() ? p.bias : nullptr;
    const CPicture* dark = p.dark && p.dark->IsAllocated() ? p.dark : nullptr;
    if (PictureResult r = CheckCalibrationImage(h, bias, DF_BIAS_TYPE, DF_BIAS_SIZE)) return r;
    if (PictureResult r = CheckCalibrationImage(h, dark, DF_DARK_TYPE, DF_DARK_SIZE)) return r;
    if (!SameMosaic(frame, bias)) return DF_BIAS_PATTERN;
    if (!SameMosaic(frame, dark)) return DF_DARK_PATTERN;
    const bool darkHoldsBias = dark && DarkHoldsBias(*dark);
    // Scaling a dark that still holds the bias would scale the bias too, so this combination is
    // refused before any change. Unscaled, the same dark is accepted without a bias.
    if (dark && darkHoldsBias && !bias && p.darkScale != 1.0) return DF_SCALE_NEEDS_BIAS;

    const double s = p.darkScale;
    const double zs = frame.ZeroPoint(), zb = bias ? bias->ZeroPoint() : 0, zd = dark ? dark->ZeroPoint() : 0;
    const double lo = double(zeroPoint) - 32768.0, hi = double(zeroPoint) + 32767.0;
    // What the dark takes off on top of the bias: s·(D − B) or s·D.
    const double biasInDark = darkHoldsBias ? 1.0 : 0.0;
    ProgressScope progress("Bias/Dunkelstrom", h.height * h.layerCount, 50);
    for (int l = 0; l < h.layerCount; ++l) {
        Sample** rows = h.layers[l];
        Sample** biasRows = bias ? bias->Header().layers[bias->Header().type == BW_IMAGE ? 0 : l] : nullptr;
        Sample** darkRows = dark ? dark->Header().layers[dark->Header().type == BW_IMAGE ? 0 : l] : nullptr;
        velorium::ForEachRow(0, h.height, [&](int y) {
            Sample* row = rows[y];
            const Sample* b = biasRows ? biasRows[y] : nullptr;
            const Sample* d = darkRows ? darkRows[y] : nullptr;
            for (int x = 0; x < h.width; ++x) {
                const double B = b ? double(b[x]) + zb : 0.0;
                double v = double(row[x]) + zs - B;
                if (d) v -= s * (double(d[x]) + zd - biasInDark * B);
                // The clamp uses the range of the new zero point, not the frame's old one, so the
                // shifted value fits −32768 … 32767.
                v = std::clamp(v, lo, hi) - double(zeroPoint);
                // Rounds half away from zero: 2.5 becomes 3 and −2.5 becomes −3.
                row[x] = Sample(v < 0.0 ? std::trunc(v - 0.5) : std::trunc(v + 0.5));
            }
        });
    }
    // From here on the stored samples are relative to zeroPoint, so the frame must carry that zero
    // point.
    frame.SetZeroPoint(zeroPoint);
    frame.InvalidateHistogram();
    return DF_OK;
}
