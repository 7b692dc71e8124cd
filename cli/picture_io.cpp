/*
 * Helpers shared by the processing commands: loading an input and reporting its read warnings,
 * allocating a result picture, checking option values and picture sizes, and saving by file
 * ending. SavePicture uses a format's own writer when one matches the path; otherwise it stores
 * the parameters in the picture, starts a CPictureDisplay on it and exports what that renderer
 * draws. ResultParams and StoredFrom both empty the lookup tables, so the parameters a result
 * keeps never carry tables filled for an earlier rendering.
 */
#include "cli/picture_io.h"

#include <cstdio>

#include "core/common/text_exception.h"
#include "core/formats/format_dispatch.h"
#include "core/formats/picture_export.h"
#include "core/image/new_document_request.h"

void LoadPicture(const std::string& path, CPicture& picture) {
    ReadWarnings warnings;
    // The warnings are printed only after the open returns; when the open throws, nothing of them
    // is printed.
    OpenPictureFile(path, picture, &warnings);
    // The picture is there; what the file lacked is said, and the command goes on.
    PrintReadWarnings(path, warnings);
}

void PrintReadWarnings(const std::string& path, const ReadWarnings& warnings) {
    for (const std::string& message : warnings.messages)
        std::fprintf(stderr, "Warnung: %s: %s\n", TrimTrailingBlanks(path).c_str(), message.c_str());
}

void SavePicture(const std::string& path, CPicture& picture, const ChannelParams& params) {
    const PictureFormat* format = FindPictureFormat(path);
    // A format found without a writer falls through to the export path, as an unknown ending does.
    if (format && format->write) {
        format->write(TrimTrailingBlanks(path), picture, params);
        return;
    }
    // Export endings render through a renderer started from these parameters,
    // as a new window on the result would show it.
    picture.StoredParams() = params;
    CPictureDisplay display;
    // Only a result of 2 from Create ends the save with the memory message here; StartRenderer
    // refuses any nonzero result.
    if (display.Create(&picture, nullptr) == 2) throw CTextException("Nicht genügend Speicherplatz vorhanden!");
    display.InitFrom(nullptr);
    ExportPicture(TrimTrailingBlanks(path), display);
}

void BuildResult(const ResultDocument& doc, CPicture& picture) {
    switch (BuildNewPicture(doc.request, picture)) {
    case NewPictureResult::Ok: return;
    case NewPictureResult::BadSize: throw CTextException("Bild hat ungültige Größe (nicht 10x10 ... 14000x14000)!");
    default: throw CTextException("Es steht nicht genügend Speicherplatz zur verfügung!");
    }
}

std::uint32_t LayerMaskOption(const CliArgs& args) {
    const auto list = args.GetList("--layers");
    if (!list) return 0;
    std::uint32_t mask = 0;
    for (double v : *list) {
        // Each number must be whole and within 0 … 31 so the shift stays inside the 32-bit mask.
        // Example: "--layers 2,5" gives (1<<2)|(1<<5) = 36. A given but empty list also yields 0,
        // meaning all layers.
        if (v < 0 || v > 31 || v != double(long(v))) throw UsageError("--layers nimmt Ebenennummern 0 … 31");
        mask |= 1u << int(v);
    }
    return mask;
}

long IntOption(const CliArgs& args, const std::string& name, long lo, long hi, long fallback) {
    const auto v = args.GetInt(name);
    if (!v) return fallback;
    // Both bounds are inclusive; the fallback is returned unchecked, so callers pick one inside
    // the range themselves.
    if (*v < lo || *v > hi)
        throw UsageError(name + " muss im Bereich " + std::to_string(lo) + " … " + std::to_string(hi) + " liegen");
    return *v;
}

void RequireMinimumSize(const CPicture& picture, int minimum) {
    if (picture.Header().width < minimum || picture.Header().height < minimum) {
        char text[160];
        std::snprintf(text, sizeof text, "Das Bild ist zu klein für diese Aktion (mindestens %ix%i Pixel)!", minimum,
                      minimum);
        throw CTextException(text);
    }
}

ChannelParams ResultParams(const CPicture& source) {
    ChannelParams p = source.StoredParams();
    for (auto& t : p.lookupTables) t.clear();
    return p;
}

void StartRenderer(CPictureDisplay& display, CPicture& picture) {
    if (display.Create(&picture, nullptr) != 0)
        throw CTextException("Für diese Aktion steht zu wenig Speicher zur Verfügung!");
    display.InitFrom(nullptr);
}

ChannelParams StoredFrom(const CPictureDisplay& display) {
    ChannelParams p = display.Params();
    for (auto& t : p.lookupTables) t.clear();
    // Zoom, visible rectangle and LRGB offset are reset, so the stored parameters keep none of
    // this renderer's view state.
    p.zoom = 0.0f;
    p.visibleRect = {};
    p.lrgbOffset = {};
    return p;
}
