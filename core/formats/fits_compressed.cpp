#include "core/formats/fits_compressed.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/common/memory.h"
#include "core/common/text_exception.h"
#include "core/formats/cfitsio_library.h"
#include "core/formats/rice_tile_check.h"

namespace {

// The library's functions; loading it may throw (not installed).
const CfitsioLibrary& Fits() { return Cfitsio(); }

const char kDamaged[] = "Die komprimierten FITS-Daten sind beschädigt und können nicht gelesen werden!";
const char kNoMemory[] = "Nicht genügend Speicherplatz vorhanden!";

// Whether a GZIP tile inflates completely to at most `limit` bytes, counted
// without keeping them. The library enlarges its buffer without end for a
// stream that is damaged or grows past its tile, so such a tile is refused
// before the library sees it.
bool InflatesWithin(const unsigned char* data, std::size_t size, std::uint64_t limit) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 32) != Z_OK) return false;  // gzip or zlib header
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
    unsigned char scratch[1 << 14];
    std::uint64_t total = 0;
    int r = Z_OK;
    while (r == Z_OK && total <= limit) {
        z.next_out = scratch;
        z.avail_out = sizeof scratch;
        r = inflate(&z, Z_NO_FLUSH);
        total += sizeof scratch - z.avail_out;
    }
    inflateEnd(&z);
    return r == Z_STREAM_END && total <= limit;
}

}  // namespace

struct CompressedFitsImage::File {
    fitsfile* fptr = nullptr;
    void* memory = nullptr;  // cfitsio's view of m_bytes
    std::size_t size = 0;
    ~File() {
        int status = 0;
        if (fptr) Fits().fits_close_file(fptr, &status);
    }
};

// A view of HDU `hdu` of the file in `bytes`; throws when the library refuses it.
std::unique_ptr<CompressedFitsImage::File> CompressedFitsImage::OpenView(std::vector<unsigned char>& bytes, int hdu) {
    auto file = std::make_unique<File>();
    file->memory = bytes.data();
    file->size = bytes.size();
    int status = 0;
    if (Fits().fits_open_memfile(&file->fptr, "compressed.fits", READONLY, &file->memory, &file->size, 0, nullptr, &status) !=
        0) {
        file->fptr = nullptr;
        throw CTextException(kDamaged);
    }
    int type = 0;
    if (Fits().fits_movabs_hdu(file->fptr, hdu + 1, &type, &status) != 0 || !Fits().fits_is_compressed_image(file->fptr, &status))
        throw CTextException(kDamaged);
    return file;
}

CompressedFitsImage::CompressedFitsImage(ByteSource& source, int hdu, const CompressedShape& shape) : m_hdu(hdu) {
    // The whole file into memory: compressed files are small, and the
    // library then never touches the file system on its own.
    // Steps that double: a small file costs a small buffer.
    for (std::size_t step = std::size_t(1) << 16;; step = std::min(step * 2, std::size_t(1) << 26)) {
        const std::size_t have = m_bytes.size();
        if (!velorium::CanAllocate(std::uint64_t(have) + step)) throw CTextException(kNoMemory);
        m_bytes.resize(have + step);
        const std::size_t got = source.ReadAt(have, m_bytes.data() + have, step);
        m_bytes.resize(have + got);
        if (got < step) break;
    }
    m_file = OpenView(m_bytes, hdu);
    CheckTileDescriptors();
    CheckGeometry(shape);
}

