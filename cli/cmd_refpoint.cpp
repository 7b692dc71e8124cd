// refpoint IN X Y [--method 0..4] [--search S] [--gravity G]: the reference
// search from a rough position; prints "x y".
#include <cstdio>

#include "cli/commands.h"
#include "cli/picture_io.h"
#include "core/compositing/ref_search.h"
#include "core/settings/app_settings.h"

int RunRefpoint(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {});
    args.Allow({"--method", "--search", "--gravity"});
    args.RequirePositional(3);
    const float x = float(ParseNumber(args.positional[1], "X"));
    const float y = float(ParseNumber(args.positional[2], "Y"));
    // Defaults come from a default-constructed AppSettings, using its first search parameter set.
    // Options not given therefore fall back to built-in settings.
    const RefSearchParams defaults = SearchParamsFromSettings(AppSettings{})[0];
    const int method = int(IntOption(args, "--method", 0, 4, defaults.method));
    // The search and gravity sizes are capped by the compositing limits kMaxSearchHalfSize and
    // kMaxCentroidHalfSize.
    const int s = int(IntOption(args, "--search", 0, kMaxSearchHalfSize, defaults.search));
    const int g = int(IntOption(args, "--gravity", 0, kMaxCentroidHalfSize, defaults.gravity));
    CPicture picture;
    LoadPicture(args.positional[0], picture);
    const RefSearchResult r = FindReference(picture, method, x, y, s, g);
    // The found position is printed with two decimals, separated by a space.
    std::printf("%.2f %.2f\n", r.x, r.y);
    return 0;
}
