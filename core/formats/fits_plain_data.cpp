#include "core/formats/fits_plain_data.h"

#include <omp.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/common/parallel_chunks.h"

static_assert(std::endian::native == std::endian::little, "samples are swapped from big-endian unconditionally");

namespace {

// A chunk of whole rows is read and converted by one thread at a time: small
// enough to stay in the cache between the read and the conversion.
constexpr std::size_t kChunkBytes = std::size_t(1) << 18;

// --- stored values, big-endian, decoded a block at a time ---

// Values are decoded into a native array first, so that the loops over them
// are plain array loops the compiler vectorises (it would turn a byte swap
// written out in shifts back into a scalar swap instruction; SSE2 has no
// byte shuffle, so the wide swaps are written with its 16-bit operations).
constexpr int kBlock = 1024;

// `in` may be `out` itself (samples read straight into their rows).
void Swap16(const unsigned char* in, std::size_t n, std::uint16_t* out) {
    if (static_cast<const void*>(out) != in) std::memcpy(out, in, n * 2);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint16_t>((out[i] >> 8) | (out[i] << 8));
}

inline std::uint32_t ByteSwap(std::uint32_t v) { return __builtin_bswap32(v); }
inline std::uint64_t ByteSwap(std::uint64_t v) { return __builtin_bswap64(v); }

#if defined(__SSE2__)
// A 32- or 64-bit value's bytes reversed: the bytes of each 16-bit word
// swapped, then the words in reverse order.
template <int Words>
inline __m128i SwapVector(__m128i x) {
    x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    if constexpr (Words == 2)
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    else
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(0, 1, 2, 3));
}
#endif

// n big-endian values of type U (32 or 64 bits) into native order.
template <class U>
void SwapWide(const unsigned char* in, std::size_t n, U* __restrict out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    constexpr std::size_t kPerVector = 16 / sizeof(U);
    for (; i + kPerVector <= n; i += kPerVector) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + sizeof(U) * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), SwapVector<int(sizeof(U) / 2)>(x));
    }
#endif
    for (; i < n; ++i) {
        U v;
        std::memcpy(&v, in + sizeof(U) * i, sizeof(U));
        out[i] = ByteSwap(v);
    }
}

// The native type of each BITPIX, and its decoding.
template <int Bitpix>
struct Stored {
    using Type = std::conditional_t<
        Bitpix == 8, std::uint8_t,
        std::conditional_t<Bitpix == 16, std::int16_t,
                           std::conditional_t<Bitpix == 32, std::int32_t,
                                              std::conditional_t<Bitpix == 64, std::int64_t,
                                                                 std::conditional_t<Bitpix == -32, float, double>>>>>;
    static void Decode(const unsigned char* in, std::size_t n, Type* out) {
        if constexpr (sizeof(Type) == 1) std::memcpy(out, in, n);
        else if constexpr (sizeof(Type) == 2) Swap16(in, n, reinterpret_cast<std::uint16_t*>(out));
        else if constexpr (sizeof(Type) == 4) SwapWide(in, n, reinterpret_cast<std::uint32_t*>(out));
        else SwapWide(in, n, reinterpret_cast<std::uint64_t*>(out));
    }
};

// Runs `fn` with the Stored type of the BITPIX.
template <class Fn>
void WithStoredType(int bitpix, Fn&& fn) {
    switch (bitpix) {
    case 8: fn(Stored<8>{}); break;
    case 16: fn(Stored<16>{}); break;
    case 32: fn(Stored<32>{}); break;
    case 64: fn(Stored<64>{}); break;
    case -32: fn(Stored<-32>{}); break;
    default: fn(Stored<-64>{}); break;
    }
}

// Calls fn(values, count) for blocks of the decoded values of `count` stored ones.
template <class S, class Fn>
void ForEachBlock(const unsigned char* p, std::size_t count, Fn&& fn) {
    using T = typename S::Type;
    alignas(16) T block[kBlock];
    for (std::size_t i = 0; i < count; i += kBlock) {
        const std::size_t n = std::min<std::size_t>(kBlock, count - i);
        S::Decode(p + i * sizeof(T), n, block);
        fn(static_cast<const T*>(block), n);
    }
}

// --- extremes ---

// The finite extremes of a run of values and the count of the others. No
// physical value is −0 (see LayoutOf), so equal extremes are the same value
// and runs may be searched in any order and joined.
struct RunRange {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    std::uint64_t nonFinite = 0;

    void Join(const RunRange& other) {
        min = other.min < min ? other.min : min;
        max = other.max > max ? other.max : max;
        nonFinite += other.nonFinite;
    }
};

