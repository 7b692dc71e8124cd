/*
 * Maps a save path's extension to a raster encoder and writes the renderer's full-size image with
 * it. Extensions in the read-only list are recognised but refused with a hint to use "save as".
 * Every other extension without an encoder is refused as unknown.
 */
#include "core/formats/picture_export.h"

#include <algorithm>
#include <cctype>

#include "core/common/text_exception.h"

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string ExtensionOf(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a directory, so the name has no extension. The result
    // is lower case without the dot; for example "/a.b/c.PNG" gives "png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return Lower(path.substr(dot + 1));
}

const char* const kReadOnly[] = {"dib", "rle", "pct", "eps", "pcx", "tga", "wmf", "emf", "pgm", "gif", "ast"};

const char* const kSaveAsMessage =
    "In diesem Dateiformat können sie nicht speichern: Wählen Sie \"Speichern unter\"";

}  // namespace

std::optional<RasterFormat> ExportFormatForExtension(const std::string& extension) {
    const std::string e = Lower(extension);
    if (e == "jpg" || e == "jpeg" || e == "jif") return RasterFormat::Jpeg;
    if (e == "png") return RasterFormat::Png;
    // Only "tif" is accepted here; "tiff" counts as unknown.
    if (e == "tif") return RasterFormat::Tiff;
    if (e == "bmp") return RasterFormat::Bmp;
    return std::nullopt;
}

bool IsExportExtension(const std::string& extension) {
    const std::string e = Lower(extension);
    if (ExportFormatForExtension(e)) return true;
    return std::find(std::begin(kReadOnly), std::end(kReadOnly), e) != std::end(kReadOnly);
}

void ExportPicture(const std::string& path, const CPictureDisplay& display) {
    const std::string extension = ExtensionOf(path);
    const std::optional<RasterFormat> format = ExportFormatForExtension(extension);
    if (!format) {
        if (IsExportExtension(extension)) throw CTextException(std::string("Error saving the file: ") + kSaveAsMessage);
        throw CTextException("Unbekannte Dateinamenerweiterung! Speichern abgebrochen.");
    }
    // Only BMP and TIFF ask the renderer for 8-bit grey output.
    const bool grey8 = *format == RasterFormat::Bmp || *format == RasterFormat::Tiff;
    const PictureHeader& h = display.Picture()->Header();
    Bitmap bitmap;
    if (display.Render(0, 0, h.width, h.height, 1.0f, &bitmap, display.OverlayVisible(), grey8) != RENDER_OK)
        throw CTextException("Error saving the file: Unerwarteter Fehler: Code 00061");
    try {
        EncodeRasterFile(bitmap, path, *format);
    } catch (const CTextException& e) {
        throw CTextException("Error saving the file: " + e.Message());
    }
}
