// Counts, their validity per renderer, the range arithmetic of the tool and
// the drawn histogram picture.
#include <omp.h>

#include <random>

#include "core/common/memory.h"
#include "core/display/histogram.h"
#include "core/display/progress.h"
#include "display_fixture.h"

using namespace displaytest;

// 20 × 20 = 400 pixels fit in a count; 300 × 300 = 90000 saturates at 65535, and maxCount with it.
TEST(Histogram, OneValueEverywhereCountsEveryPixelAndSaturates) {
    for (auto [size, expected] : {std::pair{20, 400}, std::pair{300, 65535}}) {
        auto pic = FlatPicture(RGB_IMAGE, size, size, 7);
        CPictureDisplay d;
        ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
        ASSERT_EQ(d.ComputeHistogram(), 0);
        const HistogramData& hd = pic->Histogram();
        EXPECT_TRUE(hd.valid);
        EXPECT_EQ(hd.maxCount, expected);
        for (int k = 0; k < 3; ++k) {
            // Counts are indexed by value plus kSampleOffset; the next value up stays empty.
            EXPECT_EQ(hd.counts[k][7 + kSampleOffset], expected);
            EXPECT_EQ(hd.counts[k][8 + kSampleOffset], 0);
        }
    }
}

TEST(Histogram, ParallelCountsEqualThePerPixelDefinition) {
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(200.0f, 900.0f);
    for (ImageType type : {BW_IMAGE, RGB_IMAGE, LRGB_IMAGE, CMY_IMAGE}) {
        // Noise with mean 200 and sigma 900 spreads the values over negative and positive bins.
        auto pic = MakePicture(type, 257, 300, [&](int, int, int) { return int(noise(rng)); });
        // Make one value pass 65535 so that saturation is part of the comparison.
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 257; ++x)
                if ((x + y) % 2 == 0)
                    for (int l = 0; l < pic->Header().layerCount; ++l) pic->Layer(l)[y][x] = 5;
        CPictureDisplay d;
        ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
        // The LRGB bias changes how LRGB pixels are composed; the reference below uses the same
        // renderer, so both sides see the same composed values.
        d.SetLrgbBias(30, 10, 20, -5);
        std::array<std::vector<std::uint32_t>, 3> reference;
        for (auto& r : reference) r.assign(kLookupSize, 0);
        std::int16_t lin[3];
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 257; ++x) {
                // ComposePixel writes the three display channels of one pixel into lin, and the
                // reference counts them per channel.
                d.ComposePixel(x, y, pic->Header(), false, lin, 1, 1);
                for (int k = 0; k < 3; ++k) ++reference[k][lin[k] + kSampleOffset];
            }
        for (int threads : {1, 2}) {
            omp_set_num_threads(threads);
            // Forces a fresh count for each thread setting.
            pic->InvalidateHistogram();
            ASSERT_EQ(d.ComputeHistogram(), 0);
            const HistogramData& hd = pic->Histogram();
            std::uint16_t maxCount = 0;
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < kLookupSize; ++i) {
                    // Stored counts are 16 bits wide, so the reference saturates at 65535 as well.
                    const auto want = std::uint16_t(std::min<std::uint32_t>(reference[k][i], 65535));
                    ASSERT_EQ(hd.counts[k][i], want) << "type " << type << " channel " << k << " value " << i - kSampleOffset;
                    maxCount = std::max(maxCount, want);
                }
            EXPECT_EQ(hd.maxCount, maxCount);
        }
    }
    omp_set_num_threads(omp_get_num_procs());
}

// Two renderers with different LRGB biases share one picture; the counts on the picture are valid
// only for the renderer that computed them last.
TEST(Histogram, LrgbCountsBelongToTheRendererThatComputedThem) {
    auto pic = MakePicture(LRGB_IMAGE, 10, 10, [](int l, int x, int) { return 100 + l * x; });
    CPictureDisplay a, b;
    ASSERT_EQ(a.Create(pic.get(), nullptr), 0);
    ASSERT_EQ(b.Create(pic.get(), nullptr), 0);
    a.SetLrgbBias(5, 0, 0, 0);
    b.SetLrgbBias(50, 0, 0, 0);
    ASSERT_EQ(a.ComputeHistogram(), 0);
    EXPECT_TRUE(a.HistogramValid());
    EXPECT_FALSE(b.HistogramValid());
    ASSERT_EQ(b.ComputeHistogram(), 0);
    EXPECT_TRUE(b.HistogramValid());
    EXPECT_FALSE(a.HistogramValid());

    auto rgb = FlatPicture(RGB_IMAGE, 10, 10, 1);
    CPictureDisplay c, e;
    ASSERT_EQ(c.Create(rgb.get(), nullptr), 0);
    ASSERT_EQ(e.Create(rgb.get(), nullptr), 0);
    ASSERT_EQ(c.ComputeHistogram(), 0);
    EXPECT_TRUE(e.HistogramValid());  // an RGB picture's counts serve every renderer
}

