#include "core/formats/format_dispatch.h"

#include <algorithm>
#include <cctype>

#include "core/common/text_exception.h"
#include "core/formats/fits_reader.h"
#include "core/formats/file_filters.h"
#include "core/formats/fits_writer.h"
#include "core/formats/oes_reader.h"
#include "core/formats/raster_conversion.h"
#include "core/formats/raw_reader.h"
#include "core/formats/sbig_reader.h"
#include "core/raster/raster_codec.h"

const std::vector<PictureFormat>& PictureFormats() {
    static const std::vector<PictureFormat> formats = {
        {"FITS", {".fts", ".fit", ".fits"}, ReadFitsFile, SaveFitsFile},
        {"OES", {".ast"}, ReadOesFile, nullptr},
        {"SBIG", {".st4", ".st5", ".st6", ".st7", ".st8", ".st9", ".stx"}, ReadSbigFile, nullptr},
        {"RAW", CameraRawEndings(), ReadRawFile, nullptr},
    };
    return formats;
}

const PictureFormat* FindPictureFormat(const std::string& path) {
    const std::string trimmed = TrimTrailingBlanks(path);
    for (const PictureFormat& format : PictureFormats())
        for (const std::string& ending : format.endings)
            if (EndsWithIgnoreCase(trimmed, ending)) return &format;
    return nullptr;
}

void OpenPictureFile(const std::string& path, CPicture& picture) {
    const std::string trimmed = TrimTrailingBlanks(path);
    const PictureFormat* format = FindPictureFormat(trimmed);
    if (format) {
        format->read(trimmed, picture);
        return;
    }
    // Every other file goes through the raster codec, which knows formats by content.
    const Bitmap bitmap = DecodeRasterFile(trimmed);
    ConvertRasterToPicture(bitmap, trimmed, picture);
}
