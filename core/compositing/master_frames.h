#pragma once
// Calibration masters: many bias, dark or flat frames of one camera combined
// pixel by pixel, without alignment, into one frame of less noise.
//
// BuildMaster reads every frame once, in order (the next one on another
// thread). Each frame is first freed of the given bias and dark masters
// (SubtractBiasDark; a dark is scaled to the frame's exposure time when
// scaleDark is set) and measured for normalisation and weighting; then it is
// kept in memory, or, when all frames would not fit in the memory limit, its
// layers go to a scratch file (FrameCache). The picture is then combined in
// horizontal strips by CombineStrip: each strip reads only its rows of every
// frame, so memory stays near the limit plus the master itself. The result is
// the same for any memory limit and thread count.
//
// The master takes the first frame's type, size, mosaic and capture cards;
// its exposure time and temperature are the means of the frames' (a dark
// master is matched to lights by them). Its zero point is the first frame's,
// except for a bias- or dark-subtracted dark, whose values lie around 0 and
// may be negative (zero point 0). IMAGETYP names the kind ("Master Dark" …),
// CALSTAT the subtractions made (B bias, D dark).
//
// Failures throw CTextException with a German message that names the file
// (unreadable, another size or type, a missing exposure time for scaling);
// a cancelled run returns null.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/compositing/frame_combiner.h"
#include "core/image/picture.h"

enum class MasterKind {
    Bias,
    Dark,
    Flat,
    DarkFlat,  // darks of the flats' exposure time
};

struct MasterOptions {
    MasterKind kind = MasterKind::Dark;
    std::vector<std::string> files;
    // Method, kappa low/high, iterations, normalisation, weighting (`sum` is
    // not used: a master is always a mean level). Flats usually want
    // multiplicative normalisation (FlatMasterDefaults).
    CombineOptions combine;
    const CPicture* bias = nullptr;  // subtracted from every frame first (not for a bias master)
    const CPicture* dark = nullptr;  // a dark (for flats: the dark-flat master), subtracted next
    bool scaleDark = false;          // scale the dark by exposure time of frame / dark
    std::int32_t memoryMB = 512;     // frames held at once; beyond it they go to a scratch file
    // Polled between frames and strips; true ends the run (BuildMaster returns null).
    std::function<bool()> cancelled;
};

// The combine options the program proposes for a kind: kappa-sigma clipping
// (3, 3, five rounds); flats normalised multiplicatively.
CombineOptions MasterCombineDefaults(MasterKind kind);

// "Master Bias", "Master Dark", "Master Flat", "Master Dark Flat" (IMAGETYP).
const char* MasterFrameType(MasterKind kind);
// The German name of a kind for messages and menus: "Bias", "Dunkelbild", …
const char* MasterKindName(MasterKind kind);

std::unique_ptr<CPicture> BuildMaster(const MasterOptions& options);

// Writes a master as FITS: to a temporary file beside `path`, renamed into
// place only when complete, so that a failed write (a full disk) leaves no
// partial master under the final name and an older master intact.
void WriteMaster(const std::string& path, CPicture& master);
