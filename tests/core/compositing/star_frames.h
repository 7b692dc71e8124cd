#pragma once
// Synthetic star fields for the stacking tests: Gaussian stars on a sky
// background with optional noise, each frame the reference scene moved by a
// known similarity transform.

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/compositing/ref_search.h"
#include "core/image/picture.h"

namespace stacktest {

struct Star {
    float x, y, flux;
};

// Where a reference position lands in a frame rotated by `angle` (radians,
// about (cx, cy)), scaled by `scale` and then shifted by (dx, dy).
struct Motion {
    float dx = 0, dy = 0, angle = 0, scale = 1, cx = 0, cy = 0;
    RefPoint Apply(float x, float y) const {
        const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
        const float u = x - cx, v = y - cy;
        return {cx + c * u - s * v + dx, cy + s * u + c * v + dy};
    }
};

inline std::vector<Star> DefaultStars() {
    return {{30.3f, 25.6f, 9000}, {85.7f, 30.2f, 7000}, {40.1f, 70.8f, 8000},
            {90.4f, 75.5f, 6000}, {62.0f, 50.3f, 5000}};
}

// One layer (or `layers` equal layers) of w × h: background + stars moved by
// `m` + Gaussian noise of sigma `noise` (seeded).
inline std::unique_ptr<CPicture> StarFrame(int w, int h, const std::vector<Star>& stars, const Motion& m,
                                           float background, float noise, unsigned seed, ImageType type = BW_IMAGE,
                                           float sigma = 1.6f) {
    auto p = std::make_unique<CPicture>();
    p->Create(std::uint16_t(w), std::uint16_t(h), type, false);
    p->AllocateLayers(true);
    std::mt19937 rng(seed);
    std::normal_distribution<float> gauss(0.0f, noise > 0 ? noise : 1.0f);
    std::vector<RefPoint> at;
    for (const Star& s : stars) at.push_back(m.Apply(s.x, s.y));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = background;
            for (std::size_t i = 0; i < stars.size(); ++i) {
                const double dx = x - at[i].x, dy = y - at[i].y;
                v += stars[i].flux * std::exp(-(dx * dx + dy * dy) / (2.0 * sigma * sigma));
            }
            const double n = noise > 0 ? gauss(rng) : 0.0;
            for (int l = 0; l < p->Header().layerCount; ++l)
                p->Layer(l)[y][x] = Sample(std::lround(std::min(32767.0, v + n)));
        }
    return p;
}

}  // namespace stacktest
