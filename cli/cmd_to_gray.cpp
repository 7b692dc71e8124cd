// to-gray IN OUT [--weights R,G,B] [--use-display-weights]: a grey picture
// through the source's display mapping (a renderer started from the stored parameters).
#include <cstdio>

#include "cli/commands.h"
#include "cli/picture_io.h"
#include "core/display/picture_display.h"
#include "core/processing/conversions.h"

int RunToGray(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {"--use-display-weights"});
    args.Allow({"--weights", "--use-display-weights"});
    args.RequirePositional(2);
    // Weights start from the natural grey weights. --weights replaces all three, without the range
    // check that display --weights applies.
    GrayWeights dialog = kNaturalGrayWeights;
    if (const auto w = args.GetList("--weights", {3})) dialog = {float((*w)[0]), float((*w)[1]), float((*w)[2])};
    CPicture source, result;
    LoadPicture(args.positional[0], source);
    CPictureDisplay display;
    StartRenderer(display, source);
    // The effective weights depend on the source renderer and on whether --use-display-weights was
    // given.
    const GrayWeights w = EffectiveGrayWeights(dialog, args.Has("--use-display-weights"), display);
    // Black and white for the grey result are derived from the source display with the chosen
    // weights, before the result exists.
    const auto [black, white] = GrayBlackWhite(display, w);
    BuildResult(GrayResult(source), result);
    CPictureDisplay resultDisplay;
    StartRenderer(resultDisplay, result);
    // The grey levels go onto the result's renderer before conversion, and its parameters are the
    // ones saved.
    ApplyGreyDisplay(resultDisplay, black, white);
    ConvertToGray(result, display, w[0], w[1], w[2]);
    SavePicture(args.positional[1], result, StoredFrom(resultDisplay));
    return 0;
}
