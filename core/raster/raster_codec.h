#pragma once
// The raster codec: reads common picture files into a Bitmap and writes a
// Bitmap as BMP, JPEG, PNG or TIFF.
//
// Decoding
//   Bitmap DecodeRasterFile(path)            reads the whole file, then as below.
//   Bitmap DecodeRasterMemory(data, size, nameHint)
//     The format is found by content: every format with a real signature
//     (BMP, PNG, JPEG, TIFF, PCX, PGM/PPM, WMF, EMF, EPS with preview) is
//     recognised by its magic bytes whatever the name says. Formats without a
//     signature (TGA, PICT) are taken when the name's extension says so, or,
//     without a matching extension, when their header is plausible. A file
//     whose content matches no format fails with
//     "Unbekanntes oder Falsches Dateiformat !" (also a text file named .jpg).
//   The result is Indexed8 (grey or palette pictures of up to 8 bits; the
//   palette holds 0x00RRGGBB, entries a file does not define are black) or
//   Rgb32 (everything else). Deeper samples (16-bit PNG, TIFF, PGM) are
//   scaled to 8 bits, alpha is dropped (the colour is kept as stored), CMYK
//   is converted to RGB, a multi-page TIFF yields its first page.
//   PICT, WMF and EMF yield the bitmaps they carry, drawn into a white Rgb32
//   canvas of the picture's frame at their destination rectangles (nearest
//   neighbour scaling; vector drawing is not rendered). A metafile without
//   any bitmap fails with
//   "Die Datei enthält nur Vektorgrafik und kein Bild, das gelesen werden kann."
//   A PNG (not interlaced) or JPEG whose data end early still decodes: the
//   rows it holds are kept, the others stay black, and the number of rows
//   that are missing or incomplete goes to RasterDecodeNotes::missingRows.
//   Every failure raises CTextException with a German message:
//     "Datei konnte nicht geöffnet werden!"            file missing or unreadable
//     "Unbekanntes oder Falsches Dateiformat !"        no known format
//     "Die Datei ist beschädigt oder unvollständig."   truncated or inconsistent
//     "Diese Variante des Dateiformats wird nicht unterstützt."  e.g. float TIFF
//     "Die Bildgröße in der Datei ist ungültig."       zero or absurd dimensions
//     "Nicht genügend Speicherplatz vorhanden!"        more memory than available
//   Sizes are checked against kMaxRasterSide / kMaxRasterPixels and against
//   the available memory before anything is allocated.
//
// Encoding
//   void EncodeRasterFile(bitmap, path, format)
//   std::vector<uint8_t> EncodeRasterMemory(bitmap, format)
//     BMP: Indexed8 with its palette as 8 bit, Rgb32 as 24 bit.
//     JPEG: quality 90; grey Indexed8 as one-channel JPEG, others as YCbCr.
//     PNG:  grey Indexed8 as 8-bit grey, other Indexed8 as palette, Rgb32 as RGB.
//     TIFF: grey Indexed8 as 8-bit grey, everything else as 8-bit RGB (LZW).
//   An Indexed8 bitmap counts as grey when every palette entry has equal red,
//   green and blue. The file is written beside the target and renamed into
//   place when complete, so a failed write never destroys an existing file.
//   Failures: "Datei konnte nicht geschrieben werden!", or
//   "In diesem Dateiformat kann nicht gespeichert werden." for a format without
//   encoder, "Es ist kein Bild zum Speichern vorhanden." for an empty bitmap.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/raster/bitmap.h"

// What a decoder noticed without failing.
struct RasterDecodeNotes {
    int missingRows = 0;  // rows the file does not hold (completely)
};

enum class RasterFormat { Bmp, Jpeg, Png, Tiff, Tga, Pcx, Pgm, Pict, Wmf, Emf, Eps };

// Largest side and pixel count a decoder accepts (before the memory check).
inline constexpr int kMaxRasterSide = 65535;
inline constexpr std::int64_t kMaxRasterPixels = std::int64_t(1) << 28;

// One row of the format table.
struct RasterFormatInfo {
    RasterFormat format;
    const char* name;        // short name, e.g. "BMP"
    const char* extensions;  // lower case, ';'-separated, without dots
    // Content test on the file's bytes. `signature` tells whether it checks a
    // real magic number (trusted over the name) or only header plausibility.
    bool (*sniff)(const std::uint8_t* data, std::size_t size);
    bool signature;
    Bitmap (*decode)(const std::uint8_t* data, std::size_t size, RasterDecodeNotes* notes);
    void (*encode)(const Bitmap& bitmap, std::vector<std::uint8_t>& out);  // nullptr: read only
};

std::span<const RasterFormatInfo> RasterFormatTable();
const RasterFormatInfo& RasterFormatInfoFor(RasterFormat format);

// Format claimed by a path's (or a bare extension's) ending, ignoring case.
std::optional<RasterFormat> RasterFormatForExtension(const std::string& pathOrExtension);
// Format recognised from content alone (signature formats first, then the
// plausibility tests), or nothing.
std::optional<RasterFormat> SniffRasterFormat(const std::uint8_t* data, std::size_t size);

Bitmap DecodeRasterFile(const std::string& path, RasterDecodeNotes* notes = nullptr);
Bitmap DecodeRasterMemory(const std::uint8_t* data, std::size_t size, const std::string& nameHint = {},
                          RasterDecodeNotes* notes = nullptr);

std::vector<std::uint8_t> EncodeRasterMemory(const Bitmap& bitmap, RasterFormat format);
void EncodeRasterFile(const Bitmap& bitmap, const std::string& path, RasterFormat format);
