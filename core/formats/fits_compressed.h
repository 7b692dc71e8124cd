#pragma once
// Tile-compressed FITS images (the .fz convention: Rice, GZIP 1/2,
// HCOMPRESS, PLIO) decoded through the reference library cfitsio. The
// program's own reader finds the compressed HDU and reads its header; this
// class only delivers the decompressed values.

#include <cstdint>
#include <memory>
#include <string>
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

    // Opens further views of the image so that up to `threads` threads can
    // decompress tiles at once (the library is built thread-safe, but one
    // view serves one thread at a time); returns how many views there are.
    int OpenViews(int threads);

    // `count` stored values from element `first` (0-based, in file order),
    // without BSCALE and BZERO: for 8- and 16-bit data. Through view `view`
    // (0 … OpenViews − 1), which no other thread may use meanwhile.
    void ReadStored(std::int64_t first, std::int64_t count, std::int16_t* out, int view = 0);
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
    // PLIO tiles (IRAF line lists of 16-bit words) are walked as the
    // library's decoder walks them: a list whose length or first word (both
    // taken from the data) point outside its tile would make it read there.
    bool IsPlio() const;
    bool PlioTileIntact(long long start, long long elements, long long elementBytes) const;
    // ZCMPTYPE, or empty.
    std::string CompressionType() const;
    TileGrid ReadTileGrid() const;
    // Whether a Rice tile's codes cover its pixels within its bytes (no exception: run on many threads).
    bool RiceTileIntact(long long start, long long bytes, std::int64_t pixels, const RiceCoding& coding) const;
    void CheckGeometry(const CompressedShape& shape);

    struct File;
    static std::unique_ptr<File> OpenView(std::vector<unsigned char>& bytes, int hdu);

    std::vector<unsigned char> m_bytes;  // cfitsio reads from this block
    int m_hdu = 0;
    std::unique_ptr<File> m_file;
    std::vector<std::unique_ptr<File>> m_views;  // further views, for threads 1 …
};
