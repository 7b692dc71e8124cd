// Golden renders of small pictures, every pixel worked out from the
// definitions, and the parallel drawing against the per-pixel definition.
#include <omp.h>

#include <random>

#include "core/common/memory.h"
#include "display_fixture.h"

using namespace displaytest;

namespace {

using Expected = std::function<std::uint32_t(int, int)>;

// Compares a rendered bitmap with a per-pixel expectation. The size checks use ASSERT, which in
// this void helper ends only the helper, so a size mismatch skips the pixel loop but lets the
// calling test go on.
void ExpectPixels(const Bitmap& bm, int w, int h, const Expected& expected, const char* what) {
    ASSERT_FALSE(bm.IsNull()) << what;
    ASSERT_EQ(bm.Width(), w) << what;
    ASSERT_EQ(bm.Height(), h) << what;
    int failures = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Indexed8 bitmaps hold one palette index per byte and are read through Row. Every
            // other format is read as 32-bit words through Row32, so the expected values must suit
            // the format the render chose.
            const std::uint32_t got = bm.GetFormat() == Bitmap::Format::Indexed8 ? bm.Row(y)[x] : bm.Row32(y)[x];
            // The post-increment lets the first five mismatches through (failures 0 to 4) and
            // silences the rest, so a wholly wrong bitmap does not flood the log.
            if (got != expected(x, y) && failures++ < 5)
                ADD_FAILURE() << what << " at (" << x << "," << y << "): got " << std::hex << got << " expected "
                              << expected(x, y);
        }
}

// Owns the picture and a display bound to it with no owner. pic is declared before d, so it is
// built first and destroyed after the display that points into it.
struct Renderer {
    std::unique_ptr<CPicture> pic;
    CPictureDisplay d;
    explicit Renderer(std::unique_ptr<CPicture> p) : pic(std::move(p)) {
        EXPECT_EQ(d.Create(pic.get(), nullptr), 0);
        d.InitFrom(nullptr);
        // The golden values below are worked out for this mapping: sample v is shown as level v,
        // and values outside 0 … 255 are clamped.
        IdentityScaling(d);
    }
};

}  // namespace

TEST(RenderGolden, GreyPictureIntoEightBitsAtZoomOne) {
    Renderer r(MakePicture(BW_IMAGE, 10, 10, [](int, int x, int y) { return 10 * x + y; }));
    Bitmap bm;
    // With the seventh and eighth arguments true, a grey picture comes out as an 8-bit bitmap with
    // a grey palette.
    ASSERT_EQ(r.d.Render(0, 0, 10, 10, 1.0f, &bm, true, true), RENDER_OK);
    EXPECT_EQ(bm.GetFormat(), Bitmap::Format::Indexed8);
    // Palette entry i carries grey level i in all three bytes, so entry 200 is 0xC8C8C8.
    EXPECT_EQ(bm.Palette()[200], 0xC8C8C8u);
    // Identity tables, R = G = B = v: grey (100 v + 50) div 100 = v.
    ExpectPixels(bm, 10, 10, [](int x, int y) { return std::uint32_t(10 * x + y); }, "grey");
}

