/*
 * Builds new pictures from a source display: grey as a weighted sum of three channels, RGB, one
 * layer copied, or the overlay split into three channels. Each copies only the rows and columns
 * both pictures share, and carries the overlay only when both have one. The remaining helpers
 * derive grey weights and black and white levels so that the new picture's display matches the
 * source.
 */
#include "core/processing/conversions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/display/progress.h"
#include "core/processing/row_parallel.h"

namespace {

Sample ClampToSample(float v) {
    v = std::min(std::max(v, -32768.0f), 32767.0f);
    return Sample(int(v));
}

// The same for double input, used for the display levels below.
std::int16_t ClampToSample(double v) {
    v = std::min(std::max(v, -32768.0), 32767.0);
    return std::int16_t(int(v));
}

// Copies the overlay row by row when both pictures carry one.
void CopyOverlay(CPicture& destination, const CPicture& source, int stepsPerRow) {
    // The overlay sits at index layerCount, after the regular layers.
    const PictureHeader& s = source.Header();
    const PictureHeader& d = destination.Header();
    if (!s.hasOverlay || !d.hasOverlay) return;
    const int w = std::min(s.width, d.width), h = std::min(s.height, d.height);
    velorium::ForEachRow(0, h, [&](int y) {
        std::memcpy(d.layers[d.layerCount][y], s.layers[s.layerCount][y], std::size_t(w) * sizeof(Sample));
    }, stepsPerRow);
}

}  // namespace

void ConvertToGray(CPicture& destination, const CPictureDisplay& source, float wR, float wG, float wB) {
    const CPicture* picture = source.Picture();
    if (!picture || !picture->IsAllocated() || !destination.IsAllocated()) return;
    const PictureHeader& s = picture->Header();
    const PictureHeader& d = destination.Header();
    const int w = std::min(s.width, d.width), h = std::min(s.height, d.height);
    const bool overlay = s.hasOverlay && d.hasOverlay;
    // With an overlay, progress counts twice the rows: one pass for grey and one in CopyOverlay,
    // with one step per row.
    ProgressScope progress("in Graubild umwandeln", overlay ? 2 * d.height : d.height, 50);
    velorium::ForEachRow(0, h, [&](int y) {
        Sample* out = d.layers[0][y];
        std::int16_t rgb[3];
        for (int x = 0; x < w; ++x) {
            source.ComposePixel(x, y, s, false, rgb, 1, 1);
            // For example, weights 0.3, 0.6, 0.1 and values 100, 200, 50 give 155.
            const float g = float(rgb[0]) * wR + float(rgb[1]) * wG + float(rgb[2]) * wB;
            out[x] = ClampToSample(g);
        }
    });
    if (overlay) CopyOverlay(destination, *picture, 1);
    destination.InvalidateHistogram();
}

void ConvertToRgb(CPicture& destination, const CPictureDisplay& source) {
    const CPicture* picture = source.Picture();
    // The destination needs three layers to take R, G and B.
    if (!picture || !picture->IsAllocated() || !destination.IsAllocated() || destination.Header().layerCount < 3)
        return;
    const PictureHeader& s = picture->Header();
    const PictureHeader& d = destination.Header();
    const int w = std::min(s.width, d.width), h = std::min(s.height, d.height);
    ProgressScope progress("Konvertiere zu RGB", d.height, 50);
    velorium::ForEachRow(0, h, [&](int y) {
        std::int16_t rgb[3];
        for (int x = 0; x < w; ++x) {
            source.ComposePixel(x, y, s, false, rgb, 1, 1);
            for (int k = 0; k < 3; ++k) d.layers[k][y][x] = rgb[k];
        }
    });
    // The overlay rides along without progress steps of its own.
    if (s.hasOverlay && d.hasOverlay) CopyOverlay(destination, *picture, 0);
    destination.InvalidateHistogram();
}

void ExtractLayer(CPicture& destination, int layer, const CPictureDisplay& source, CPictureDisplay* destinationDisplay) {
    const CPicture* picture = source.Picture();
    if (!picture || !picture->IsAllocated() || !destination.IsAllocated()) return;
    const PictureHeader& s = picture->Header();
    const PictureHeader& d = destination.Header();
    // A layer outside the source's regular layers leaves the destination untouched.
    if (layer < 0 || layer >= s.layerCount) return;
    char title[64];
    std::snprintf(title, sizeof title, "Ebene %i extrahieren", layer + 1);
    ProgressScope progress(title, d.height, 50);
    const bool rgb = s.type == RGB_IMAGE;
    if (destinationDisplay) {
        float ones[3] = {1.0f, 1.0f, 1.0f};
        destinationDisplay->SetWeights(ones);
        if (rgb) {
            // An RGB source's black and white for that channel carry over to all three channels of
            // the new display.
            const ChannelValues black{source.Black()[layer], source.Black()[layer], source.Black()[layer]};
            const ChannelValues white{source.White()[layer], source.White()[layer], source.White()[layer]};
            destinationDisplay->SetBlackWhite(&black, &white, 0.0f);
            destinationDisplay->BuildLookupTables();
        }
    }
    const int w = std::min(s.width, d.width), h = std::min(s.height, d.height);
    velorium::ForEachRow(0, h, [&](int y) {
        std::memcpy(d.layers[0][y], s.layers[layer][y], std::size_t(w) * sizeof(Sample));
    });
    destination.InvalidateHistogram();
    if (destinationDisplay) {
        if (!rgb) {
            // A non-RGB source gets auto scaling after the copy, so it sees the new samples.
            destinationDisplay->AutoScale(0);
            destinationDisplay->BuildLookupTables();
        }
        destinationDisplay->SetHistogramRangeFromScaling();
    }
}

