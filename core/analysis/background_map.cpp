#include "core/analysis/background_map.h"

#include <algorithm>
#include <cmath>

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

// Clipped median and σ of the values: three rounds of dropping values further
// than k·σ from the median. σ is the standard deviation of the values kept,
// corrected for the part of a normal distribution the clip cuts away.
void ClippedStatistics(std::vector<float>& v, std::size_t n, float k, float& median, float& sigma) {
    median = Median(v, n);
    sigma = 0.0f;
    for (int round = 0; round < 4 && n > 2; ++round) {
        double sum = 0.0, sum2 = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = double(v[i]) - median;
            sum += d;
            sum2 += d * d;
        }
        const double mean = sum / double(n);
        sigma = float(std::sqrt(std::max(0.0, sum2 / double(n) - mean * mean)));
        if (round == 3) break;
        const float limit = k * std::max(sigma, kMinNoise);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (std::fabs(v[i] - median) <= limit) v[kept++] = v[i];
        if (kept == n || kept < 3) break;
        n = kept;
        median = Median(v, n);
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
    std::vector<float> maxima(boxes, -1e30f);
    const float k = options.clipSigma;

#pragma omp parallel
    {
        std::vector<float> values;
#pragma omp for schedule(dynamic, 1)
        for (long b = 0; b < long(boxes); ++b) {
            const int i = int(b % m_nx), j = int(b / m_nx);
            const int x0 = i * m_box, x1 = i + 1 == m_nx ? m_width : x0 + m_box;
            const int y0 = j * m_box, y1 = j + 1 == m_ny ? m_height : y0 + m_box;
            values.resize(std::size_t(x1 - x0) * (y1 - y0));
            for (int y = y0; y < y1; ++y) plane.Row(y, x0, x1, values.data() + std::size_t(y - y0) * (x1 - x0));
            maxima[b] = *std::max_element(values.begin(), values.end());
            float median, sigma;
            ClippedStatistics(values, values.size(), k, median, sigma);
            m_meshLevel[b] = median;
            m_meshNoise[b] = std::max(sigma, kMinNoise);
        }
    }
    m_maximum = *std::max_element(maxima.begin(), maxima.end());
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
    // the last two boxes goes on (a gradient or vignetting reaches the corners).
    auto centre = [&](int index, int count, int size) {
        const int a = index * m_box;
        const int b = index + 1 == count ? size : a + m_box;
        return 0.5f * float(a + b - 1);
    };
    auto locate = [&](float v, int count, int size, int& i0, int& i1, float& t) {
        i0 = 0;
        while (i0 + 2 < count && centre(i0 + 1, count, size) <= v) ++i0;
        i1 = std::min(i0 + 1, count - 1);
        t = 0.0f;
        if (i1 != i0) {
            const float c0 = centre(i0, count, size), c1 = centre(i1, count, size);
            t = (v - c0) / (c1 - c0);
        }
    };
    int j0, j1;
    float ty;
    locate(float(y), m_ny, m_height, j0, j1, ty);
    for (int x = x0; x < x1; ++x) {
        int i0, i1;
        float tx;
        locate(float(x), m_nx, m_width, i0, i1, tx);
        auto at = [&](const std::vector<float>& m) {
            const float a = m[std::size_t(j0) * m_nx + i0], b = m[std::size_t(j0) * m_nx + i1];
            const float c = m[std::size_t(j1) * m_nx + i0], d = m[std::size_t(j1) * m_nx + i1];
            return (a * (1.0f - tx) + b * tx) * (1.0f - ty) + (c * (1.0f - tx) + d * tx) * ty;
        };
        level[x - x0] = at(m_meshLevel);
        noise[x - x0] = std::max(at(m_meshNoise), kMinNoise);
    }
}
