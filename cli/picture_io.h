#pragma once
// Shared steps of the processing commands: reading the input, building the
// result picture the way the program's command does, the --layers option,
// range checks, and writing the output by its ending.

#include <cstdint>
#include <string>

#include "cli/cli_args.h"
#include "core/display/picture_display.h"
#include "core/formats/read_warnings.h"
#include "core/image/picture.h"
#include "core/processing/result_documents.h"

// Reads a picture file as the program opens it (CTextException on failure);
// what a damaged file lacks is reported on stderr as a warning.
void LoadPicture(const std::string& path, CPicture& picture);
// What a file read at `path` lacked, as warnings on standard error.
void PrintReadWarnings(const std::string& path, const ReadWarnings& warnings);
// Writes `picture` by the ending of `path` with the given display parameters.
void SavePicture(const std::string& path, CPicture& picture, const ChannelParams& params);
// Allocates the result as the command's new document would be.
void BuildResult(const ResultDocument& doc, CPicture& picture);
// --layers L,… (0-based) as a filter layer mask; 0 (all) without it.
std::uint32_t LayerMaskOption(const CliArgs& args);
// An integer option within lo … hi (UsageError otherwise); `fallback` when absent.
long IntOption(const CliArgs& args, const std::string& name, long lo, long hi, long fallback);
// A picture smaller than the command needs (the menu entry would be disabled).
void RequireMinimumSize(const CPicture& picture, int minimum);
// The display parameters a result saves: the source's stored ones (the new
// view takes over the source view's parameters), without renderer-only parts.
ChannelParams ResultParams(const CPicture& source);
// A renderer on `picture` started the program's way (InitFrom without a source).
void StartRenderer(CPictureDisplay& display, CPicture& picture);
// What a renderer holds, as a picture stores it.
ChannelParams StoredFrom(const CPictureDisplay& display);
