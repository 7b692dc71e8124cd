#pragma once
// What the light-curve tool remembers between sessions, in the settings
// section "Lichtkurve": the measuring geometry, the camera values used where
// the header has none, the target's coordinates and the site as the user
// typed them, and the folders of the series and of the exports.

#include <string>

#include "core/analysis/series_photometry.h"
#include "core/settings/settings_store.h"

struct LightCurveSettings {
    ApertureGeometry aperture;
    double gain = 1.0;
    double readNoise = 0.0;
    std::string ra, dec;         // "hh:mm:ss", "±dd:mm:ss"; empty: not given
    std::string latitude, longitude;
    int searchHalfSize = 10;
    bool registerTracking = true;  // follow the stars by registration, else by re-centring alone
    bool showComparisons = true;
    bool magnitudes = false;     // plot Δmag instead of the relative flux
    std::string seriesFolder, exportFolder;
    std::string windowPlacement;  // the desktop program's own record of the tool's window (Base64)

    // Missing or unusable values keep the defaults.
    void Read(SettingsStore& store);
    void Write(SettingsStore& store) const;
};
