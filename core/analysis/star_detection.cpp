#include "core/analysis/star_detection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>

namespace {

// Noise of the 3 × 3 smoothed plane relative to the plane's own:
// sqrt(Σ k²) of the kernel [1 2 1; 2 4 2; 1 2 1] / 16 = 6/16.
constexpr float kSmoothedNoise = 0.375f;
// Sources larger than this are nebulae or frame-filling light, not stars.
constexpr int kMaxSourceArea = 40000;
constexpr int kMaxPeaks = 16;
// Sources wider than this many typical FWHM are not stars.
constexpr double kMaxWidthRatio = 3.0;
constexpr int kRowChunk = 32;

struct Run {
    int y, x0, x1;  // inclusive
};

// Pixels above the threshold, as runs per row, and the plane's highest value.
struct Thresholded {
    std::vector<std::vector<Run>> rows;
    float maximum = -1e30f;
};

// The highest of the values, in eight independent lanes (one running maximum
// would chain every comparison to the one before it).
float RowMaximum(const float* v, int n) {
    float lane[8];
    std::fill(lane, lane + 8, -1e30f);
    int x = 0;
    for (; x + 8 <= n; x += 8)
        for (int k = 0; k < 8; ++k) lane[k] = lane[k] > v[x + k] ? lane[k] : v[x + k];
    for (; x < n; ++x) lane[0] = std::max(lane[0], v[x]);
    return *std::max_element(lane, lane + 8);
}

// Appends the runs of set bytes in mask[0 … W) as runs of row y. Most of a
// frame is sky: stretches of zero bytes are skipped eight at a time.
void AppendRuns(const std::uint8_t* mask, int W, int y, std::vector<Run>& out) {
    int x = 0;
    while (x < W) {
        while (x + 8 <= W) {
            std::uint64_t word;
            std::memcpy(&word, mask + x, sizeof word);
            if (word) break;
            x += 8;
        }
        while (x < W && !mask[x]) ++x;
        if (x >= W) break;
        const int start = x;
        while (x < W && mask[x]) ++x;
        out.push_back({y, start, x - 1});
    }
}

// Rows are handled in chunks, each by one thread with a rolling window of
// three background-subtracted rows.
Thresholded FindRuns(const DetectionPlane& plane, const BackgroundMap& bg, float sigma) {
    const int W = plane.Width(), H = plane.Height();
    Thresholded result;
    result.rows.resize(H);
    const int chunks = (H + kRowChunk - 1) / kRowChunk;
    const float factor = sigma * kSmoothedNoise;
    std::vector<float> chunkMaximum(chunks, -1e30f);
#pragma omp parallel
    {
        std::vector<float> d[3], sd[3], level(W);
        std::vector<std::uint8_t> mask(W);
        for (int k = 0; k < 3; ++k) d[k].resize(W), sd[k].resize(W);
        float top = -1e30f;
        auto load = [&](int y, std::vector<float>& out, std::vector<float>& noise) {
            y = std::clamp(y, 0, H - 1);
            plane.Row(y, 0, W, out.data());
            bg.Row(y, 0, W, level.data(), noise.data());
            top = std::max(top, RowMaximum(out.data(), W));
            for (int x = 0; x < W; ++x) out[x] -= level[x];
        };
        // The 3 × 3 kernel [1 2 1; 2 4 2; 1 2 1] / 16 at column x, with
        // columns l and r beside it (the edge repeats at the frame's border).
        auto smooth = [](const float* a, const float* b, const float* e, int l, int x, int r) {
            const float v = (a[l] + 2.0f * a[x] + a[r]) + 2.0f * (b[l] + 2.0f * b[x] + b[r]) + (e[l] + 2.0f * e[x] + e[r]);
            return v / 16.0f;
        };
#pragma omp for schedule(dynamic, 1)
        for (int c = 0; c < chunks; ++c) {
            top = -1e30f;
            const int y0 = c * kRowChunk, y1 = std::min(H, y0 + kRowChunk);
            load(y0 - 1, d[0], sd[0]);
            load(y0, d[1], sd[1]);
            for (int y = y0; y < y1; ++y) {
                load(y + 1, d[2], sd[2]);
                const float* a = d[0].data();
                const float* b = d[1].data();
                const float* e = d[2].data();
                const float* noise = sd[1].data();
                std::uint8_t* on = mask.data();
                on[0] = smooth(a, b, e, 0, 0, std::min(1, W - 1)) > factor * noise[0];
                for (int x = 1; x < W - 1; ++x) on[x] = smooth(a, b, e, x - 1, x, x + 1) > factor * noise[x];
                if (W > 1) on[W - 1] = smooth(a, b, e, W - 2, W - 1, W - 1) > factor * noise[W - 1];
                AppendRuns(on, W, y, result.rows[y]);
                std::swap(d[0], d[1]);
                std::swap(d[1], d[2]);
                std::swap(sd[0], sd[1]);
                std::swap(sd[1], sd[2]);
            }
            chunkMaximum[c] = top;
        }
    }
    for (float m : chunkMaximum) result.maximum = std::max(result.maximum, m);
    return result;
}

int FindRoot(std::vector<int>& parent, int i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// 8-connected groups of runs; each group's runs in row order.
std::vector<std::vector<Run>> ConnectRuns(const std::vector<std::vector<Run>>& rows) {
    std::vector<Run> all;
    std::vector<int> rowStart(rows.size() + 1, 0);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rowStart[y] = int(all.size());
        all.insert(all.end(), rows[y].begin(), rows[y].end());
    }
    rowStart[rows.size()] = int(all.size());
    std::vector<int> parent(all.size());
    std::iota(parent.begin(), parent.end(), 0);
    for (std::size_t y = 1; y < rows.size(); ++y) {
        int p = rowStart[y - 1];
        const int pe = rowStart[y];
        for (int i = rowStart[y]; i < rowStart[y + 1]; ++i) {
            const Run& r = all[i];
            while (p < pe && all[p].x1 < r.x0 - 1) ++p;
            for (int q = p; q < pe && all[q].x0 <= r.x1 + 1; ++q) {
                const int a = FindRoot(parent, i), b = FindRoot(parent, q);
                if (a != b) parent[std::max(a, b)] = std::min(a, b);
            }
        }
    }
    std::vector<int> index(all.size(), -1);
    std::vector<std::vector<Run>> groups;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const int root = FindRoot(parent, int(i));
        if (index[root] < 0) {
            index[root] = int(groups.size());
            groups.emplace_back();
        }
        groups[index[root]].push_back(all[i]);
    }
    return groups;
}

