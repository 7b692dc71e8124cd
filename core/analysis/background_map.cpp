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

// Sorts the values ascending by their bit patterns (a radix sort: a box holds
// about a thousand samples, where comparison sorts and repeated selection cost
// several times more).
void SortValues(std::vector<float>& v, std::vector<std::uint32_t>& keys, std::vector<std::uint32_t>& spare) {
    const std::size_t n = v.size();
    keys.resize(n);
    spare.resize(n);
    // Order-preserving map of a float to an unsigned key: negative values
    // have all bits flipped, positive ones only the sign bit.
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t b;
        std::memcpy(&b, &v[i], sizeof b);
        keys[i] = b ^ (b >> 31 ? 0xffffffffu : 0x80000000u);
    }
    for (int shift = 0; shift < 32; shift += 8) {
        std::size_t count[257] = {};
        for (std::size_t i = 0; i < n; ++i) ++count[((keys[i] >> shift) & 0xffu) + 1];
        if (count[((keys[0] >> shift) & 0xffu) + 1] == n) continue;  // one digit for all: nothing to move
        for (int d = 0; d < 256; ++d) count[d + 1] += count[d];
        for (std::size_t i = 0; i < n; ++i) spare[count[(keys[i] >> shift) & 0xffu]++] = keys[i];
        keys.swap(spare);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t b = keys[i] ^ (keys[i] >> 31 ? 0x80000000u : 0xffffffffu);
        std::memcpy(&v[i], &b, sizeof b);
    }
}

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
void ClippedStatistics(std::vector<float>& v, float k, float& median, float& sigma, std::vector<std::uint32_t>& keys,
                       std::vector<std::uint32_t>& spare) {
    SortValues(v, keys, spare);
    std::size_t lo = 0, hi = v.size();
    median = SortedMedian(v, lo, hi);
    sigma = 0.0f;
    for (int round = 0; round < 4 && hi - lo > 2; ++round) {
        double sum = 0.0, sum2 = 0.0;
        for (std::size_t i = lo; i < hi; ++i) {
            const double d = double(v[i]) - median;
            sum += d;
            sum2 += d * d;
        }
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
    const float k = options.clipSigma;

#pragma omp parallel
    {
        std::vector<float> values, row;
        std::vector<std::uint32_t> keys, spare;
#pragma omp for schedule(dynamic, 1)
        for (long b = 0; b < long(boxes); ++b) {
            const int i = int(b % m_nx), j = int(b / m_nx);
            const int x0 = i * m_box, x1 = i + 1 == m_nx ? m_width : x0 + m_box;
            const int y0 = j * m_box, y1 = j + 1 == m_ny ? m_height : y0 + m_box;
            // Every other row and column: a quarter of the samples give the
            // sky's level and spread just as well.
            row.resize(x1 - x0);
            values.clear();
            for (int y = y0; y < y1; y += 2) {
                plane.Row(y, x0, x1, row.data());
                for (int x = 0; x < x1 - x0; x += 2) values.push_back(row[x]);
            }
            float median, sigma;
            ClippedStatistics(values, k, median, sigma, keys, spare);
            m_meshLevel[b] = median;
            m_meshNoise[b] = std::max(sigma, kMinNoise);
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
        const float c0 = m_centreX[i0], width = i1 == i0 ? 1.0f : m_centreX[i1] - c0;
        const float l0 = rowLevel[i0], dl = i1 == i0 ? 0.0f : rowLevel[i1] - l0;
        const float n0 = rowNoise[i0], dn = i1 == i0 ? 0.0f : rowNoise[i1] - n0;
        for (; x < end; ++x) {
            const float t = (float(x) - c0) / width;
            level[x - x0] = l0 + dl * t;
            noise[x - x0] = std::max(n0 + dn * t, kMinNoise);
        }
        ++i0;
        if (i0 > m_nx - 1) i0 = m_nx - 1;
    }
}
