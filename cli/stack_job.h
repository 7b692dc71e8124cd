#pragma once
// The job file of `stack`: JSON that holds what the composite dialog holds
// (README, "The stack job file"). Relative file names are resolved against
// the job file's folder; absent keys take the persistent settings' defaults.
// Unknown keys, wrong kinds and values out of range are refused with a
// CTextException naming the place.

#include <optional>
#include <string>

#include "core/analysis/auto_register.h"
#include "core/compositing/composite_job.h"

struct StackJobFile {
    CompositeJob job;
    // "register": "auto": the reference points are found from the stars
    // (entries then need no "ref"), before any refinement.
    std::optional<RegisterOptions> autoRegister;
    std::optional<RefSearchSet> refine;  // run the reference search first
};

StackJobFile ReadStackJob(const std::string& path);
// The same from text, with relative names resolved against `folder`.
StackJobFile ParseStackJob(const std::string& text, const std::string& folder);
