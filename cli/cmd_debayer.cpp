// debayer IN OUT [--pattern P] [--method M]: an RGB picture from a raw mosaic.
#include "cli/commands.h"
#include "cli/picture_io.h"
#include "core/processing/debayer.h"

// Builds DebayerOptions from the two optional flags; an absent flag leaves the default of
// DebayerOptions in place, and a word the parser does not know throws UsageError listing the
// accepted names.
static DebayerOptions DebayerOptionsFrom(const CliArgs& args) {
    DebayerOptions options;
    if (const auto method = args.Get("--method")) {
        const auto parsed = ParseDebayerMethod(*method);
        if (!parsed) throw UsageError("--method erlaubt bilinear, rcd oder superpixel");
        options.method = *parsed;
    }
    if (const auto word = args.Get("--pattern")) {
        const auto parsed = ParseCfaPattern(*word);
        if (!parsed) throw UsageError("--pattern erlaubt RGGB, BGGR, GRBG oder GBRG");
        BayerPattern pattern;  // starts at the first stored sample
        pattern.pattern = *parsed;
        options.pattern = pattern;
    }
    return options;
}

int RunDebayer(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {});
    args.Allow({"--pattern", "--method"});
    args.RequirePositional(2);
    // The options are parsed before the picture is loaded, so a bad flag fails without reading the
    // input file.
    const DebayerOptions options = DebayerOptionsFrom(args);
    CPicture source;
    LoadPicture(args.positional[0], source);
    const auto result = DebayerToNewPicture(source, options);
    // The result is RGB, so the source's mapping matrix and LRGB bias are dropped, while the rest
    // of the source's result params is kept for saving.
    ChannelParams params = ResultParams(source);
    params.matrix.reset();
    params.lrgbBias = {};
    SavePicture(args.positional[1], *result, params);
    return 0;
}
