#pragma once
// The scaling tool's arithmetic: thresholds of the automatic scaling, the
// step buttons for brightness, contrast and gamma, and the handlers of the
// tool window's fields. The tool window only forwards to these.

#include <array>
#include <cstdint>

#include "core/display/picture_display.h"

// Automatic-scaling modes, the preset list's index minus 1 (-1 is "<auto-scaling...>").
enum AutoScaleMode : int {
    AUTOSCALE_NONE = -1,
    AUTOSCALE_DEEPSKY = 0,
    AUTOSCALE_DEEPSKY_BRIGHT = 1,
    AUTOSCALE_PLANET = 2,
    AUTOSCALE_MOON_DARK = 3,
    AUTOSCALE_MOON_BRIGHT = 4,
    AUTOSCALE_SUN = 5,
    AUTOSCALE_OPEN = 6,  // a picture opened without stored black and white values
};

// T0 … T3 for a picture of `pixelCount` pixels: N·0.000025, N·0.0005, N·0.01,
// N·0.08 truncated; T0 … T2 kept in [1, 65535].
std::array<std::int32_t, 4> AutoScaleThresholds(std::int64_t pixelCount);
// Which threshold gives black (from below) and white (from above) in a mode.
std::pair<int, int> AutoScaleThresholdIndices(int mode);

enum class ScalingStep {
    BrightnessMinus,  // "Helligkeit" "-"
    BrightnessPlus,
    ContrastMinus,    // "Kontrast" "-"
    ContrastPlus,
    GammaMinus,
    GammaPlus,
};
// Applies one step button. False (and nothing changes) when a value would
// leave the 16-bit range or the exponent its button's limit.
bool ApplyScalingStep(CPictureDisplay& display, ScalingStep step);

// "beibehalten" clicked: stores keepRatio; when set, the white values are
// balanced; tables rebuilt, owner redrawn.
void SetKeepRatioChecked(CPictureDisplay& display, bool keepRatio);
// The exponent edit lost the focus.
void SetExponentEdited(CPictureDisplay& display, float exponent);
// A preset chosen: AutoScale(index - 1), tables rebuilt, owner redrawn.
DisplayResult ApplyScalingPreset(CPictureDisplay& display, int listIndex);
// The value the tool shows for a weight or the exponent: two decimals.
float RoundForDisplay(float value);

// The "Lookup-Table-Typ" list: entries 0 … 2 are the level modes, followed by
// the two automatic stretches.
enum : int { LOOKUP_TYPE_MTF = 3, LOOKUP_TYPE_ASINH = 4, LOOKUP_TYPE_COUNT = 5 };
// The entry that shows a renderer's current curve.
int LookupTypeIndex(const CPictureDisplay& display);
// An entry chosen: a level mode drops any stretch; a stretch entry runs the
// automatic stretch with `parameter` (MTF: target level, asinh: strength;
// 0 = default) on the standard levels. Tables rebuilt, owner redrawn.
void ApplyLookupType(CPictureDisplay& display, int index, float parameter);
// The stretch parameter edited: the MTF stretch is chosen anew for the new
// target; the asinh curve takes the new strength. Tables rebuilt, owner redrawn.
void SetStretchParameterEdited(CPictureDisplay& display, float parameter);
// The value the stretch parameter field shows: the MTF target or the asinh strength.
float StretchParameterShown(const DisplayStretch& stretch);
