#pragma once
// Tile-compressed FITS images (the .fz convention: Rice, GZIP 1/2,
// HCOMPRESS, PLIO) decoded through the reference library cfitsio. The
// program's own reader finds the compressed HDU and reads its header; this
// class only delivers the decompressed values.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/formats/byte_source.h"
#include "core/formats/rice_tile_check.h"

// The image as the program's own header reader found it.
struct CompressedShape {
    long width = 0, height = 0, planes = 1;
};

class CompressedFitsImage {
public:
    // Opens HDU `hdu` (0: primary) of the file's bytes. Throws CTextException
    // when the library refuses it or sees another shape than `shape`.
    CompressedFitsImage(ByteSource& source, int hdu, const CompressedShape& shape);
    ~CompressedFitsImage();
    CompressedFitsImage(const CompressedFitsImage&) = delete;
    CompressedFitsImage& operator=(const CompressedFitsImage&) = delete;

    // `count` stored values from element `first` (0-based, in file order),
    // without BSCALE and BZERO: for 8- and 16-bit data.
    void ReadStored(std::int64_t first, std::int64_t count, std::int16_t* out);
    // The same as physical values (BSCALE and BZERO applied).
    void ReadPhysical(std::int64_t first, std::int64_t count, double* out);

private:
    void CheckTileDescriptors();
    // GZIP tiles are inflated once here, counting only: a damaged stream or
    // one that grows past its tile is refused before the library reads it.
    bool IsGzipColumn(const char* column) const;
    void CheckGzipTile(long long start, long long bytes, std::uint64_t tileBytes) const;
    // Rice tiles are walked once: a stream that ends before its tile's pixels
    // would make the library read past the tile's bytes.
    struct TileGrid {
        long size[3] = {1, 1, 1};
        long tile[3] = {1, 1, 1};
        RiceCoding coding;
        std::int64_t Pixels(std::int64_t index) const;
    };
    bool IsRice() const;
    TileGrid ReadTileGrid() const;
    void CheckRiceTile(long long start, long long bytes, std::int64_t pixels, const RiceCoding& coding) const;
    void CheckGeometry(const CompressedShape& shape);

    struct File;
    std::vector<unsigned char> m_bytes;  // cfitsio reads from this block
    std::unique_ptr<File> m_file;
};