// A source cut out of the plane with a margin: values above background (d),
// raw values, smoothed values, and the owner of each pixel (−1: not part of
// the source, else the index of the star it was given to).
struct Patch {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<float> d, raw, smooth;
    std::vector<int> owner;
    std::size_t At(int x, int y) const { return std::size_t(y - y0) * w + (x - x0); }
};

Patch CutPatch(const DetectionPlane& plane, const BackgroundMap& bg, const std::vector<Run>& runs) {
    int bx0 = runs[0].x0, bx1 = runs[0].x1, by0 = runs.front().y, by1 = runs.back().y;
    for (const Run& r : runs) {
        bx0 = std::min(bx0, r.x0);
        bx1 = std::max(bx1, r.x1);
    }
    const int margin = 6 + std::max(bx1 - bx0, by1 - by0) / 2;
    Patch p;
    p.x0 = std::max(0, bx0 - margin);
    p.y0 = std::max(0, by0 - margin);
    const int x1 = std::min(plane.Width() - 1, bx1 + margin), y1 = std::min(plane.Height() - 1, by1 + margin);
    p.w = x1 - p.x0 + 1;
    p.h = y1 - p.y0 + 1;
    const std::size_t n = std::size_t(p.w) * p.h;
    p.d.resize(n);
    p.raw.resize(n);
    p.smooth.assign(n, 0.0f);
    p.owner.assign(n, -1);
    std::vector<float> level(p.w), noise(p.w);
    for (int y = p.y0; y <= y1; ++y) {
        float* raw = &p.raw[p.At(p.x0, y)];
        plane.Row(y, p.x0, x1 + 1, raw);
        bg.Row(y, p.x0, x1 + 1, level.data(), noise.data());
        for (int i = 0; i < p.w; ++i) p.d[p.At(p.x0, y) + i] = raw[i] - level[i];
    }
    // The same 3 × 3 kernel as for thresholding; inside the patch straight
    // from the neighbours, at its border with the edge repeated.
    const int w = p.w;
    for (int y = p.y0 + 1; y < y1; ++y)
        for (int x = p.x0 + 1; x < x1; ++x) {
            const float* a = &p.d[p.At(x, y - 1)];
            const float* b = a + w;
            const float* c = b + w;
            float v = 0.0f;
            v += 1.0f * a[-1];
            v += 2.0f * a[0];
            v += 1.0f * a[1];
            v += 2.0f * b[-1];
            v += 4.0f * b[0];
            v += 2.0f * b[1];
            v += 1.0f * c[-1];
            v += 2.0f * c[0];
            v += 1.0f * c[1];
            p.smooth[p.At(x, y)] = v / 16.0f;
        }
    for (int y = p.y0; y <= y1; ++y)
        for (int x = p.x0; x <= x1; ++x) {
            if (y > p.y0 && y < y1 && x > p.x0 && x < x1) {
                x = x1 - 1;  // the inside is done
                continue;
            }
            float v = 0.0f;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    const int u = std::clamp(x + i, p.x0, x1), t = std::clamp(y + j, p.y0, y1);
                    v += float((2 - std::abs(i)) * (2 - std::abs(j))) * p.d[p.At(u, t)];
                }
            p.smooth[p.At(x, y)] = v / 16.0f;
        }
    for (const Run& r : runs)
        for (int x = r.x0; x <= r.x1; ++x) p.owner[p.At(x, r.y)] = 0;
    return p;
}

