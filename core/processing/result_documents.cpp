/*
 * Builds the NewDocumentRequest and the title for each command that opens a result picture.
 * RequestFromSource copies the source's description at a new size. Reduced shrinks both sides by a
 * filter's margin. Converted keeps the size but replaces the type, layer count and overlay flag,
 * and drops the layer names. The request stores addresses of the source's info and metadata, so
 * those objects must outlive it.
 */
#include "core/processing/result_documents.h"

#include "core/processing/filter_masks.h"

NewDocumentRequest RequestFromSource(const CPicture& source, std::uint16_t width, std::uint16_t height) {
    const PictureHeader& h = source.Header();
    NewDocumentRequest r;
    r.type = h.type;
    r.width = width;
    r.height = height;
    r.layerCount = h.layerCount;
    r.withOverlay = h.hasOverlay != 0;
    r.layerNames.clear();
    // Names are copied only when the source has any, and at most kMaxUserLayers of them.
    if (h.layerNames)
        for (int i = 0; i < h.layerCount && i < kMaxUserLayers; ++i) r.layerNames.emplace_back(h.layerNames[i]);
    r.pixelWidth = h.pixelWidth;
    r.pixelHeight = h.pixelHeight;
    r.info = &source.Info();
    r.zeroPoint = source.ZeroPoint();
    r.metadata = &source.Metadata();
    r.modelView = source.currentView;
    return r;
}

namespace {

ResultDocument Reduced(const CPicture& source, int by, const char* title) {
    const PictureHeader& h = source.Header();
    // Both sides lose `by` pixels: by = 2 turns a 100 × 80 source into 98 × 78, the size the
    // special and noise filters produce.
    return {RequestFromSource(source, std::uint16_t(h.width - by), std::uint16_t(h.height - by)), title};
}

ResultDocument Converted(const CPicture& source, ImageType type, std::uint16_t layers, bool overlay,
                         std::string title) {
    NewDocumentRequest r = RequestFromSource(source, source.Header().width, source.Header().height);
    r.type = type;
    r.layerCount = layers;
    r.withOverlay = overlay;
    r.layerNames.clear();  // a changed type names its own layers
    return {r, std::move(title)};
}

}  // namespace

ResultDocument HighpassResult(const CPicture& source, int sizeIndex) {
    // The reduction is the mask's first entry minus one, so it follows whatever mask the size
    // index selects.
    return Reduced(source, int(HighpassMask(sizeIndex, 0)[0]) - 1, "Hochpassfilter");
}
ResultDocument LowpassResult(const CPicture& source, int sizeIndex) {
    return Reduced(source, int(LowpassMask(sizeIndex, 0)[0]) - 1, "Tiefpassfilter");
}
ResultDocument SpecialFilterResult(const CPicture& source) { return Reduced(source, 2, "Spezialfilter"); }
ResultDocument NoiseFilterResult(const CPicture& source) { return Reduced(source, 2, "Rauschfilter"); }
ResultDocument UnsharpMaskResult(const CPicture& source, int maskIndex) {
    return Reduced(source, UnsharpMaskReduction(maskIndex), "Unscharf Maskiert");
}
ResultDocument CropResult(const CPicture& source, std::uint16_t width, std::uint16_t height) {
    return {RequestFromSource(source, width, height), "Ausschnitt"};
}
ResultDocument ResizeResult(const CPicture& source, std::uint16_t width, std::uint16_t height) {
    return {RequestFromSource(source, width, height), "Neue Größe"};
}
ResultDocument GrayResult(const CPicture& source) {
    return Converted(source, BW_IMAGE, 1, source.Header().hasOverlay, "Graubild");
}
ResultDocument RgbResult(const CPicture& source) {
    return Converted(source, RGB_IMAGE, 3, source.Header().hasOverlay, "RGB_konvertiert");
}
ResultDocument LayerResult(const CPicture& source, int layer) {
    std::string name;
    const std::uint16_t index = std::uint16_t(layer);
    // The layer's name comes from the source's own type naming and becomes the title prefix of the
    // grey result.
    source.GetTypeName(&name, &index, nullptr);
    return Converted(source, BW_IMAGE, 1, false, name + "-Anteil");
}
ResultDocument OverlayResult(const CPicture& source) {
    ResultDocument doc = Converted(source, RGB_IMAGE, 3, source.Header().hasOverlay, "Overlay");
    doc.request.zeroPoint = 0;  // the overlay's marks are not camera values
    return doc;
}
