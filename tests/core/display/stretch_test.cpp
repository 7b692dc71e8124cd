// The stretch curves against a plain double-precision reference, the
// background measurement, the automatic stretch, and the curve's cards in a
// saved FITS file.
#include <cmath>
#include <cstring>

#include "core/display/stretch.h"
#include "core/formats/fits_reader.h"
#include "core/formats/fits_writer.h"
#include "display_fixture.h"
#include "tests/test_support.h"

using namespace displaytest;

namespace {

// The level a value gets between black and white under a stretch, computed
// the plain way in double precision.
int ReferenceLevel(const DisplayStretch& s, int value, int black, int white) {
    double t = std::clamp(double(value - black) / double(white - black), 0.0, 1.0);
    if (s.kind == STRETCH_MTF) {
        const double m = s.parameter;
        t = t == 0.0 ? 0.0 : t == 1.0 ? 1.0 : (m - 1.0) * t / ((2.0 * m - 1.0) * t - m);
    } else if (s.kind == STRETCH_ASINH) {
        t = std::asinh(s.parameter * t) / std::asinh(double(s.parameter));
    }
    return int(255.0 * t + 0.5);
}

}  // namespace

TEST(Stretch, LookupTablesFollowThePlainCurve) {
    const DisplayStretch cases[] = {
        {STRETCH_MTF, 0.5f, 0.25f},    // the straight line
        {STRETCH_MTF, 0.02f, 0.25f},   // strong lift of the shadows
        {STRETCH_MTF, 0.9f, 0.25f},    // darkening
        {STRETCH_ASINH, 1.0f, 0.0f},
        {STRETCH_ASINH, 500.0f, 0.0f},
    };
    auto pic = FlatPicture(BW_IMAGE, 10, 10, 0);
    for (const DisplayStretch& s : cases) {
        CPictureDisplay d;
        ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
        const ChannelValues b{-1000, -1000, -1000}, w{3000, 3000, 3000};
        d.SetBlackWhite(&b, &w, 1.0f);
        d.SetStretch(s);
        d.BuildLookupTables(false, false, 0, 0);
        int mismatches = 0;
        for (int v = -32768; v <= 32767; v += 7) {
            const int level = d.LookupTables()[0][v + kSampleOffset];
            // Single against double precision: at most one level apart, and
            // only where the exact value lies next to a rounding boundary.
            const int expected = ReferenceLevel(s, v, -1000, 3000);
            ASSERT_LE(std::abs(level - expected), 1) << s.kind << " " << s.parameter << " v=" << v;
            mismatches += level != expected;
        }
        EXPECT_LT(mismatches, 20) << s.kind << " " << s.parameter;
        EXPECT_EQ(d.LookupTables()[0][-1000 + kSampleOffset], 0);
        EXPECT_EQ(d.LookupTables()[0][3000 + kSampleOffset], 255);
    }
}