struct Peak {
    int x, y;
    float value;
};

// The separate peaks of a source, highest first. A local maximum counts as a
// star of its own when the smoothed values on the straight line to every
// higher peak already accepted dip below 70 % of it.
std::vector<Peak> FindPeaks(const Patch& p, float threshold) {
    std::vector<Peak> maxima;
    for (int y = p.y0; y < p.y0 + p.h; ++y)
        for (int x = p.x0; x < p.x0 + p.w; ++x) {
            const std::size_t k = p.At(x, y);
            if (p.owner[k] < 0) continue;
            const float v = p.smooth[k];
            if (v <= threshold) continue;
            bool top = true;
            for (int j = -1; j <= 1 && top; ++j)
                for (int i = -1; i <= 1 && top; ++i) {
                    if (!i && !j) continue;
                    const int u = x + i, t = y + j;
                    if (u < p.x0 || t < p.y0 || u >= p.x0 + p.w || t >= p.y0 + p.h) continue;
                    const float w = p.smooth[p.At(u, t)];
                    // ties go to the first pixel in row order
                    if (w > v || (w == v && (j < 0 || (j == 0 && i < 0)))) top = false;
                }
            if (top) maxima.push_back({x, y, v});
        }
    std::stable_sort(maxima.begin(), maxima.end(), [](const Peak& a, const Peak& b) { return a.value > b.value; });
    std::vector<Peak> peaks;
    for (const Peak& m : maxima) {
        bool separate = true;
        for (const Peak& q : peaks) {
            const int steps = std::max(std::abs(m.x - q.x), std::abs(m.y - q.y));
            float dip = m.value;
            for (int s = 1; s < steps; ++s) {
                const int x = int(std::lround(m.x + double(q.x - m.x) * s / steps));
                const int y = int(std::lround(m.y + double(q.y - m.y) * s / steps));
                dip = std::min(dip, p.smooth[p.At(x, y)]);
            }
            if (steps < 2 || dip >= 0.7f * m.value) {
                separate = false;
                break;
            }
        }
        if (separate) peaks.push_back(m);
        if (int(peaks.size()) == kMaxPeaks) break;
    }
    return peaks;
}

