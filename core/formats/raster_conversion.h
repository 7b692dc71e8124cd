#pragma once
// A decoded raster image (8-bit palette or 32-bit bitmap) becomes a grey or
// RGB picture: grey when every palette entry (8-bit) or every pixel (32-bit)
// has blue − green and blue − red within −2 … 2, else RGB. Samples 0 … 255.
// Raises CTextException with the program's messages.

#include <string>

#include "core/image/picture.h"
#include "core/raster/bitmap.h"

void ConvertRasterToPicture(const Bitmap& bitmap, const std::string& sourcePath, CPicture& picture);

// Whether the colour 0x00RRGGBB counts as grey.
inline bool IsGreyColour(std::uint32_t c) {
    const int b = int(c & 0xFF), g = int((c >> 8) & 0xFF), r = int((c >> 16) & 0xFF);
    return b - g >= -2 && b - g <= 2 && b - r >= -2 && b - r <= 2;
}