TEST(Stretch, CurveIdentitiesAndValidity) {
    EXPECT_FLOAT_EQ(MidtonesTransfer(0.1f, 0.1f), 0.5f);  // m itself maps to the middle
    EXPECT_FLOAT_EQ(MidtonesTransfer(0.3f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(MidtonesTransfer(0.3f, 1.0f), 1.0f);
    const float m = MidtoneFor(0.01f, 0.25f);
    EXPECT_NEAR(MidtonesTransfer(m, 0.01f), 0.25f, 1e-5f);
    EXPECT_TRUE(IsValidStretch({STRETCH_LINEAR, 0.0f, 0.0f}));
    EXPECT_FALSE(IsValidStretch({STRETCH_MTF, 1.0f, 0.25f}));
    EXPECT_FALSE(IsValidStretch({STRETCH_MTF, 0.0f, 0.25f}));
    EXPECT_FALSE(IsValidStretch({STRETCH_ASINH, 0.0f, 0.0f}));
    EXPECT_FALSE(IsValidStretch({StretchKind(7), 0.5f, 0.0f}));
    // An invalid curve is not taken.
    auto pic = FlatPicture(BW_IMAGE, 10, 10, 0);
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    d.SetStretch({STRETCH_ASINH, -3.0f, 0.0f});
    EXPECT_EQ(d.Stretch().kind, STRETCH_LINEAR);
}

TEST(Stretch, BackgroundMedianAndMad) {
    std::vector<std::uint64_t> counts(kLookupSize, 0);
    // Values 10 (×3), 11, 12, 20, 100: median 11, deviations 1,1,1,0,1,9,89 → MAD 1.
    for (int v : {10, 10, 10, 11, 12, 20, 100}) ++counts[v + kSampleOffset];
    const ChannelBackground b = MeasureBackground(counts.data());
    EXPECT_EQ(b.lowest, 10);
    EXPECT_EQ(b.highest, 100);
    EXPECT_EQ(b.median, 11);
    EXPECT_EQ(b.mad, 1);
    // Values at the ends of the sample range.
    std::vector<std::uint64_t> edges(kLookupSize, 0);
    edges[0] = 5;
    edges[kLookupSize - 1] = 2;
    const ChannelBackground e = MeasureBackground(edges.data());
    EXPECT_EQ(e.median, -32768);
    EXPECT_EQ(e.highest, 32767);
    EXPECT_EQ(e.mad, 0);
}

TEST(Stretch, AutoStretchPutsTheBackgroundAtTheTarget) {
    // A noisy sky around 1000 (±20) with one bright star of 30000.
    auto pic = MakePicture(BW_IMAGE, 100, 100, [](int, int x, int y) {
        if (x == 50 && y == 50) return 30000;
        return 1000 + ((x * 7 + y * 13) % 41) - 20;
    });
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    d.InitFrom(nullptr);
    ASSERT_EQ(d.AutoStretch(STRETCH_MTF, 0.2f), 0);
    EXPECT_EQ(d.White()[0], 30000);
    EXPECT_LT(d.Black()[0], 1000);
    EXPECT_GE(d.Black()[0], 980);  // not below the darkest sample
    EXPECT_EQ(d.Stretch().kind, STRETCH_MTF);
    EXPECT_FLOAT_EQ(d.Stretch().target, 0.2f);
    d.BuildLookupTables();
    // The median of the sky (1000) lands at 0.2 · 255.
    EXPECT_NEAR(d.LookupTables()[0][1000 + kSampleOffset], 51, 1);

    ASSERT_EQ(d.AutoStretch(STRETCH_ASINH), 0);
    EXPECT_EQ(d.Stretch().parameter, kDefaultAsinhBeta);
    ASSERT_EQ(d.AutoStretch(STRETCH_LINEAR), 0);
    EXPECT_EQ(d.Stretch(), DisplayStretch{});

    CPicture empty;
    CPictureDisplay none;
    ASSERT_EQ(none.Create(&empty, nullptr), 0);
    EXPECT_EQ(none.AutoStretch(STRETCH_MTF), 1);
}

TEST(Stretch, SavedWithTheFileAndTakenByANewView) {
    testsupport::TempDir dir;
    auto pic = MakePicture(BW_IMAGE, 20, 20, [](int, int x, int y) { return x * 50 + y; });
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    d.InitFrom(nullptr);
    ASSERT_EQ(d.AutoStretch(STRETCH_MTF, 0.3f), 0);
    d.BuildLookupTables();
    const std::string path = (dir / "stretched.fts").string();
    SaveFitsFile(path, *pic, d.Params());

    CPicture back;
    ReadFitsFile(path, back);
    EXPECT_EQ(back.StoredParams().stretch, d.Stretch());
    CPictureDisplay view;
    ASSERT_EQ(view.Create(&back, nullptr), 0);
    view.InitFrom(nullptr);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(0, std::memcmp(view.LookupTables()[k].data(), d.LookupTables()[k].data(), kLookupSize));

    // A linear picture's header has no stretch cards at all.
    const std::string linear = BuildFitsHeader(*pic, ChannelParams{});
    EXPECT_EQ(linear.find("STRETCH"), std::string::npos);
    const std::string header = BuildFitsHeader(*pic, d.Params());
    EXPECT_NE(header.find("STRETCH = 'MTF     '"), std::string::npos);
}
