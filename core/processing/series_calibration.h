#pragma once
// Dark and flat correction of a whole series of exposures with the same
// masters: the masters are given once (and an automatic flat factor is worked
// out once where the flat has a single layer), and the pipeline overlaps the
// work: the next exposure is read on one thread and the previous result
// written on another while the current one is corrected. Each exposure is
// corrected by DarkFlatCorrect exactly as a single correction would do it.

#include <functional>
#include <string>
#include <vector>

#include "core/image/picture.h"
#include "core/processing/dark_flat.h"
#include "core/processing/defect_map.h"

// The calibration of one light with masters:
//  1. Without a bias and without dark scaling: DarkFlatCorrect with the dark
//     and flat, exactly the correction command (nothing without either).
//  2. With a bias or a scaled dark: SubtractBiasDark (the dark scaled by
//     exposure of light / dark when scaleDark), then DarkFlatCorrect with the
//     flat alone (flat factor, addend; the dark divisor does not apply).
//  3. With a defect map: its pixels replaced (ApplyDefectMap).
// Returns the German message of a failure (nothing changed then), else empty.
struct LightCalibration {
    const CPicture* bias = nullptr;
    const CPicture* dark = nullptr;  // used when params.useDark
    const CPicture* flat = nullptr;  // used when params.useFlat
    DarkFlatParams params;
    bool scaleDark = false;
    const DefectMap* defects = nullptr;
};
std::string CalibrateLight(CPicture& light, const LightCalibration& calibration);

// CalibrateLight for a picture with a title (a document, an open picture in a
// composite): when it succeeds, `title` gets the suffix of the dark and flat
// used ("<Dunkelkorr.>", "<Flatkorr.>", "<Dunkel+Flatkorr.>"); a failure
// leaves it alone.
std::string CalibrateTitledLight(CPicture& light, std::string& title, const LightCalibration& calibration);

struct SeriesCalibration : LightCalibration {
    // Writes one corrected exposure (throws CTextException); runs on a
    // background thread, one call at a time.
    std::function<void(const std::string& path, CPicture& picture)> write;
};

struct SeriesItem {
    std::string input;
    std::string output;
};

// An exposure that could not be read, corrected or written, and why.
struct SeriesFailure {
    std::string path;
    std::string message;
};

// Corrects every item; the others go on when one fails. Progress
// "Dunkelstrom/Flatfield" counts exposures.
std::vector<SeriesFailure> CalibrateSeries(const std::vector<SeriesItem>& items, const SeriesCalibration& calibration);