// The library must see the image as the program's header reader did (a
// size it cannot parse becomes 0 there, and it divides by it), with tiles of
// at least one pixel.
void CompressedFitsImage::CheckGeometry(const CompressedShape& shape) {
    int status = 0, bitpix = 0, naxis = 0;
    long naxes[3] = {0, 0, 1};
    if (Fits().fits_get_img_param(m_file->fptr, 3, &bitpix, &naxis, naxes, &status) || naxis < 2 || naxis > 3 ||
        naxes[0] != shape.width || naxes[1] != shape.height || naxes[2] < shape.planes)
        throw CTextException(kDamaged);
    for (const char* key : {"ZTILE1", "ZTILE2", "ZTILE3"}) {
        long tile = 1;
        if (Fits().fits_read_key_lng(m_file->fptr, key, &tile, nullptr, &status) == KEY_NO_EXIST) status = 0;
        if (status || tile < 1) throw CTextException(kDamaged);
    }
}

// The library allocates what a tile's descriptor claims before it looks at
// the bytes: a table row or a tile that reaches beyond the file is refused
// here, before any tile is decompressed.
void CompressedFitsImage::CheckTileDescriptors() {
    fitsfile* f = m_file->fptr;
    int status = 0;
    LONGLONG rows = 0, rowBytes = 0, heap = 0;
    if (Fits().fits_get_num_rowsll(f, &rows, &status) || Fits().fits_read_key_lnglng(f, "NAXIS1", &rowBytes, nullptr, &status))
        throw CTextException(kDamaged);
    if (Fits().fits_read_key_lnglng(f, "PCOUNT", &heap, nullptr, &status)) heap = 0, status = 0;
    const auto fileBytes = static_cast<LONGLONG>(m_bytes.size());
    // Where the heap of tile bytes begins in the file, and the most a tile can
    // hold once inflated: its pixels at 8 bytes (the widest sample type).
    LONGLONG headStart = 0, dataStart = 0, dataEnd = 0, theap = rowBytes * rows;
    if (Fits().fits_get_hduaddrll(f, &headStart, &dataStart, &dataEnd, &status)) throw CTextException(kDamaged);
    if (Fits().fits_read_key_lnglng(f, "THEAP", &theap, nullptr, &status)) theap = rowBytes * rows, status = 0;
    const LONGLONG heapStart = dataStart + theap;
    std::uint64_t tileBytes = 8;
    for (const char* key : {"ZTILE1", "ZTILE2", "ZTILE3"}) {
        long tile = 1;
        if (Fits().fits_read_key_lng(f, key, &tile, nullptr, &status)) tile = 1, status = 0;
        tileBytes *= std::uint64_t(std::clamp<long>(tile, 1, 1L << 20));
    }
    if (rows < 0 || rowBytes < 0 || heap < 0 || (rowBytes > 0 && rows > fileBytes / rowBytes) || heap > fileBytes)
        throw CTextException(kDamaged);
    for (const char* name : {"COMPRESSED_DATA", "GZIP_COMPRESSED_DATA", "UNCOMPRESSED_DATA"}) {
        int column = 0;
        if (Fits().fits_get_colnum(f, CASEINSEN, const_cast<char*>(name), &column, &status)) {
            status = 0;
            continue;
        }
        int typecode = 0;
        LONGLONG repeat = 0, width = 0;
        if (Fits().fits_get_coltypell(f, column, &typecode, &repeat, &width, &status)) throw CTextException(kDamaged);
        const LONGLONG element = std::max<LONGLONG>(1, width);
        const bool gzip = IsGzipColumn(name);
        const bool rice = !gzip && std::string(name) == "COMPRESSED_DATA" && IsRice();
        const bool plio = !gzip && std::string(name) == "COMPRESSED_DATA" && IsPlio();
        // Rice codes are bytes; the library would read other element types as such.
        if (rice && element != 1) throw CTextException(kDamaged);
        const TileGrid grid = rice ? ReadTileGrid() : TileGrid{};
        std::vector<std::pair<LONGLONG, LONGLONG>> riceTiles;  // row − 1 … : start, bytes
        if (rice) riceTiles.resize(std::size_t(rows), {0, 0});
        for (LONGLONG row = 1; row <= rows; ++row) {
            LONGLONG length = 0, offset = 0;
            if (Fits().fits_read_descriptll(f, column, row, &length, &offset, &status)) throw CTextException(kDamaged);
            if (length < 0 || offset < 0 || length > heap / element || offset > heap - length * element)
                throw CTextException(kDamaged);
            if (gzip && length > 0) CheckGzipTile(heapStart + offset, length * element, tileBytes);
            if (plio && length > 0 && !PlioTileIntact(heapStart + offset, length, element)) throw CTextException(kDamaged);
            if (rice) riceTiles[std::size_t(row - 1)] = {heapStart + offset, length};
        }
        // The Rice tiles are walked on every core (each on its own; any damaged one refuses the file).
        bool damaged = false;
#pragma omp parallel for schedule(dynamic, 64) reduction(|| : damaged)
        for (LONGLONG row = 0; row < LONGLONG(riceTiles.size()); ++row) {
            const auto [start, bytes] = riceTiles[std::size_t(row)];
            if (bytes > 0) damaged = damaged || !RiceTileIntact(start, bytes, grid.Pixels(row), grid.coding);
        }
        if (damaged) throw CTextException(kDamaged);
    }
}

