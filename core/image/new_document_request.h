#pragma once
// NewDocumentRequest: what a command hands to the new-document step when it
// produces a picture (filters, conversions, crop, resize, composites, "New").
// The application holds one; the document builds its picture from it.

#include <array>
#include <cstdint>
#include <string>

#include "core/image/picture.h"

struct NewDocumentRequest {
    ImageType type = BW_IMAGE;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t layerCount = 0;  // used for USERDEFINED_IMAGE
    bool withOverlay = false;
    // Up to 32 layer names (used for USERDEFINED_IMAGE); empty entries keep the default.
    std::array<std::string, kMaxUserLayers> layerNames{};
    bool hasLayerNames = false;
    float pixelWidth = 0.0f;
    float pixelHeight = 0.0f;
    const ObservationInfo* observationInfo = nullptr;  // not owned; copied into the picture
    void* modelView = nullptr;                          // not owned; the new picture's current view
};

// The new-document step: Create with the request's size, type, overlay flag,
// layer count and names, AllocateLayers (cleared), pixel size, observation
// record and current view. PR_OK, or PR_ZERO_SIZE when Create refuses the
// description, or the code of AllocateLayers (PR_NOT_ALLOCATED when memory is
// short: "Es steht nicht genügend Speicherplatz zur verfügung!").
PictureResult BuildPicture(CPicture& picture, const NewDocumentRequest& request);

// A request that describes `source` (type, layer count, names, pixel size,
// overlay flag, observation record), at another size.
NewDocumentRequest RequestFromSource(const CPicture& source, std::uint16_t width, std::uint16_t height);
