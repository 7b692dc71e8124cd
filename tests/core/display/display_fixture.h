#pragma once
// Small pictures and renderers for the display tests.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/display/picture_display.h"

namespace displaytest {

// A picture whose layer l at (x, y) holds fill(l, x, y); the overlay, when
// asked for, starts empty.
inline std::unique_ptr<CPicture> MakePicture(ImageType type, int w, int h,
                                             const std::function<int(int, int, int)>& fill,
                                             bool overlay = false, int layers = 0) {
    auto p = std::make_unique<CPicture>();
    EXPECT_NE(p->Create(std::uint16_t(w), std::uint16_t(h), type, overlay, std::uint16_t(layers)), 0u);
    EXPECT_EQ(p->AllocateLayers(true), PR_OK);
    for (int l = 0; l < p->Header().layerCount; ++l)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p->Layer(l)[y][x] = Sample(fill(l, x, y));
    return p;
}

inline std::unique_ptr<CPicture> FlatPicture(ImageType type, int w, int h, int value, int layers = 0) {
    return MakePicture(type, w, h, [value](int, int, int) { return value; }, false, layers);
}

struct CountingOwner : DisplayOwner {
    int redraws = 0;
    void Redraw() override { ++redraws; }
};

// Black 0, white 255, exponent 1 on every channel: the level equals the
// linear value inside 0 … 255, so rendered colours can be read directly.
inline void IdentityScaling(CPictureDisplay& d) {
    const ChannelValues b{0, 0, 0}, w{255, 255, 255};
    d.SetBlackWhite(&b, &w, 1.0f);
    d.BuildLookupTables(false, false, 0, 0);
}

}  // namespace displaytest
