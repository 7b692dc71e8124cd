#pragma once
// Reader for SBIG camera files: the fixed-size ST-4 image (ending ".ST4") and
// the text-header format of the later cameras (".ST5" … ".ST9", ".STX"),
// with plain or difference-compressed rows. The result is a grey picture
// with its observation record and the black and white values the file asks
// for, in the samples' scale. Every failure throws CTextException with the
// program's message. Pixel data that end early are not a failure: the rows
// read are kept, the rest stay 0, and the number of missing rows goes to
// `warnings` (when given).

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/formats/read_warnings.h"
#include "core/image/picture.h"

class ByteSource;

// True when the bytes start with the text header of the later format: a
// first line naming an "Image", lines with "Width" and "Height", an "End" line.
// (The ST-4 layout has no signature and is known by its ending only.)
bool LooksLikeSbig(const std::uint8_t* data, std::size_t size);

// Reads the file at `path` into `picture` (a freshly constructed or released one).
void ReadSbigFile(const std::string& path, CPicture& picture, ReadWarnings* warnings = nullptr);

// Reads an SBIG file held in memory. `name` stands for the file's path: its
// ending chooses the layout and it becomes the picture's source path.
void ReadSbigData(const std::uint8_t* data, std::size_t size, const std::string& name, CPicture& picture,
                  ReadWarnings* warnings = nullptr);

// The reader proper, over any byte source.
void ReadSbig(ByteSource& source, const std::string& path, CPicture& picture, ReadWarnings* warnings = nullptr);

// Decodes one compressed row body of `count` bytes into `width` stored values.
// Returns the number of values delivered (the rest of `out` is untouched).
// Exposed for tests of the compression.
int DecodeSbigRow(const std::uint8_t* bytes, std::size_t count, std::uint16_t* out, int width);
