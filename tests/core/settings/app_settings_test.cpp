/*
 * Checks AppSettings against an in-memory MemorySettingsStore: the defaults a first start gets,
 * how floats are stored as scaled integers and read back, how a zero read back turns into a
 * default, how a window point packs two 16-bit coordinates into one 32-bit value, and how
 * CorrectWindowPoints pulls off-screen points back to the screen. Each test builds its own store
 * and settings objects, so nothing is shared between tests. WriteAll followed by ReadAll on a
 * fresh object is the round trip under test.
 */
#include <gtest/gtest.h>

#include "core/settings/app_settings.h"

namespace {

TEST(AppSettings, FirstStartHasDefaults) {
    MemorySettingsStore store;
    AppSettings s;
    // Set to a non-default value first, which proves that ReadAll overwrites it from an empty
    // store instead of keeping what was there.
    s.m_Reg_nSettings_Ram = 5;
    s.ReadAll(store);
    EXPECT_EQ(s.m_Reg_nSettings_Ram, 64);
    EXPECT_EQ(s.m_Reg_nComposite_bBorders_bErrors_bAverage, 4);
    EXPECT_EQ(s.m_Reg_nComposite_nRefPoints, 2);
    EXPECT_FLOAT_EQ(s.m_Reg_nComposite_nSizeFactor, 1.0f);
    EXPECT_FLOAT_EQ(s.m_Reg_DarkFlat_nFlatFkt, 10000.0f);
    EXPECT_FLOAT_EQ(s.m_Reg_nGraypic_Green, 0.59f);
    // Equals PackWindowPoint(65000, 65000), the no-position value: 65000 is 0xFDE8 in each half.
    EXPECT_EQ(s.m_Reg_nScaling_WindowPoint, 0xFDE8FDE8u);
    EXPECT_EQ(s.m_Reg_SetReference_nSearch[3], 12);
    EXPECT_EQ(s.m_Reg_SetReference_nGravity[0], 4);
    EXPECT_EQ(s.m_Reg_nNoise_nLimit, 100);
    EXPECT_EQ(s.m_Reg_nOverlayForming_bInvert_bTransparency_nMethod, 16);
    EXPECT_TRUE(s.m_Reg_strMainfolder.empty());
}

TEST(AppSettings, ScaledValuesAndZeroMeansDefault) {
    MemorySettingsStore store;
    AppSettings s;
    s.m_Reg_nComposite_nSizeFactor = 0.5f;
    s.m_Reg_nComposite_nRed = 0.00005f;
    s.m_Reg_nComposite_bBorders_bErrors_bAverage = 0;  // every box cleared
    s.m_Reg_nGraypic_Green = 0.59f;
    s.m_Reg_DarkFlat_strDarkFile = "/tmp/dark.fts";
    s.m_Reg_SetReference_nSearch[1] = 20;
    s.WriteAll(store);
    // Floats are stored as integers times 10000, so 0.5 becomes 5000.
    EXPECT_EQ(store.ints.at("AppData/m_Reg_nComposite_nSizeFactor"), 5000);
    // 0.00005 × 10000 = 0.5 is stored as 0, which reads back as the default 1.0 below.
    EXPECT_EQ(store.ints.at("AppData/m_Reg_nComposite_nRed"), 0);
    // 0.59f × 10000 falls just below 5900 in float, so the stored 5900 shows the value is rounded,
    // not truncated.
    EXPECT_EQ(store.ints.at("AppData/m_Reg_nGraypic_Green"), 5900);  // survives the float error
    // Array element 1 is stored under the key ending in 2, so keys count from one.
    EXPECT_EQ(store.ints.at("AppData/m_Reg_SetReference_nSearch2"), 20);

    AppSettings back;
    back.ReadAll(store);
    EXPECT_FLOAT_EQ(back.m_Reg_nComposite_nSizeFactor, 0.5f);
    EXPECT_FLOAT_EQ(back.m_Reg_nComposite_nRed, 1.0f);
    // A stored 0 reads back as the default 4, the same zero-means-default rule as for nRed.
    EXPECT_EQ(back.m_Reg_nComposite_bBorders_bErrors_bAverage, 4);
    EXPECT_EQ(back.m_Reg_DarkFlat_strDarkFile, "/tmp/dark.fts");
    EXPECT_EQ(back.m_Reg_SetReference_nSearch[1], 20);
}

TEST(AppSettings, WindowPointPacking) {
    const std::uint32_t p = PackWindowPoint(1920, 35);
    EXPECT_EQ(p, (1920u << 16) | 35u);
    EXPECT_EQ(WindowPointX(p), 1920);
    EXPECT_EQ(WindowPointY(p), 35);
    EXPECT_EQ(PackWindowPoint(65000, 65000), kNoWindowPoint);

    MemorySettingsStore store;
    AppSettings s;
    s.m_Reg_nHistogram_WindowPoint = PackWindowPoint(65535, 1);  // above 0x7FFFFFFF
    s.WriteAll(store);
    AppSettings back;
    back.ReadAll(store);
    // The round trip keeps a value above the signed 32-bit range unchanged.
    EXPECT_EQ(back.m_Reg_nHistogram_WindowPoint, PackWindowPoint(65535, 1));
}

}  // namespace

#include "core/settings/window_points.h"

namespace {

TEST(WindowPoints, OffScreenPositionsMoveToTheEdgeAndOpenTheirTool) {
    AppSettings s;  // first start: every point is "no position yet"
    s.m_Reg_nHistogram_WindowPoint = PackWindowPoint(200, 200);  // on screen: kept
    s.m_Reg_nScaling_WindowPoint = PackWindowPoint(5000, 10);
    s.m_Reg_nPreview_WindowPoint = PackWindowPoint(1271, 10);  // x > 1280 - 10
    // Screen of 1280 × 1024. Scaling, ZoomNavigator and MiniWebBrowser end up at x 1048, stacked
    // 22 pixels apart from y 73.
    CorrectWindowPoints(s, 1280, 1024);
    EXPECT_EQ(s.m_Reg_nScaling_WindowPoint, PackWindowPoint(1048, 73));
    EXPECT_EQ(s.m_Reg_nHistogram_WindowPoint, PackWindowPoint(200, 200));
    EXPECT_EQ(s.m_Reg_nZoomNavigator_WindowPoint, PackWindowPoint(1048, 95));
    EXPECT_EQ(s.m_Reg_nMiniWebBrowser_WindowPoint, PackWindowPoint(1048, 117));
    EXPECT_EQ(s.m_Reg_nPreview_WindowPoint, PackWindowPoint(1280 - 456, 73));
    EXPECT_EQ(s.m_Reg_nSetReference_WindowPoint, PackWindowPoint(1280 - 367, 73));
    // Every tool whose point was replaced opens; the histogram kept its point and stays closed.
    EXPECT_EQ(s.m_Reg_Tools_bIn_bPh_bHi_bSk_bZN,
              int(TOOL_ZOOM_NAVIGATOR | TOOL_SCALING | TOOL_PHOTOMETRY | TOOL_IMAGE_INFO | TOOL_HELP_WIZARD));
}

}  // namespace
