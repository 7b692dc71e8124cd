#pragma once
// Resample: fills an allocated destination (the source's type, layer count
// and overlay flag, any size) by reading the source with SampleAt.
//
// f > 0: the source is read at (x / f, y / f) by interpolation (compositing).
// f ≤ 0: ratioX = (srcW − 1) / (dstW − 1), ratioY likewise, so the corner
// samples of both coincide; box bw = trunc(ratioX + 0.0001) (at least 1),
// bh likewise: a reduction by two or more averages boxes (binning), anything
// else interpolates with order 3.
// t = 0: every layer l < min(L) gets out[l] · gains[l]; t ≠ 0 (below the
// destination's L, else 0): only layer t gets out[0] · gains[0]. Values and
// gains are physical (sample + zero point; without gains 1), stored on the
// destination's zero point, truncated toward zero and clamped. A source overlay gives the destination
// one (SetOverlay), filled by nearest sample. Progress "Neue Größe".
//
// Column and row positions and weights are computed once per column and
// once per row with the same functions SampleAt uses, so every sample equals
// SampleAt's value bit for bit.

#include <cstdint>
#include <string>

#include "core/image/picture.h"

void Resample(CPicture& destination, const CPicture& source, float f, const float* gains, std::uint16_t t);

// The arithmetic of the resize dialog ("Größe / Bining").
enum class ImageSizeField { PercentX, PercentY, Width, Height };

struct ImageSizeState {
    int currentWidth = 0;
    int currentHeight = 0;
    float percentX = 100.0f;
    float percentY = 100.0f;
    int width = 0;
    int height = 0;
    bool keepAspect = true;
};

// The dialog opened on a picture of the given size.
ImageSizeState InitialImageSize(int currentWidth, int currentHeight);
// The recalculation after field `edited` lost the focus (or the check box was clicked).
void RecalculateImageSize(ImageSizeState& state, ImageSizeField edited);
// OK must first be confirmed when width · height · 6 ≥ 268435457; the question then.
bool ImageSizeNeedsConfirmation(int width, int height);
std::string ImageSizeQuestion(int width, int height);
