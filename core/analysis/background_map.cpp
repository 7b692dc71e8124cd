#include "core/analysis/background_map.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Noise below a quarter of one sample step is quantisation, not sky: a flat or
// black frame then has a finite threshold and no stars.
constexpr float kMinNoise = 0.25f;

float Median(std::vector<float>& v, std::size_t n) {
    if (n == 0) return 0.0f;
    const std::size_t h = n / 2;
    std::nth_element(v.begin(), v.begin() + h, v.begin() + n);
    const float hi = v[h];
    if (n % 2) return hi;
    const float lo = *std::max_element(v.begin(), v.begin() + h);
    return 0.5f * (lo + hi);
}

// Sorts the keys by their lowest `bits` bits, eight at a time (a radix sort:
// a box holds about a thousand samples, where comparison sorts and repeated
// selection cost several times more). From bit `sparseFrom` on most keys are
// expected to share their digit (the high bytes of sky values): those digits
// are counted only where they differ from the first key's, as one counter
// bumped for nearly every key would chain each count to the one before.
void RadixSort(std::vector<std::uint32_t>& keys, std::vector<std::uint32_t>& spare, int bits, int sparseFrom) {
    const std::size_t n = keys.size();
    spare.resize(n);
    for (int shift = 0; shift < bits; shift += 8) {
        std::uint32_t count[257] = {};
        const std::uint32_t first = (keys[0] >> shift) & 0xffu;
        if (shift >= sparseFrom) {
            std::uint32_t others = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t d = (keys[i] >> shift) & 0xffu;
                if (d != first) ++count[d + 1], ++others;
            }
            if (others == 0) continue;  // one digit for all: nothing to move
            count[first + 1] = std::uint32_t(n) - others;
        } else {
            for (std::size_t i = 0; i < n; ++i) ++count[((keys[i] >> shift) & 0xffu) + 1];
            if (count[first + 1] == n) continue;
        }
        for (int d = 0; d < 256; ++d) count[d + 1] += count[d];
        for (std::size_t i = 0; i < n; ++i) spare[count[(keys[i] >> shift) & 0xffu]++] = keys[i];
        keys.swap(spare);
    }
}

// The smallest and the largest value, in eight independent lanes.
void MinMax(const std::vector<float>& v, float& low, float& high) {
    float lo[8], hi[8];
    std::fill(lo, lo + 8, v[0]);
    std::fill(hi, hi + 8, v[0]);
    std::size_t i = 0;
    for (; i + 8 <= v.size(); i += 8)
        for (int k = 0; k < 8; ++k) {
            lo[k] = v[i + k] < lo[k] ? v[i + k] : lo[k];
            hi[k] = v[i + k] > hi[k] ? v[i + k] : hi[k];
        }
    for (; i < v.size(); ++i) lo[0] = std::min(lo[0], v[i]), hi[0] = std::max(hi[0], v[i]);
    low = *std::min_element(lo, lo + 8);
    high = *std::max_element(hi, hi + 8);
}

// A box's values sorted ascending. When they are whole numbers within a span
// of 2^16 (the samples of a grey picture) they are also kept as offsets from
// the smallest with running sums of the offsets and their squares: every sum
// a clipping round needs is then exact and costs no loop over the values.
class SortedValues {
public:
    void Sort(std::vector<float>& v) {
        m_whole = false;
        const std::size_t n = v.size();
        if (n == 0) return;
        m_keys.resize(n);
        float low, high;
        MinMax(v, low, high);
        const float span = high - low;
        if (span >= 0.0f && span < 65536.0f && std::fabs(low) < 8388608.0f) {
            m_base = int(low);
            bool whole = float(m_base) == low;
            for (std::size_t i = 0; i < n; ++i) {
                const int k = int(v[i]);
                whole &= float(k) == v[i];
                m_keys[i] = std::uint32_t(k - m_base);
            }
            if (whole) {
                m_whole = true;
                RadixSort(m_keys, m_spare, span < 256.0f ? 8 : 16, 8);
                m_sum.resize(n + 1);
                m_sum2.resize(n + 1);
                std::int64_t s1 = 0, s2 = 0;
                m_sum[0] = m_sum2[0] = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    const std::int64_t k = m_keys[i];
                    v[i] = float(int(k) + m_base);
                    m_sum[i + 1] = s1 += k;
                    m_sum2[i + 1] = s2 += k * k;
                }
                return;
            }
        }
        // Any other values by their bit patterns, mapped so that unsigned
        // order is numeric order: negative values have all bits flipped,
        // positive ones only the sign bit.
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t b;
            std::memcpy(&b, &v[i], sizeof b);
            m_keys[i] = b ^ (b >> 31 ? 0xffffffffu : 0x80000000u);
        }
        RadixSort(m_keys, m_spare, 32, 16);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t b = m_keys[i] ^ (m_keys[i] >> 31 ? 0x80000000u : 0xffffffffu);
            std::memcpy(&v[i], &b, sizeof b);
        }
    }

    // Σ (v − m) and Σ (v − m)² over the sorted values [lo, hi).
    void Sums(const std::vector<float>& v, std::size_t lo, std::size_t hi, float m, double& sum, double& sum2) const {
        if (m_whole) {
            // m is a whole or half number here: in halves, M = 2 (m − base),
            // Σ (2k − M) = 2 Σk − n M and Σ (2k − M)² = 4 Σk² − 4 M Σk + n M².
            const std::int64_t n = std::int64_t(hi - lo), M = std::int64_t(2.0 * (double(m) - m_base));
            const std::int64_t s1 = m_sum[hi] - m_sum[lo], s2 = m_sum2[hi] - m_sum2[lo];
            sum = double(2 * s1 - n * M) * 0.5;
            sum2 = double(4 * s2 - 4 * M * s1 + n * M * M) * 0.25;
            return;
        }
        sum = sum2 = 0.0;
        for (std::size_t i = lo; i < hi; ++i) {
            const double d = double(v[i]) - m;
            sum += d;
            sum2 += d * d;
        }
    }

