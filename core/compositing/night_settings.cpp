/*
 * Turns what the composite dialog keeps for a night's calibration into a NightCalibration and
 * stores it between sessions. Expand splits each kind's typed text at ";", expands the pieces into
 * files and copies that kind's combine method onto the program's defaults. MastersFolder chooses
 * where the masters go from the setting or the expanded frames. Read and Write store every on/off
 * value as 1 (on) or 2 (off) in one settings section.
 */
#include "core/compositing/night_settings.h"

#include <filesystem>

#include "core/common/text_exception.h"
#include "core/compositing/file_patterns.h"

namespace {

constexpr const char* kSection = "Kalibrierung";
// Indexed by Kind, so the order must match the enum and the frames array in Expand.
const char* const kKeys[NightCalibrationSettings::KindCount] = {"Bias", "Dunkel", "Flat", "DarkFlat"};

// Only spaces and tabs are cut; a blank string gives an empty one, e.g. "  a b\t" gives "a b".
std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The loop runs while start <= size so the piece after the last ";" is also read; blank pieces are
// dropped, e.g. "a; ;b;" gives {"a", "b"} and "" gives nothing.
std::vector<std::string> SplitPatterns(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        if (std::string item = Trim(text.substr(start, end - start)); !item.empty()) out.push_back(item);
        start = end + 1;
    }
    return out;
}

}  // namespace

const char* NightCalibrationSettings::KindName(Kind kind) {
    static const char* const names[KindCount] = {"Bias", "Dunkelbilder", "Flatfields", "Dark-Flats"};
    return names[kind];
}

// Kinds with no patterns keep the defaults: no files and the default combine method.
NightCalibration NightCalibrationSettings::Expand() const {
    NightCalibration c = DefaultNightCalibration();
    CalibrationFrames* frames[KindCount] = {&c.bias, &c.darks, &c.flats, &c.darkFlats};
    for (int k = 0; k < KindCount; ++k) {
        const std::vector<std::string> items = SplitPatterns(sources[std::size_t(k)].patterns);
        if (items.empty()) continue;
        try {
            frames[k]->files = ExpandFilePatterns(items, {});
        } catch (const CTextException& e) {
            // The expansion error is thrown again with the kind's display name in front.
            throw CTextException(std::string(KindName(Kind(k))) + ": " + e.what());
        }
        frames[k]->combine.method = sources[std::size_t(k)].method;
    }
    c.cosmetic = cosmetic;
    c.scaleDark = scaleDark;
    return c;
}

// A trimmed setting wins; otherwise the first kind with files, in the order bias, darks, flats,
// dark-flats, decides, e.g. "/night/darks/d1.fit" gives "/night/masters". With no frames the
// result is empty.
std::string NightCalibrationSettings::MastersFolder(const NightCalibration& c) const {
    if (!Trim(mastersFolder).empty()) return Trim(mastersFolder);
    for (const CalibrationFrames* f : {&c.bias, &c.darks, &c.flats, &c.darkFlats})
        if (!f->files.empty()) {
            const std::filesystem::path folder = std::filesystem::absolute(f->files[0]).parent_path();
            return (folder.parent_path() / "masters").string();
        }
    return {};
}

void NightCalibrationSettings::Read(SettingsStore& store) {
    active = store.ReadInt(kSection, "Aktiv") == 1;
    for (int k = 0; k < KindCount; ++k) {
        sources[std::size_t(k)].patterns = store.ReadString(kSection, std::string(kKeys[k]) + "Quellen");
        // Stored 1 … 4 (mean … winsor); 0 (missing) keeps the default.
        const int method = store.ReadInt(kSection, std::string(kKeys[k]) + "Methode");
        // Values outside 1 … 4 leave the method as it was, so Write's int(method) must stay in
        // that range to be read back.
        if (method >= 1 && method <= 4) sources[std::size_t(k)].method = CombineMethod(method);
    }
    cosmetic = store.ReadInt(kSection, "Fehlpixel") == 1;
    // Unlike the other switches, any value but 2 means on.
    scaleDark = store.ReadInt(kSection, "DunkelSkalieren") != 2;  // 2: off; missing: on
    registerStars = store.ReadInt(kSection, "Registrieren") == 1;
    mastersFolder = store.ReadString(kSection, "MasterOrdner");
}

void NightCalibrationSettings::Write(SettingsStore& store) const {
    store.WriteInt(kSection, "Aktiv", active ? 1 : 2);
    for (int k = 0; k < KindCount; ++k) {
        store.WriteString(kSection, std::string(kKeys[k]) + "Quellen", sources[std::size_t(k)].patterns);
        store.WriteInt(kSection, std::string(kKeys[k]) + "Methode", int(sources[std::size_t(k)].method));
    }
    store.WriteInt(kSection, "Fehlpixel", cosmetic ? 1 : 2);
    store.WriteInt(kSection, "DunkelSkalieren", scaleDark ? 1 : 2);
    store.WriteInt(kSection, "Registrieren", registerStars ? 1 : 2);
    store.WriteString(kSection, "MasterOrdner", mastersFolder);
}
