#pragma once
// Debayering: a grey picture of a one-shot-colour sensor's raw mosaic becomes
// an RGB picture. The mosaic is the picture's own pattern (Bayer()) unless the
// options name one; offsets and row order are folded in (BayerPattern::Effective).
//
// Methods:
//  - Bilinear: every missing colour is the mean of the samples of that colour
//    in the 3 × 3 neighbourhood (2 or 4 of them), rounded half up in integer
//    arithmetic: (sum + n/2) >> log2(n). Own colours stay as they are.
//  - Rcd: ratio-corrected demosaicing (edge-directed, after L. Sanz
//    Rodríguez): green from directional estimates weighted by a vertical /
//    horizontal discrimination with a low-pass ratio correction, then red
//    and blue from colour differences along the diagonals and the cardinal
//    directions. Works on physical values (sample + zero point), in single
//    precision, and rounds once to the nearest sample.
//  - SuperPixel: each 2 × 2 cell becomes one RGB pixel (half width and
//    height): red and blue as they are, green the rounded mean of the two
//    greens. No interpolation.
// Borders are mirrored (…, 2, 1, 0, 1, 2, …), which keeps the mosaic's
// phase, so edge pixels get the same treatment as inner ones. Rows (bilinear,
// super-pixel) or fixed tiles (RCD) are spread over the cores; every output
// sample is computed the same way for any thread count. Progress
// "Farbbild entwickeln".

#include <memory>
#include <optional>
#include <string>

#include "core/image/bayer_pattern.h"
#include "core/image/picture.h"
#include "core/processing/result_documents.h"

enum class DebayerMethod { Bilinear, Rcd, SuperPixel };

struct DebayerOptions {
    DebayerMethod method = DebayerMethod::Rcd;
    // Replaces the picture's own pattern (for files that do not name theirs).
    std::optional<BayerPattern> pattern;
};

// "bilinear", "rcd", "superpixel".
const char* DebayerMethodName(DebayerMethod method);
std::optional<DebayerMethod> ParseDebayerMethod(const std::string& word);

// The pattern the run uses: the options' or the picture's own.
BayerPattern DebayerPatternOf(const CPicture& source, const DebayerOptions& options);

// Why `source` cannot be debayered (a German message), or empty when it can:
// not a grey picture, no pattern, or too small for the method.
std::string DebayerProblem(const CPicture& source, const DebayerOptions& options);

// The new RGB document: the source's size (half of it for super-pixel), its
// pixel size (doubled for super-pixel), observation record and zero point;
// title "Farbbild".
ResultDocument DebayerResult(const CPicture& source, const DebayerOptions& options);

// Debayers `source` into `destination`, an allocated RGB picture of the
// result's size. Throws CTextException with DebayerProblem's message, or when
// the working memory of the tiled method cannot be had.
void Debayer(const CPicture& source, const DebayerOptions& options, CPicture& destination);

// Result document and debayering in one step, for the command-line tool and
// the composite builder. Throws CTextException (also when memory is short).
std::unique_ptr<CPicture> DebayerToNewPicture(const CPicture& source, const DebayerOptions& options);
