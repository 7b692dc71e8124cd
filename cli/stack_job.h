#pragma once
// The job file of `stack`: JSON that holds what the composite dialog holds
// (README, "The stack job file"). Relative file names are resolved against
// the job file's folder; absent keys take the persistent settings' defaults.
// Unknown keys, wrong kinds and values out of range are refused with a
// CTextException naming the place.
//
// A list's "entries" may also be a pattern string ("lights/*.fits"), a
// folder, or an array mixing patterns, file names and entry objects
// (ExpandFilePatterns). "calibration" (for the whole job, or inside a list
// for that list alone) names the bias, dark, flat and dark-flat frames; the
// night plan (night_plan.h) makes their masters in the cache folder
// ("masters" beside the job file unless "calibration.masters" says
// otherwise) and calibrates every light before it is registered and stacked.

#include <string>

#include "core/compositing/night_plan.h"

// "register": "auto" (autoRegister): the reference points are found from the
// stars (entries then need no "ref"), before any refinement (refine).
NightJob ReadStackJob(const std::string& path);
// The same from text, with relative names resolved against `folder`.
NightJob ParseStackJob(const std::string& text, const std::string& folder);
