/*
 * Loads and stores LightCurveSettings as strings in the settings section "Lichtkurve". Read keeps
 * each current value unless the stored text is usable, and Write puts every field back as text
 * that Read accepts.
 */
#include "core/analysis/light_curve_settings.h"

#include <cstdlib>

#include "core/common/c_locale.h"

namespace {

constexpr const char* kSection = "Lichtkurve";

// Takes a stored number only when strtod consumes the whole text and the value lies in [lo, hi];
// "3.5px", an empty entry or 250 against a limit of 200 all leave value unchanged.
void ReadNumber(SettingsStore& store, const char* name, double& value, double lo, double hi) {
    const std::string text = store.ReadString(kSection, name);
    if (text.empty()) return;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end == '\0' && v >= lo && v <= hi) value = v;
}

}  // namespace

void LightCurveSettings::Read(SettingsStore& store) {
    CLocaleScope c;
    // The three aperture numbers are read into a copy and adopted together only when CheckAperture
    // accepts the combination, so the aperture is never left half-changed.
    ApertureGeometry a = aperture;
    ReadNumber(store, "Radius", a.radius, 0.5, 100.0);
    ReadNumber(store, "RingInnen", a.ringInner, 0.5, 200.0);
    ReadNumber(store, "RingAussen", a.ringOuter, 1.0, 200.0);
    if (CheckAperture(a).empty()) aperture = a;
    ReadNumber(store, "Gain", gain, 0.01, 1000.0);
    ReadNumber(store, "Ausleserauschen", readNoise, 0.0, 1000.0);
    double search = searchHalfSize;
    ReadNumber(store, "Suchfeld", search, 1.0, 200.0);
    // Read as a double and truncated, so a stored 12.7 gives 12.
    searchHalfSize = int(search);
    ra = store.ReadString(kSection, "RA");
    dec = store.ReadString(kSection, "Dec");
    latitude = store.ReadString(kSection, "Breite");
    longitude = store.ReadString(kSection, "Laenge");
    // Both flags stay on unless the stored text is exactly "0", so a missing entry keeps them on;
    // magnitudes is on only for "1".
    registerTracking = store.ReadString(kSection, "Registrierung") != "0";
    showComparisons = store.ReadString(kSection, "Vergleichssterne") != "0";
    magnitudes = store.ReadString(kSection, "Magnituden") == "1";
    seriesFolder = store.ReadString(kSection, "SerienOrdner");
    exportFolder = store.ReadString(kSection, "ExportOrdner");
    windowPlacement = store.ReadString(kSection, "Fenster");
}

void LightCurveSettings::Write(SettingsStore& store) const {
    CLocaleScope c;
    // std::to_string writes six decimals, so 10 becomes "10.000000", which ReadNumber reads back.
    auto number = [&](const char* name, double v) { store.WriteString(kSection, name, std::to_string(v)); };
    number("Radius", aperture.radius);
    number("RingInnen", aperture.ringInner);
    number("RingAussen", aperture.ringOuter);
    number("Gain", gain);
    number("Ausleserauschen", readNoise);
    number("Suchfeld", searchHalfSize);
    store.WriteString(kSection, "RA", ra);
    store.WriteString(kSection, "Dec", dec);
    store.WriteString(kSection, "Breite", latitude);
    store.WriteString(kSection, "Laenge", longitude);
    store.WriteString(kSection, "Registrierung", registerTracking ? "1" : "0");
    store.WriteString(kSection, "Vergleichssterne", showComparisons ? "1" : "0");
    store.WriteString(kSection, "Magnituden", magnitudes ? "1" : "0");
    store.WriteString(kSection, "SerienOrdner", seriesFolder);
    store.WriteString(kSection, "ExportOrdner", exportFolder);
    store.WriteString(kSection, "Fenster", windowPlacement);
}
