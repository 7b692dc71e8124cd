#include "core/formats/fits_compressed.h"

#include <fitsio.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core/common/memory.h"
#include "core/common/text_exception.h"

namespace {

const char kDamaged[] = "Die komprimierten FITS-Daten sind beschädigt und können nicht gelesen werden!";
const char kNoMemory[] = "Nicht genügend Speicherplatz vorhanden!";

}  // namespace

struct CompressedFitsImage::File {
    fitsfile* fptr = nullptr;
    void* memory = nullptr;  // cfitsio's view of m_bytes
    std::size_t size = 0;
    ~File() {
        int status = 0;
        if (fptr) fits_close_file(fptr, &status);
    }
};

CompressedFitsImage::CompressedFitsImage(ByteSource& source, int hdu, const CompressedShape& shape)
    : m_file(std::make_unique<File>()) {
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
    m_file->memory = m_bytes.data();
    m_file->size = m_bytes.size();
    int status = 0;
    if (fits_open_memfile(&m_file->fptr, "compressed.fits", READONLY, &m_file->memory, &m_file->size, 0, nullptr,
                          &status) != 0) {
        m_file->fptr = nullptr;
        throw CTextException(kDamaged);
    }
    int type = 0;
    if (fits_movabs_hdu(m_file->fptr, hdu + 1, &type, &status) != 0 || !fits_is_compressed_image(m_file->fptr, &status))
        throw CTextException(kDamaged);
    CheckTileDescriptors();
    CheckGeometry(shape);
}

// The library must see the image as the program's header reader did (a
// size it cannot parse becomes 0 there, and it divides by it), with tiles of
// at least one pixel.
void CompressedFitsImage::CheckGeometry(const CompressedShape& shape) {
    int status = 0, bitpix = 0, naxis = 0;
    long naxes[3] = {0, 0, 1};
    if (fits_get_img_param(m_file->fptr, 3, &bitpix, &naxis, naxes, &status) || naxis < 2 || naxis > 3 ||
        naxes[0] != shape.width || naxes[1] != shape.height || naxes[2] < shape.planes)
        throw CTextException(kDamaged);
    for (const char* key : {"ZTILE1", "ZTILE2", "ZTILE3"}) {
        long tile = 1;
        if (fits_read_key_lng(m_file->fptr, key, &tile, nullptr, &status) == KEY_NO_EXIST) status = 0;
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
    if (fits_get_num_rowsll(f, &rows, &status) || fits_read_key_lnglng(f, "NAXIS1", &rowBytes, nullptr, &status))
        throw CTextException(kDamaged);
    if (fits_read_key_lnglng(f, "PCOUNT", &heap, nullptr, &status)) heap = 0, status = 0;
    const auto fileBytes = static_cast<LONGLONG>(m_bytes.size());
    if (rows < 0 || rowBytes < 0 || heap < 0 || (rowBytes > 0 && rows > fileBytes / rowBytes) || heap > fileBytes)
        throw CTextException(kDamaged);
    for (const char* name : {"COMPRESSED_DATA", "GZIP_COMPRESSED_DATA", "UNCOMPRESSED_DATA"}) {
        int column = 0;
        if (fits_get_colnum(f, CASEINSEN, const_cast<char*>(name), &column, &status)) {
            status = 0;
            continue;
        }
        int typecode = 0;
        LONGLONG repeat = 0, width = 0;
        if (fits_get_coltypell(f, column, &typecode, &repeat, &width, &status)) throw CTextException(kDamaged);
        const LONGLONG element = std::max<LONGLONG>(1, width);
        for (LONGLONG row = 1; row <= rows; ++row) {
            LONGLONG length = 0, offset = 0;
            if (fits_read_descriptll(f, column, row, &length, &offset, &status)) throw CTextException(kDamaged);
            if (length < 0 || offset < 0 || length > heap / element || offset > heap - length * element)
                throw CTextException(kDamaged);
        }
    }
}

CompressedFitsImage::~CompressedFitsImage() = default;

void CompressedFitsImage::ReadStored(std::int64_t first, std::int64_t count, std::int16_t* out) {
    int status = 0, anyNull = 0;
    fits_set_bscale(m_file->fptr, 1.0, 0.0, &status);
    if (fits_read_img(m_file->fptr, TSHORT, first + 1, count, nullptr, out, &anyNull, &status) != 0)
        throw CTextException(kDamaged);
}

void CompressedFitsImage::ReadPhysical(std::int64_t first, std::int64_t count, double* out) {
    int status = 0, anyNull = 0;
    // Undefined pixels come back as NaN, which the mapping counts.
    double nullValue = std::numeric_limits<double>::quiet_NaN();
    if (fits_read_img(m_file->fptr, TDOUBLE, first + 1, count, &nullValue, out, &anyNull, &status) != 0)
        throw CTextException(kDamaged);
}
