#pragma once
// A Rice-coded tile of a compressed FITS image, walked without decoding it.
//
// The format: the first pixel raw (bytesPerPixel bytes, big-endian), then per
// block of blockSize pixels a code of fsBits bits (3, 4 or 5 for 1, 2 or 4
// bytes per pixel) giving fs = code − 1: fs < 0 means the block repeats the
// last value (no further bits); fs = fsMax (6, 14 or 25) means every pixel is
// stored in full (8, 16 or 32 bits); otherwise every pixel is a run of zero
// bits ended by a one bit, then fs bits.
//
// The reference library's decoder trusts the stream: a run of zero bits that
// never ends makes it read on past the tile's bytes. Such a tile is refused
// here, before the library sees it.

#include <cstddef>
#include <cstdint>

struct RiceCoding {
    int bytesPerPixel = 4;  // 1, 2 or 4 (the library treats every other value as 4)
    int blockSize = 32;
};

// True when a tile of `pixels` pixels is complete within its `size` bytes.
bool RiceTileComplete(const unsigned char* data, std::size_t size, std::int64_t pixels, const RiceCoding& coding);