// Each case builds a fresh 10 × 10 picture, applies its own setup and renders at zoom 1, and the
// result must come out as 32-bit colour.
TEST(RenderGolden, EveryImageTypeIntoThirtyTwoBits) {
    // fill gets (layer, x, y). layers is passed to MakePicture and is nonzero only for the
    // user-defined type. setup may be null.
    struct Case {
        const char* what;
        ImageType type;
        int layers;
        std::function<int(int, int, int)> fill;
        std::function<void(CPictureDisplay&)> setup;
        Expected expected;
    };
    const Case cases[] = {
        {"RGB", RGB_IMAGE, 0, [](int l, int x, int y) { return l == 0 ? 20 * x : l == 1 ? 20 * y : 100; }, nullptr,
         [](int x, int y) { return PackColour(20 * x, 20 * y, 100); }},
        // Left: L 100, R 30, G 60, B 90 with bias (10, 0, 30, 60): r = g = b = 30, l = 90, so 90 each;
        // offsets from the bias: r 1, g 30, b 60, s 91: trunc(30/91) = 0, trunc(900/91) = 9, trunc(1800/91) = 19.
        // Right: colour layers 0, every difference below 1 counts 1: L 40 gives l = 30 each.
        {"LRGB with bias", LRGB_IMAGE, 0,
         [](int l, int x, int) { return x < 5 ? (l == 0 ? 100 : 30 * l) : (l == 0 ? 40 : 0); },
         [](CPictureDisplay& d) { d.SetLrgbBias(10, 0, 30, 60); },
         [](int x, int) { return x < 5 ? PackColour(90, 99, 109) : PackColour(30, 39, 49); }},
        // Left: Cy 10, Ma 20, Ye 40: R 50, G 30, B -10 (below black). Right: Cy -30000, Ma = Ye = 30000:
        // R 90000 clamped to 32767, G and B -30000.
        {"CMY", CMY_IMAGE, 0,
         [](int l, int x, int) { return x < 5 ? (l == 0 ? 10 : l == 1 ? 20 : 40) : (l == 0 ? -30000 : 30000); },
         nullptr, [](int x, int) { return x < 5 ? PackColour(50, 30, 0) : PackColour(255, 0, 0); }},
        // Two layers 101 and 33; R = trunc(50.5) + trunc(8.25) = 58, G = 101, B = 66.
        {"user-defined with matrix", USERDEFINED_IMAGE, 2, [](int l, int, int) { return l == 0 ? 101 : 33; },
         [](CPictureDisplay& d) {
             // Zero-initialised, so unset entries add nothing. The expected colour shows that rows
             // are the output channels R, G and B, and columns are the layers.
             MappingMatrix m{};
             m[0][0] = 0.5f, m[0][1] = 0.25f, m[1][0] = 1.0f, m[2][1] = 2.0f;
             d.SetMatrix(&m);
         },
         [](int, int) { return PackColour(58, 101, 66); }},
        // No composition rule: value 0 everywhere, shown between -100 and 100 as 128.
        {"CMYK", CMYK_IMAGE, 0, [](int, int, int) { return 500; },
         [](CPictureDisplay& d) {
             // With black -100 and white 100 at exponent 1, value 0 sits at 100/200 of the range:
             // 0.5 · 255 = 127.5, shown as 128.
             const ChannelValues b{-100, -100, -100}, w{100, 100, 100};
             d.SetBlackWhite(&b, &w, 1.0f);
             // The tables are built after the limits change, so the render maps through -100 … 100
             // rather than the identity mapping.
             d.BuildLookupTables();
         },
         [](int, int) { return PackColour(128, 128, 128); }},
    };
    for (const Case& c : cases) {
        // false leaves the picture without an overlay layer.
        Renderer r(MakePicture(c.type, 10, 10, c.fill, false, c.layers));
        if (c.setup) c.setup(r.d);
        Bitmap bm;
        ASSERT_EQ(r.d.Render(0, 0, 10, 10, 1.0f, &bm, true, true), RENDER_OK) << c.what;
        EXPECT_EQ(bm.GetFormat(), Bitmap::Format::Rgb32) << c.what;
        ExpectPixels(bm, 10, 10, c.expected, c.what);
    }
}