private:
    bool m_whole = false;
    int m_base = 0;
    std::vector<std::uint32_t> m_keys, m_spare;
    std::vector<std::int64_t> m_sum, m_sum2;
};

// Median of the sorted values [lo, hi).
float SortedMedian(const std::vector<float>& v, std::size_t lo, std::size_t hi) {
    const std::size_t n = hi - lo, h = n / 2;
    if (n == 0) return 0.0f;
    return n % 2 ? v[lo + h] : 0.5f * (v[lo + h - 1] + v[lo + h]);
}

// Clipped median and σ of the values: three rounds of dropping values further
// than k·σ from the median. σ is the standard deviation of the values kept,
// corrected for the part of a normal distribution the clip cuts away. The
// values are sorted once: what a round keeps is always one stretch of them.
void ClippedStatistics(std::vector<float>& v, float k, float& median, float& sigma, SortedValues& sorted) {
    sorted.Sort(v);
    std::size_t lo = 0, hi = v.size();
    median = SortedMedian(v, lo, hi);
    sigma = 0.0f;
    for (int round = 0; round < 4 && hi - lo > 2; ++round) {
        double sum, sum2;
        sorted.Sums(v, lo, hi, median, sum, sum2);
        const std::size_t n = hi - lo;
        const double mean = sum / double(n);
        sigma = float(std::sqrt(std::max(0.0, sum2 / double(n) - mean * mean)));
        if (round == 3) break;
        const float limit = k * std::max(sigma, kMinNoise);
        std::size_t a = lo, b = hi;
        while (a < b && !(std::fabs(v[a] - median) <= limit)) ++a;
        while (b > a && !(std::fabs(v[b - 1] - median) <= limit)) --b;
        const std::size_t kept = b - a;
        if (kept == n || kept < 3) break;
        lo = a;
        hi = b;
        median = SortedMedian(v, lo, hi);
    }
    sigma /= 0.9866f;  // the standard deviation of a normal distribution cut at ±3σ
}

// 3 × 3 median over the mesh (edge boxes use the neighbours they have).
std::vector<float> MedianFilter(const std::vector<float>& m, int nx, int ny) {
    std::vector<float> out(m.size());
    std::vector<float> v;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            v.clear();
            for (int dj = -1; dj <= 1; ++dj)
                for (int di = -1; di <= 1; ++di) {
                    const int a = i + di, b = j + dj;
                    if (a >= 0 && a < nx && b >= 0 && b < ny) v.push_back(m[std::size_t(b) * nx + a]);
                }
            out[std::size_t(j) * nx + i] = Median(v, v.size());
        }
    return out;
}

}  // namespace