std::string CompressedFitsImage::CompressionType() const {
    char type[FLEN_VALUE] = {};
    int status = 0;
    if (Fits().fits_read_key_str(m_file->fptr, "ZCMPTYPE", type, nullptr, &status)) return {};
    return type;
}

bool CompressedFitsImage::IsGzipColumn(const char* column) const {
    if (std::string(column) == "GZIP_COMPRESSED_DATA") return true;
    if (std::string(column) != "COMPRESSED_DATA") return false;
    return CompressionType().rfind("GZIP", 0) == 0;
}

bool CompressedFitsImage::IsRice() const {
    const std::string t = CompressionType();
    return t == "RICE_1" || t == "RICE_ONE";
}

bool CompressedFitsImage::IsPlio() const { return CompressionType() == "PLIO_1"; }

bool CompressedFitsImage::PlioTileIntact(LONGLONG start, LONGLONG elements, LONGLONG elementBytes) const {
    if (start < 0 || elements < 0 || (elementBytes != 1 && elementBytes != 2) ||
        static_cast<std::uint64_t>(start + elements * elementBytes) > m_bytes.size())
        return false;
    // Word i (1-based, as the decoder counts) as the library converts the column's values to 16 bits.
    const unsigned char* p = m_bytes.data() + start;
    const auto word = [p, elementBytes](LONGLONG i) -> int {
        if (elementBytes == 1) return p[i - 1];
        return std::int16_t((p[2 * (i - 1)] << 8) | p[2 * (i - 1) + 1]);
    };
    const LONGLONG n = elements;
    if (n < 3) return false;
    LONGLONG length = 0, first = 4;
    if (word(3) > 0) {
        length = word(3);
    } else {
        if (n < 5) return false;
        length = (LONGLONG(word(5)) << 15) + word(4);
        first = word(2) + 1;
    }
    if (length <= 0) return true;  // the decoder reads no further
    if (first < 1 || length > n) return false;
    // Opcode 1 takes the next word as the high part of a value.
    for (LONGLONG i = first; i <= length; ++i)
        if (word(i) / 4096 == 1) {
            if (i + 1 > n) return false;
            ++i;
        }
    return true;
}

