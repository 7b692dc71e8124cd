#pragma once
// Small pictures for the processing tests: filled by a function of (layer,
// x, y), random, or constant; and comparison of all samples.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>

#include "core/image/picture.h"

namespace proctest {

using Fill = std::function<int(int layer, int x, int y)>;

inline std::unique_ptr<CPicture> MakePicture(int w, int h, ImageType type, bool overlay, const Fill& fill,
                                             int layers = 0) {
    auto p = std::make_unique<CPicture>();
    EXPECT_NE(p->Create(std::uint16_t(w), std::uint16_t(h), type, overlay, std::uint16_t(layers)), 0u);
    EXPECT_EQ(p->AllocateLayers(true), PR_OK);
    for (int l = 0; l < p->PlaneCount(); ++l)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p->Layer(l)[y][x] = Sample(fill(l, x, y));
    return p;
}

inline std::unique_ptr<CPicture> Constant(int w, int h, ImageType type, int value) {
    return MakePicture(w, h, type, false, [=](int, int, int) { return value; });
}

// The exposure time of the observation record (what dark scaling reads).
inline void SetExposureTime(CPicture& p, float seconds) {
    ObservationInfo* info = nullptr;
    p.LockInfo(&info);
    info->exposureTime = seconds;
    p.UnlockInfo();
}

// Samples over the whole range, so clamping and negative values are exercised.
inline std::unique_ptr<CPicture> RandomPicture(int w, int h, ImageType type, bool overlay, unsigned seed,
                                               int lo = -32768, int hi = 32767) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(lo, hi);
    return MakePicture(w, h, type, overlay, [&](int, int, int) { return dist(rng); });
}

// An empty picture of the given shape, for results.
inline std::unique_ptr<CPicture> Blank(int w, int h, ImageType type, bool overlay = false, int layers = 0) {
    return MakePicture(w, h, type, overlay, [](int, int, int) { return 0; }, layers);
}

// Number of samples (all planes) in which two pictures of equal shape differ.
inline long Differences(const CPicture& a, const CPicture& b) {
    const PictureHeader& ha = a.Header();
    const PictureHeader& hb = b.Header();
    if (ha.width != hb.width || ha.height != hb.height || a.PlaneCount() != b.PlaneCount()) return -1;
    long n = 0;
    for (int l = 0; l < a.PlaneCount(); ++l)
        for (int y = 0; y < ha.height; ++y)
            for (int x = 0; x < ha.width; ++x) n += ha.layers[l][y][x] != hb.layers[l][y][x];
    return n;
}

inline Sample At(const CPicture& p, int l, int x, int y) { return p.Header().layers[l][y][x]; }

}  // namespace proctest
