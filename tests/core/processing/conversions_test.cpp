/*
 * These tests check conversions that read pixels through a CPictureDisplay. They cover gray and
 * RGB pictures built from the display's composed channels, extraction of a single layer or the
 * overlay together with its scaling, gray weights and black and white points taken from a display,
 * displays centred on zero for filter results, and the rules of the layer selection mask. Each
 * test builds a source with the proctest fixtures and wraps it in a display from Renderer with
 * fixed black and white points. It then runs one conversion into a blank destination and compares
 * samples with At.
 */
#include <gtest/gtest.h>

#include "core/display/picture_display.h"
#include "core/processing/conversions.h"
#include "core/processing/layer_selection.h"
#include "core/processing/result_documents.h"
#include "processing_fixtures.h"

using namespace proctest;

namespace {

// A renderer with fixed black and white values (no automatic scaling).
std::unique_ptr<CPictureDisplay> Renderer(CPicture& p, ChannelValues black = {0, 0, 0},
                                          ChannelValues white = {1000, 1000, 1000}) {
    // Renderer sets the black and white points in the picture's stored parameters before Create
    // and sets them again after InitFrom. The lookup tables are built last, once the levels are
    // final.
    p.StoredParams().black = black;
    p.StoredParams().white = white;
    auto d = std::make_unique<CPictureDisplay>();
    EXPECT_EQ(d->Create(&p, nullptr), 0);
    d->InitFrom(nullptr);
    d->SetBlackWhite(&black, &white, 0.0f);  // InitFrom balances the channels; these tests want them apart
    d->BuildLookupTables();
    return d;
}

TEST(ConvertToGray, WeightedSumOfTheComposedChannelsIsClamped) {
    // Colour layers hold 10000·(l + 1) + x, so each channel and column can be told apart. Layer 3
    // is the overlay.
    auto src = MakePicture(12, 10, RGB_IMAGE, true, [](int l, int x, int) { return l == 3 ? 0x7C00 : (l + 1) * 10000 + x; });
    auto display = Renderer(*src);
    auto dst = Blank(12, 10, BW_IMAGE, true);
    ConvertToGray(*dst, *display, 1.0f, 1.0f, 1.0f);
    // With all weights at 1, the first pixel sums 10000 + 20000 + 30000 = 60000, which is clamped
    // to 32767.
    EXPECT_EQ(At(*dst, 0, 0, 0), 32767);  // 60000 clamped
    EXPECT_EQ(At(*dst, 1, 3, 3), 0x7C00);  // overlay copied
    ConvertToGray(*dst, *display, 0.3f, 0.59f, 0.11f);
    // The expected value truncates toward zero through int, just like the conversion.
    EXPECT_EQ(At(*dst, 0, 2, 0), Sample(int(10002.0f * 0.3f + 20002.0f * 0.59f + 30002.0f * 0.11f)));
}

TEST(ConvertToGray, ParallelResultEqualsComposePixelPerPixel) {
    auto src = RandomPicture(97, 61, LRGB_IMAGE, false, 91, -5000, 20000);
    auto display = Renderer(*src);
    display->SetLrgbBias(100, 50, -20, 10);
    auto dst = Blank(97, 61, BW_IMAGE);
    // Odd picture sizes, an LRGB bias and a negative weight exercise the edges and the clamping,
    // both checked against ComposePixel pixel by pixel.
    ConvertToGray(*dst, *display, 0.7f, -1.3f, 2.1f);
    auto rgb = Blank(97, 61, RGB_IMAGE);
    ConvertToRgb(*rgb, *display);
    long wrong = 0;
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x) {
            std::int16_t c[3];
            display->ComposePixel(x, y, src->Header(), false, c, 1, 1);
            float g = float(c[0]) * 0.7f + float(c[1]) * -1.3f + float(c[2]) * 2.1f;
            g = std::min(std::max(g, -32768.0f), 32767.0f);
            wrong += At(*dst, 0, x, y) != Sample(int(g));
            for (int k = 0; k < 3; ++k) wrong += At(*rgb, k, x, y) != c[k];
        }
    EXPECT_EQ(wrong, 0);
}

