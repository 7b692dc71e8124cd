#pragma once
// Dark-frame and flat-field correction, the one definition used by the
// correction command and by the composite builder.
//
// DarkFlatCorrect (in place), per regular layer and pixel, single precision,
// on physical values (sample + the zero point of its picture, so that a
// signed dark corrects an unsigned light and the flat divides real levels):
//   v = S + zS;  with a dark: v = v − (D + zD) / darkDivisor;
//   with a flat value F + zF ≠ 0: v = factor / (F + zF) · v   (F + zF = 0 leaves v);
//   v = v + addend; clamp to the picture's range zS − 32768 … zS + 32767;
//   the sample is trunc(v) − zS. With every zero point 0 this is the
//   program's original arithmetic.
// A grey (BW_IMAGE) dark or flat of the right size serves every layer with
// its layer 0; otherwise layer counts must match. flatFactor 0 means
// automatic: the mean of each flat layer in physical values (row sums / width
// as integers, their sum / height as float). The overlay is not touched. Nothing changes unless
// the result is 0. Progress "Dunkelstrom/Flatfield". On raw mosaics the
// dark and flat must have their filter colours at the same positions when
// both name a pattern (checked after type and size).

#include <cstdint>
#include <string>

#include "core/image/picture.h"

enum : PictureResult {
    DF_OK = 0,
    DF_DARK_TYPE = 1,
    DF_DARK_SIZE = 2,
    DF_DARK_PATTERN = 3,  // both raw mosaics, with the colours at other positions
    DF_FLAT_TYPE = 11,
    DF_FLAT_SIZE = 12,
    DF_FLAT_PATTERN = 13,
    DF_BIAS_TYPE = 21,
    DF_BIAS_SIZE = 22,
    DF_BIAS_PATTERN = 23,
    DF_SCALE_NEEDS_BIAS = 24,  // a dark that holds the bias cannot be scaled without one
};

PictureResult DarkFlatCorrect(CPicture& picture, const CPicture* dark, const CPicture* flat, float flatFactor,
                              float darkDivisor, std::int16_t addend);

// The checks of DarkFlatCorrect alone: its result code, nothing changed.
PictureResult CheckDarkFlat(const CPicture& picture, const CPicture* dark, const CPicture* flat);

// The message the commands show for a result code (empty for 0 and unknown codes).
std::string DarkFlatMessage(PictureResult code);

// The automatic flat factor of one flat layer (its mean, as defined above).
float FlatMean(const CPicture& flat, int layer);

// The parameters of the correction dialog.
struct DarkFlatParams {
    bool useDark = false;
    bool useFlat = false;
    std::int16_t addend = 0;
    float darkDivisor = 1.0f;
    float flatFactor = 10000.0f;  // 0: automatic (the factor from the flat's mean)
};

// The title suffix for the images actually used: "<Dunkelkorr.>",
// "<Flatkorr.>", "<Dunkel+Flatkorr.>", or empty.
std::string DarkFlatTitleSuffix(bool dark, bool flat);

// Bias and dark subtraction of calibration frames and lights, with the dark
// scaled to the frame's exposure time where asked. Per pixel, in double
// precision on physical values:
//   v = S + zS − B − s·(D − B)   (the dark still holds the bias), or
//   v = S + zS − B − s·D         (a dark made with the bias taken off: CALSTAT names B),
// with B = 0 without a bias. The result is stored for zero point `zeroPoint`
// (the frame's new one), rounded half away from zero once and clamped.
// Grey masters serve every layer; sizes and types are checked as in
// DarkFlatCorrect (bias codes 21 … 23). A dark holding the bias is only
// scaled (s ≠ 1) when a bias is given (else code 24). Nothing changes unless
// the result is 0.
struct BiasDarkParams {
    const CPicture* bias = nullptr;
    const CPicture* dark = nullptr;
    double darkScale = 1.0;
};
PictureResult SubtractBiasDark(CPicture& frame, const BiasDarkParams& params, std::int32_t zeroPoint);

// Whether a dark still holds the bias (its CALSTAT does not name B).
bool DarkHoldsBias(const CPicture& dark);
// The factor that scales a dark to a frame: exposure of the frame / exposure
// of the dark; 0 when either exposure time is not known.
double DarkScaleFor(const CPicture& frame, const CPicture& dark);
