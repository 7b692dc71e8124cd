#pragma once
// The codecs behind the format table (raster_codec.cpp). Each decoder takes
// the whole file in memory and raises CTextException on any fault; a decoder
// that can keep the rows of a cut-off file does so and counts the missing
// rows in `notes` (when given).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/raster/bitmap.h"

struct RasterDecodeNotes;

namespace velorium::raster {

using Bytes = std::vector<std::uint8_t>;

bool SniffBmp(const std::uint8_t* data, std::size_t size);
Bitmap DecodeBmp(const std::uint8_t* data, std::size_t size, RasterDecodeNotes* notes = nullptr);
void EncodeBmp(const Bitmap& bitmap, Bytes& out);

// A device-independent bitmap as metafiles carry it: the info header with its
// colour table, and the pixel bits, given separately.
struct DibImage {
    Bitmap bitmap;          // top row first
    bool bottomUp = true;   // the file stored the bottom row first
};
DibImage DecodeDib(const std::uint8_t* info, std::size_t infoSize, const std::uint8_t* bits, std::size_t bitsSize);
// Decodes a packed DIB (info header, colour table and bits in one block).
DibImage DecodePackedDib(const std::uint8_t* data, std::size_t size);
// Draws the source rectangle of a DIB into the canvas (see DrawScaled).
// With `yFromBottom` the source y counts rows from the bottom of a bottom-up
// DIB, as the DIB-to-device records of metafiles define it.
void DrawDib(Bitmap& canvas, const DibImage& dib, std::int64_t sx, std::int64_t sy, std::int64_t sw, std::int64_t sh,
             bool yFromBottom, double dx, double dy, double dw, double dh);

bool SniffPng(const std::uint8_t* data, std::size_t size);
Bitmap DecodePng(const std::uint8_t* data, std::size_t size, RasterDecodeNotes* notes = nullptr);
void EncodePng(const Bitmap& bitmap, Bytes& out);

bool SniffJpeg(const std::uint8_t* data, std::size_t size);
Bitmap DecodeJpeg(const std::uint8_t* data, std::size_t size, RasterDecodeNotes* notes = nullptr);
void EncodeJpeg(const Bitmap& bitmap, Bytes& out);

bool SniffTiff(const std::uint8_t* data, std::size_t size);
Bitmap DecodeTiff(const std::uint8_t* data, std::size_t size, RasterDecodeNotes* notes = nullptr);
void EncodeTiff(const Bitmap& bitmap, Bytes& out);

bool SniffTga(const std::uint8_t* data, std::size_t size);
Bitmap DecodeTga(const std::uint8_t* data, std::size_t size, RasterDecodeNotes* notes = nullptr);

bool SniffPcx(const std::uint8_t* data, std::size_t size);
Bitmap DecodePcx(const std::uint8_t* data, std::size_t size, RasterDecodeNotes* notes = nullptr);

bool SniffPgm(const std::uint8_t* data, std::size_t size);
Bitmap DecodePgm(const std::uint8_t* data, std::size_t size, RasterDecodeNotes* notes = nullptr);

bool SniffPict(const std::uint8_t* data, std::size_t size);
Bitmap DecodePict(const std::uint8_t* data, std::size_t size, RasterDecodeNotes* notes = nullptr);

bool SniffWmf(const std::uint8_t* data, std::size_t size);
Bitmap DecodeWmf(const std::uint8_t* data, std::size_t size, RasterDecodeNotes* notes = nullptr);

bool SniffEmf(const std::uint8_t* data, std::size_t size);
Bitmap DecodeEmf(const std::uint8_t* data, std::size_t size, RasterDecodeNotes* notes = nullptr);

bool SniffEps(const std::uint8_t* data, std::size_t size);
Bitmap DecodeEps(const std::uint8_t* data, std::size_t size, RasterDecodeNotes* notes = nullptr);

// True when every palette entry of an Indexed8 bitmap is grey (r = g = b).
bool HasGreyPalette(const Bitmap& bitmap);

}  // namespace velorium::raster