// In the overlay samples here, the top bit flags opaque and three 5-bit fields hold red, green and
// blue, red highest. A field of 31 becomes 248 (31 · 8). Opaque samples replace the picture
// colour; the others add to it and saturate at 255.
TEST(RenderGolden, OpaqueAndAdditiveOverlay) {
    auto pic = MakePicture(RGB_IMAGE, 10, 10, [](int l, int, int) { return l == 0 ? 20 : 250; }, true);
    // Layer 3 comes after the three colour layers; it is the overlay that MakePicture adds when
    // asked.
    Sample** ov = pic->Layer(3);
    ov[0][0] = Sample(std::uint16_t(0xFC00));  // opaque red 31
    ov[0][1] = 0x7C00;                          // additive red 31: 20 + 248
    ov[0][2] = 0x0421;                          // additive 8, 8, 8: blue and green saturate
    ov[0][3] = Sample(std::uint16_t(0x8000));   // opaque black
    Renderer r(std::move(pic));
    const Expected withOverlay = [](int x, int y) {
        if (y == 0 && x == 0) return PackColour(248, 0, 0);
        if (y == 0 && x == 1) return PackColour(255, 250, 250);
        if (y == 0 && x == 2) return PackColour(28, 255, 255);
        if (y == 0 && x == 3) return PackColour(0, 0, 0);
        return PackColour(20, 250, 250);
    };
    Bitmap bm;
    // The seventh argument asks for the overlay. Each call below reuses bm.
    ASSERT_EQ(r.d.Render(0, 0, 10, 10, 1.0f, &bm, true, false), RENDER_OK);
    ExpectPixels(bm, 10, 10, withOverlay, "overlay");
    const Expected plain = [](int, int) { return PackColour(20, 250, 250); };
    // When the overlay is not asked for, it is ignored even though its samples are still set.
    ASSERT_EQ(r.d.Render(0, 0, 10, 10, 1.0f, &bm, false, false), RENDER_OK);
    ExpectPixels(bm, 10, 10, plain, "overlay not asked for");
    // Hiding the overlay on the display wins over asking for it in Render.
    r.d.SetOverlayVisible(false);
    ASSERT_EQ(r.d.Render(0, 0, 10, 10, 1.0f, &bm, true, false), RENDER_OK);
    ExpectPixels(bm, 10, 10, plain, "overlay hidden");
}

// A grey picture with a coloured overlay pixel cannot be shown through a grey palette, so the
// render picks Rgb32 even with the eighth argument true.
TEST(RenderGolden, OverlayOfAGreyPictureForcesThirtyTwoBits) {
    auto pic = MakePicture(BW_IMAGE, 10, 10, [](int, int x, int) { return x; }, true);
    // For a grey picture the overlay is layer 1.
    pic->Layer(1)[5][5] = Sample(std::uint16_t(0x83E0));  // opaque green 31
    Renderer r(std::move(pic));
    Bitmap bm;
    ASSERT_EQ(r.d.Render(0, 0, 10, 10, 1.0f, &bm, true, true), RENDER_OK);
    EXPECT_EQ(bm.GetFormat(), Bitmap::Format::Rgb32);
    ExpectPixels(bm, 10, 10,
                 [](int x, int y) { return x == 5 && y == 5 ? PackColour(0, 248, 0) : PackColour(x, x, x); },
                 "grey with overlay");
}

TEST(RenderGolden, ZoomedOutAveragesBoxes) {
    Renderer r(MakePicture(BW_IMAGE, 10, 10, [](int, int x, int y) { return 10 * x + y; }));
    Bitmap bm;
    // Zoom 1/2: the 2 × 2 box at (2k, 2r) sums to 4 (20k + 2r) + 22; div 4 = 20k + 2r + 5.
    ASSERT_EQ(r.d.Render(0, 0, 5, 5, 0.5f, &bm, false, true), RENDER_OK);
    ExpectPixels(bm, 5, 5, [](int k, int y) { return std::uint32_t(20 * k + 2 * y + 5); }, "zoom 1/2");
    // Zoom 1/3 (box 3): the box at (3k, 3r) has the mean 30k + 3r + 11. Column 3 is background,
    // since 3 + 9 >= 10.5; row 3 too, since 9 + 3 > 10.
    ASSERT_EQ(r.d.Render(0, 0, 4, 4, 1.0f / 3.0f, &bm, false, true, 0.0f, 0xABCDEF), RENDER_OK);
    ExpectPixels(bm, 4, 4,
                 [](int k, int y) { return k == 3 || y == 3 ? 0xEFu : std::uint32_t(30 * k + 3 * y + 11); },
                 "zoom 1/3");
}