TEST(ConvertToRgb, CmyBecomesRgb) {
    auto src = MakePicture(10, 10, CMY_IMAGE, false, [](int l, int, int) { return (l + 1) * 100; });
    auto display = Renderer(*src);
    auto dst = Blank(10, 10, RGB_IMAGE);
    ConvertToRgb(*dst, *display);
    // From the layers C = 100, M = 200 and Y = 300, each RGB channel is the sum of the other two
    // minus its own: R = M + Y − C.
    EXPECT_EQ(At(*dst, 0, 5, 5), 200 + 300 - 100);
    EXPECT_EQ(At(*dst, 1, 5, 5), 100 + 300 - 200);
    EXPECT_EQ(At(*dst, 2, 5, 5), 100 + 200 - 300);
}

TEST(ExtractLayer, CopiesTheLayerAndTakesTheChannelsScaling) {
    auto src = MakePicture(10, 10, RGB_IMAGE, true, [](int l, int x, int y) { return l == 3 ? (x == 0 ? 0x7FFF : 0x7C00) : l * 1000 + x + y; });
    auto display = Renderer(*src, {10, 20, 30}, {1010, 2020, 3030});
    const ResultDocument doc = LayerResult(*src, 1);
    CPicture layer;
    ASSERT_EQ(BuildNewPicture(doc.request, layer), NewPictureResult::Ok);
    CPictureDisplay layerDisplay;
    ASSERT_EQ(layerDisplay.Create(&layer, nullptr), 0);
    layerDisplay.InitFrom(nullptr);
    // Layer 1 holds 1000 + x + y, so (3, 4) holds 1007. The new display takes channel 1's black
    // and white (20 and 2020) for all three channels.
    ExtractLayer(layer, 1, *display, &layerDisplay);
    EXPECT_EQ(At(layer, 0, 3, 4), 1000 + 7);
    EXPECT_EQ(layerDisplay.Black(), (ChannelValues{20, 20, 20}));
    EXPECT_EQ(layerDisplay.White(), (ChannelValues{2020, 2020, 2020}));

    CPicture overlay;
    ASSERT_EQ(BuildNewPicture(OverlayResult(*src).request, overlay), NewPictureResult::Ok);
    CPictureDisplay overlayDisplay;
    ASSERT_EQ(overlayDisplay.Create(&overlay, nullptr), 0);
    overlayDisplay.InitFrom(nullptr);
    ExtractOverlay(overlay, *display, &overlayDisplay);
    // Column 0 of the overlay yields 248 in all three channels, while column 1 yields 248 only in
    // the first.
    EXPECT_EQ(At(overlay, 0, 0, 0), 248);
    EXPECT_EQ(At(overlay, 1, 0, 0), 248);
    EXPECT_EQ(At(overlay, 2, 0, 0), 248);
    EXPECT_EQ(At(overlay, 0, 1, 0), 248);
    EXPECT_EQ(At(overlay, 1, 1, 0), 0);
    EXPECT_EQ(At(overlay, 2, 1, 0), 0);
    EXPECT_EQ(overlayDisplay.White(), (ChannelValues{255, 255, 255}));
    EXPECT_EQ(overlayDisplay.HistogramHigh(), 255);
}