void ExtractOverlay(CPicture& destination, const CPictureDisplay& source, CPictureDisplay* destinationDisplay) {
    const CPicture* picture = source.Picture();
    if (!picture || !picture->IsAllocated() || !destination.IsAllocated()) return;
    const PictureHeader& s = picture->Header();
    const PictureHeader& d = destination.Header();
    // The three channels need three destination layers.
    if (!s.hasOverlay || d.layerCount < 3) return;
    ProgressScope progress("Overlay extrahieren", d.height, 50);
    if (destinationDisplay) {
        float ones[3] = {1.0f, 1.0f, 1.0f};
        destinationDisplay->SetWeights(ones);
        const ChannelValues black{0, 0, 0}, white{255, 255, 255};
        destinationDisplay->SetBlackWhite(&black, &white, 1.0f);
        destinationDisplay->BuildLookupTables();
        destinationDisplay->SetHistogramRange(0, 255);
    }
    const int w = std::min(s.width, d.width), h = std::min(s.height, d.height);
    velorium::ForEachRow(0, h, [&](int y) {
        const Sample* o = s.layers[s.layerCount][y];
        for (int x = 0; x < w; ++x) {
            // Read as unsigned 16 bits, so no sign bit spreads through the shifts.
            const int v = std::uint16_t(o[x]);
            // Each channel takes five bits (10 … 14, 5 … 9 and 0 … 4) scaled by 8 into 0 … 248,
            // e.g. 0x7FFF gives 248 in all three.
            d.layers[0][y][x] = Sample((v >> 7) & 248);
            d.layers[1][y][x] = Sample((v >> 2) & 248);
            d.layers[2][y][x] = Sample((v << 3) & 248);
        }
    });
    destination.InvalidateHistogram();
}

GrayWeights ForceWeightSumOne(const GrayWeights& w) {
    const float sum = w[0] + w[1] + w[2];
    // For example, 2, 1, 1 give 0.5, 0.25, 0.25; a zero sum returns the weights as they are.
    if (sum == 0.0f) return w;
    return {w[0] / sum, w[1] / sum, w[2] / sum};
}

GrayWeights EffectiveGrayWeights(const GrayWeights& dialog, bool useDisplayWeights, const CPictureDisplay& source) {
    if (!useDisplayWeights) return dialog;
    const auto& dw = source.Weights();
    // The dialog weights are scaled channel by channel by the display's weights.
    return {dialog[0] * dw[0], dialog[1] * dw[1], dialog[2] * dw[2]};
}

std::pair<std::int16_t, std::int16_t> GrayBlackWhite(const CPictureDisplay& source, const GrayWeights& w) {
    float black = 0.0f, white = 0.0f;
    for (int k = 0; k < 3; ++k) {
        // The grey black and white are weighted sums of the source's levels, e.g. weights 0.5 on R
        // and B with blacks 100 and 300 give 200.
        black += float(source.Black()[k]) * w[k];
        white += float(source.White()[k]) * w[k];
    }
    return {ClampToSample(double(black)), ClampToSample(double(white))};
}

void ApplyGreyDisplay(CPictureDisplay& display, std::int16_t black, std::int16_t white) {
    float ones[3] = {1.0f, 1.0f, 1.0f};
    // Weights of one, so the grey levels alone set the display.
    display.SetWeights(ones);
    const ChannelValues b{black, black, black}, wv{white, white, white};
    display.SetBlackWhite(&b, &wv, 0.0f);
    display.BuildLookupTables();
    display.SetHistogramRangeFromScaling();
}

std::pair<ChannelValues, ChannelValues> CentredBlackWhite(const CPictureDisplay& source) {
    ChannelValues black{}, white{};
    for (int k = 0; k < 3; ++k) {
        // Keeps each channel's range and centres it on zero: black 1000 and white 5000 give −2000
        // and 2000.
        const int r = int(source.White()[k]) - int(source.Black()[k]);
        const int b = -r / 2;
        black[k] = std::int16_t(std::clamp(b, -32768, 32767));
        white[k] = std::int16_t(std::clamp(b + r, -32768, 32767));
    }
    return {black, white};
}

void ApplyCentredDisplay(CPictureDisplay& result, const CPictureDisplay& source) {
    // Only the levels change; the result's weights stay as they were.
    const auto [black, white] = CentredBlackWhite(source);
    result.SetBlackWhite(&black, &white, 0.0f);
    result.BuildLookupTables();
    result.SetHistogramRangeFromScaling();
}
