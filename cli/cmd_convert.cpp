// convert IN OUT [display options]: opens IN and saves it as OUT. A FITS
// name (.fts, .fit, .fits) is saved with the FITS writer; an export name
// (.bmp, .jpg, .png, .tif …) is rendered through the display mapping and
// written by the raster codec, as the program's export does.
// --float writes a FITS file of 32-bit floating-point physical values for
// other programs; --standard-header writes every card in the standard's
// syntax (see fits_writer.h). Either keeps the picture's zero point.
// --16bit exports a grey or RGB picture's data to PNG or TIFF at 16 bits
// (physical values, no display mapping).
#include <algorithm>
#include <set>

#include "cli/commands.h"
#include "cli/display_options.h"
#include "cli/picture_io.h"
#include "core/common/text_exception.h"
#include "core/formats/deep_raster_writer.h"
#include "core/formats/fits_stream_copy.h"
#include "core/formats/fits_writer.h"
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
    std::set<std::string> flags = DisplayOptionFlags(), names = DisplayOptionNames();
    for (const char* f : {"--float", "--standard-header", "--16bit"}) flags.insert(f), names.insert(f);
    const CliArgs args = ParseArgs(argc, argv, 1, flags);
    args.Allow(names);
    FitsWriteOptions writeOptions;
    writeOptions.floatSamples = args.Has("--float");
    writeOptions.standardHeader = args.Has("--standard-header");
    const bool plainFits = !writeOptions.floatSamples && !writeOptions.standardHeader;
    args.RequirePositional(2);
    const DisplayOptions options = ParseDisplayOptions(args);
    const std::string out = TrimTrailingBlanks(args.positional[1]);
    // Check the target before the work of reading.
    const PictureFormat* format = FindPictureFormat(out);
    const bool fits = format && format->write;
    if (!fits && !IsExportExtension(ExtensionOf(out)))
        throw CTextException("Unbekannte Dateinamenerweiterung! Speichern abgebrochen.");
    if (!fits && !plainFits) throw UsageError("--float und --standard-header verlangen einen FITS-Dateinamen (.fts, .fit, .fits)");
    if (args.Has("--16bit")) {
        if (fits) throw UsageError("--16bit verlangt einen PNG- oder TIFF-Dateinamen");
        CPicture picture;
        LoadPicture(args.positional[0], picture);
        ExportPicture16(out, picture);
        return 0;
    }
    auto writeFits = [&](CPicture& picture, const ChannelParams& params) {
        if (plainFits) format->write(out, picture, params);
        else SaveFitsFile(out, picture, params, writeOptions);
    };

    const bool noDisplayOptions =
        args.options.empty() && std::all_of(args.flags.begin(), args.flags.end(), [](const std::string& f) {
            return f == "--float" || f == "--standard-header";
        });
    if (fits && noDisplayOptions) {
        // Without display options the file records the parameters it was read with. A plain
        // FITS file goes through strip by strip; every other one is opened whole.
        ReadWarnings warnings;
        if (SaveFitsStreamCopy(args.positional[0], out, writeOptions, &warnings)) {
            PrintReadWarnings(args.positional[0], warnings);
            return 0;
        }
        CPicture picture;
        LoadPicture(args.positional[0], picture);
        writeFits(picture, picture.StoredParams());
        return 0;
    }
    CPicture picture;
    LoadPicture(args.positional[0], picture);
    CPictureDisplay display;
    SetUpRenderer(display, picture, options);
    if (fits) writeFits(picture, display.Params());
    else ExportPicture(out, display);
    return 0;
}