TEST(Histogram, ShortMemoryKeepsNothing) {
    auto pic = FlatPicture(RGB_IMAGE, 10, 10, 1);
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    // With available memory forced to 1000, ComputeHistogram returns 200 and AutoScale(0) returns
    // 1; the override is set back to 0 before the picture is checked, and no counts are left
    // behind.
    velorium::SetAvailableMemoryOverride(1000);
    EXPECT_EQ(d.ComputeHistogram(), 200);
    EXPECT_EQ(d.AutoScale(0), 1);
    velorium::SetAvailableMemoryOverride(0);
    EXPECT_TRUE(pic->Histogram().counts[0].empty());
    EXPECT_FALSE(pic->Histogram().valid);
}

TEST(Histogram, ReportsProgressPerRow) {
    // Begin records the label and End is counted; Advance is ignored.
    struct Sink : ProgressSink {
        std::string label;
        int ends = 0;
        void Begin(const std::string& l, int, int, int) override { label = l; }
        void Advance(const std::string&, int) override {}
        void End() override { ++ends; }
    } sink;
    ProgressSink* old = SetProgressSink(&sink);
    auto pic = FlatPicture(RGB_IMAGE, 10, 200, 1);
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    ASSERT_EQ(d.ComputeHistogram(), 0);
    // The old sink is put back before the checks, so a failing check cannot leave this stack-local
    // sink installed.
    SetProgressSink(old);
    EXPECT_NE(sink.label.find("Histogrammberechnung"), std::string::npos);
    // There is one End for the whole computation over 200 rows.
    EXPECT_EQ(sink.ends, 1);
}

TEST(HistogramRange, SetOrdersAndWidens) {
    auto pic = FlatPicture(RGB_IMAGE, 10, 10, 1);
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    // Low and high come out ordered; an empty range widens upward by one, except at 32767, where
    // it widens downward.
    const struct { int a, b, low, high; } cases[] = {
        {5, 3, 3, 5}, {32767, 32767, 32766, 32767}, {4, 4, 4, 5}, {-32768, -32768, -32768, -32767}};
    for (auto c : cases) {
        d.SetHistogramRange(c.a, c.b);
        EXPECT_EQ(d.HistogramLow(), c.low) << c.a << "," << c.b;
        EXPECT_EQ(d.HistogramHigh(), c.high) << c.a << "," << c.b;
    }
    // The high edit set below the low value swaps them.
    d.SetHistogramRange(100, 200);
    // Editing the high bound to 50, below the low of 100, ends in the range 50 … 100.
    auto [a, b] = HistogramEditRange(false, 50, d.HistogramLow(), d.HistogramHigh());
    d.SetHistogramRange(a, b);
    EXPECT_EQ(d.HistogramLow(), 50);
    EXPECT_EQ(d.HistogramHigh(), 100);
}