// Vectors of 16 bytes (GCC's vector extension: SSE2 on x86-64, NEON on ARM)
// for the extremes, which the compiler does not vectorise by itself: it may
// not reorder a search for a minimum. No value is NaN there and no two equal
// values differ in their bits, so the order does not change the result.
template <class V>
struct Vec;
template <>
struct Vec<float> {
    using T = float __attribute__((vector_size(16)));
    using M = std::int32_t __attribute__((vector_size(16)));
    static constexpr M kAbs = M{} + 0x7fffffff;
};
template <>
struct Vec<double> {
    using T = double __attribute__((vector_size(16)));
    using M = std::int64_t __attribute__((vector_size(16)));
    static constexpr M kAbs = M{} + 0x7fffffffffffffffLL;
};
template <>
struct Vec<std::int32_t> {
    using T = std::int32_t __attribute__((vector_size(16)));
    using M = T;
};

template <class T, class M>
inline T Select(M mask, T a, T b) {
    return (T)(((M)a & mask) | ((M)b & ~mask));
}

// The finite extremes of n values and the count of the others.
template <class V>
RunRange BlockRange(const V* p, std::size_t n) {
    using T = typename Vec<V>::T;
    using M = typename Vec<V>::M;
    constexpr int kWidth = 16 / sizeof(V);
    constexpr V inf = std::numeric_limits<V>::infinity(), most = std::numeric_limits<V>::max();
    T mn = T{} + inf, mx = T{} - inf;
    M nonFinite = M{};
    std::size_t i = 0;
    for (; i + kWidth <= n; i += kWidth) {
        T x;
        std::memcpy(&x, p + i, sizeof x);
        const M finite = (T)((M)x & Vec<V>::kAbs) <= most;  // false for NaN and ±Inf
        nonFinite += finite + 1;
        const T low = Select(finite, x, T{} + inf), high = Select(finite, x, T{} - inf);
        mn = Select(low < mn, low, mn);
        mx = Select(high > mx, high, mx);
    }
    RunRange r;
    for (int k = 0; k < kWidth; ++k) r.Join({double(mn[k]), double(mx[k]), std::uint64_t(nonFinite[k])});
    for (; i < n; ++i) {
        const double v = p[i];
        if (std::isfinite(v)) r.Join({v, v, 0});
        else ++r.nonFinite;
    }
    // `+ 0.0` turns a −0 into the +0 the physical value is.
    r.min += 0.0;
    r.max += 0.0;
    return r;
}

template <class T>
void PhysicalValues(const T* __restrict v, std::size_t n, double scale, double zero, double* __restrict out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = double(v[i]) * scale + zero;
}

// Physical values (stored × BSCALE + BZERO) of a run.
template <class S>
RunRange PhysicalRunRange(const unsigned char* p, std::size_t count, double scale, double zero) {
    RunRange r;
    alignas(16) double values[kBlock];
    ForEachBlock<S>(p, count, [&](const typename S::Type* v, std::size_t n) {
        PhysicalValues(v, n, scale, zero, values);
        r.Join(BlockRange(values, n));
    });
    return r;
}

// Floats with BSCALE 1 and BZERO 0: the physical value is the float itself
// (a −0 becomes +0 by the addition), so the extremes can be found in single
// precision, four values to an instruction, and widened afterwards.
RunRange PlainFloatRunRange(const unsigned char* p, std::size_t count) {
    RunRange r;
    ForEachBlock<Stored<-32>>(p, count, [&](const float* v, std::size_t n) { r.Join(BlockRange(v, n)); });
    return r;
}

// --- mapping ---

// MapValue (fits_values.h) for data within 0 … 1.
template <class T>
void MapNormalisedBlock(const T* __restrict v, std::size_t n, double scale, double zero, Sample* __restrict out) {
    for (std::size_t x = 0; x < n; ++x) {
        const double u = double(v[x]) * scale + zero;
        const bool finite = std::fabs(u) <= DBL_MAX;
        // round(c) half away from zero, for c ≥ 0: the whole part and the
        // exact remainder.
        double c = finite ? u : 0.0;
        c = c < 0.0 ? 0.0 : c;
        c = (c > 1.0 ? 1.0 : c) * 65535.0;
        const double whole = double(std::int32_t(c));
        const double rounded = whole + (c - whole >= 0.5 ? 1.0 : 0.0);
        out[x] = finite ? static_cast<Sample>(std::int32_t(rounded - 32768.0)) : Sample(-32768);
    }
}

