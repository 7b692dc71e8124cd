#pragma once
// Reader for OES camera files (ending ".AST"): a binary header of
// little-endian fields, four text lines and the pixel rows in one of several
// sample codings named by a type code. The result is a grey picture with
// pixel size and observation record. Every failure throws CTextException
// with the program's message; a file shorter than its header promises is read
// as far as it goes (samples it does not deliver stay 0) and the number of
// rows it lacks goes to `warnings` (when given).
//
// Header (flag word bit 0 set; without it every field from offset 24 on lies
// 16 bytes later):
//   0 width, 4 height, 8 bytes per sample (1, 2, 4), 12 signed flag,
//   16 type code, 20 flag word (bit 0 date/times, bit 1 pixel size/site,
//   bit 4 exposure/temperature), 24 date (day + 32·month + 512·year, float),
//   28 time, 32 start time (seconds, float), 36 Julian date (float),
//   60/64 pixel width/height, 76/80 longitude/latitude × 3600,
//   120 exposure, 128 CCD temperature (floats), 256 four 64-byte text lines,
//   512 pixel rows, top row first.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/formats/read_warnings.h"
#include "core/image/picture.h"

class ByteSource;

// True when the first bytes are a plausible OES header: sizes in the picture
// range, a sample coding the reader decodes, a 16-bit flag word, and room
// for the 512-byte header. OES files carry no signature, so this is only a
// plausibility test.
bool LooksLikeOes(const std::uint8_t* data, std::size_t size);

// Reads the file at `path` into `picture` (a freshly constructed or released one).
void ReadOesFile(const std::string& path, CPicture& picture, ReadWarnings* warnings = nullptr);

// Reads an OES file held in memory; `name` becomes the source path.
void ReadOesData(const std::uint8_t* data, std::size_t size, const std::string& name, CPicture& picture,
                 ReadWarnings* warnings = nullptr);

// The reader proper, over any byte source.
void ReadOes(ByteSource& source, const std::string& path, CPicture& picture, ReadWarnings* warnings = nullptr);

// The pixel size an OES file implies: the stored one brought to micrometres,
// or a default by image size when none is stored. Exposed for tests.
void OesPixelSize(float storedWidth, float storedHeight, int width, int height, float* outWidth, float* outHeight);
