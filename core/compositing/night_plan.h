#pragma once
// A whole night in one go: from the frames of one night (lights, and the
// bias, dark, flat and dark-flat frames that go with them) to one stacked
// picture and a log of what became of every frame.
//
// RunNight, on a copy of the job (the caller's lists stay as they were, also
// when the run is cancelled or fails):
//  1. Masters. For each calibration in use (the job's, or a list's own) the
//     bias, dark-flat, dark and flat masters are made from their frames by
//     BuildMaster and kept in the cache folder with a manifest
//     (EnsureMaster): made again only when a frame or an option changed. A
//     set of one file is that file, taken as a finished master. The dark
//     keeps the bias (it is scaled against the bias master per light); the
//     flat is made free of the dark-flat master, or else of the bias, and
//     normalised multiplicatively. With "cosmetic", the defect map of the
//     dark master (else of the flat) is made and kept beside them.
//  2. Checks before any light is touched: every master has the size and
//     type of the first light of its list, a flat has a positive mean.
//  3. Lights. Each enabled exposure of a list with a calibration is read
//     (the next one on another thread), freed of bias and dark (the dark
//     scaled by exposure time when asked and both times are known), divided
//     by the flat (its mean as the factor), its defects replaced, and
//     written to a scratch folder inside the cache folder; the job's entry
//     then names that file. The scratch folder is removed at the end.
//  4. Registration ("register": "auto") and the reference search (refine)
//     run on the calibrated lights, then the composite engine stacks them.
//  5. The log: masters (made or reused, from how many frames), then one line
//     per exposure: calibration applied, registration quality, and whether
//     it went into the stack or why not.
//
// Overall progress: the run installs a progress sink of its own while it
// lasts and turns every report of its steps into one percentage of the
// whole night (NightReporter::Overall). Cancelling (NightReporter::Cancelled)
// is seen between frames and strips; the run then ends without a picture
// and without a master made half.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/auto_register.h"
#include "core/compositing/composite_engine.h"
#include "core/compositing/frame_combiner.h"

// The frames of one kind of calibration frame.
struct CalibrationFrames {
    std::vector<std::string> files;  // expanded; exactly one: a finished master
    CombineOptions combine;          // how more than one are combined
    bool Empty() const { return files.empty(); }
};

struct NightCalibration {
    CalibrationFrames bias, darks, flats, darkFlats;
    bool cosmetic = false;   // replace hot and cold pixels found in the masters
    bool scaleDark = true;   // a dark of another exposure time is scaled (needs the bias)
    bool Empty() const { return bias.Empty() && darks.Empty() && flats.Empty() && darkFlats.Empty(); }
};

// The night plan's calibration settings with the program's defaults (each
// kind kappa-sigma clipped, flats normalised multiplicatively).
NightCalibration DefaultNightCalibration();

struct NightJob {
    CompositeJob composite;
    std::optional<NightCalibration> calibration;             // for every list ...
    std::vector<std::optional<NightCalibration>> listCalibration;  // ... unless a list has its own
    std::optional<RegisterOptions> autoRegister;
    std::optional<RefSearchSet> refine;
    std::string cacheFolder;     // the masters (and the scratch folder) live here
    std::int32_t masterMemoryMB = 512;  // frames a master build holds at once

    // The calibration list `list` uses, or null.
    const NightCalibration* CalibrationOf(int list) const;
};

class NightReporter : public CompositeReporter {
public:
    // The whole night's progress: 0 … 100 and what runs now.
    virtual void Overall(int /*percent*/, const std::string& /*step*/) {}
};

struct NightResult {
    std::unique_ptr<CPicture> picture;  // null: no picture (see log and the reporter's messages)
    bool cancelled = false;
    std::vector<std::string> log;       // the lines of the log, without line ends
};

// The run with pictures of its own (the command-line tool, tests) ...
NightResult RunNight(const NightJob& job, NightReporter& reporter);
// ... or building in pictures of `target` (the desktop program's documents);
// `picture` stays null and the finished one is returned here.
NightResult RunNight(const NightJob& job, NightReporter& reporter, CompositeTarget& target, CPicture** result);

// Writes the log beside a result: the text file, replaced whole.
void WriteNightLog(const std::string& path, const std::vector<std::string>& lines);
// Where the log of a result goes: the result's name with the ending ".log".
std::string NightLogPath(const std::string& resultPath);

// "Abgebrochen." and the other texts of the run.
namespace night_messages {
extern const char* const kCancelled;
}
