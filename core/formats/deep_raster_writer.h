#pragma once
// Export of a grey or RGB picture's data at 16 bits per sample as PNG or TIFF
// (chosen by the extension), for programs that process the data further: each
// sample is written as its physical value (sample + zero point) cut to
// 0 … 65535, without the display mapping. The overlay is not written.
// Failures raise CTextException:
//   other extension     "16-Bit-Export ist nur als PNG oder TIFF möglich!"
//   other picture type  "16-Bit-Export ist nur für Grau- und RGB-Bilder möglich!"
//   write failure       "Datei konnte nicht geschrieben werden!"

#include <string>

#include "core/image/picture.h"

void ExportPicture16(const std::string& path, const CPicture& picture);
