#pragma once
// Tool-window positions: the start-up correction of positions that lie off
// the screen, and the arrangement of "Fenster Anordnen".

#include <cstdint>

#include "core/settings/app_settings.h"

// Bits of m_Reg_Tools_bIn_bPh_bHi_bSk_bZN: the tool windows that are open.
enum ToolBit : std::uint32_t {
    TOOL_ZOOM_NAVIGATOR = 1u << 0,
    TOOL_SCALING = 1u << 1,
    TOOL_HISTOGRAM = 1u << 2,
    TOOL_PHOTOMETRY = 1u << 3,
    TOOL_IMAGE_INFO = 1u << 4,
    TOOL_HELP_WIZARD = 1u << 5,
};

// Replaces every stored position with x > screenWidth − 10 or
// y > screenHeight − 10 (the "no position yet" value included) by its place
// at the screen edge; the five tools and the help wizard whose position was
// replaced are also marked visible in the tool bits. screenWidth is the
// primary screen's width, or the virtual desktop's with several monitors.
void CorrectWindowPoints(AppSettings& settings, int screenWidth, int screenHeight);

// Sets every window point to its arranged place ("Fenster Anordnen").
void ArrangeWindowPoints(AppSettings& settings, int screenWidth);
