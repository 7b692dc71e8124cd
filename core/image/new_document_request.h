#pragma once
// What a command fills before it asks for a new document, and the blank
// picture the new document builds from it.

#include <cstdint>
#include <string>
#include <vector>

#include "core/image/picture.h"

struct NewDocumentRequest {
    ImageType type = RGB_IMAGE;
    std::uint16_t width = 800;
    std::uint16_t height = 600;
    std::uint16_t layerCount = 3;  // used for USERDEFINED_IMAGE
    bool withOverlay = false;
    std::vector<std::string> layerNames;  // used for USERDEFINED_IMAGE
    float pixelWidth = 0.0f;
    float pixelHeight = 0.0f;
    const ObservationInfo* info = nullptr;  // copied into the new picture
    // Where the new picture's samples stand (see below) and the capture
    // keywords it carries on; both copied into the new picture.
    std::int32_t zeroPoint = 0;
    const PictureMetadata* metadata = nullptr;
    void* modelView = nullptr;              // becomes the new picture's current view
};

// The zero point of a new document: a blank picture starts at 0 (the
// program's own convention); a result made from a picture's samples by
// copying, filtering, resampling, rotating or mixing its layers keeps the
// source's zero point (RequestFromSource), because its samples stand on the
// same level; the overlay split off as a picture of its own starts at 0. A
// composite that averages its frames keeps the reference frame's zero point;
// one that sums them starts at 0.

enum class NewPictureResult { Ok, BadSize, NoMemory };

// Creates and clears the picture of the request, copies pixel size and
// observation info, and sets the histogram to describe the all-zero image
// (65535 pixels of value 0 in each channel, valid).
NewPictureResult BuildNewPicture(const NewDocumentRequest& request, CPicture& picture);

// The "new picture" dialog's arithmetic: the layer count the chosen type gets
// (user-defined: the entered count raised to at least 2), the pixel count and
// the memory in kB.
struct NewPictureFigures {
    std::uint16_t layers;
    std::int64_t pixels;
    std::int64_t kilobytes;
};
NewPictureFigures ComputeNewPictureFigures(ImageType type, int width, int height, int enteredLayers, bool overlay);
