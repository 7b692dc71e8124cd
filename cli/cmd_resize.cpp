// resize IN OUT W H: a new picture of W × H (10 … 14000), binned or interpolated.
#include "cli/commands.h"
#include "cli/picture_io.h"
#include "core/processing/resample.h"

int RunResize(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {});
    args.Allow({});
    args.RequirePositional(4);
    // Both sizes are parsed before the range check, which also keeps the uint16 casts below exact.
    const long w = ParseInt(args.positional[2], "W"), h = ParseInt(args.positional[3], "H");
    if (w < 10 || w > 14000 || h < 10 || h > 14000) throw UsageError("W und H müssen im Bereich 10 … 14000 liegen");
    CPicture source, result;
    LoadPicture(args.positional[0], source);
    // The result is first built with the new W × H size, then Resample fills it from the source.
    BuildResult(ResizeResult(source, std::uint16_t(w), std::uint16_t(h)), result);
    Resample(result, source, 0.0f, nullptr, 0);
    // The display parameters saved come from the source, not the result.
    SavePicture(args.positional[1], result, ResultParams(source));
    return 0;
}
