// mirror IN OUT h|v: h exchanges top and bottom ("Horizontal"), v left and right ("Vertikal").
#include "cli/commands.h"
#include "cli/picture_io.h"
#include "core/processing/rotate_mirror.h"

int RunMirror(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {});
    args.Allow({});
    args.RequirePositional(3);
    const std::string& axis = args.positional[2];
    if (axis != "h" && axis != "v") throw UsageError("Die Achse ist h oder v");
    CPicture picture;
    LoadPicture(args.positional[0], picture);
    Mirror(picture, axis == "h");
    SavePicture(args.positional[1], picture, ResultParams(picture));
    return 0;
}