TEST(HistogramRange, PlusMinusAndScrollArithmetic) {
    // Zoom in halves the span about its centre: 65535 becomes 32767, from −16383 to 16384. Zoom
    // out doubles the span about the centre within the 16-bit range: −30000 … −29000 becomes
    // −30500 … −28500.
    EXPECT_EQ(HistogramZoomInRange(-32768, 32767), (std::pair{-16383, 16384}));
    EXPECT_EQ(HistogramZoomOutRange(0, 1), (std::pair{-1, 1}));
    EXPECT_EQ(HistogramZoomOutRange(-32768, 32767), (std::pair{-32768, 32767}));
    EXPECT_EQ(HistogramZoomOutRange(-30000, -29000), (std::pair{-30500, -28500}));

    struct Case { HistogramScroll action; int thumb; std::pair<int, int> range; };
    // For the range 0 … 800 a line is 100, an eighth of the span, and a page is the whole span.
    // The thumb counts from −32768: 0 gives −32768, −32768 read as 32768 gives 0, and 65535 is cut
    // to 65535 − 800.
    const Case cases[] = {
        {HistogramScroll::LineRight, 0, {100, 900}},
        {HistogramScroll::LineLeft, 0, {-100, 700}},
        {HistogramScroll::PageLeft, 0, {-800, 0}},
        {HistogramScroll::PageRight, 0, {800, 1600}},
        {HistogramScroll::Thumb, -32768, {0, 800}},      // a negative 16-bit position counts from 65536
        {HistogramScroll::Thumb, 65535, {31967, 32767}},  // clamped to 65535 - span
        {HistogramScroll::Thumb, 0, {-32768, -31968}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HistogramScrollRange(0, 800, c.action, c.thumb), c.range) << int(c.action) << " " << c.thumb;
    // A span of 3 gives an eighth of 0, which is raised to one step.
    EXPECT_EQ(HistogramScrollRange(0, 3, HistogramScroll::LineRight), (std::pair{1, 4}));  // at least one step
}

TEST(HistogramRange, ColumnRanges) {
    auto pic = FlatPicture(RGB_IMAGE, 10, 10, 1);
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    // Ten values, 0 … 9, are spread across the number of columns given as the second argument.
    d.SetHistogramRange(0, 9);
    EXPECT_EQ(d.ColumnRange(3, 10), (std::pair{3, 4}));   // neighbours share their boundary
    EXPECT_EQ(d.ColumnRange(5, 20), (std::pair{2, 2}));   // several columns per value
    EXPECT_EQ(d.ColumnRange(0, 3), (std::pair{0, 3}));
    d.SetHistogramRange(32758, 32767);
    EXPECT_EQ(d.ColumnRange(9, 10), (std::pair{32767, 32767}));  // never past the last value
}

TEST(HistogramPicture, GreyBarsCurvesAndPaletteStrip) {
    // 60 pixels of value 0, 40 of value 15; range [0, 1] over 10 columns: columns 0 … 4 show
    // value 0 (the most frequent: full height), columns 5 … 9 value 1 (no count: the margin row).
    auto pic = MakePicture(BW_IMAGE, 10, 10, [](int, int x, int y) { return x + 10 * y < 60 ? 0 : 15; });
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    d.InitFrom(nullptr);
    const ChannelValues black{0, 0, 0}, white{1, 1, 1};
    d.SetBlackWhite(&black, &white, 1.0f);
    d.BuildLookupTables();
    d.SetHistogramRange(0, 1);
    // With width 9 and no counts yet, the call returns 1.
    EXPECT_EQ(d.DrawHistogramPicture(9, 30), 1);
    ASSERT_EQ(d.ComputeHistogram(), 0);
    ASSERT_EQ(d.DrawHistogramPicture(10, 30), 0);
    EXPECT_TRUE(d.HistogramPictureValid());
    const Bitmap& bars = d.HistogramBars();
    for (int top = 0; top < 30; ++top) {
        const int fromBottom = 29 - top;
        for (int x = 0; x < 10; ++x) {
            std::uint32_t want = 0;
            // The bars are grey 0x5A5A5A and start 15 rows above the bottom: full height for value
            // 0, and only that base row for value 1.
            if (fromBottom >= 15 && (x < 5 || fromBottom == 15)) want = 0x5A5A5A;
            EXPECT_EQ(bars.Row32(top)[x], want) << "bars x " << x << " row from bottom " << fromBottom;
        }
    }
    // Curves are drawn over the bars, with white ORed in where a level falls.
    ASSERT_EQ(d.DrawHistogramCurves(), 0);
    const Bitmap& out = d.HistogramPicture();
    for (int top = 0; top < 30; ++top) {
        const int fromBottom = 29 - top;
        for (int x = 0; x < 10; ++x) {
            std::uint32_t want = bars.Row32(top)[x];
            // Level 0 of value 0 lies on row 15; level 255 of value 1 on row 15 + 14 = 29.
            if ((x < 5 && fromBottom == 15) || (x >= 5 && fromBottom == 29)) want |= 0xFFFFFF;
            // The strip below the bars, rows 17 … 27 from the top: the level of the column's value.
            if (top >= 17 && top < 28) want = x < 5 ? 0 : 0xFFFFFF;
            EXPECT_EQ(out.Row32(top)[x], want) << "curves x " << x << " row from top " << top;
        }
    }
    // Rebuilding the lookup tables marks the drawn curve as out of date.
    EXPECT_TRUE(d.CurveValid());
    d.BuildLookupTables();
    EXPECT_FALSE(d.CurveValid());
}

TEST(HistogramPicture, ColourBarsFollowTheChannelFlags) {
    auto pic = FlatPicture(RGB_IMAGE, 10, 10, 3);
    CPictureDisplay d;
    ASSERT_EQ(d.Create(pic.get(), nullptr), 0);
    d.InitFrom(nullptr);
    // Red and blue are on and green is off; the last flag is left unset.
    d.SetChannelFlags(true, false, true, std::nullopt);
    d.SetHistogramRange(3, 4);
    ASSERT_EQ(d.ComputeHistogram(), 0);
    // Width 20 over the range 3 … 4 puts value 3 in columns 0 … 9 and value 4, which has no count,
    // in columns 10 … 19.
    ASSERT_EQ(d.DrawHistogramPicture(20, 12), 0);
    // No margin for a colour picture; columns 0 … 9 show value 3, full height in red and blue.
    EXPECT_EQ(d.HistogramBars().Row32(0)[0], 0x5A005Au);
    // Column 15 shows value 4, so its top row stays black.
    EXPECT_EQ(d.HistogramBars().Row32(0)[15], 0u);
    EXPECT_EQ(d.HistogramBars().Row32(11)[15], 0x5A005Au);  // the bottom row always carries the bar
}