BackgroundMap::BackgroundMap(const DetectionPlane& plane, const BackgroundOptions& options) {
    m_width = plane.Width();
    m_height = plane.Height();
    m_box = std::max(8, options.boxSize);
    m_nx = std::max(1, (m_width + m_box / 2) / m_box);  // a last partial box under half a box joins its neighbour
    m_ny = std::max(1, (m_height + m_box / 2) / m_box);
    const std::size_t boxes = std::size_t(m_nx) * m_ny;
    m_meshLevel.assign(boxes, 0.0f);
    m_meshNoise.assign(boxes, 0.0f);
    auto centres = [&](int count, int size) {
        std::vector<float> c(count);
        for (int i = 0; i < count; ++i) {
            const int a = i * m_box, b = i + 1 == count ? size : a + m_box;
            c[i] = 0.5f * float(a + b - 1);
        }
        return c;
    };
    m_centreX = centres(m_nx, m_width);
    m_centreY = centres(m_ny, m_height);
    // Where each column lies between the two box centres Row() blends for it
    // (the same for every row: worked out once, not per pixel and row).
    m_columnT.resize(m_width);
    for (int x = 0, i0 = 0; x < m_width; ++x) {
        while (i0 + 2 < m_nx && m_centreX[i0 + 1] <= float(x)) ++i0;
        const int i1 = std::min(i0 + 1, m_nx - 1);
        const float c0 = m_centreX[i0], width = i1 == i0 ? 1.0f : m_centreX[i1] - c0;
        m_columnT[x] = (float(x) - c0) / width;
    }
    const float k = options.clipSigma;

    // One strip of boxes at a time, its rows read whole and in order.
#pragma omp parallel
    {
        std::vector<std::vector<float>> values(m_nx);
        std::vector<float> row(m_width);
        SortedValues sorted;
#pragma omp for schedule(dynamic, 1)
        for (int j = 0; j < m_ny; ++j) {
            const int y0 = j * m_box, y1 = j + 1 == m_ny ? m_height : y0 + m_box;
            for (auto& v : values) v.clear();
            // Every other row and column: a quarter of the samples give the
            // sky's level and spread just as well.
            for (int y = y0; y < y1; y += 2) {
                plane.Row(y, 0, m_width, row.data());
                for (int i = 0; i < m_nx; ++i) {
                    const int x0 = i * m_box, x1 = i + 1 == m_nx ? m_width : x0 + m_box;
                    for (int x = x0; x < x1; x += 2) values[i].push_back(row[x]);
                }
            }
            for (int i = 0; i < m_nx; ++i) {
                float median, sigma;
                ClippedStatistics(values[i], k, median, sigma, sorted);
                const std::size_t b = std::size_t(j) * m_nx + i;
                m_meshLevel[b] = median;
                m_meshNoise[b] = std::max(sigma, kMinNoise);
            }
        }
    }
    if (options.filter) {
        m_meshLevel = MedianFilter(m_meshLevel, m_nx, m_ny);
        m_meshNoise = MedianFilter(m_meshNoise, m_nx, m_ny);
    }
    std::vector<float> v = m_meshLevel;
    m_level = Median(v, v.size());
    v = m_meshNoise;
    m_noise = Median(v, v.size());
}

void BackgroundMap::Row(int y, int x0, int x1, float* level, float* noise) const {
    // Between box centres bilinear; beyond the outermost centres the slope of
    // the last two boxes goes on (a gradient or vignetting reaches the
    // corners). First the mesh rows are blended for this row, then each pixel
    // blends its two mesh columns.
    auto segment = [](const std::vector<float>& centres, float v, int& i0) {
        const int count = int(centres.size());
        while (i0 > 0 && centres[i0] > v) --i0;
        while (i0 + 2 < count && centres[i0 + 1] <= v) ++i0;
        const int i1 = std::min(i0 + 1, count - 1);
        return i1 == i0 ? 0.0f : (v - centres[i0]) / (centres[i1] - centres[i0]);
    };
    int j0 = 0;
    const float ty = segment(m_centreY, float(y), j0);
    const int j1 = std::min(j0 + 1, m_ny - 1);
    thread_local std::vector<float> rowLevel, rowNoise;
    rowLevel.resize(m_nx);
    rowNoise.resize(m_nx);
    for (int i = 0; i < m_nx; ++i) {
        const std::size_t a = std::size_t(j0) * m_nx + i, b = std::size_t(j1) * m_nx + i;
        rowLevel[i] = m_meshLevel[a] * (1.0f - ty) + m_meshLevel[b] * ty;
        rowNoise[i] = m_meshNoise[a] * (1.0f - ty) + m_meshNoise[b] * ty;
    }
    // Column by column within one pair of mesh columns at a time (the loop
    // ends each stretch where the next box centre begins).
    int i0 = 0;
    segment(m_centreX, float(x0), i0);
    for (int x = x0; x < x1;) {
        const int i1 = std::min(i0 + 1, m_nx - 1);
        const int end = i0 + 2 < m_nx ? std::min(x1, int(std::ceil(m_centreX[i0 + 1]))) : x1;
        const float l0 = rowLevel[i0], dl = i1 == i0 ? 0.0f : rowLevel[i1] - l0;
        const float n0 = rowNoise[i0], dn = i1 == i0 ? 0.0f : rowNoise[i1] - n0;
        for (; x < end; ++x) {
            const float t = m_columnT[x];
            level[x - x0] = l0 + dl * t;
            noise[x - x0] = std::max(n0 + dn * t, kMinNoise);
        }
        ++i0;
        if (i0 > m_nx - 1) i0 = m_nx - 1;
    }
}
