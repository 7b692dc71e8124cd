#pragma once
// The new picture each producing command opens: its NewDocumentRequest
// (size, type, layer count, names, pixel size, overlay flag, observation
// record, the source's view as model) and its title. The desktop program and
// the command-line tool build their results from these, so both agree.

#include <cstdint>
#include <string>

#include "core/image/new_document_request.h"

// A request that describes `source` (type, layer count, names, pixel size,
// overlay flag, observation record, its current view as model) at another size.
NewDocumentRequest RequestFromSource(const CPicture& source, std::uint16_t width, std::uint16_t height);

struct ResultDocument {
    NewDocumentRequest request;
    std::string title;
};

// Highpass / lowpass: the valid region of the size index's mask (3, 5, 7).
ResultDocument HighpassResult(const CPicture& source, int sizeIndex);
ResultDocument LowpassResult(const CPicture& source, int sizeIndex);
// Special filter and noise filter: two pixels smaller each way.
ResultDocument SpecialFilterResult(const CPicture& source);
ResultDocument NoiseFilterResult(const CPicture& source);
// Unsharp mask: smaller by the blur mask's reduction.
ResultDocument UnsharpMaskResult(const CPicture& source, int maskIndex);
ResultDocument CropResult(const CPicture& source, std::uint16_t width, std::uint16_t height);
ResultDocument ResizeResult(const CPicture& source, std::uint16_t width, std::uint16_t height);
// Conversions: one grey layer ("Graubild", overlay as the source's), three
// RGB layers ("RGB_konvertiert"), one grey layer per split layer ("<name>-Anteil",
// no overlay), and the overlay split off as RGB ("Overlay").
ResultDocument GrayResult(const CPicture& source);
ResultDocument RgbResult(const CPicture& source);
ResultDocument LayerResult(const CPicture& source, int layer);
ResultDocument OverlayResult(const CPicture& source);

// Minimum sizes at which the menu entries are enabled.
constexpr int kMinSizeMaskFilters = 20;  // highpass, lowpass, unsharp mask
constexpr int kMinSizeSmallFilters = 12; // special filter, noise filter
constexpr int kMinCropSize = 10;
