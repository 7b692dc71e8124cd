#pragma once
// Conversions between image types through the display mapping of the source
// view's renderer: grey with chosen weights, RGB, one grey picture per layer,
// and the overlay as an RGB picture. The destination is allocated by the
// caller (see result_documents.h); a destination renderer, when given, is the
// renderer of the new document's first view and receives its display values.

#include <array>
#include <cstdint>

#include "core/display/picture_display.h"
#include "core/image/picture.h"

// Grey: g = R · wR + G · wG + B · wB of ComposePixel's linear values (box 1 × 1,
// no overlay), clamped and truncated. The overlay is copied when both pictures
// have one. Progress "in Graubild umwandeln".
void ConvertToGray(CPicture& destination, const CPictureDisplay& source, float wR, float wG, float wB);

// RGB: the three linear values of ComposePixel go to layers 0, 1, 2; the
// overlay is copied when both have one. Progress "Konvertiere zu RGB".
void ConvertToRgb(CPicture& destination, const CPictureDisplay& source);

// Layer `layer` of the source into layer 0. The destination renderer gets
// weights 1; for an RGB source the source's black and white of channel
// `layer` for all channels, else automatic scaling mode 0. Progress
// "Ebene %i extrahieren".
void ExtractLayer(CPicture& destination, int layer, const CPictureDisplay& source, CPictureDisplay* destinationDisplay);

// The overlay's 5-5-5 colour as red, green, blue layers (each level · 8);
// the destination renderer shows 0 … 255. Progress "Overlay extrahieren".
void ExtractOverlay(CPicture& destination, const CPictureDisplay& source, CPictureDisplay* destinationDisplay);

// --- the grey command ---
using GrayWeights = std::array<float, 3>;
// "Natürliches Verhältnis".
constexpr GrayWeights kNaturalGrayWeights{0.3f, 0.59f, 0.11f};
// "Summe = 1 erzwingen": each weight divided by their sum (a zero sum leaves them).
GrayWeights ForceWeightSumOne(const GrayWeights& w);
// The weights the conversion uses: the dialog's, times the renderer's channel
// weights when "Farbgewichtung berücksichtigen" is ticked.
GrayWeights EffectiveGrayWeights(const GrayWeights& dialog, bool useDisplayWeights, const CPictureDisplay& source);
// The grey picture's black and white: Σ black[k] · w[k] and Σ white[k] · w[k], clamped, truncated.
std::pair<std::int16_t, std::int16_t> GrayBlackWhite(const CPictureDisplay& source, const GrayWeights& w);
// Gives a single-valued renderer (grey and extracted layers) its black and
// white: weights 1, the values on all three channels, tables rebuilt with the
// options unchanged, histogram range from the values.
void ApplyGreyDisplay(CPictureDisplay& display, std::int16_t black, std::int16_t white);

// --- the special filter's display ---
// Per channel r = white − black of the source renderer; black = −r / 2, white = black + r.
std::pair<ChannelValues, ChannelValues> CentredBlackWhite(const CPictureDisplay& source);
// Sets those values on the result's renderer (exponent unchanged), rebuilds
// its tables and lets the histogram range follow.
void ApplyCentredDisplay(CPictureDisplay& result, const CPictureDisplay& source);