// MapValue for a mapping over a real spread: f = (v − min) · k.
template <class T>
void MapSpreadBlock(const T* __restrict v, std::size_t n, double scale, double zero, double min, double k,
                    Sample* __restrict out) {
    for (std::size_t x = 0; x < n; ++x) {
        const double u = double(v[x]) * scale + zero;
        const bool finite = std::fabs(u) <= DBL_MAX;
        double f = ((finite ? u : min) - min) * k;
        f = f < 0.0 ? 0.0 : f;
        f = f > 1.0 ? 1.0 : f;
        out[x] = finite ? static_cast<Sample>(std::int32_t(f * 65535.0 - 32768.0)) : Sample(-32768);
    }
}

template <class S>
void MapPhysicalRun(const unsigned char* p, int count, double scale, double zero, const ValueMapping& m, Sample* out) {
    const bool spread = m.max > m.min && m.scale > 0.0;
    ForEachBlock<S>(p, std::size_t(count), [&](const typename S::Type* v, std::size_t n) {
        if (m.normalised) MapNormalisedBlock(v, n, scale, zero, out);
        else if (spread) MapSpreadBlock(v, n, scale, zero, m.min, m.scale, out);
        else
            for (std::size_t x = 0; x < n; ++x) out[x] = MapValue(double(v[x]) * scale + zero, m);
        out += n;
    });
}

// The extremes of 32-bit integers; values within 648 of the limits are
// markers and not counted.
Int32Extremes Extremes32Block(const std::int32_t* p, std::size_t n) {
    using T = Vec<std::int32_t>::T;
    T mn = T{} + 2147483000, mx = T{} - 2147482999;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        T x;
        std::memcpy(&x, p + i, sizeof x);
        mn = Select((x < mn) & (x >= -2147482999), x, mn);
        mx = Select((x > mx) & (x < 2147483000), x, mx);
    }
    Int32Extremes r;
    for (int k = 0; k < 4; ++k) r.min = std::min(r.min, mn[k]), r.max = std::max(r.max, mx[k]);
    for (; i < n; ++i) {
        if (p[i] < r.min && p[i] >= -2147482999) r.min = p[i];
        if (p[i] > r.max && p[i] < 2147483000) r.max = p[i];
    }
    return r;
}

Int32Extremes Extremes32(const unsigned char* p, std::size_t count) {
    Int32Extremes r;
    ForEachBlock<Stored<32>>(p, count, [&](const std::int32_t* v, std::size_t n) {
        const Int32Extremes b = Extremes32Block(v, n);
        r.min = std::min(r.min, b.min);
        r.max = std::max(r.max, b.max);
    });
    return r;
}

// 32-bit integers mapped over a plane's extremes in single precision:
// f = (v − min) / (max − min), limited to 0 … 1, sample = trunc(f · 65535 − 32768).
void Map32Block(const std::int32_t* __restrict v, std::size_t n, std::int32_t min, float den, Sample* __restrict out) {
    for (std::size_t x = 0; x < n; ++x) {
        float f = static_cast<float>(std::int64_t(v[x]) - min) / den;
        f = f < 0.0f ? 0.0f : f;
        f = f > 1.0f ? 1.0f : f;
        out[x] = static_cast<Sample>(std::int32_t(f * 65535.0f - 32768.0f));
    }
}

// Without spread (max ≤ min) values above max give 32767, all others −32768.
void Map32Run(const unsigned char* p, int count, std::int32_t min, std::int32_t max, Sample* out) {
    const float den = static_cast<float>(std::int64_t(max) - min);
    ForEachBlock<Stored<32>>(p, std::size_t(count), [&](const std::int32_t* v, std::size_t n) {
        if (max <= min)
            for (std::size_t x = 0; x < n; ++x) out[x] = v[x] > max ? Sample(32767) : Sample(-32768);
        else
            Map32Block(v, n, min, den, out);
        out += n;
    });
}

std::vector<unsigned char>& ThreadBuffer(std::size_t bytes) {
    thread_local std::vector<unsigned char> buffer;
    if (buffer.size() < bytes) buffer.resize(bytes);
    return buffer;
}

// Rows i … i + n − 1 lie one after another in memory.
bool Contiguous(Sample* const* rows, int n, int width) {
    for (int i = 1; i < n; ++i)
        if (rows[i] != rows[0] + std::size_t(i) * width) return false;
    return true;
}

// Runs work(chunk, firstRow, rows) over the chunks of rows [first, first + count)
// on every thread; done(rows) reports finished rows on the calling thread.
template <class Work>
void ForEachChunk(int first, int count, int chunkRows, Work&& work, const std::function<void(int)>& done) {
    auto rowsOf = [&](int c) { return std::min(chunkRows, count - c * chunkRows); };
    ForEachChunkInParallel((count + chunkRows - 1) / chunkRows,
                           [&](int c) { work(c, first + c * chunkRows, rowsOf(c)); }, rowsOf, done);
}

