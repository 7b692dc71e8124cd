#pragma once
// The display options of every command that renders a picture or needs a
// renderer: --black V|R,G,B, --white V|R,G,B, --exponent E, --weights R,G,B,
// --auto MODE, --lut-mode 0..2, --palette 0..2, --invert, --periodic,
// --no-overlay, --lrgb-bias L,R,G,B, --stretch linear|mtf[:TARGET]|asinh[:BETA].
// Without them a renderer starts as a new
// view's does: from the picture's stored parameters, or scaled automatically.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "cli/cli_args.h"
#include "core/display/picture_display.h"

struct DisplayOptions {
    std::optional<ChannelValues> black, white;
    std::optional<float> exponent;
    std::optional<std::array<float, 3>> weights;
    std::optional<int> autoMode;
    std::optional<std::uint16_t> levelMode, palette;
    bool invert = false, periodic = false, noOverlay = false;
    std::optional<std::array<std::int16_t, 4>> lrgbBias;
    // The automatic stretch: the curve and its parameter (0 = default).
    std::optional<StretchKind> stretch;
    float stretchParameter = 0.0f;
};

// Flags among the display options (they take no value), for ParseArgs.
const std::set<std::string>& DisplayOptionFlags();
// Every display option name, for CliArgs::Allow.
const std::set<std::string>& DisplayOptionNames();
// Reads the display options; UsageError on malformed or out-of-range values.
DisplayOptions ParseDisplayOptions(const CliArgs& args);

// Binds `display` to `picture`, initialises it without a source and applies
// the options in the order weights, LRGB bias, automatic scaling, automatic
// stretch, black / white / exponent, table options, overlay. Throws CTextException when the
// renderer cannot be created.
void SetUpRenderer(CPictureDisplay& display, CPicture& picture, const DisplayOptions& options);

// Merges two name sets (a command's own options and the display options).
std::set<std::string> Union(std::set<std::string> a, const std::set<std::string>& b);
