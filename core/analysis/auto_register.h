#pragma once
// Automatic registration: finds the reference point pairs of exposures from
// their stars, so that a stack needs no point placed by hand. The alignment
// itself stays the composite builder's; this only fills in the points.
//
// RegisterExposure: detect the exposure's stars, match them to the
// reference's, fit the model; the quality of the exposure comes with it.
//
// RegisterJob, for a composite job:
//  1. the reference image is the one the builder takes (FindCompositeReference);
//  2. every other enabled entry of the lists and of the overlay images is
//     registered against it, with the model of the job's reference point
//     count (1 shift, 2 similarity, 3 affine, 4 bilinear);
//  3. optional rejection of poor exposures: beyond a FWHM limit, or outside
//     the best X % by FWHM (the reference and overlay images always stay);
//  4. the same reference stars, well spread and inside every registered
//     exposure, become the reference entry's points; each registered entry
//     gets the transform of those points as its own.
// An entry that cannot be registered or is rejected is disabled (left out of
// the composite) and its reason goes to the reporter, naming the file; the
// others go on.

#include <string>
#include <vector>

#include "core/analysis/plane_transform.h"
#include "core/analysis/star_detection.h"
#include "core/analysis/star_matching.h"
#include "core/compositing/composite_engine.h"

struct RegisterOptions {
    StarDetectionOptions detection;
    MatchOptions matching;
    float keepBestPercent = 100.0f;  // keep the best X % of the exposures by FWHM
    float maxFwhm = 0.0f;            // drop exposures with a larger median FWHM (0: no limit)
};

struct ExposureQuality {
    int stars = 0;          // stars found
    int matched = 0;        // stars paired with the reference's
    double rms = 0.0;       // residual of the fit in pixels
    double fwhm = 0.0;      // median FWHM in pixels
    float background = 0.0f;
};

struct Registration {
    bool ok = false;
    std::string error;        // the German reason when not ok
    ExposureQuality quality;
    PlaneTransform transform; // reference position → exposure position
    MatchResult match;
};

// Quality of a frame on its own (no matching).
ExposureQuality FieldQuality(const StarField& field);

Registration RegisterExposure(const StarField& reference, const CPicture& exposure, const RegisterOptions& options);
Registration RegisterFields(const StarField& reference, const StarField& exposure, const MatchOptions& options);

struct EntryRegistration {
    int list = 0;           // −1: an overlay image
    int index = 0;
    std::string name;     // the file, or the open picture's source path
    bool reference = false;
    bool rejected = false;  // registered, but left out by the quality limits
    Registration result;
};

struct JobRegistration {
    bool ok = false;  // a reference was found and its points set
    bool cancelled = false;  // the reporter said so before every entry was done: nothing set
    std::vector<EntryRegistration> entries;
};

// The reporter's Message receives one line per entry that failed or was
// rejected, and the reason when nothing could be registered. Its Cancelled
// is asked before each exposure; once it says so, the job is left unchanged.
JobRegistration RegisterJob(CompositeJob& job, const RegisterOptions& options, CompositeReporter& reporter);

// The text "<name>: <reason>" the reporter receives for an entry.
std::string EntryMessage(const EntryRegistration& entry);