// Reads the rows of a plane chunk by chunk on every thread:
// scan(chunk, bytes, size asked for, size delivered).
template <class Scan>
void ScanPlane(ByteSource& source, std::uint64_t planeOffset, std::size_t rowBytes, int height, int chunkRows,
               const std::function<void(int)>& done, Scan&& scan) {
    ForEachChunk(0, height, chunkRows, [&](int c, int y0, int n) {
        const std::size_t bytes = rowBytes * n;
        std::vector<unsigned char>& buffer = ThreadBuffer(bytes);
        scan(c, buffer.data(), bytes, source.ReadAt(planeOffset + std::uint64_t(y0) * rowBytes, buffer.data(), bytes));
    }, done);
}

}  // namespace

PlainSampleKind PlainKindOf(const PlainFitsLayout& l) {
    if ((l.bitpix == 8 || l.bitpix == 16) && l.bscale == 1.0 && l.bzero == std::floor(l.bzero) &&
        std::fabs(l.bzero) <= 2147450880.0)
        return PlainSampleKind::Stored;
    if (l.bitpix == 32 && l.bscale == 1.0) return PlainSampleKind::Ranged32;
    return PlainSampleKind::Physical;
}

PlainFitsData::PlainFitsData(const PlainFitsLayout& layout)
    : m_layout(layout), m_kind(PlainKindOf(layout)), m_bytes(std::abs(layout.bitpix) / 8) {
    // A BZERO of −0 is 0: no physical value is then −0.
    m_layout.bzero += 0.0;
}

int PlainFitsData::ChunkRows() const {
    const std::size_t rowBytes = std::size_t(m_layout.width) * m_bytes;
    return static_cast<int>(std::clamp<std::size_t>(kChunkBytes / rowBytes, 1, std::size_t(m_layout.height)));
}

void PlainFitsData::FindRange(ByteSource& source, const PlainRowsDone& done) {
    if (HasRange()) return;
    if (m_kind == PlainSampleKind::Ranged32) FindRange32(source, done);
    else FindPhysicalRange(source, done);
    m_rangeFound = true;
}

void PlainFitsData::FindPhysicalRange(ByteSource& source, const PlainRowsDone& done) {
    const PlainFitsLayout& l = m_layout;
    const int chunkRows = ChunkRows();
    const std::size_t rowBytes = std::size_t(l.width) * m_bytes;
    const bool plainFloat = l.bitpix == -32 && l.bscale == 1.0 && l.bzero == 0.0;
    const int chunks = (l.height + chunkRows - 1) / chunkRows;
    RunRange total;
    std::vector<RunRange> parts(static_cast<std::size_t>(chunks));
    for (int plane = 0; plane < l.planes; ++plane) {
        const std::uint64_t planeOffset = l.dataOffset + std::uint64_t(plane) * l.height * rowBytes;
        const auto rowsDone = [&](int n) { if (done) done(plane, n); };
        ScanPlane(source, planeOffset, rowBytes, l.height, chunkRows, rowsDone,
                  [&](int c, unsigned char* p, std::size_t bytes, std::size_t got) {
                      std::fill(p + got, p + bytes, 0);
                      const std::size_t count = bytes / m_bytes;
                      if (plainFloat) {
                          parts[std::size_t(c)] = PlainFloatRunRange(p, count);
                      } else {
                          WithStoredType(l.bitpix, [&](auto s) {
                              parts[std::size_t(c)] = PhysicalRunRange<decltype(s)>(p, count, l.bscale, l.bzero);
                          });
                      }
                  });
        for (const RunRange& part : parts) total.Join(part);
    }
    m_range = ValueRange{};
    m_range.any = total.min <= total.max;
    if (m_range.any) {
        m_range.min = total.min;
        m_range.max = total.max;
    }
    m_range.nonFinite = total.nonFinite;
    m_mapping = ChooseMapping(m_range);
}

