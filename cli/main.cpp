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
    {"convert", "IN OUT", RunConvert},
    {"histogram", "IN [--json] [--auto MODE] [display options]", RunHistogram},
    {"photometry", "IN X Y [--aperture W,H] [--ring RX,RY] [--coefficient C] [display options]", RunPhotometry},
    {nullptr, nullptr, nullptr},
};

static void PrintUsage(std::FILE* out) {
    std::fputs("usage: veloriumxp-cli COMMAND [options] ARGS\n\ncommands:\n", out);
    for (const CliCommand* c = kCliCommands; c->name; ++c) std::fprintf(out, "  %s %s\n", c->name, c->usage);
}

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        PrintUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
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
