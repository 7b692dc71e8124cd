// colour-balance IN OUT [--region X,Y,W,H] [--apply]: neutral sky background,
// and with --region the white balance of a star or region. Without --apply
// only the display parameters saved with OUT change; with it the samples.
// Prints "background R G B" and "gains R G B".
#include <cstdio>

#include "cli/commands.h"
#include "cli/picture_io.h"
#include "core/common/text_exception.h"
#include "core/processing/colour_balance.h"

int RunColourBalance(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {"--apply"});
    args.Allow({"--region", "--apply"});
    args.RequirePositional(2);
    const auto region = args.GetList("--region", {4});
    CPicture picture;
    LoadPicture(args.positional[0], picture);
    if (const char* problem = ColourBalanceProblem(picture); *problem) throw CTextException(problem);
    ColourBalance balance;
    balance.background = BackgroundMedians(picture);
    if (region) {
        const RegionRect rect{int((*region)[0]), int((*region)[1]), int((*region)[2]), int((*region)[3])};
        const auto gains = WhiteBalanceGains(picture, rect, balance.background);
        if (!gains) throw CTextException("Im gewählten Bereich ist kein Signal über dem Himmelshintergrund!");
        balance.gain = *gains;
    }
    std::printf("background %.2f %.2f %.2f\n", balance.background[0], balance.background[1], balance.background[2]);
    std::printf("gains %.4f %.4f %.4f\n", balance.gain[0], balance.gain[1], balance.gain[2]);
    ChannelParams params = ResultParams(picture);
    if (args.Has("--apply")) {
        ApplyColourBalance(picture, balance);
    } else {
        CPictureDisplay display;
        StartRenderer(display, picture);
        std::array<std::int16_t, 3> black = display.Params().black.value_or(std::array<std::int16_t, 3>{});
        std::array<std::int16_t, 3> white = display.Params().white.value_or(std::array<std::int16_t, 3>{});
        std::array<float, 3> weights{};
        BalanceDisplay(balance, black, white, weights);
        params = StoredFrom(display);
        params.black = black;
        params.white = white;
        params.weights = weights;
    }
    SavePicture(args.positional[1], picture, params);
    return 0;
}
