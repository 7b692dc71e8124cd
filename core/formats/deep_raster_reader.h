#pragma once
// PNG and TIFF files with more than 8 bits per sample, read at full depth
// instead of through the 8-bit raster codec: 16-bit grey and RGB PNG, 16-bit
// (unsigned or signed) and 32-bit floating-point grey and RGB TIFF. An alpha
// channel is left out. Unsigned 16-bit data keep their values with the
// unsigned zero point (sample = value − 32768, zero point 32768); signed data
// are the samples themselves; floating-point data are mapped as the FITS
// reader maps them (fits_values.h).

#include <string>

#include "core/image/picture.h"

// True when `path` is such a file and was read into `picture` (which must be
// empty); false when it is something else (another format, 8 bits, a palette,
// a layout not covered), so that the raster codec reads it. Damaged data of a
// deep file throws CTextException.
bool ReadDeepRasterFile(const std::string& path, CPicture& picture);
