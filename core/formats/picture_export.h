#pragma once
// Export: what a renderer shows, written as BMP, JPEG, PNG or TIFF, chosen by
// the file's extension (lower case). The whole picture is rendered at zoom 1
// with the renderer's mapping, the overlay when it is shown; grey pictures go
// out as 8-bit grey for BMP and TIFF, every other case as 32-bit colour.
// Failures raise CTextException:
//   unknown extension   "Unbekannte Dateinamenerweiterung! Speichern abgebrochen."
//   read-only format    "Error saving the file: In diesem Dateiformat können sie
//                        nicht speichern: Wählen Sie "Speichern unter""
//   render failure      "Error saving the file: Unerwarteter Fehler: Code 00061"
//   encoder failure     "Error saving the file: <the encoder's message>"

#include <optional>
#include <string>

#include "core/display/picture_display.h"
#include "core/raster/raster_codec.h"

// The encoder of an export extension (without the dot, any case), or none
// for the read-only and unknown ones (see ExportPicture for the messages).
std::optional<RasterFormat> ExportFormatForExtension(const std::string& extension);
// Whether the extension names a format that export knows (with or without encoder).
bool IsExportExtension(const std::string& extension);

void ExportPicture(const std::string& path, const CPictureDisplay& display);
