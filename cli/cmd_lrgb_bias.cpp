// lrgb-bias IN [X Y]: the LRGB bias of the whole picture or of the small
// disk around (X, Y); prints "L R G B".
#include <cstdio>

#include "cli/commands.h"
#include "cli/picture_io.h"
#include "core/common/text_exception.h"
#include "core/compositing/lrgb_bias.h"

int RunLrgbBias(int argc, char** argv) {
    const CliArgs args = ParseArgs(argc, argv, 1, {});
    args.Allow({});
    if (args.positional.size() != 1 && args.positional.size() != 3)
        throw UsageError("Erwartet: IN oder IN X Y");
    float x = kAutomaticBias, y = kAutomaticBias;
    if (args.positional.size() == 3) {
        x = float(ParseNumber(args.positional[1], "X"));
        y = float(ParseNumber(args.positional[2], "Y"));
    }
    CPicture picture;
    LoadPicture(args.positional[0], picture);
    std::array<std::int16_t, 4> bias{};
    if (picture.Header().type != LRGB_IMAGE) throw CTextException("Das Bild ist kein LRGB-Bild!");
    if (FindLrgbBias(picture, bias, x, y) != 0)
        throw CTextException("Um diese Position liegt kein Bildpunkt, LRGB-Bias nicht ermittelt!");
    std::printf("%d %d %d %d\n", bias[0], bias[1], bias[2], bias[3]);
    return 0;
}