TEST(RenderGolden, ZoomedInRepeatsSamplesUpToTheLastColumn) {
    Renderer r(MakePicture(RGB_IMAGE, 10, 10, [](int l, int x, int y) { return l == 0 ? 10 * x : 10 * y; }));
    Bitmap bm;
    const std::uint32_t bg = 0x123456;
    // Zoom 4: screen column k shows x = k / 4 and row r shows y = r / 4, the last
    // picture column with all four of its screen columns; beyond it, background.
    ASSERT_EQ(r.d.Render(0, 0, 44, 40, 4.0f, &bm, false, false, 0.0f, bg), RENDER_OK);
    ExpectPixels(bm, 44, 40,
                 [&](int k, int y) { return k >= 40 ? bg : PackColour(10 * (k / 4), 10 * (y / 4), 10 * (y / 4)); },
                 "zoom 4");
    // A rectangle left of and above the picture is background there.
    ASSERT_EQ(r.d.Render(-3, -2, 5, 4, 1.0f, &bm, false, false, 0.0f, bg), RENDER_OK);
    ExpectPixels(bm, 8, 6,
                 [&](int k, int y) {
                     return k < 3 || y < 2 ? bg : PackColour(10 * (k - 3), 10 * (y - 2), 10 * (y - 2));
                 },
                 "negative origin");
    // Separate vertical zoom: zoomY 2 repeats each row twice.
    ASSERT_EQ(r.d.Render(0, 0, 10, 20, 1.0f, &bm, false, false, 2.0f, bg), RENDER_OK);
    ExpectPixels(bm, 10, 20, [&](int k, int y) { return PackColour(10 * k, 10 * (y / 2), 10 * (y / 2)); },
                 "zoom 1 x 2");
}

TEST(RenderGolden, GreyOutputForms) {
    // R 100, G 200, B 50: grey (3000 + 11800 + 550 + 50) div 100 = 154.
    Renderer r(MakePicture(RGB_IMAGE, 10, 10, [](int l, int, int) { return l == 0 ? 100 : l == 1 ? 200 : 50; }));
    Bitmap bm;
    // A colour picture stays 32-bit even with the eighth argument true.
    ASSERT_EQ(r.d.Render(0, 0, 10, 10, 1.0f, &bm, false, true), RENDER_OK);
    EXPECT_EQ(bm.GetFormat(), Bitmap::Format::Rgb32);  // grey8 only for grey pictures
    ExpectPixels(bm, 10, 10, [](int, int) { return PackColour(100, 200, 50); }, "colour");
    // The twelve-column rectangle runs two columns past the picture so the background shows; white
    // 0xFFFFFF becomes 0xFF in the 8-bit form.
    ASSERT_EQ(r.d.Render(0, 0, 12, 10, 1.0f, &bm, false, false, 0.0f, 0xFFFFFF, true, false), RENDER_OK);
    EXPECT_EQ(bm.GetFormat(), Bitmap::Format::Indexed8);
    ExpectPixels(bm, 12, 10, [](int x, int) { return x >= 10 ? 0xFFu : 154u; }, "grey in 8 bits");
    // With the last argument true the same grey is written in 32 bits, with 154 (0x9A) in each
    // byte.
    ASSERT_EQ(r.d.Render(0, 0, 12, 10, 1.0f, &bm, false, false, 0.0f, 0xFFFFFF, true, true), RENDER_OK);
    EXPECT_EQ(bm.GetFormat(), Bitmap::Format::Rgb32);
    ExpectPixels(bm, 12, 10, [](int x, int) { return x >= 10 ? 0xFFFFFFu : 154u * 0x010101u; }, "grey in 32 bits");

    Renderer grey(MakePicture(BW_IMAGE, 10, 10, [](int, int x, int) { return 25 * x; }));
    grey.d.BuildLookupTables(std::nullopt, std::nullopt, std::nullopt, 1);
    ASSERT_EQ(grey.d.Render(0, 0, 10, 10, 1.0f, &bm, false, true), RENDER_OK);
    EXPECT_EQ(bm.GetFormat(), Bitmap::Format::Rgb32);  // a false-colour palette needs colour
}

