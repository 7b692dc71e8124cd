/*
 * Turns a request into a blank picture with samples, and works out the figures the "new picture"
 * dialog shows. BuildNewPicture first describes the picture and allocates its samples, then copies
 * the request's pixel size, observation info, zero point, metadata and view, and ends by
 * presetting the histogram; ComputeNewPictureFigures only does arithmetic and touches no picture.
 */
#include "core/image/new_document_request.h"

#include <algorithm>

NewPictureResult BuildNewPicture(const NewDocumentRequest& r, CPicture& picture) {
    std::vector<const char*> names;
    // The names become C pointers padded with nulls to 32 entries, so Create finds a null, and
    // keeps the default name, for each layer the request leaves unnamed; any names past 32 are
    // dropped.
    for (const std::string& n : r.layerNames) names.push_back(n.c_str());
    names.resize(kMaxUserLayers, nullptr);
    // Create refuses a size outside 10 … 14000, a bad user-defined layer count and a picture that
    // already has samples, and all of these are reported as BadSize.
    if (picture.Create(r.width, r.height, r.type, r.withOverlay, r.layerCount, names.data()) == 0)
        return NewPictureResult::BadSize;
    if (picture.AllocateLayers(true) != PR_OK) {
        // Release empties the half-built picture again.
        picture.Release();
        return NewPictureResult::NoMemory;
    }
    picture.SetPixelSize(r.pixelWidth, r.pixelHeight);
    picture.SetObservationInfo(r.info);
    picture.SetZeroPoint(r.zeroPoint);
    // Without metadata in the request the picture keeps whatever metadata it already held.
    if (r.metadata) picture.Metadata() = *r.metadata;
    picture.currentView = r.modelView;
    HistogramData& h = picture.Histogram();
    for (auto& table : h.counts) {
        // Bin 32768 is sample value 0, and 65535 is the largest count a 16-bit bin holds, so the
        // cleared picture shows as one full bar at zero without a counting pass.
        table.assign(65536, 0);
        table[32768] = 65535;
    }
    h.maxCount = 65535;
    h.valid = true;
    h.computedBy = nullptr;
    return NewPictureResult::Ok;
}

NewPictureFigures ComputeNewPictureFigures(ImageType type, int width, int height, int enteredLayers, bool overlay) {
    std::uint16_t layers = 0;
    if (type == USERDEFINED_IMAGE) {
        // The entered count is clamped to 2 … 32, so 1 becomes 2 and 40 becomes 32.
        layers = static_cast<std::uint16_t>(std::clamp(enteredLayers, 2, kMaxUserLayers));
    } else {
        GetTypeName(nullptr, &type, nullptr, &layers);
    }
    const std::int64_t pixels = std::int64_t(width) * height;
    // For 800 × 600 RGB without overlay: 480000 pixels · 3 layers · 2 bytes = 2880000 bytes, and
    // shifting right by 10 truncates this to 2812 kB.
    const std::int64_t bytes = pixels * (layers + (overlay ? 1 : 0)) * 2;
    return {layers, pixels, bytes >> 10};
}
