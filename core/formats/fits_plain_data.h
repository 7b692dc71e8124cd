#pragma once
// Samples from the data section of an uncompressed FITS image, for the whole
// image or for any range of rows: both give the same samples bit for bit,
// because both go through the one conversion here.
//
// How stored values become samples depends on the data (see fits_values.h
// for the mapping of physical values):
//   Stored    8- and 16-bit data with BSCALE 1 and a whole BZERO: the stored
//             values themselves (the zero point is BZERO);
//   Ranged32  32-bit integers with BSCALE 1: mapped per plane over the
//             plane's extremes (values within 648 of the 32-bit limits are
//             markers and not counted), f = (v − min) / (max − min) in single
//             precision, sample = trunc(f · 65535 − 32768);
//   Physical  everything else: stored × BSCALE + BZERO, mapped over the
//             extremes of the whole image.
// Mapped kinds need their extremes before any row is converted: FindRange
// makes one pass over the data for them.
//
// Samples the file does not hold are 0 (physical data: a stored 0, which is
// then mapped like every other value). Rows are converted in parallel in
// chunks of whole rows; every sample and every extreme is the one a
// sequential pass gives, for any number of threads.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/formats/byte_source.h"
#include "core/formats/fits_values.h"
#include "core/image/picture.h"

struct PlainFitsLayout {
    std::uint64_t dataOffset = 0;  // where the first plane starts in the file
    int width = 0, height = 0;
    int planes = 1;                // planes that are read (the file may hold more)
    int bitpix = 16;
    double bscale = 1.0, bzero = 0.0;
};

enum class PlainSampleKind { Stored, Ranged32, Physical };

// The counted extremes of 32-bit integers (none counted: max < min).
struct Int32Extremes {
    std::int32_t min = 2147483000, max = -2147482999;
};

// Which conversion a header asks for.
PlainSampleKind PlainKindOf(const PlainFitsLayout& layout);

// Called on the calling thread as rows of `plane` are done (in any order).
using PlainRowsDone = std::function<void(int plane, int rows)>;

class PlainFitsData {
public:
    explicit PlainFitsData(const PlainFitsLayout& layout);

    PlainSampleKind Kind() const { return m_kind; }
    const PlainFitsLayout& Layout() const { return m_layout; }

    // The extremes a mapped kind needs: one pass over every plane of the
    // file's bytes in `source` (nothing for stored samples). `done` reports
    // the rows of the pass. The source is read from several threads at once.
    void FindRange(ByteSource& source, const PlainRowsDone& done = {});
    bool HasRange() const { return m_kind == PlainSampleKind::Stored || m_rangeFound; }

    // File rows first … first + count − 1 of plane `plane` into rows[0 … count − 1]
    // (width samples each). FindRange must have run. Returns how many of the
    // rows the file does not hold completely.
    int ReadRows(ByteSource& source, int plane, int first, int count, Sample* const* rows,
                 const PlainRowsDone& done = {}) const;

    // What the samples were mapped from (for mapped kinds; sourceBitpix set).
    SampleConversion Conversion() const;

private:
    int ChunkRows() const;
    void FindPhysicalRange(ByteSource& source, const PlainRowsDone& done);
    void FindRange32(ByteSource& source, const PlainRowsDone& done);

    PlainFitsLayout m_layout;
    PlainSampleKind m_kind;
    int m_bytes;               // per stored value
    bool m_rangeFound = false;
    ValueRange m_range;        // Physical
    ValueMapping m_mapping;
    std::vector<Int32Extremes> m_planeRanges;  // Ranged32
};