// Each error code is provoked in turn: an empty picture, a picture with a size but no samples, a
// display never bound, a display whose tables could not be allocated, a null bitmap, and
// rectangles with no width or height.
TEST(RenderResult, FailureCodes) {
    Bitmap bm;
    CPicture empty;
    CPictureDisplay onEmpty;
    ASSERT_EQ(onEmpty.Create(&empty, nullptr), 0);
    EXPECT_EQ(onEmpty.Render(0, 0, 10, 10, 1.0f, &bm, false, false), RENDER_NO_DATA);

    CPicture described;
    ASSERT_NE(described.Create(10, 10, BW_IMAGE, false), 0u);
    CPictureDisplay onDescribed;
    ASSERT_EQ(onDescribed.Create(&described, nullptr), 0);
    // A picture with a size and type but no layer data gives NO_LAYERS, not NO_DATA.
    EXPECT_EQ(onDescribed.Render(0, 0, 10, 10, 1.0f, &bm, false, false), RENDER_NO_LAYERS);

    auto pic = FlatPicture(BW_IMAGE, 10, 10, 0);
    CPictureDisplay unbound;
    EXPECT_EQ(unbound.Render(0, 0, 10, 10, 1.0f, &bm, false, false), RENDER_NO_DATA);
    // With available memory limited, Create returns 2 and leaves no tables. Setting the override
    // back to 0 before the Renderer below is built lets its Create succeed.
    velorium::SetAvailableMemoryOverride(1000);
    CPictureDisplay noTables;
    EXPECT_EQ(noTables.Create(pic.get(), nullptr), 2);
    velorium::SetAvailableMemoryOverride(0);
    // The display whose Create failed can still be asked to render, and it reports the missing
    // tables.
    EXPECT_EQ(noTables.Render(0, 0, 10, 10, 1.0f, &bm, false, false), RENDER_NO_TABLES);
    Renderer r(FlatPicture(BW_IMAGE, 10, 10, 0));
    EXPECT_EQ(r.d.Render(0, 0, 10, 10, 1.0f, nullptr, false, false), RENDER_NO_BITMAP);
    // x0 equal to x1 gives width 0; in the next call y0 10 lies above y1 3, giving a negative
    // height. Both are refused.
    EXPECT_EQ(r.d.Render(5, 0, 5, 10, 1.0f, &bm, false, false), RENDER_BAD_BITMAP);
    EXPECT_EQ(r.d.Render(0, 10, 10, 3, 1.0f, &bm, false, false), RENDER_BAD_BITMAP);
    // No call in this test produced a bitmap, so bm is still null.
    EXPECT_TRUE(bm.IsNull());
}

// ComposePixel takes a box of stepX × stepY samples from (x, y). When the box does not lie fully
// inside the picture, it returns kOutsidePicture.
TEST(ComposePixel, BoxOutsideAndLinearValues) {
    Renderer r(MakePicture(LRGB_IMAGE, 10, 10, [](int l, int x, int) { return l == 0 ? 300 : 0; }));
    const PictureHeader& h = r.pic->Header();
    std::int16_t lin[3] = {1, 2, 3};
    EXPECT_EQ(r.d.ComposePixel(-1, 0, h, false, lin, 1, 1), kOutsidePicture);
    // (9, 9) with a 2 × 2 box needs column and row 10 of a 10-wide picture, so it is outside; (8,
    // 8) fits exactly.
    EXPECT_EQ(r.d.ComposePixel(9, 9, h, false, lin, 2, 1), kOutsidePicture);
    EXPECT_EQ(lin[0], 1);  // nothing written
    // Colour layers 0 minus bias 0 count as 1 each: l·3·1/3 = l on every channel.
    EXPECT_EQ(r.d.ComposePixel(8, 8, h, false, lin, 2, 2), PackColour(255, 255, 255));
    // The linear values are written before the display mapping: 300 per channel, while the colour
    // clamps to 255.
    EXPECT_EQ(lin[0], 300);
    EXPECT_EQ(lin[2], 300);
    // Bias L 350: l = -50 per channel, plus the offset trunc(350 · 3 · 1/3) = 350.
    r.d.SetLrgbBias(350, 0, 0, 0);
    r.d.ComposePixel(0, 0, h, false, lin, 1, 1);
    EXPECT_EQ(lin[0], -50 + 350);
}

