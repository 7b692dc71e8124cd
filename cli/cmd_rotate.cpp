// rotate IN OUT 90|-90|180: 90 turns right (clockwise), -90 left.
#include "cli/commands.h"
#include "cli/picture_io.h"
#include "core/common/text_exception.h"
#include "core/processing/rotate_mirror.h"

int RunRotate(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {});
    args.Allow({});
    args.RequirePositional(3);
    const std::string& angle = args.positional[2];
    // The angle text must match exactly, mapping 180 to 0, 90 to 1 and -90 to 2. Text such as
    // "+90" or "270" gets -1 and is rejected.
    const int mode = angle == "180" ? 0 : angle == "90" ? 1 : angle == "-90" ? 2 : -1;
    if (mode < 0) throw UsageError("Der Winkel ist 90, -90 oder 180");
    CPicture picture;
    LoadPicture(args.positional[0], picture);
    // A false result from Rotate is reported as lack of memory.
    if (!Rotate(picture, mode)) throw CTextException("Für diese Aktion steht zu wenig Speicher zur Verfügung!");
    SavePicture(args.positional[1], picture, ResultParams(picture));
    return 0;
}
