#pragma once
// Synthetic exposures of one star field for the detection and registration
// tests: a catalogue of stars in reference-frame coordinates, and frames of
// it seen through a known transform, with sky, read and shot noise, hot
// pixels and lost stars.

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/analysis/plane_transform.h"
#include "core/image/picture.h"

namespace skytest {

struct CatalogueStar {
    double x, y, flux;  // position in the reference frame, total flux
};

// `count` stars spread over a region `margin` pixels larger than the frame on
// every side, fluxes from a power law (many faint, few bright).
inline std::vector<CatalogueStar> RandomCatalogue(int count, int width, int height, double margin, unsigned seed,
                                                  double faintest = 3000.0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ux(-margin, width - 1 + margin), uy(-margin, height - 1 + margin);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    std::vector<CatalogueStar> stars;
    for (int i = 0; i < count; ++i) stars.push_back({ux(rng), uy(rng), faintest * std::pow(1.0 - u01(rng), -1.0 / 0.8)});
    for (auto& s : stars) s.flux = std::min(s.flux, 400000.0);
    return stars;
}

// The motion of a frame against the reference: turned by `degrees` about the
// frame centre, scaled, optionally mirrored (left-right before turning), then
// shifted. Maps reference positions to frame positions.
inline PlaneTransform Motion(double degrees, double scale, double dx, double dy, bool mirrored, int width,
                             int height) {
    const double a = degrees * M_PI / 180.0, c = std::cos(a) * scale, s = std::sin(a) * scale;
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0, m = mirrored ? -1.0 : 1.0;
    PlaneTransform t;
    t.a = c * m;
    t.b = -s;
    t.d = s * m;
    t.e = c;
    t.c = cx + dx - t.a * cx - t.b * cy;
    t.f = cy + dy - t.d * cx - t.e * cy;
    return t;
}

struct FrameOptions {
    double fwhm = 3.0;
    double sky = 1000.0;
    double readNoise = 8.0;
    bool shotNoise = true;
    int hotPixels = 0;
    double lostFraction = 0.0;  // stars left out of this frame at random
    unsigned seed = 1;
};

// Point-sampled Gaussian stars; samples clipped to the 16-bit range.
inline std::unique_ptr<CPicture> RenderFrame(int width, int height, const std::vector<CatalogueStar>& stars,
                                             const PlaneTransform& t, const FrameOptions& o,
                                             ImageType type = BW_IMAGE) {
    std::vector<double> v(std::size_t(width) * height, o.sky);
    std::mt19937 rng(o.seed);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    const double sigma = o.fwhm / 2.3548200450309493;
    const double scale = std::sqrt(std::fabs(t.Determinant()));
    const int radius = int(std::ceil(5.0 * sigma * scale)) + 1;
    for (const CatalogueStar& s : stars) {
        if (u01(rng) < o.lostFraction) continue;
        double x, y;
        t.Apply(s.x, s.y, x, y);
        if (x < -radius || y < -radius || x > width + radius || y > height + radius) continue;
        const double sg = sigma * scale, amp = s.flux / (2.0 * M_PI * sg * sg);
        for (int py = std::max(0, int(y) - radius); py <= std::min(height - 1, int(y) + radius); ++py)
            for (int px = std::max(0, int(x) - radius); px <= std::min(width - 1, int(x) + radius); ++px)
                v[std::size_t(py) * width + px] += amp * std::exp(-((px - x) * (px - x) + (py - y) * (py - y)) / (2 * sg * sg));
    }
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (double& p : v) p += gauss(rng) * std::sqrt(o.readNoise * o.readNoise + (o.shotNoise ? std::max(p, 0.0) : 0.0));
    std::uniform_int_distribution<int> ix(0, width - 1), iy(0, height - 1);
    for (int i = 0; i < o.hotPixels; ++i) v[std::size_t(iy(rng)) * width + ix(rng)] = 30000.0;
    auto p = std::make_unique<CPicture>();
    p->Create(std::uint16_t(width), std::uint16_t(height), type, false);
    p->AllocateLayers(true);
    for (int l = 0; l < p->Header().layerCount; ++l)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                p->Layer(l)[y][x] = Sample(std::lround(std::clamp(v[std::size_t(y) * width + x], -32768.0, 32767.0)));
    return p;
}

// RMS distance between two transforms over a grid covering the frame.
inline double TransformError(const PlaneTransform& a, const PlaneTransform& b, int width, int height) {
    return TransformDistance(a, b, width, height);
}

}  // namespace skytest
