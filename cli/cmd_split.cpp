// split IN PREFIX: one grey picture per layer (PREFIX<name>-Anteil.fts) and the
// overlay as RGB (PREFIX Overlay.fts); prints each path.
#include <cstdio>

#include "cli/commands.h"
#include "cli/picture_io.h"
#include "core/display/picture_display.h"
#include "core/processing/conversions.h"

int RunSplit(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {});
    args.Allow({});
    args.RequirePositional(2);
    const std::string prefix = args.positional[1];
    CPicture source;
    LoadPicture(args.positional[0], source);
    CPictureDisplay display;
    // The source renderer is started once, and every layer and the overlay are extracted through
    // it.
    StartRenderer(display, source);
    for (int l = 0; l < source.Header().layerCount; ++l) {
        // For each layer, the result document gives both the layout of the new picture and its
        // title.
        const ResultDocument doc = LayerResult(source, l);
        CPicture layer;
        BuildResult(doc, layer);
        CPictureDisplay layerDisplay;
        // The layer's own renderer must exist before extraction, because ExtractLayer writes into
        // it.
        StartRenderer(layerDisplay, layer);
        ExtractLayer(layer, l, display, &layerDisplay);
        // The title is appended straight to the prefix with no separator; a directory prefix
        // therefore needs its own trailing slash.
        const std::string path = prefix + doc.title + ".fts";
        // The saved display parameters come from the layer's renderer as left by the extraction.
        SavePicture(path, layer, StoredFrom(layerDisplay));
        std::printf("%s\n", path.c_str());
    }
    // An overlay file is written only when the source header reports one.
    if (source.Header().hasOverlay) {
        const ResultDocument doc = OverlayResult(source);
        CPicture overlay;
        BuildResult(doc, overlay);
        CPictureDisplay overlayDisplay;
        StartRenderer(overlayDisplay, overlay);
        ExtractOverlay(overlay, display, &overlayDisplay);
        const std::string path = prefix + doc.title + ".fts";
        SavePicture(path, overlay, StoredFrom(overlayDisplay));
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
