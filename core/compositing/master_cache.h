#pragma once
// Masters kept between runs: a master made from a set of frames is written
// into a cache folder (by default "masters/" beside the job file) together
// with a small manifest, and made again only when what it was made from
// changed.
//
// The manifest "<name>.manifest" beside "<name>.fits" is text:
//   VeloriumXP-Master 1
//   options <one line describing every option that changes the result>
//   input <size> <mtime in ns> <absolute path>      (one line per input, in order)
// A master is reused when its file exists and the manifest written now would
// read exactly like the stored one: same inputs in the same order, each with
// the same size and modification time, and the same options. A master that
// another one is made from (the bias of a dark) is one of its inputs, so a
// rebuilt bias rebuilds the dark as well.
//
// Building writes to a temporary file beside the master, which is renamed
// into place only when complete; the manifest follows. A failed or
// cancelled build leaves the previous master and manifest as they were (and
// a mismatch between them only causes one more rebuild).

#include <functional>
#include <string>
#include <vector>

struct MasterRecipe {
    std::string name;                 // file name without ending: "bias", "dark", "flat" …
    std::vector<std::string> inputs;  // frames and masters it is made from
    std::string options;              // one line
};

struct CachedMaster {
    std::string path;      // the master file
    bool rebuilt = false;  // made in this call (false: taken from the cache)
};

// The manifest text the recipe has now (inputs that cannot be read count as
// size and time −1, so that they never match a stored manifest).
std::string MasterManifest(const MasterRecipe& recipe);

// The master of `recipe` in `folder` (created when missing): reused when
// current, else `build(tempPath)` writes it (throwing CTextException on
// failure, which is passed on) and it is moved into place.
CachedMaster EnsureMaster(const std::string& folder, const MasterRecipe& recipe,
                          const std::function<void(const std::string& tempPath)>& build);
