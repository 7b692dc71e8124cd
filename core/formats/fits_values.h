#pragma once
// Samples from FITS data that do not fit the 16-bit layers as they are:
// floating-point data (BITPIX −32, −64), 64-bit integers, and integer data
// with a scale factor (BSCALE ≠ 1) or a fractional BZERO. The physical value
// (stored × BSCALE + BZERO) is mapped onto the sample range once for the
// whole image (all planes alike, so that colour planes keep their ratios):
//   - every finite value within 0 … 1 (the normalised convention of stacking
//     programs): sample = round(v × 65535) − 32768, so 0 → the unsigned zero
//     point and 1 → full scale;
//   - otherwise the range mapping of the 32-bit reader, over the image's
//     finite extremes: f = (v − min) · (1 / (max − min)), sample = trunc(f × 65535 − 32768);
//     a constant image maps to the lowest sample.
// NaN and ±Inf become the lowest sample and are counted. The picture's zero
// point is then 32768, so that physical values read 0 … 65535.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/image/picture.h"

constexpr std::int32_t kUnsignedZeroPoint = 32768;

// The extremes of the finite values seen and the count of the others.
struct ValueRange {
    double min = 0.0, max = 0.0;
    bool any = false;  // a finite value was seen
    std::uint64_t nonFinite = 0;
    void Add(const double* values, std::size_t count);
};

struct ValueMapping {
    bool normalised = false;
    double min = 0.0, max = 0.0;
    double scale = 0.0;  // 1 / (max − min) when that is finite, else 0
};
ValueMapping ChooseMapping(const ValueRange& range);
Sample MapValue(double v, const ValueMapping& mapping);

// Delivers `rows` rows of physical values of a plane, starting at row `y0`,
// into `out` (rows × width values).
using PhysicalRowReader = std::function<void(int plane, int y0, int rows, double* out)>;

// Reads every plane twice through `read` (extremes, then samples) into the
// picture's layers [0, planes); progress steps once per row of each pass.
// Rows are read in chunks of about 4 MB, in whole multiples of `rowMultiple`
// (a compressed image's tile height). Returns what was converted (bitpix
// left for the caller to fill in).
SampleConversion ConvertPhysicalPlanes(const PhysicalRowReader& read, Sample*** layers, int planes, int width,
                                       int height, int rowMultiple = 1);