// Image axes, tile axes and the Rice parameters (ZNAMEn/ZVALn), with the
// library's defaults: a tile is one row, 32 pixels per block, 4 bytes per pixel.
CompressedFitsImage::TileGrid CompressedFitsImage::ReadTileGrid() const {
    fitsfile* f = m_file->fptr;
    TileGrid g;
    int status = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const std::string n = std::to_string(axis + 1);
        long size = 1, tile = axis == 0 ? 0 : 1;
        if (Fits().fits_read_key_lng(f, ("ZNAXIS" + n).c_str(), &size, nullptr, &status)) size = 1, status = 0;
        if (Fits().fits_read_key_lng(f, ("ZTILE" + n).c_str(), &tile, nullptr, &status)) tile = axis == 0 ? size : 1, status = 0;
        g.size[axis] = std::max<long>(size, 1);
        g.tile[axis] = std::clamp<long>(tile, 1, g.size[axis]);
    }
    for (int i = 1; i <= 999; ++i) {
        char name[FLEN_VALUE] = {};
        long value = 0;
        const std::string n = std::to_string(i);
        if (Fits().fits_read_key_str(f, ("ZNAME" + n).c_str(), name, nullptr, &status)) break;
        if (Fits().fits_read_key_lng(f, ("ZVAL" + n).c_str(), &value, nullptr, &status)) {
            status = 0;
            continue;
        }
        const long bounded = std::clamp<long>(value, -1, 1L << 20);
        if (std::string(name) == "BLOCKSIZE") g.coding.blockSize = int(bounded);
        if (std::string(name) == "BYTEPIX") g.coding.bytesPerPixel = int(bounded);
    }
    return g;
}

// The pixels of tile `index` (0-based, first axis fastest); edge tiles are smaller.
std::int64_t CompressedFitsImage::TileGrid::Pixels(std::int64_t index) const {
    std::int64_t pixels = 1;
    for (int axis = 0; axis < 3; ++axis) {
        const std::int64_t count = (size[axis] + tile[axis] - 1) / tile[axis];
        const std::int64_t at = index % count;
        index /= count;
        pixels *= std::min<std::int64_t>(tile[axis], size[axis] - at * tile[axis]);
    }
    return pixels;
}

bool CompressedFitsImage::RiceTileIntact(LONGLONG start, LONGLONG bytes, std::int64_t pixels,
                                         const RiceCoding& coding) const {
    if (start < 0 || bytes < 0 || static_cast<std::uint64_t>(start + bytes) > m_bytes.size()) return false;
    return RiceTileComplete(m_bytes.data() + start, std::size_t(bytes), pixels, coding);
}

void CompressedFitsImage::CheckGzipTile(LONGLONG start, LONGLONG bytes, std::uint64_t tileBytes) const {
    if (start < 0 || bytes < 0 || static_cast<std::uint64_t>(start + bytes) > m_bytes.size())
        throw CTextException(kDamaged);
    if (!InflatesWithin(m_bytes.data() + start, std::size_t(bytes), tileBytes)) throw CTextException(kDamaged);
}

CompressedFitsImage::~CompressedFitsImage() = default;

int CompressedFitsImage::OpenViews(int threads) {
    // Views share the bytes; without a thread-safe library there is one.
    if (Fits().fits_is_reentrant() == 1)
        while (int(m_views.size()) + 1 < threads) m_views.push_back(OpenView(m_bytes, m_hdu));
    return int(m_views.size()) + 1;
}

void CompressedFitsImage::ReadStored(std::int64_t first, std::int64_t count, std::int16_t* out, int view) {
    fitsfile* f = view > 0 && view <= int(m_views.size()) ? m_views[std::size_t(view - 1)]->fptr : m_file->fptr;
    int status = 0, anyNull = 0;
    Fits().fits_set_bscale(f, 1.0, 0.0, &status);
    if (Fits().fits_read_img(f, TSHORT, first + 1, count, nullptr, out, &anyNull, &status) != 0)
        throw CTextException(kDamaged);
}

void CompressedFitsImage::ReadPhysical(std::int64_t first, std::int64_t count, double* out) {
    int status = 0, anyNull = 0;
    // Undefined pixels come back as NaN, which the mapping counts.
    double nullValue = std::numeric_limits<double>::quiet_NaN();
    if (Fits().fits_read_img(m_file->fptr, TDOUBLE, first + 1, count, &nullValue, out, &anyNull, &status) != 0)
        throw CTextException(kDamaged);
}
