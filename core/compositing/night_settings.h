#pragma once
// The calibration of a night as the desktop program's composite dialog
// keeps it: for each kind of calibration frame what the user typed (a
// folder, a pattern or a master file, several separated by ";") and the
// combine method; the cosmetic correction, dark scaling and the folder of
// the masters. Remembered between sessions in the settings section
// "Kalibrierung".

#include <array>
#include <string>

#include "core/compositing/night_plan.h"
#include "core/settings/settings_store.h"

struct NightCalibrationSettings {
    enum Kind { Bias, Darks, Flats, DarkFlats, KindCount };
    struct Source {
        std::string patterns;                         // "…/darks" or "…/darks/*.fits; …/more/*.fit"
        CombineMethod method = CombineMethod::SigmaClip;
    };
    bool active = false;  // the lights are calibrated before they are stacked
    std::array<Source, KindCount> sources;
    bool cosmetic = false;
    bool scaleDark = true;
    bool registerStars = false;  // the points are found from the stars of the calibrated lights
    std::string mastersFolder;  // empty: "masters" beside the first calibration frames

    // Turns the typed sources into frames (ExpandFilePatterns; relative names
    // are taken from the current folder). Throws CTextException naming the
    // kind and the pattern that found nothing.
    NightCalibration Expand() const;
    // The folder for the masters: mastersFolder, or "masters" in the folder
    // above the first calibration frame's folder.
    std::string MastersFolder(const NightCalibration& calibration) const;

    static const char* KindName(Kind kind);  // "Bias", "Dunkelbilder", "Flatfields", "Dark-Flats"

    // Missing or unusable values keep the defaults.
    void Read(SettingsStore& store);
    void Write(SettingsStore& store) const;
};
