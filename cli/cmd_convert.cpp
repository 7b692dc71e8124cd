// convert IN OUT [display options]: opens IN and saves it as OUT. A FITS
// name (.fts, .fit, .fits) is saved with the FITS writer; an export name
// (.bmp, .jpg, .png, .tif …) is rendered through the display mapping and
// written by the raster codec, as the program's export does.
#include "cli/commands.h"
#include "cli/display_options.h"
#include "cli/picture_io.h"
#include "core/common/text_exception.h"
#include "core/formats/format_dispatch.h"
#include "core/formats/picture_export.h"
#include "core/image/picture.h"

namespace {
std::string ExtensionOf(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot + 1);
}
}  // namespace

int RunConvert(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, DisplayOptionFlags());
    args.Allow(DisplayOptionNames());
    args.RequirePositional(2);
    const DisplayOptions options = ParseDisplayOptions(args);
    const std::string out = TrimTrailingBlanks(args.positional[1]);
    // Check the target before the work of reading.
    const PictureFormat* format = FindPictureFormat(out);
    const bool fits = format && format->write;
    if (!fits && !IsExportExtension(ExtensionOf(out)))
        throw CTextException("Unbekannte Dateinamenerweiterung! Speichern abgebrochen.");

    CPicture picture;
    LoadPicture(args.positional[0], picture);
    if (fits && args.options.empty() && args.flags.empty()) {
        // Without display options the file records the parameters it was read with.
        format->write(out, picture, picture.StoredParams());
        return 0;
    }
    CPictureDisplay display;
    SetUpRenderer(display, picture, options);
    if (fits) format->write(out, picture, display.Params());
    else ExportPicture(out, display);
    return 0;
}
