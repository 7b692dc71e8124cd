#include "core/formats/format_dispatch.h"

#include <algorithm>
#include <cctype>

#include "core/common/text_exception.h"
#include "core/formats/byte_source.h"
#include "core/formats/deep_raster_reader.h"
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
        {"FITS", {".fts", ".fit", ".fits"}, LooksLikeFits, true, ReadFitsFile,
         [](const std::string& path, CPicture& picture, const ChannelParams& params) {
             SaveFitsFile(path, picture, params);
         }},
        // Tile-compressed FITS is read only; saving writes plain FITS.
        {"FITS (komprimiert)", {".fz"}, LooksLikeFits, true, ReadFitsFile, nullptr},
        {"OES", {".ast"}, LooksLikeOes, false, ReadOesFile, nullptr},
        {"SBIG", {".st4", ".st5", ".st6", ".st7", ".st8", ".st9", ".stx"}, LooksLikeSbig, true, ReadSbigFile, nullptr},
        // Most raw formats are TIFF inside: their content confirms a raw
        // ending but never takes a file from the raster codec.
        {"RAW", CameraRawEndings(), LooksLikeCameraRaw, false,
         [](const std::string& path, CPicture& picture, ReadWarnings*) { ReadRawFile(path, picture); }, nullptr},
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

namespace {

const PictureFormat* FindBySignature(const std::uint8_t* head, std::size_t size) {
    for (const PictureFormat& format : PictureFormats())
        if (format.signature && format.sniff(head, size)) return &format;
    return nullptr;
}

bool IsRasterSignature(const std::uint8_t* head, std::size_t size) {
    for (const RasterFormatInfo& info : RasterFormatTable())
        if (info.signature && info.sniff(head, size)) return true;
    return false;
}

}  // namespace

const PictureFormat* ChoosePictureFormat(const std::string& path, const std::uint8_t* head, std::size_t size) {
    const PictureFormat* byEnding = FindPictureFormat(path);
    if (byEnding && byEnding->sniff(head, size)) return byEnding;
    // The content plainly belongs to another format: an astronomical reader,
    // or the raster codec, which recognises its signatures itself.
    if (const PictureFormat* bySignature = FindBySignature(head, size)) return bySignature;
    if (IsRasterSignature(head, size)) return nullptr;
    // Nothing else claims the file: its ending decides, and its reader gives
    // its own message when the content is not what the ending says.
    if (byEnding) return byEnding;
    // A file without a known ending: an astronomical format that only has a
    // plausible header, before the codec tries the raster formats.
    if (!RasterFormatForExtension(TrimTrailingBlanks(path)))
        for (const PictureFormat& format : PictureFormats())
            if (!format.signature && format.sniff(head, size)) return &format;
    return nullptr;
}

namespace {

// The format of the file at `trimmed` by its ending and its first bytes.
const PictureFormat* ChooseFormatOfFile(const std::string& trimmed) {
    std::uint8_t head[kSniffBytes];
    std::size_t size = 0;
    {
        FileByteSource source(trimmed);
        if (source.IsOpen()) size = source.ReadAt(0, head, sizeof head);
    }
    return ChoosePictureFormat(trimmed, head, size);
}

}  // namespace

std::unique_ptr<FitsRowReader> OpenFitsRowReader(const std::string& path) {
    const std::string trimmed = TrimTrailingBlanks(path);
    const PictureFormat* format = ChooseFormatOfFile(trimmed);
    if (!format || format->read != ReadFitsFile) return nullptr;
    try {
        auto reader = std::make_unique<FitsRowReader>(trimmed);
        if (reader->IsPlain()) return reader;
    } catch (const CTextException&) {
    }
    return nullptr;
}

void OpenPictureFile(const std::string& path, CPicture& picture, ReadWarnings* warnings) {
    const std::string trimmed = TrimTrailingBlanks(path);
    // A file that cannot be read is left to the chosen reader, which says so.
    if (const PictureFormat* format = ChooseFormatOfFile(trimmed)) {
        format->read(trimmed, picture, warnings);
        return;
    }
    // 16-bit and floating-point PNG and TIFF keep their depth.
    if (ReadDeepRasterFile(trimmed, picture)) return;
    // Every other file goes through the raster codec, which knows formats by content.
    RasterDecodeNotes notes;
    const Bitmap bitmap = DecodeRasterFile(trimmed, &notes);
    ConvertRasterToPicture(bitmap, trimmed, picture);
    NoteMissingRows(warnings, notes.missingRows, bitmap.Height());
}
