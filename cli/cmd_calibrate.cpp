// calibrate IN OUT [--dark D] [--flat F] [--dark-divisor X] [--flat-factor F|auto] [--add N]:
// dark-frame and flat-field correction as the "Aktionen" command runs it.
#include <cstdio>

#include "cli/commands.h"
#include "cli/picture_io.h"
#include "core/common/text_exception.h"
#include "core/processing/dark_flat.h"

int RunCalibrate(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {});
    args.Allow({"--dark", "--flat", "--dark-divisor", "--flat-factor", "--add"});
    args.RequirePositional(2);
    DarkFlatParams params;
    params.darkDivisor = float(args.GetNumber("--dark-divisor").value_or(1.0));
    if (params.darkDivisor < 0.1f || params.darkDivisor > 100.0f) throw UsageError("--dark-divisor muss im Bereich 0.1 … 100 liegen");
    const std::string factor = args.Get("--flat-factor").value_or("auto");
    if (factor == "auto") {
        params.flatFactor = 0.0f;
    } else {
        params.flatFactor = float(ParseNumber(factor, "--flat-factor"));
        if (params.flatFactor < 1.0f || params.flatFactor > 32767.0f)
            throw UsageError("--flat-factor muss auto sein oder im Bereich 1 … 32767 liegen");
    }
    params.addend = std::int16_t(IntOption(args, "--add", -32768, 32767, 0));

    CPicture picture, dark, flat;
    LoadPicture(args.positional[0], picture);
    // As in the program: a file that cannot be read is reported and left out.
    if (const auto path = args.Get("--dark")) {
        try {
            LoadPicture(*path, dark);
            params.useDark = true;
        } catch (const CTextException&) {
            std::fprintf(stderr, "Dunkelstrombild konnte nicht geladen werden!\n");
        }
    }
    if (const auto path = args.Get("--flat")) {
        try {
            LoadPicture(*path, flat);
            params.useFlat = true;
        } catch (const CTextException&) {
            std::fprintf(stderr, "Flatfield-Bild konnte nicht geladen werden!\n");
        }
    }
    std::string title;
    const PictureResult r = ApplyDarkFlat(picture, title, params.useDark ? &dark : nullptr,
                                          params.useFlat ? &flat : nullptr, params);
    if (r != DF_OK) throw CTextException(DarkFlatMessage(r));
    SavePicture(args.positional[1], picture, ResultParams(picture));
    return 0;
}
