#pragma once
// What "Masterbild erstellen" remembers between sessions, in the settings
// section "Masterbild": the kind, the combination and the masters to
// subtract. Missing or unusable values keep the defaults of the kind.

#include <string>

#include "core/compositing/master_frames.h"
#include "core/settings/settings_store.h"

struct MasterSettings {
    MasterKind kind = MasterKind::Dark;
    CombineOptions combine = MasterCombineDefaults(MasterKind::Dark);
    bool useBias = false;
    bool useDark = false;
    bool scaleDark = false;
    std::string biasPath, darkPath;

    void Read(SettingsStore& store);
    void Write(SettingsStore& store) const;
};
