/*
 * Brings tool-window positions back onto the screen at start-up and lays them out on request. Both
 * functions use the same fixed places: a column measured back from the screen's right edge, or x =
 * 1, at a few fixed heights. CorrectWindowPoints moves only the points that lie within 10 pixels
 * of the right or bottom edge or beyond it, and marks the moved tools as open. ArrangeWindowPoints
 * moves all eight points and leaves the tool bits alone.
 */
#include "core/settings/window_points.h"

namespace {

bool OffScreen(std::uint32_t point, int screenWidth, int screenHeight) {
    // A point counts as off-screen when either coordinate exceeds the screen size minus 10.
    // kNoWindowPoint unpacks to 65000 on both axes, so it is off-screen on any screen below 65010
    // pixels.
    return WindowPointX(point) > screenWidth - 10 || WindowPointY(point) > screenHeight - 10;
}

std::uint32_t At(int x, int y) {
    return PackWindowPoint(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
}

}  // namespace

void CorrectWindowPoints(AppSettings& s, int w, int h) {
    struct Row {
        // This is a reference, so assigning to r.point writes straight into the settings.
        std::uint32_t& point;
        int x, y;
        std::uint32_t toolBit;  // 0: not made visible
    };
    Row rows[] = {
        {s.m_Reg_nZoomNavigator_WindowPoint, w - 232, 95, TOOL_ZOOM_NAVIGATOR},
        {s.m_Reg_nScaling_WindowPoint, w - 232, 73, TOOL_SCALING},
        {s.m_Reg_nHistogram_WindowPoint, 1, 300, TOOL_HISTOGRAM},
        {s.m_Reg_nPhotometry_WindowPoint, 1, 95, TOOL_PHOTOMETRY},
        {s.m_Reg_nImageInfo_WindowPoint, 1, 73, TOOL_IMAGE_INFO},
        {s.m_Reg_nMiniWebBrowser_WindowPoint, w - 232, 117, TOOL_HELP_WIZARD},
        {s.m_Reg_nPreview_WindowPoint, w - 456, 73, 0},
        {s.m_Reg_nSetReference_WindowPoint, w - 367, 73, 0},
    };
    for (Row& r : rows) {
        if (!OffScreen(r.point, w, h)) continue;
        // For example, with w = 1920 the zoom navigator is moved to (1688, 95).
        r.point = At(r.x, r.y);
        // Preview and SetReference have toolBit 0, so they are moved without being marked open.
        s.m_Reg_Tools_bIn_bPh_bHi_bSk_bZN |= static_cast<std::int32_t>(r.toolBit);
    }
}

void ArrangeWindowPoints(AppSettings& s, int w) {
    // These places match the rows in CorrectWindowPoints; the screen height plays no part in them.
    s.m_Reg_nZoomNavigator_WindowPoint = At(w - 232, 95);
    s.m_Reg_nScaling_WindowPoint = At(w - 232, 73);
    s.m_Reg_nHistogram_WindowPoint = At(1, 300);
    s.m_Reg_nPhotometry_WindowPoint = At(1, 95);
    s.m_Reg_nImageInfo_WindowPoint = At(1, 73);
    s.m_Reg_nSetReference_WindowPoint = At(w - 367, 73);
    s.m_Reg_nPreview_WindowPoint = At(w - 456, 73);
    s.m_Reg_nMiniWebBrowser_WindowPoint = At(w - 232, 117);
}
