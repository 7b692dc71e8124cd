// photometry IN X Y [--aperture W,H] [--ring RX,RY] [--coefficient C]
// [display options]: the photometry tool's statistics text for the position,
// then the total brightness, the colour ratios and the magnitude.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/display_options.h"
#include "cli/picture_io.h"
#include "core/display/photometry.h"
#include "core/formats/format_dispatch.h"

namespace {

// Whole numbers within the ranges of the tool's fields.
int Field(double v, int low, int high, const std::string& what) {
    // A value passes only if it has no fractional part and lies in low … high inclusive. The
    // comparison is also false for NaN, which is therefore rejected. For a limit of 121, both 3.5
    // and 122 raise UsageError naming the option.
    if (v != double(long(v)) || v < low || v > high)
        throw UsageError(what + " muss eine ganze Zahl im Bereich " + std::to_string(low) + " … " + std::to_string(high) + " sein");
    return int(v);
}

}  // namespace

int RunPhotometry(int argc, char** argv) {
    // The permitted names are these three plus every display option name.
    const std::set<std::string> own = {"--aperture", "--ring", "--coefficient"};
    const CliArgs args = ParseArgs(argc, argv, 1, DisplayOptionFlags());
    args.Allow(Union(own, DisplayOptionNames()));
    args.RequirePositional(3);
    const DisplayOptions options = ParseDisplayOptions(args);
    PhotometryGeometry g;
    // X and Y are checked against fixed limits here; the picture's size is known only after
    // loading.
    g.x = Field(ParseNumber(args.positional[1], "X"), 0, 13999, "X");
    g.y = Field(ParseNumber(args.positional[2], "Y"), 0, 13999, "Y");
    // When given, --aperture supplies width then height, each checked to 1 … 121. When absent, the
    // geometry keeps its own values.
    if (const auto a = args.GetList("--aperture", {2})) {
        g.apertureWidth = Field((*a)[0], 1, 121, "--aperture");
        g.apertureHeight = Field((*a)[1], 1, 121, "--aperture");
    }
    if (const auto r = args.GetList("--ring", {2})) {
        g.ringX = Field((*r)[0], 1, 61, "--ring");
        g.ringY = Field((*r)[1], 1, 61, "--ring");
    }
    std::optional<double> coefficient = args.GetNumber("--coefficient");
    // The negated range test also rejects NaN.
    if (coefficient && !(*coefficient >= 0.0 && *coefficient <= 99999997952.0))
        throw UsageError("--coefficient muss im Bereich 0 … 99999997952 liegen");

    CPicture picture;
    LoadPicture(args.positional[0], picture);
    CPictureDisplay display;
    SetUpRenderer(display, picture, options);
    // The coefficient edit comes after the renderer is set up, and only when the option was given.
    if (coefficient) ApplyCoefficientEdit(picture, float(*coefficient));

    // Field checked fixed limits only. Now that width and height are known, the geometry is fitted
    // to the picture before measuring.
    g = ClampPhotometryGeometry(g, picture.Header().width, picture.Header().height);
    std::int32_t total = 0;
    // Total starts at 0 and the ratios at -1; these are what gets printed if ApertureStatistics
    // leaves them unchanged.
    float ratios[3] = {-1.0f, -1.0f, -1.0f};
    const std::string text =
        ApertureStatistics(picture, g.x, g.y, g.ringX, g.ringY, g.apertureWidth, g.apertureHeight, &display, &total, ratios);
    const auto r = FormatRatios(ratios);
    std::printf("%s\n", text.c_str());
    std::printf("brightness %d\n", int(total));
    std::printf("ratios %s %s %s\n", r[0].c_str(), r[1].c_str(), r[2].c_str());
    // The magnitude combines the picture's coefficient with the total just measured.
    std::printf("magnitude %s\n", FormatMagnitude(picture.photometricCoefficient, total).c_str());
    return 0;
}