// Measures star `id` of the patch: the pixels it owns, and around them every
// pixel that belongs to no other star of the source.
bool MeasureStar(const Patch& p, int id, float ceiling, float frameMax, float saturation, float noise, Star& s) {
    double flux = 0.0, sx = 0.0, sy = 0.0;
    float peak = -1e30f, rawPeak = -1e30f;
    int area = 0, peakX = 0, peakY = 0;
    for (int y = p.y0; y < p.y0 + p.h; ++y)
        for (int x = p.x0; x < p.x0 + p.w; ++x) {
            const std::size_t k = p.At(x, y);
            if (p.owner[k] != id) continue;
            const float v = p.d[k];
            ++area;
            flux += v;
            if (v > 0.0f) {
                sx += double(v) * x;
                sy += double(v) * y;
            }
            if (v > peak) peak = v, peakX = x, peakY = y;
            rawPeak = std::max(rawPeak, p.raw[k]);
        }
    if (area == 0 || flux <= 0.0) return false;
    double pos = 0.0;
    for (int y = p.y0; y < p.y0 + p.h; ++y)
        for (int x = p.x0; x < p.x0 + p.w; ++x)
            if (p.owner[p.At(x, y)] == id && p.d[p.At(x, y)] > 0.0f) pos += p.d[p.At(x, y)];
    double cx = pos > 0.0 ? sx / pos : peakX, cy = pos > 0.0 ? sy / pos : peakY;

    // Gaussian window matched to the star: centroid and second moments, iterated.
    double var = 1.0, mxx = 0.5, myy = 0.5, mxy = 0.0;
    for (int iter = 0; iter < 40; ++iter) {
        const double radius = 4.0 * std::sqrt(var);
        const int xa = std::max(p.x0, int(std::floor(cx - radius))), xb = std::min(p.x0 + p.w - 1, int(std::ceil(cx + radius)));
        const int ya = std::max(p.y0, int(std::floor(cy - radius))), yb = std::min(p.y0 + p.h - 1, int(std::ceil(cy + radius)));
        double sw = 0.0, swx = 0.0, swy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
        for (int y = ya; y <= yb; ++y)
            for (int x = xa; x <= xb; ++x) {
                const std::size_t k = p.At(x, y);
                if (p.owner[k] >= 0 && p.owner[k] != id) continue;
                const double dx = x - cx, dy = y - cy;
                const double w = std::exp(-(dx * dx + dy * dy) / (2.0 * var)) * p.d[k];
                sw += w;
                swx += w * dx;
                swy += w * dy;
                sxx += w * dx * dx;
                syy += w * dy * dy;
                sxy += w * dx * dy;
            }
        if (sw <= 0.0) break;
        const double ex = 2.0 * swx / sw, ey = 2.0 * swy / sw;
        if (std::fabs(ex) > 2.0 || std::fabs(ey) > 2.0) break;  // walks off: keep the isophotal centre
        cx += ex;
        cy += ey;
        mxx = sxx / sw;
        myy = syy / sw;
        mxy = sxy / sw;
        // For a Gaussian of variance v seen through a window of the same
        // variance the windowed moment is v / 2.
        const double next = std::clamp(mxx + myy, 0.09, 400.0);
        const bool settled = std::fabs(ex) < 1e-4 && std::fabs(ey) < 1e-4 && std::fabs(next - var) < 1e-3 * var;
        var = next;
        if (settled) break;
    }
    s.x = cx;
    s.y = cy;
    s.flux = flux;
    s.peak = peak;
    s.area = area;
    s.fwhm = 2.0 * std::sqrt(2.0 * std::log(2.0)) * std::sqrt(var);
    s.error = std::sqrt(var) * std::sqrt(std::max(flux, 0.0) + double(area) * noise * noise) / flux;
    const double tr = mxx + myy, det = mxx * myy - mxy * mxy;
    const double disc = std::sqrt(std::max(0.0, tr * tr / 4.0 - det));
    const double major = tr / 2.0 + disc, minor = std::max(0.0, tr / 2.0 - disc);
    s.roundness = major > 0.0 ? std::sqrt(minor / major) : 1.0;

    int atTop = 0;
    for (int y = p.y0; y < p.y0 + p.h; ++y)
        for (int x = p.x0; x < p.x0 + p.w; ++x)
            if (p.owner[p.At(x, y)] == id && p.raw[p.At(x, y)] >= rawPeak) ++atTop;
    s.saturated = rawPeak >= ceiling || (rawPeak >= frameMax && atTop >= 3) || (saturation > 0.0f && rawPeak >= saturation);
    double around = 0.0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            const int x = peakX + i, y = peakY + j;
            if (x >= p.x0 && y >= p.y0 && x < p.x0 + p.w && y < p.y0 + p.h) around += std::max(0.0f, p.d[p.At(x, y)]);
        }
    s.hot = !s.saturated && (around <= 0.0 || peak > 0.6 * around || s.fwhm < 1.0);
    return true;
}

}  // namespace

