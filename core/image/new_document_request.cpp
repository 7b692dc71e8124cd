#include "core/image/new_document_request.h"

PictureResult BuildPicture(CPicture& picture, const NewDocumentRequest& request) {
    const char* names[kMaxUserLayers] = {};
    if (request.hasLayerNames)
        for (int i = 0; i < kMaxUserLayers; ++i)
            if (!request.layerNames[i].empty()) names[i] = request.layerNames[i].c_str();
    if (picture.Create(request.width, request.height, request.type, request.withOverlay, request.layerCount,
                       request.hasLayerNames ? names : nullptr) == 0)
        return PR_ZERO_SIZE;
    picture.SetPixelSize(request.pixelWidth, request.pixelHeight);
    picture.SetObservationInfo(request.observationInfo);
    const PictureResult result = picture.AllocateLayers(true);
    if (result != PR_OK) {
        picture.Release();
        return result;
    }
    picture.currentView = request.modelView;
    return PR_OK;
}

NewDocumentRequest RequestFromSource(const CPicture& source, std::uint16_t width, std::uint16_t height) {
    const PictureHeader& h = source.Header();
    NewDocumentRequest r;
    r.type = h.type;
    r.width = width;
    r.height = height;
    r.layerCount = h.layerCount;
    r.withOverlay = h.hasOverlay != 0;
    if (h.layerNames) {
        r.hasLayerNames = true;
        for (int i = 0; i < h.layerCount && i < kMaxUserLayers; ++i) r.layerNames[i] = h.layerNames[i];
    }
    r.pixelWidth = h.pixelWidth;
    r.pixelHeight = h.pixelHeight;
    r.observationInfo = &source.Info();
    r.modelView = source.currentView;
    return r;
}
