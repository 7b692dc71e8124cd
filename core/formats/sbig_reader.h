#pragma once
// Reader for SBIG camera files: the fixed-size ST-4 image (ending ".ST4") and
// the text-header format of the later cameras (".ST5" … ".ST9", ".STX"),
// with plain or difference-compressed rows. The result is a grey picture
// with its observation record and the black and white values the file asks
// for. Every failure throws CTextException with the program's message.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/image/picture.h"

class ByteSource;

// Reads the file at `path` into `picture` (a freshly constructed or released one).
void ReadSbigFile(const std::string& path, CPicture& picture);

// Reads an SBIG file held in memory. `name` stands for the file's path: its
// ending chooses the layout and it becomes the picture's source path.
void ReadSbigData(const std::uint8_t* data, std::size_t size, const std::string& name, CPicture& picture);

// The reader proper, over any byte source.
void ReadSbig(ByteSource& source, const std::string& path, CPicture& picture);

// Decodes one compressed row body of `count` bytes into `width` stored values.
// Returns the number of values delivered (the rest of `out` is untouched).
// Exposed for tests of the compression.
int DecodeSbigRow(const std::uint8_t* bytes, std::size_t count, std::uint16_t* out, int width);
