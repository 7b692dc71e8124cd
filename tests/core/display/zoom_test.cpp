// Zoom limits, the zoom steps and the conversions between client and image.
#include "display_fixture.h"

using namespace displaytest;

// The cases expect the minimum zoom to leave the short side at 10 pixels (100 × 0.1, 1000 × 0.01,
// 10 × 1.0). They expect the maximum to keep the zoomed long side within 16383 pixels, and the
// square 100 × 100 picture stops at 50 instead of 163.83.
TEST(Zoom, LimitsKeepTheShortSideAndTheZoomedSize) {
    struct Case { int w, h; float min, max; };
    const Case cases[] = {
        {14000, 10, 1.0f, 16383.0f / 14000.0f},
        {100, 100, 0.1f, 50.0f},
        {5000, 1000, 0.01f, 16383.0f / 5000.0f},
    };
    for (const Case& c : cases) {
        auto pic = FlatPicture(BW_IMAGE, c.w, c.h, 0);
        CPictureDisplay d;
        ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
        EXPECT_FLOAT_EQ(d.MinZoom(), c.min) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(d.MaxZoom(), c.max) << c.w << "x" << c.h;
        // SetZoom clamps a request outside the limits and returns the zoom it actually set, so
        // both extremes land exactly on MaxZoom and MinZoom.
        EXPECT_FLOAT_EQ(d.SetZoom(1000.0f), c.max);
        EXPECT_FLOAT_EQ(d.SetZoom(0.0001f), c.min);
    }
}

TEST(Zoom, StepsInAndOut) {
    auto pic = FlatPicture(BW_IMAGE, 1000, 1000, 0);
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    struct Case { float from; bool in; float to; };
    // The steps run through 1/10, 1/8, 1/6, 1/5, 1/3, 1/2, 1, 2, 5, 6, 8, 10. A zoom between two
    // steps, such as 0.37, 7 or 1/7, moves to the nearest step in the chosen direction, so 0.37
    // goes in to 1/2 and out to 1/3.
    const Case cases[] = {
        {1 / 8.0f, true, 1 / 6.0f}, {1 / 6.0f, true, 1 / 5.0f}, {1 / 2.0f, true, 1.0f}, {1.0f, true, 2.0f},
        {5.0f, true, 6.0f},         {6.0f, true, 8.0f},         {8.0f, true, 10.0f},     {0.37f, true, 0.5f},
        {1 / 7.0f, false, 1 / 8.0f}, {1 / 8.0f, false, 1 / 10.0f}, {7.0f, false, 6.0f},  {8.0f, false, 6.0f},
        {12.0f, false, 10.0f},      {1.0f, false, 0.5f},        {2.0f, false, 1.0f},     {0.37f, false, 1 / 3.0f},
    };
    for (const Case& c : cases) {
        d.SetZoom(c.from);
        const float z = c.in ? d.ZoomIn() : d.ZoomOut();
        EXPECT_FLOAT_EQ(z, c.to) << (c.in ? "in from " : "out from ") << c.from;
        // An exact comparison: Zoom() must report the very value the step returned, so the step is
        // stored and not only computed.
        EXPECT_EQ(d.Zoom(), z);
    }
    d.SetZoom(16.0f);
    // 16383 / 1000 gives about 16.38, so ZoomIn clamps there.
    EXPECT_FLOAT_EQ(d.ZoomIn(), d.MaxZoom());  // 18 is beyond 16383 / 1000
}

// Setting the zoom it already has keeps ZoomSeen. A new zoom clears ZoomSeen but leaves RectSeen
// set, and only SetVisibleRect clears RectSeen.
TEST(Zoom, SeenFlagsClearOnlyOnChange) {
    auto pic = FlatPicture(BW_IMAGE, 100, 100, 0);
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    d.SetZoom(2.0f);
    d.SetSeen();
    d.SetZoom(2.0f);
    EXPECT_TRUE(d.ZoomSeen());
    d.SetZoom(3.0f);
    EXPECT_FALSE(d.ZoomSeen());
    EXPECT_TRUE(d.RectSeen());
    d.SetVisibleRect({0, 0, 10, 10});
    EXPECT_FALSE(d.RectSeen());
}

TEST(Zoom, ClientAndImagePoints) {
    auto pic = FlatPicture(BW_IMAGE, 100, 100, 0);
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    d.SetZoom(2.0f);
    d.SetVisibleRect({10, 20, 110, 120});
    // At zoom 2 with the visible rect starting at (10, 20), image point (7, 3) maps to 7·2 − 10 =
    // 4 and 3·2 − 20 = −14.
    EXPECT_EQ(d.ImageToClient(7, 3), (std::pair<int, int>{4, -14}));
    EXPECT_EQ(d.ImageToClient(7, 3, 2.5f, 1.25f), (std::pair<int, int>{-5, -18}));
    // Client (5, 4) maps back to (5 + 10) / 2 = 7.5 and (4 + 20) / 2 = 12, and the integer fields
    // hold 7 and 12.
    const ImagePoint p = d.ClientToImage(5, 4);
    EXPECT_FLOAT_EQ(p.fx, 7.5f);
    EXPECT_FLOAT_EQ(p.fy, 12.0f);
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 12);
}
