/*
 * Checks that each result function describes the new document its operation needs, and that
 * BuildNewPicture creates it. Size, type, layer count and overlay follow the operation, while
 * pixel width, comments and layer names carry over from the source. Filter results shrink by the
 * mask size minus 1: highpass size 1 is 5 × 5 (−4), lowpass size 2 is 7 × 7 (−6), special and
 * noise filters are 3 × 3 (−2), and unsharp mask 5 is 9 × 9 (−8).
 */
#include <gtest/gtest.h>

#include "core/processing/result_documents.h"
#include "processing_fixtures.h"

using namespace proctest;

namespace {

TEST(ResultDocuments, SizesTypesAndTitles) {
    const char* names[] = {"Ha", "OIII"};
    CPicture src;
    // Two user-defined layers named Ha and OIII, plus an overlay.
    ASSERT_NE(src.Create(100, 80, USERDEFINED_IMAGE, true, 2, names), 0u);
    src.SetPixelSize(9.0f, 7.0f);
    ASSERT_EQ(src.AllocateLayers(true), PR_OK);
    src.SetComments({"first"});
    src.LockInfo(nullptr);
    src.UnlockInfo();

    struct Case { ResultDocument doc; int w, h; ImageType type; int layers; bool overlay; const char* title; };
    const Case cases[] = {
        {HighpassResult(src, 1), 96, 76, USERDEFINED_IMAGE, 2, true, "Hochpassfilter"},
        {LowpassResult(src, 2), 94, 74, USERDEFINED_IMAGE, 2, true, "Tiefpassfilter"},
        {SpecialFilterResult(src), 98, 78, USERDEFINED_IMAGE, 2, true, "Spezialfilter"},
        {NoiseFilterResult(src), 98, 78, USERDEFINED_IMAGE, 2, true, "Rauschfilter"},
        {UnsharpMaskResult(src, 5), 92, 72, USERDEFINED_IMAGE, 2, true, "Unscharf Maskiert"},
        {CropResult(src, 30, 20), 30, 20, USERDEFINED_IMAGE, 2, true, "Ausschnitt"},
        {ResizeResult(src, 200, 160), 200, 160, USERDEFINED_IMAGE, 2, true, "Neue Größe"},
        {GrayResult(src), 100, 80, BW_IMAGE, 1, true, "Graubild"},
        {RgbResult(src), 100, 80, RGB_IMAGE, 3, true, "RGB_konvertiert"},
        {LayerResult(src, 1), 100, 80, BW_IMAGE, 1, false, "Layer #02-Anteil"},
        {OverlayResult(src), 100, 80, RGB_IMAGE, 3, true, "Overlay"},
    };
    for (const Case& c : cases) {
        CPicture out;
        ASSERT_EQ(BuildNewPicture(c.doc.request, out), NewPictureResult::Ok) << c.title;
        EXPECT_EQ(c.doc.title, c.title);
        EXPECT_EQ(out.Header().width, c.w) << c.title;
        EXPECT_EQ(out.Header().height, c.h);
        EXPECT_EQ(out.Header().type, c.type);
        EXPECT_EQ(out.Header().layerCount, c.layers);
        EXPECT_EQ(bool(out.Header().hasOverlay), c.overlay) << c.title;
        EXPECT_EQ(out.Header().pixelWidth, 9.0f);
        EXPECT_EQ(out.Info().commentCount, 1);
        if (c.type == USERDEFINED_IMAGE) {
            EXPECT_STREQ(out.Header().layerNames[1], "OIII");
        }
    }

    auto rgb = Blank(20, 20, RGB_IMAGE);
    // For an RGB picture the title names the colour of layer 1 rather than its number.
    EXPECT_EQ(LayerResult(*rgb, 1).title, "Gruen-Anteil");
}

}  // namespace