void PlainFitsData::FindRange32(ByteSource& source, const PlainRowsDone& done) {
    const PlainFitsLayout& l = m_layout;
    const int chunkRows = ChunkRows();
    const std::size_t rowBytes = std::size_t(l.width) * 4;
    const int chunks = (l.height + chunkRows - 1) / chunkRows;
    m_planeRanges.assign(std::size_t(l.planes), Int32Extremes{});
    std::vector<Int32Extremes> parts(static_cast<std::size_t>(chunks));
    for (int plane = 0; plane < l.planes; ++plane) {
        const std::uint64_t planeOffset = l.dataOffset + std::uint64_t(plane) * l.height * rowBytes;
        const auto rowsDone = [&](int n) { if (done) done(plane, n); };
        ScanPlane(source, planeOffset, rowBytes, l.height, chunkRows, rowsDone,
                  [&](int c, const unsigned char* p, std::size_t, std::size_t got) {
                      parts[std::size_t(c)] = Extremes32(p, got / 4);
                  });
        Int32Extremes& r = m_planeRanges[std::size_t(plane)];
        for (const Int32Extremes& part : parts) {
            r.min = std::min(r.min, part.min);
            r.max = std::max(r.max, part.max);
        }
    }
}

int PlainFitsData::ReadRows(ByteSource& source, int plane, int first, int count, Sample* const* rows,
                            const PlainRowsDone& done) const {
    const PlainFitsLayout& l = m_layout;
    const int width = l.width;
    const std::size_t rowBytes = std::size_t(width) * m_bytes;
    const std::uint64_t planeOffset = l.dataOffset + std::uint64_t(plane) * l.height * rowBytes;
    const int chunkRows = ChunkRows();
    const int chunks = (count + chunkRows - 1) / chunkRows;
    std::vector<int> incomplete(static_cast<std::size_t>(chunks), 0);

    ForEachChunk(first, count, chunkRows, [&](int c, int y0, int n) {
        Sample* const* out = rows + (y0 - first);
        const std::size_t bytes = rowBytes * n;
        const std::uint64_t offset = planeOffset + std::uint64_t(y0) * rowBytes;
        // 16-bit samples go straight into contiguous rows and are swapped there.
        const bool direct = m_kind == PlainSampleKind::Stored && l.bitpix == 16 && Contiguous(out, n, width);
        unsigned char* p = direct ? reinterpret_cast<unsigned char*>(out[0]) : ThreadBuffer(bytes).data();
        const std::size_t got = source.ReadAt(offset, p, bytes);
        const std::size_t samples = got / m_bytes;
        int missing = 0;
        if (m_kind == PlainSampleKind::Physical) {
            std::fill(p + got, p + bytes, 0);
            for (int i = 0; i < n; ++i) {
                missing += samples < std::size_t(i + 1) * width;
                WithStoredType(l.bitpix, [&](auto s) {
                    MapPhysicalRun<decltype(s)>(p + std::size_t(i) * rowBytes, width, l.bscale, l.bzero, m_mapping,
                                                out[i]);
                });
            }
        } else {
            const Int32Extremes r =
                m_kind == PlainSampleKind::Ranged32 ? m_planeRanges[std::size_t(plane)] : Int32Extremes{};
            for (int i = 0; i < n; ++i) {
                const std::size_t start = std::size_t(i) * width;
                const int inRow = samples > start ? int(std::min<std::size_t>(width, samples - start)) : 0;
                missing += inRow < width;
                const unsigned char* in = p + std::size_t(i) * rowBytes;
                Sample* o = out[i];
                if (l.bitpix == 8) {
                    for (int x = 0; x < inRow; ++x) o[x] = in[x];
                } else if (l.bitpix == 16) {
                    Swap16(in, std::size_t(inRow), reinterpret_cast<std::uint16_t*>(o));
                } else {
                    Map32Run(in, inRow, r.min, r.max, o);
                }
                std::fill(o + inRow, o + width, Sample(0));
            }
        }
        incomplete[std::size_t(c)] = missing;
    }, [&](int n) { if (done) done(plane, n); });

    int missing = 0;
    for (int m : incomplete) missing += m;
    return missing;
}

SampleConversion PlainFitsData::Conversion() const {
    SampleConversion c;
    c.sourceBitpix = m_layout.bitpix;
    if (m_kind == PlainSampleKind::Ranged32) {
        bool any = false;
        for (const Int32Extremes& r : m_planeRanges) {
            if (r.max < r.min) continue;
            const double lo = r.min + m_layout.bzero, hi = r.max + m_layout.bzero;
            c.sourceMin = any ? std::min(c.sourceMin, lo) : lo;
            c.sourceMax = any ? std::max(c.sourceMax, hi) : hi;
            any = true;
        }
    } else if (m_kind == PlainSampleKind::Physical) {
        c.sourceMin = m_range.any ? m_range.min : 0.0;
        c.sourceMax = m_range.any ? m_range.max : 0.0;
        c.normalised = m_mapping.normalised;
        c.nonFinite = m_range.nonFinite;
    }
    return c;
}
