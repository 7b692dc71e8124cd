// to-rgb IN OUT: an RGB picture of the composed display channels.
#include <cstdio>

#include "cli/commands.h"
#include "cli/picture_io.h"
#include "core/display/picture_display.h"
#include "core/processing/conversions.h"

int RunToRgb(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {});
    args.Allow({});
    args.RequirePositional(2);
    CPicture source, result;
    LoadPicture(args.positional[0], source);
    CPictureDisplay display;
    StartRenderer(display, source);
    BuildResult(RgbResult(source), result);
    ConvertToRgb(result, display);
    ChannelParams params = StoredFrom(display);
    params.matrix.reset();  // an RGB picture has no mapping matrix
    params.lrgbBias = {};
    SavePicture(args.positional[1], result, params);
    return 0;
}
