// veloriumxp-cli: every core operation from the command line.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>

#include "cli/commands.h"
#include "cli/terminal_progress.h"
#include "core/common/text_exception.h"

const CliCommand kCliCommands[] = {
    {"info", "FILE [--json]", RunInfo},
    {"convert", "IN OUT [display options]", RunConvert},
    {"render", "IN OUT.png [display options] [--zoom Z] [--rect X0,Y0,X1,Y1]", RunRender},
    {"histogram", "IN [--json] [--auto MODE] [display options]", RunHistogram},
    {"photometry", "IN X Y [--aperture W,H] [--ring RX,RY] [--coefficient C] [display options]", RunPhotometry},
    {"filter", "highpass|lowpass IN OUT --size 3|5|7 --strength 1..4 [--layers L,...] | special IN OUT --type 0..6 "
               "[--layers ...] | noise IN OUT --type max|min|median|threshold --mask cross|diagonal|box "
               "[--threshold N] [--layers ...] | unsharp IN OUT --mask 0..6 --original O --blur M [--layers ...]",
     RunFilter},
    {"calibrate", "IN OUT [--dark D] [--flat F] [--dark-divisor X] [--flat-factor F|auto] [--add N]", RunCalibrate},
    {"repair", "column|row IN OUT --at N --from A --to B [--layer L]", RunRepair},
    {"rotate", "IN OUT 90|-90|180", RunRotate},
    {"mirror", "IN OUT h|v", RunMirror},
    {"crop", "IN OUT X Y W H", RunCrop},
    {"resize", "IN OUT W H", RunResize},
    {"to-gray", "IN OUT [--weights R,G,B] [--use-display-weights]", RunToGray},
    {"to-rgb", "IN OUT", RunToRgb},
    {"split", "IN PREFIX", RunSplit},
    {"refpoint", "IN X Y [--method 0..4] [--search S] [--gravity G]", RunRefpoint},
    {"lrgb-bias", "IN [X Y]", RunLrgbBias},
    {"stack", "JOB.json OUT", RunStack},
    {nullptr, nullptr, nullptr},
};

static void PrintUsage(std::FILE* out) {
    std::fputs("Usage: veloriumxp-cli COMMAND [options] ARGS\n\n"
               "Every operation of VeloriumXP on astronomical images, for scripts.\n"
               "Exit status 0 on success, 1 when the operation failed (message on stderr),\n"
               "2 on a usage error.\n\ncommands:\n",
               out);
    // The name, two blanks, the arguments: help2man turns each into an entry of the man page.
    for (const CliCommand* c = kCliCommands; c->name; ++c) std::fprintf(out, "  %-10s  %s\n", c->name, c->usage);
    std::fputs("\ndisplay options (wherever a picture is rendered):\n"
               "  --black V|R,G,B, --white V|R,G,B\n"
               "                black and white values, one for all channels or R,G,B\n"
               "  --exponent E  curve exponent 0.1 ... 10\n"
               "  --weights R,G,B\n"
               "                channel weights 0.01 ... 100\n"
               "  --auto MODE   automatic scaling -1 ... 6 (0 Deepsky ... 6 the opening rule)\n"
               "  --lut-mode N  0 standard, 1 steps, 2 contour\n"
               "  --palette N   0 grey, 1 and 2 false colours (grey pictures)\n"
               "  --invert, --periodic, --no-overlay\n"
               "                inverted curve, repeating ramp, overlay hidden\n"
               "  --lrgb-bias L,R,G,B\n"
               "                bias of the layers of an LRGB picture\n"
               "  --stretch linear|mtf[:TARGET]|asinh[:BETA]\n"
               "                midtones transfer function with the sky median at TARGET\n"
               "                (default 0.25) or asinh of strength BETA (default 100);\n"
               "                black at the sky background, white at the brightest sample\n"
               "\nother options:\n"
               "  --help        this text\n"
               "  --version     the program's version\n",
               out);
}

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        PrintUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (!std::strcmp(argv[1], "--version")) {
        std::printf("veloriumxp-cli %s\n", VELORIUM_VERSION);
        return 0;
    }
    InstallTerminalProgress();
    for (const CliCommand* c = kCliCommands; c->name; ++c) {
        if (std::strcmp(argv[1], c->name) != 0) continue;
        try {
            return c->run(argc - 1, argv + 1);
        } catch (const UsageError& e) {
            std::fprintf(stderr, "%s\nusage: veloriumxp-cli %s %s\n", e.what(), c->name, c->usage);
            return 2;
        } catch (const CTextException& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Unerwarteter Fehler: %s\n", e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "unknown command: %s\n", argv[1]);
    PrintUsage(stderr);
    return 2;
}