namespace {

// Render by the definition: one ComposePixel per screen pixel.
Bitmap ReferenceRender(const CPictureDisplay& d, int x0, int y0, int x1, int y1, float zoom) {
    const PictureHeader& h = d.Picture()->Header();
    Bitmap bm;
    bm.Create(x1 - x0, y1 - y0, Bitmap::Format::Rgb32);
    // Box size for zoomed-out pixels. At zoom 1/3, 1/zoom may land just under 3, and the 0.0001
    // keeps int from truncating it to 2. Zoom 2.5 gives 0, which is raised to 1.
    const int step = std::max(1, int(1.0f / zoom + 0.0001f));
    for (int r = 0; r < y1 - y0; ++r) {
        const float q = float(y0 + r) / zoom;
        // A negative q must not truncate toward 0: at y0 -1 and zoom 2.5, q is -0.4, and int(q)
        // would show row 0.
        const int y = q < 0 ? -1 : int(q);
        for (int k = 0; k < x1 - x0; ++k) {
            const float fx = float(x0 + k) / zoom;
            std::uint32_t c = 0;
            // Only boxes lying fully inside the picture are composed. The rest stay 0, which the
            // Render calls below, given no background, are expected to produce too.
            if (y >= 0 && y + step <= h.height && fx >= 0 && int(fx) + step <= h.width)
                c = d.ComposePixel(int(fx), y, h, true, nullptr, step, step);
            bm.Row32(r)[k] = c;
        }
    }
    return bm;
}

}  // namespace

// Random samples, an overlay and a nonzero LRGB bias are drawn at four zooms with one and two
// threads, and each result must equal ReferenceRender pixel for pixel.
TEST(RenderParallel, EqualsThePerPixelDefinitionForEveryTypeAndZoom) {
    // The fixed seed keeps the pictures the same from run to run.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> value(-2000, 3000);
    const struct { ImageType type; int layers; } types[] = {
        {BW_IMAGE, 0}, {RGB_IMAGE, 0}, {LRGB_IMAGE, 0}, {CMY_IMAGE, 0}, {USERDEFINED_IMAGE, 5}};
    for (auto t : types) {
        // 173 × 121 does not divide by 3 or 4, so the right and bottom boxes are partial and must
        // become background.
        auto pic = MakePicture(t.type, 173, 121, [&](int, int, int) { return value(rng); }, true, t.layers);
        // The overlay is the layer after the colour layers. Opaque samples every seventh row on
        // the diagonal bring the overlay path into the comparison.
        for (int y = 0; y < 121; y += 7) pic->Layer(pic->Header().layerCount)[y][y] = Sample(std::uint16_t(0x8000 | y));
        CPictureDisplay d;
        ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
        d.InitFrom(nullptr);
        d.SetLrgbBias(100, 50, -20, 10);
        d.BuildLookupTables();
        for (float zoom : {1.0f, 0.25f, 1.0f / 3.0f, 2.5f}) {
            // The rectangle starts at (-2, -1) and ends three columns and two rows past the zoomed
            // picture, so background shows on every side. At zoom 2.5, x1 = 432 + 3 = 435.
            const int x1 = int(173 * zoom) + 3, y1 = int(121 * zoom) + 2;
            const Bitmap expected = ReferenceRender(d, -2, -1, x1, y1, zoom);
            // Both thread counts must give the same pixels.
            for (int threads : {1, 2}) {
                omp_set_num_threads(threads);
                Bitmap bm;
                ASSERT_EQ(d.Render(-2, -1, x1, y1, zoom, &bm, true, false), RENDER_OK);
                ExpectPixels(bm, expected.Width(), expected.Height(),
                             [&](int x, int y) { return expected.Row32(y)[x]; }, "parallel");
            }
        }
    }
    // Sets a thread count again, so later tests do not run with the last value, 2.
    omp_set_num_threads(omp_get_num_procs());
}
