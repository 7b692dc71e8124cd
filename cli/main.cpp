// veloriumxp-cli: every core operation from the command line.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "cli/commands.h"
#include "cli/terminal_progress.h"
#include "core/common/text_exception.h"

// The command table: argv[1] is matched against each name, the usage text is printed both in the
// help listing and after a UsageError, and the function receives the arguments from the command
// name on. The all-null entry ends the table; both loops over it stop at the first null name, so
// that entry must stay last.
const CliCommand kCliCommands[] = {
    {"info", "FILE [--json]", RunInfo},
    {"convert", "IN OUT [display options] [--float] [--standard-header] [--16bit]", RunConvert},
    {"render", "IN OUT.png [display options] [--zoom Z] [--rect X0,Y0,X1,Y1]", RunRender},
    {"histogram", "IN [--json] [--auto MODE] [display options]", RunHistogram},
    {"photometry", "IN X Y [--aperture W,H] [--ring RX,RY] [--coefficient C] [display options]", RunPhotometry},
    {"filter", "highpass|lowpass IN OUT --size 3|5|7 --strength 1..4 [--layers L,...] | special IN OUT --type 0..6 "
               "[--layers ...] | noise IN OUT --type max|min|median|threshold --mask cross|diagonal|box "
               "[--threshold N] [--layers ...] | unsharp IN OUT --mask 0..6 --original O --blur M [--layers ...]",
     RunFilter},
    {"calibrate",
     "IN OUT | --out-dir DIR IN… [--dark D] [--flat F] [--dark-divisor X] [--flat-factor F|auto] [--add N] "
     "[--bias B] [--dark-scale auto|none] [--cosmetic MAP]",
     RunCalibrate},
    {"master", "OUT IN... [--kind bias|dark|flat|darkflat] [--method mean|median|sigma|winsor|rejection] "
               "[--kappa L,H] [--iterations N] [--normalize none|mult|add] [--weights none|noise] [--bias B] "
               "[--dark D] [--dark-scale auto|none] [--memory MB]",
     RunMaster},
    {"cosmetic-map", "DARK MAP [--flat F] [--sigma H,C]", RunCosmeticMap},
    {"cosmetic", "IN OUT --map MAP", RunCosmetic},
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
    {"stack", "JOB.json OUT [--log FILE]  (calibration, patterns: see README)", RunStack},
    {"stars", "IN [--json] [--sigma K] [--max N] [--layer L]", RunStars},
    {"register", "REF IN... [--json] [--model shift|similarity|affine] [--sigma K]", RunRegister},
    {"lightcurve", "--target X,Y --comp X,Y [--comp ...] [--check X,Y ...] [--aperture R --annulus R1,R2] "
                   "[--gain G --read-noise N] [--ra H --dec D] [--site LAT,LON[,HEIGHT]] [--track register|recentre] [--search S] "
                   "[--csv OUT] IN...",
     RunLightcurve},
    {"debayer", "IN OUT [--pattern RGGB|BGGR|GRBG|GBRG] [--method bilinear|rcd|superpixel]", RunDebayer},
    {"colour-balance", "IN OUT [--region X,Y,W,H] [--apply]", RunColourBalance},
    {nullptr, nullptr, nullptr},
};

