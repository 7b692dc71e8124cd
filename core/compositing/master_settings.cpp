/*
 * Keeps MasterSettings as text values in one settings section. Every number is parsed under the C
 * locale and checked against its range, and a missing or unusable value falls back to the default.
 * Read takes the kind first and resets the combine options to that kind's defaults. Stored combine
 * values then override those defaults, and any that are missing follow the kind.
 */
#include "core/compositing/master_settings.h"

#include <cstdlib>

#include "core/common/c_locale.h"

namespace {

constexpr const char* kSection = "Masterbild";

// An integer stored as text ("" when never written): within lo … hi, else `fallback`.
int ReadChoice(SettingsStore& store, const char* name, int lo, int hi, int fallback) {
    const std::string text = store.ReadString(kSection, name);
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The whole text must be an integer within lo … hi: with lo 0 and hi 3, "3" gives 3, while "",
    // "3x" or "7" give `fallback`; the empty check matters because strtol reads "" as 0.
    return !text.empty() && *end == '\0' && v >= lo && v <= hi ? int(v) : fallback;
}

float ReadKappa(SettingsStore& store, const char* name, float fallback) {
    const std::string text = store.ReadString(kSection, name);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Kappa is accepted from 0.1 to 100: "2.5" gives 2.5, while "0" or "abc" give `fallback`.
    return !text.empty() && *end == '\0' && v >= 0.1 && v <= 100.0 ? float(v) : fallback;
}

}  // namespace

void MasterSettings::Read(SettingsStore& store) {
    // Under the C locale, strtod and std::to_string use '.', so the values read back the same on
    // any system locale.
    CLocaleScope c;
    kind = MasterKind(ReadChoice(store, "Art", 0, int(MasterKind::DarkFlat), int(kind)));
    // Defaults are taken from the kind just read, so a flat without stored combine values gets
    // multiplicative normalisation.
    combine = MasterCombineDefaults(kind);
    combine.method = CombineMethod(ReadChoice(store, "Verfahren", 0, int(CombineMethod::Winsor), int(combine.method)));
    combine.kappaLow = ReadKappa(store, "KappaUnten", combine.kappaLow);
    combine.kappaHigh = ReadKappa(store, "KappaOben", combine.kappaHigh);
    combine.iterations = ReadChoice(store, "Durchlaeufe", 1, 100, combine.iterations);
    combine.normalisation = FrameNormalisation(
        ReadChoice(store, "Normierung", 0, int(FrameNormalisation::Additive), int(combine.normalisation)));
    combine.weighting =
        FrameWeighting(ReadChoice(store, "Gewichtung", 0, int(FrameWeighting::Noise), int(combine.weighting)));
    // The switches default to off whatever the struct held before; only a stored "1" turns them
    // on.
    useBias = ReadChoice(store, "BiasAbziehen", 0, 1, 0) == 1;
    useDark = ReadChoice(store, "DunkelAbziehen", 0, 1, 0) == 1;
    scaleDark = ReadChoice(store, "DunkelSkalieren", 0, 1, 0) == 1;
    biasPath = store.ReadString(kSection, "Bias");
    darkPath = store.ReadString(kSection, "Dunkelbild");
}

void MasterSettings::Write(SettingsStore& store) const {
    CLocaleScope c;
    auto choice = [&](const char* name, int v) { store.WriteString(kSection, name, std::to_string(v)); };
    choice("Art", int(kind));
    choice("Verfahren", int(combine.method));
    // std::to_string writes six decimals (3.000000), which ReadKappa reads back unchanged.
    store.WriteString(kSection, "KappaUnten", std::to_string(combine.kappaLow));
    store.WriteString(kSection, "KappaOben", std::to_string(combine.kappaHigh));
    choice("Durchlaeufe", combine.iterations);
    choice("Normierung", int(combine.normalisation));
    choice("Gewichtung", int(combine.weighting));
    choice("BiasAbziehen", useBias);
    choice("DunkelAbziehen", useDark);
    choice("DunkelSkalieren", scaleDark);
    store.WriteString(kSection, "Bias", biasPath);
    store.WriteString(kSection, "Dunkelbild", darkPath);
}
