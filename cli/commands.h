#pragma once
// The commands of veloriumxp-cli. Each returns the exit code: 0 success,
// 1 the operation failed (German message on stderr); it throws UsageError for
// misuse (exit 2).

#include "cli/cli_args.h"

struct CliCommand {
    const char* name;
    const char* usage;  // arguments after the command name
    int (*run)(int argc, char** argv);  // argv[0] is the command name
};

// The table of every command, ended by an entry with a null name.
extern const CliCommand kCliCommands[];

int RunInfo(int argc, char** argv);
int RunConvert(int argc, char** argv);
int RunRender(int argc, char** argv);
int RunHistogram(int argc, char** argv);
int RunPhotometry(int argc, char** argv);
int RunFilter(int argc, char** argv);
int RunCalibrate(int argc, char** argv);
int RunMaster(int argc, char** argv);
int RunCosmeticMap(int argc, char** argv);
int RunCosmetic(int argc, char** argv);
int RunRepair(int argc, char** argv);
int RunRotate(int argc, char** argv);
int RunMirror(int argc, char** argv);
int RunCrop(int argc, char** argv);
int RunResize(int argc, char** argv);
int RunToGray(int argc, char** argv);
int RunToRgb(int argc, char** argv);
int RunSplit(int argc, char** argv);
int RunRefpoint(int argc, char** argv);
int RunLrgbBias(int argc, char** argv);
int RunStack(int argc, char** argv);
int RunStars(int argc, char** argv);
int RunRegister(int argc, char** argv);
int RunLightcurve(int argc, char** argv);
int RunDebayer(int argc, char** argv);
int RunColourBalance(int argc, char** argv);
