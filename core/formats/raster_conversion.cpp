/*
 * Copies a decoded raster bitmap into a newly created picture. BitmapIsGrey first decides the
 * picture kind over the whole image. The picture is then created, given a placeholder observation
 * record and one comment, and filled row by row with a progress step per row.
 */
#include "core/formats/raster_conversion.h"

#include "core/common/text_exception.h"
#include "core/display/progress.h"
#include "core/formats/reader_support.h"

namespace {

bool BitmapIsGrey(const Bitmap& bitmap) {
    // For a palette image only the palette entries are tested, including entries that no pixel
    // uses.
    if (bitmap.GetFormat() == Bitmap::Format::Indexed8) {
        for (std::uint32_t c : bitmap.Palette())
            if (!IsGreyColour(c)) return false;
        return true;
    }
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint32_t* row = bitmap.Row32(y);
        for (int x = 0; x < bitmap.Width(); ++x)
            if (!IsGreyColour(row[x])) return false;
    }
    return true;
}

}  // namespace

void ConvertRasterToPicture(const Bitmap& bitmap, const std::string& sourcePath, CPicture& picture) {
    if (bitmap.IsNull()) throw CTextException("Falsches Bit-Format! Fehler Code 00041");
    const bool grey = BitmapIsGrey(bitmap);
    // The size is checked before Create, so the uint16 casts never truncate. Create returning 0
    // throws the same size message.
    if (bitmap.Width() < kMinPictureSize || bitmap.Width() > kMaxPictureSize || bitmap.Height() < kMinPictureSize ||
        bitmap.Height() > kMaxPictureSize ||
        picture.Create(static_cast<std::uint16_t>(bitmap.Width()), static_cast<std::uint16_t>(bitmap.Height()),
                       grey ? BW_IMAGE : RGB_IMAGE, false) == 0)
        throw CTextException(readermsg::kBadSize);
    picture.SetPixelSize(64.0f, 64.0f);
    if (picture.AllocateLayers(false) != PR_OK) throw CTextException(readermsg::kNoMemory);

    {
        InfoLock info(picture);
        info->exposureTime = info->ccdTemperature = info->longitude = info->latitude = 0.0f;
        info->julianDate = 0.0;
        // The empty date and time fields keep their separators as placeholders.
        CopyText(info->dateObs, "  /  /  ");
        CopyText(info->timeObs, "  :  :  ");
        CopyText(info->startTime, "  :  :  ");
        CopyText(info->sourcePath, sourcePath);
        picture.SetComments({" Quelle war ein \"nicht-Astro\"-Bildformat !!! "});
    }

    HeaderLock lock(picture);
    const PictureHeader& h = lock.Header();
    ProgressScope progress("Bild öffnen", bitmap.Height());
    const bool indexed = bitmap.GetFormat() == Bitmap::Format::Indexed8;
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint32_t c = indexed ? bitmap.Palette()[bitmap.Row(y)[x]] : bitmap.Row32(y)[x];
            const int b = int(c & 0xFF), g = int((c >> 8) & 0xFF), r = int((c >> 16) & 0xFF);
            if (grey) {
                // Grey pixels take the blue channel from a palette entry and the channel mean
                // otherwise; for example red 10, green 12 and blue 11 give 11.
                h.layers[0][y][x] = static_cast<Sample>(indexed ? b : (b + g + r) / 3);
            } else {
                h.layers[0][y][x] = static_cast<Sample>(r);
                h.layers[1][y][x] = static_cast<Sample>(g);
                h.layers[2][y][x] = static_cast<Sample>(b);
            }
        }
        progress.Step();
    }
}