double StarField::MedianFwhm() const {
    std::vector<double> f;
    for (const Star& s : stars)
        if (s.Usable()) f.push_back(s.fwhm);
    if (f.empty()) return 0.0;
    std::sort(f.begin(), f.end());
    return f.size() % 2 ? f[f.size() / 2] : 0.5 * (f[f.size() / 2 - 1] + f[f.size() / 2]);
}

int StarField::UsableCount() const {
    return int(std::count_if(stars.begin(), stars.end(), [](const Star& s) { return s.Usable(); }));
}

StarField DetectStars(const CPicture& picture, const StarDetectionOptions& options) {
    StarField field;
    if (!picture.IsAllocated()) return field;
    const DetectionPlane plane(picture, options.layer);
    field.width = plane.Width();
    field.height = plane.Height();
    const BackgroundMap bg(plane, options.background);
    field.background = bg.Level();
    field.noise = bg.Noise();

    const Thresholded thresholded = FindRuns(plane, bg, options.sigma);
    const std::vector<std::vector<Run>> groups = ConnectRuns(thresholded.rows);
    std::vector<std::vector<Star>> found(groups.size());
    const float threshold = options.sigma * kSmoothedNoise * bg.Noise();
    const int minArea = std::max(1, options.minArea);
#pragma omp parallel for schedule(dynamic, 16)
    for (long g = 0; g < long(groups.size()); ++g) {
        const std::vector<Run>& runs = groups[g];
        int area = 0;
        for (const Run& r : runs) area += r.x1 - r.x0 + 1;
        if (area < minArea || area > kMaxSourceArea) continue;
        Patch p = CutPatch(plane, bg, runs);
        std::vector<Peak> peaks;
        if (options.deblend) peaks = FindPeaks(p, threshold);
        if (peaks.size() > 1) {
            for (std::size_t k = 0; k < p.owner.size(); ++k) {
                if (p.owner[k] < 0) continue;
                const int x = p.x0 + int(k % p.w), y = p.y0 + int(k / p.w);
                int best = 0;
                long bestD = -1;
                for (std::size_t i = 0; i < peaks.size(); ++i) {
                    const long dx = x - peaks[i].x, dy = y - peaks[i].y, d2 = dx * dx + dy * dy;
                    if (bestD < 0 || d2 < bestD) bestD = d2, best = int(i);
                }
                p.owner[k] = best;
            }
        }
        const int count = std::max<int>(1, int(peaks.size()));
        for (int id = 0; id < count; ++id) {
            Star s;
            if (MeasureStar(p, id, plane.Ceiling(), thresholded.maximum, options.saturation, bg.Noise(), s) &&
                (count == 1 || s.area >= std::min(minArea, 3)))
                found[g].push_back(s);
        }
    }
    // Not stars: sources no more significant than the threshold as a whole
    // (noise on a background edge), and unsaturated sources far wider than
    // the typical star (nebulae, galaxies, what the background mesh left).
    std::vector<double> widths;
    for (const auto& f : found)
        for (const Star& s : f)
            if (s.Usable()) widths.push_back(s.fwhm);
    double typical = 0.0;
    if (!widths.empty()) {
        std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
        typical = widths[widths.size() / 2];
    }
    const double noise2 = double(bg.Noise()) * bg.Noise();
    for (auto& f : found)
        for (const Star& s : f) {
            const double snr = s.flux / std::sqrt(s.flux + s.area * noise2);
            if (snr < options.sigma) continue;
            if (!s.saturated && typical > 0.0 && s.fwhm > kMaxWidthRatio * typical) continue;
            field.stars.push_back(s);
        }
    std::stable_sort(field.stars.begin(), field.stars.end(), [](const Star& a, const Star& b) {
        if (a.flux != b.flux) return a.flux > b.flux;
        if (a.y != b.y) return a.y < b.y;
        return a.x < b.x;
    });
    if (options.maxStars > 0 && int(field.stars.size()) > options.maxStars) field.stars.resize(options.maxStars);
    return field;
}