TEST(GreyCommand, WeightsAndDisplayValues) {
    EXPECT_EQ(ForceWeightSumOne(kNaturalGrayWeights), kNaturalGrayWeights);
    // The weights {2, 1, 1} sum to 4, so each is divided by 4.
    EXPECT_EQ(ForceWeightSumOne({2.0f, 1.0f, 1.0f}), (GrayWeights{0.5f, 0.25f, 0.25f}));

    auto src = Blank(10, 10, RGB_IMAGE);
    auto display = Renderer(*src, {100, 200, 300}, {30000, 30000, 30000});
    float weights[3] = {2.0f, 1.0f, 1.0f};
    display->SetWeights(weights);
    // With true, the requested weights are multiplied by the display's own weights: 0.5 · {2, 1,
    // 1} = {1, 0.5, 0.5}. With false they are left unchanged.
    const GrayWeights w = EffectiveGrayWeights({0.5f, 0.5f, 0.5f}, true, *display);
    EXPECT_EQ(w, (GrayWeights{1.0f, 0.5f, 0.5f}));
    EXPECT_EQ(EffectiveGrayWeights({0.5f, 0.5f, 0.5f}, false, *display), (GrayWeights{0.5f, 0.5f, 0.5f}));
    const auto [black, white] = GrayBlackWhite(*display, w);
    // Black is 1·100 + 0.5·200 + 0.5·300 = 350, and white is 30000 · 2 = 60000, clamped.
    EXPECT_EQ(black, 100 + 100 + 150);
    EXPECT_EQ(white, 32767);  // 60000 clamped
}

TEST(SpecialFilterDisplay, CentredOnZeroWithTheSourceContrast) {
    auto src = Blank(12, 12, RGB_IMAGE);
    auto display = Renderer(*src, {100, 0, -7}, {1100, 11, 0});
    const auto [black, white] = CentredBlackWhite(*display);
    // Each channel keeps its contrast width around zero, with the odd unit going to white. The
    // widths 1000, 11 and 7 become ±500, -5..6 and -3..4.
    EXPECT_EQ(black, (ChannelValues{-500, -5, -3}));
    EXPECT_EQ(white, (ChannelValues{500, 6, 4}));
    auto result = Blank(10, 10, RGB_IMAGE);
    auto resultDisplay = Renderer(*result);
    ApplyCentredDisplay(*resultDisplay, *display);
    EXPECT_EQ(resultDisplay->Black(), black);
    EXPECT_EQ(resultDisplay->HistogramLow(), -500);
}

TEST(LayerSelection, MaskRuleAndCaption) {
    // Selecting all layers and selecting none both give mask 0, which stands for all layers.
    // Selecting only the second layer sets bit 1, giving 2.
    EXPECT_EQ(LayerMaskFromSelection({true, true, true}), 0u);
    EXPECT_EQ(LayerMaskFromSelection({false, false, false}), 0u);
    EXPECT_EQ(LayerMaskFromSelection({false, true, false}), 2u);
    EXPECT_EQ(SelectionFromLayerMask(0, 3), (std::vector<bool>{true, true, true}));
    // Mask 5 sets bits 0 and 2, so layers 1 and 3 of 4 are selected.
    EXPECT_EQ(SelectionFromLayerMask(5, 4), (std::vector<bool>{true, false, true, false}));
    EXPECT_STREQ(LayerButtonCaption(0), "Ebenen: Alle");
    EXPECT_STREQ(LayerButtonCaption(4), "Ebenen: Benutzerdefiniert");

    MappingMatrix m{};
    m[0][0] = 2.0f;
    m[0][1] = 6.0f;
    m[1][0] = 1.0f;
    m[1][1] = -1.0f;  // sums to 0: unchanged
    m[2][2] = 5.0f;   // beyond the layer count: untouched
    // Each row within the layer count is scaled to sum to 1 ({2, 6} → {0.25, 0.75}). A row summing
    // to 0 and entries beyond the count are left as they are.
    NormaliseMappingMatrix(m, 2);
    EXPECT_EQ(m[0][0], 0.25f);
    EXPECT_EQ(m[0][1], 0.75f);
    EXPECT_EQ(m[1][0], 1.0f);
    EXPECT_EQ(m[1][1], -1.0f);
    EXPECT_EQ(m[2][2], 5.0f);
}

}  // namespace