// main sends this text to stdout when it is asked for with --help or -h, and to stderr when no
// command or an unknown one was given.
static void PrintUsage(std::FILE* out) {
    std::fputs("Aufruf: veloriumxp-cli BEFEHL [Optionen] ARGUMENTE\n\n"
               "Jede Bearbeitung astronomischer Bilder von VeloriumXP, für Skripte.\n"
               "Rückgabewert 0 bei Erfolg, 1 wenn die Bearbeitung fehlschlug (Meldung auf stderr),\n"
               "2 bei einem falschen Aufruf.\n\nBefehle:\n",
               out);
    // The name, two blanks, the arguments: help2man turns each into an entry of the man page.
    for (const CliCommand* c = kCliCommands; c->name; ++c) std::fprintf(out, "  %-10s  %s\n", c->name, c->usage);
    // Display options are listed once here rather than in each usage string; the usage strings
    // refer to them as "display options".
    std::fputs("\nAnzeigeoptionen (wo ein Bild gezeichnet wird):\n"
               "  --black V|R,G,B, --white V|R,G,B\n"
               "                Schwarz- und Weißwert, einer für alle Kanäle oder R,G,B\n"
               "  --exponent E  Exponent der Kurve 0.1 ... 10\n"
               "  --weights R,G,B\n"
               "                Gewichte der Kanäle 0.01 ... 100\n"
               "  --auto MODE   automatische Skalierung -1 ... 6 (0 Deepsky ... 6 die Regel beim Öffnen)\n"
               "  --lut-mode N  0 normal, 1 Stufen, 2 Höhenlinien\n"
               "  --palette N   0 grau, 1 und 2 Falschfarben (Graubilder)\n"
               "  --invert, --periodic, --no-overlay\n"
               "                umgekehrte Kurve, wiederholte Rampe, Overlay ausgeblendet\n"
               "  --lrgb-bias L,R,G,B\n"
               "                Bias der Ebenen eines LRGB-Bildes\n"
               "  --stretch linear|mtf[:ZIEL]|asinh[:BETA]\n"
               "                Mitteltonkurve mit dem Himmelsmedian bei ZIEL (Vorgabe 0.25)\n"
               "                oder asinh der Stärke BETA (Vorgabe 100); Schwarz beim\n"
               "                Himmelshintergrund, Weiß beim hellsten Wert\n"
               "\nWeitere Optionen:\n"
               "  --help        dieser Text\n"
               "  --version     die Version des Programms\n",
               out);
}

// Exit status: 0 for success, help or version; 1 when a command fails while running; 2 for a call
// that cannot be taken (no arguments, unknown command, or a UsageError). A command's own return
// value passes through unchanged.
int main(int argc, char** argv) {
    // The "C" locale makes printf and the C library's locale-dependent number parsing use a
    // decimal point whatever locale the environment sets.
    std::setlocale(LC_ALL, "C");
    // With no command at all the help counts as a wrong call (stderr, status 2); an explicit
    // --help or -h prints to stdout and succeeds.
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        PrintUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    // --version is recognised only in the first position and returns before the progress display
    // is installed.
    if (!std::strcmp(argv[1], "--version")) {
        std::printf("veloriumxp-cli %s\n", VELORIUM_VERSION);
        return 0;
    }
    // Set up only once a command is about to run, after help and version have already returned.
    InstallTerminalProgress();
    for (const CliCommand* c = kCliCommands; c->name; ++c) {
        // Matching is exact and case-sensitive; the first entry whose name equals argv[1] runs,
        // and it returns from inside the loop.
        if (std::strcmp(argv[1], c->name) != 0) continue;
        try {
            // argv is shifted by one, so the command sees its own name as argv[0], like a program
            // of its own. Example: "veloriumxp-cli crop a.fit b.fit 0 0 10 10" reaches RunCrop
            // with argc 7 and argv[0] "crop".
            return c->run(argc - 1, argv + 1);
        } catch (const UsageError& e) {
            // A wrong call repeats that command's usage line from the table after the message, so
            // the user sees the expected arguments.
            std::fprintf(stderr, "%s\nAufruf: veloriumxp-cli %s %s\n", e.what(), c->name, c->usage);
            return 2;
        } catch (const CTextException& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "Nicht genügend Speicherplatz vorhanden!\n");
            return 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Unerwarteter Fehler: %s\n", e.what());
            return 1;
        }
    }
    // Reached only when no table entry matched, since a matched entry always returns from within
    // the loop.
    std::fprintf(stderr, "Unbekannter Befehl: %s\n", argv[1]);
    PrintUsage(stderr);
    return 2;
}
