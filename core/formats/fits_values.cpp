/*
 * Maps floating-point or otherwise mapped sample values onto the 16-bit Sample range.
 * ConvertPhysicalPlanes reads every plane twice through the caller's row callback: the first pass
 * gathers the finite extremes in a ValueRange, ChooseMapping turns them into a linear mapping, and
 * the second pass maps each value with MapValue into the layers. Each row steps progress once per
 * pass, so 2 × planes × height steps in all.
 */
#include "core/formats/fits_values.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/display/progress.h"

// Non-finite values are only counted; the first finite value seeds both extremes, and `any` stays
// false until one is seen.
void ValueRange::Add(const double* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const double v = values[i];
        if (!std::isfinite(v)) {
            ++nonFinite;
            continue;
        }
        if (!any) {
            min = max = v;
            any = true;
        } else {
            min = std::min(min, v);
            max = std::max(max, v);
        }
    }
}

ValueMapping ChooseMapping(const ValueRange& range) {
    ValueMapping m;
    m.min = range.min;
    m.max = range.max;
    // Data wholly within 0…1 is mapped absolutely, not stretched over its own extremes.
    m.normalised = range.any && range.min >= 0.0 && range.max <= 1.0;
    const double span = m.max - m.min;
    // A span of zero, or one that overflows to infinity (say −1e308 to 1e308), leaves scale as
    // initialised, and MapValue then takes another path.
    if (span > 0.0 && std::isfinite(span)) m.scale = 1.0 / span;
    return m;
}

Sample MapValue(double v, const ValueMapping& m) {
    if (!std::isfinite(v)) return -32768;
    // Example: 0.5 gives round(32767.5) − 32768 = 0; 1.0 gives 32767; 0.0 gives −32768.
    if (m.normalised) {
        const double s = std::round(std::clamp(v, 0.0, 1.0) * 65535.0) - 32768.0;
        return static_cast<Sample>(s);
    }
    // Equal extremes leave no span, so values split between the two ends.
    if (!(m.max > m.min)) return v > m.max ? 32767 : -32768;
    if (m.scale > 0.0) {
        // Example: min 10, max 20, v 15 gives f 0.5 and 32767.5 − 32768, which truncates to 0.
        const double f = std::clamp((v - m.min) * m.scale, 0.0, 1.0);
        return static_cast<Sample>(f * 65535.0 - 32768.0);
    }
    // Extremes of opposite sign near the limits of a double: the difference
    // needs the wider exponent range of long double.
    const long double f = std::clamp((static_cast<long double>(v) - m.min) /
                                         (static_cast<long double>(m.max) - m.min),
                                     0.0L, 1.0L);
    return static_cast<Sample>(static_cast<double>(f * 65535.0L - 32768.0L));
}

SampleConversion ConvertPhysicalPlanes(const PhysicalRowReader& read, Sample*** layers, int planes, int width,
                                       int height, int rowMultiple) {
    // About 4 MiB of doubles per chunk, kept a multiple of rowMultiple: width 1000 gives 524 rows,
    // 512 for a multiple of 16.
    const int wanted = std::max(1, int((std::size_t(1) << 22) / (sizeof(double) * std::size_t(width))));
    const int multiple = std::max(1, rowMultiple);
    const int chunkRows = std::min(height, std::max(1, wanted / multiple) * multiple);
    std::vector<double> buffer(std::size_t(width) * std::min(chunkRows, height));

    ValueRange range;
    for (int p = 0; p < planes; ++p)
        for (int y0 = 0; y0 < height; y0 += chunkRows) {
            const int n = std::min(chunkRows, height - y0);
            read(p, y0, n, buffer.data());
            range.Add(buffer.data(), std::size_t(n) * width);
            for (int i = 0; i < n; ++i) StepProgress();
        }

    const ValueMapping mapping = ChooseMapping(range);
    for (int p = 0; p < planes; ++p)
        for (int y0 = 0; y0 < height; y0 += chunkRows) {
            const int n = std::min(chunkRows, height - y0);
            read(p, y0, n, buffer.data());
            // One thread: the mapping is far cheaper than reading, and a
            // parallel region per chunk costs more than it saves on a busy machine.
            for (int i = 0; i < n; ++i) {
                const double* in = buffer.data() + std::size_t(i) * width;
                Sample* out = layers[p][y0 + i];
                for (int x = 0; x < width; ++x) out[x] = MapValue(in[x], mapping);
            }
            for (int i = 0; i < n; ++i) StepProgress();
        }

    SampleConversion c;
    // With no finite value at all, both extremes are reported as 0.
    c.sourceMin = range.any ? range.min : 0.0;
    c.sourceMax = range.any ? range.max : 0.0;
    c.normalised = mapping.normalised;
    c.nonFinite = range.nonFinite;
    return c;
}
