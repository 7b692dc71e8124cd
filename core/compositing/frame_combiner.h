#pragma once
// Combining many frames of the same scene pixel by pixel: the one definition
// behind the composite's strip-wise stack (artefact rejection and the further
// combine modes) and behind calibration masters.
//
// Per pixel the samples of the inputs that cover it are gathered (an input
// covers a pixel where its weight plane is not 0, or everywhere when it has
// none). Each sample becomes x = (v + z)·scale + offset, z the input's zero
// point (double precision; physical values with the per-frame normalisation)
// with the frame's weight w. Then by method:
//   Rejection  the artefact rejection of rejection.h on the samples rounded
//              half away from zero (unchanged samples when scale 1, offset 0);
//              weights do not apply.
//   Mean       Σ w·x / Σ w.
//   Median     the middle value (mean of the two middle ones for an even count).
//   SigmaClip  kappa-sigma clipping: with c the median and σ the standard
//              deviation of the kept samples (the sample form, divided by
//              n − 1, as the field's stacking programs take it), drop those below
//              c − kappaLow·σ or above c + kappaHigh·σ; repeat until nothing
//              changes or `iterations` rounds ran; the weighted mean of the rest.
//   Winsor     the same, with σ from the winsorized samples: clamp the kept
//              samples to c ± 1.5·σ' and σ' = 1.134 · their deviation,
//              repeated until σ' changes by less than 0.05 % (at most 10 times).
// A clipped set never shrinks below two samples (the rounds stop instead).
// The combined level L is then L (average) or L·k (sum: scaled to all k
// frames, as the composite does without averaging: a sum of physical values),
// rounded once half away from zero, stored on the target's zero point
// (minus it) and clamped to 16 bits. The target pixel's weight becomes min(k, 255);
// with k = 0 the pixel becomes 0 with weight 0.

#include <cstdint>
#include <string>
#include <vector>

#include "core/image/picture.h"

enum class CombineMethod { Rejection, Mean, Median, SigmaClip, Winsor };

// How frames are brought to a common level before they are combined.
enum class FrameNormalisation {
    None,
    Multiplicative,  // scaled to the first frame's mean (flats)
    Additive,        // shifted to the first frame's background, its median (lights)
};

enum class FrameWeighting {
    None,
    Noise,  // 1/σ² of the frame's noise, relative to the first frame
    Fwhm,   // 1/FWHM² of the frame's stars (sharper frames count more), relative to the first
    Stars,  // the frame's star count (thin cloud and haze count less), relative to the first
};

struct CombineOptions {
    CombineMethod method = CombineMethod::Rejection;
    float kappaLow = 3.0f;
    float kappaHigh = 3.0f;
    int iterations = 5;
    bool sum = false;  // scale the combined level to all frames (a sum) instead of averaging
    FrameNormalisation normalisation = FrameNormalisation::None;
    FrameWeighting weighting = FrameWeighting::None;
};

// The words that name the options in job files and on the command line, in
// the order of their enumerations.
const std::vector<std::string>& CombineMethodWords();  // rejection mean median sigma winsor
const std::vector<std::string>& NormalisationWords();  // none mult add
const std::vector<std::string>& WeightingWords();      // none noise fwhm stars

// One input of a strip: layer `layer` of `picture`, whose row 0 stands for
// output row `firstRow`. The target itself may be an input (its samples are
// read before the pixel is written).
struct CombineInput {
    const CPicture* picture = nullptr;
    int layer = 0;
    int firstRow = 0;
    double scale = 1.0;
    double offset = 0.0;
    double weight = 1.0;
};

// Combines output rows first … last − 1 of layer `targetLayer` of `target`
// (which needs weight planes) from the inputs. Rows outside an input are not
// covered by it. Rows run in parallel with results identical to one thread.
void CombineStrip(CPicture& target, int targetLayer, int first, int last, const std::vector<CombineInput>& inputs,
                  const CombineOptions& options);

// The combination of k physical values as defined above, stored on `zeroPoint`
// (scratch space from the caller's thread).
Sample CombineValues(const double* x, const double* w, int k, const CombineOptions& options,
                     std::int32_t zeroPoint = 0);

// What normalisation and weighting need to know about one frame layer:
// its mean and its median in physical values (sample + zero point), and its
// noise (1.4826 × the median absolute deviation), all exact (from a histogram
// of the 16-bit samples), times `gain`; and the registration's figures of
// its stars where it was registered (0: not measured; MeasureFrame leaves them).
struct FrameLevels {
    double mean = 0.0;
    double median = 0.0;
    double noise = 0.0;
    double fwhm = 0.0;
    int stars = 0;
};
FrameLevels MeasureFrame(const CPicture& picture, int layer, double gain = 1.0);

// Scale, offset and weight of every input from its frame's levels, relative
// to the first frame, as the options ask. Frames without spread, level or
// figures keep 1 and 0.
void ApplyFrameLevels(std::vector<CombineInput>& inputs, const std::vector<FrameLevels>& levels,
                      const CombineOptions& options);
