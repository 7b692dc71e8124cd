#pragma once
// A FITS file saved again as FITS without holding its picture: rows go from
// the row reader to the writer a strip at a time. The file written is byte
// for byte the one that opening the picture and saving it gives (with the
// parameters it was read with), in a few megabytes instead of the whole
// picture, and without the cost of fresh memory for it.

#include <string>

#include "core/formats/fits_writer.h"
#include "core/formats/read_warnings.h"

// Copies `in` to `out` as above when OpenPictureFile would read `in` with the
// FITS reader and its data is not compressed; returns false, without writing,
// for every other file. Throws the reader's and the writer's CTextException;
// rows the file lacks are read as 0 and noted in `warnings` (when given).
bool SaveFitsStreamCopy(const std::string& in, const std::string& out, const FitsWriteOptions& options = {},
                        ReadWarnings* warnings = nullptr);
