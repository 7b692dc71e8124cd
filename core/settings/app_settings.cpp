/*
 * Saves and loads AppSettings through a SettingsStore, using one list of named values that both
 * directions walk, so the names, defaults and order always match. ReadAll hands VisitAll a Reader
 * and WriteAll hands it a Writer. The Reader turns a stored 0 into the listed default and turns "×
 * 10000" integers back into floats. The Writer stores every value as it is, except that floats go
 * through ScaledToStore. Defaults in the list are given in their stored form.
 */
#include "core/settings/app_settings.h"

#include <cmath>

std::int32_t ScaledToStore(float value) {
    // Truncated as stored, but after removing the representation error of the
    // float (0.59f is 0.58999997…), so that a value survives a restart.
    const double scaled = double(value) * 10000.0;
    // The small offset only moves values that sit just below a whole step. For 0.59f, 0.58999997 ×
    // 10000 = 5899.9997; adding 0.001 gives 5900.0007, which truncates to 5900. For -0.59f the
    // offset is subtracted instead, giving -5900.0007, which truncates to -5900.
    return static_cast<std::int32_t>(std::trunc(scaled + (scaled >= 0 ? 1e-3 : -1e-3)));
}

// This is the inverse of ScaledToStore and is done in float: a stored 5900 comes back as 5900 /
// 10000 = 0.59f.
float ScaledFromStore(std::int32_t stored) { return static_cast<float>(stored) / 10000.0f; }

namespace {

// One visit of every value with its name and default (the stored form).
template <class Settings, class Visitor>
void VisitAll(Settings& s, Visitor&& v) {
    v.Str("m_Reg_strMainfolder", s.m_Reg_strMainfolder);
    v.Str("m_Reg_strEXEPath", s.m_Reg_strEXEPath);
    // Integer defaults here must equal the member initialisers in app_settings.h; otherwise a
    // missing entry reads back differently from a fresh AppSettings.
    v.Int("m_Reg_nSettings_Ram", s.m_Reg_nSettings_Ram, 64);
    v.Pos("m_Reg_nZoomNavigator_WindowPoint", s.m_Reg_nZoomNavigator_WindowPoint);
    v.Pos("m_Reg_nScaling_WindowPoint", s.m_Reg_nScaling_WindowPoint);
    v.Pos("m_Reg_nHistogram_WindowPoint", s.m_Reg_nHistogram_WindowPoint);
    v.Pos("m_Reg_nPhotometry_WindowPoint", s.m_Reg_nPhotometry_WindowPoint);
    v.Pos("m_Reg_nImageInfo_WindowPoint", s.m_Reg_nImageInfo_WindowPoint);
    v.Pos("m_Reg_nSetReference_WindowPoint", s.m_Reg_nSetReference_WindowPoint);
    v.Pos("m_Reg_nPreview_WindowPoint", s.m_Reg_nPreview_WindowPoint);
    v.Pos("m_Reg_nMiniWebBrowser_WindowPoint", s.m_Reg_nMiniWebBrowser_WindowPoint);
    // Scaled defaults are 10000 times the float default: 3000 stands for 0.30f, 5900 for 0.59f and
    // 1100 for 0.11f.
    v.Scaled("m_Reg_nGraypic_Red", s.m_Reg_nGraypic_Red, 3000);
    v.Scaled("m_Reg_nGraypic_Green", s.m_Reg_nGraypic_Green, 5900);
    v.Scaled("m_Reg_nGraypic_Blue", s.m_Reg_nGraypic_Blue, 1100);
    v.Int("m_Reg_nGraypic_bWeight", s.m_Reg_nGraypic_bWeight, 1);
    v.Int("m_Reg_nComposite_nInsertionType", s.m_Reg_nComposite_nInsertionType, 0);
    v.Int("m_Reg_nComposite_bBorders_bErrors_bAverage", s.m_Reg_nComposite_bBorders_bErrors_bAverage, 4);
    v.Scaled("m_Reg_nComposite_nSizeFactor", s.m_Reg_nComposite_nSizeFactor, 10000);
    v.Int("m_Reg_nComposite_nRefPoints", s.m_Reg_nComposite_nRefPoints, 2);
    v.Scaled("m_Reg_nComposite_nSetAllFactors", s.m_Reg_nComposite_nSetAllFactors, 10000);
    v.Scaled("m_Reg_nComposite_nRed", s.m_Reg_nComposite_nRed, 10000);
    v.Scaled("m_Reg_nComposite_nGreen", s.m_Reg_nComposite_nGreen, 10000);
    v.Scaled("m_Reg_nComposite_nBlue", s.m_Reg_nComposite_nBlue, 10000);
    v.Int("m_Reg_nHighpass_nStrength", s.m_Reg_nHighpass_nStrength, 0);
    v.Int("m_Reg_nHighpass_nSize", s.m_Reg_nHighpass_nSize, 0);
    v.Int("m_Reg_nLowpass_nStrength", s.m_Reg_nLowpass_nStrength, 0);
    v.Int("m_Reg_nLowpass_nSize", s.m_Reg_nLowpass_nSize, 0);
    v.Int("m_Reg_nSpecial_nType", s.m_Reg_nSpecial_nType, 0);
    v.Int("m_Reg_nNoise_nMask", s.m_Reg_nNoise_nMask, 2);
    v.Int("m_Reg_nNoise_nType", s.m_Reg_nNoise_nType, 2);
    v.Int("m_Reg_nNoise_nLimit", s.m_Reg_nNoise_nLimit, 100);
    v.Int("m_Reg_nNewPicture_nSizeX", s.m_Reg_nNewPicture_nSizeX, 800);
    v.Int("m_Reg_nNewPicture_nSizeY", s.m_Reg_nNewPicture_nSizeY, 600);
    v.Int("m_Reg_nNewPicture_nType", s.m_Reg_nNewPicture_nType, 2);
    v.Int("m_Reg_nNewPicture_nLayers", s.m_Reg_nNewPicture_nLayers, 3);
    v.Int("m_Reg_nNewPicture_bOverlay", s.m_Reg_nNewPicture_bOverlay, 0);
    v.Int("m_Reg_nNumberLayers_n", s.m_Reg_nNumberLayers_n, 2);
    v.Int("m_Reg_nOverlayForming_bInvert_bTransparency_nMethod",
          s.m_Reg_nOverlayForming_bInvert_bTransparency_nMethod, 16);
    v.Int("m_Reg_nSelectLayer_n", s.m_Reg_nSelectLayer_n, 0);
    v.Int("m_Reg_SetReference_bMethods", s.m_Reg_SetReference_bMethods, 0);
    // Each array element gets its own name with a suffix from 1 to 4. For example, element 0 is
    // stored as "m_Reg_SetReference_nSearch1".
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i + 1);
        v.Int("m_Reg_SetReference_nSearch" + n, s.m_Reg_SetReference_nSearch[i], 12);
        v.Int("m_Reg_SetReference_nGravity" + n, s.m_Reg_SetReference_nGravity[i], 4);
    }
    v.Int("m_Reg_nUnsharpMask_nMaskStrength", s.m_Reg_nUnsharpMask_nMaskStrength, 2);
    v.Scaled("m_Reg_nUnsharpMask_nOriginal", s.m_Reg_nUnsharpMask_nOriginal, 30000);
    v.Scaled("m_Reg_nUnsharpMask_nMask", s.m_Reg_nUnsharpMask_nMask, 20000);
    v.Int("m_Reg_DarkFlat_bDark_bFlat_bFactorAuto", s.m_Reg_DarkFlat_bDark_bFlat_bFactorAuto, 1);
    v.Int("m_Reg_DarkFlat_nAddVal", s.m_Reg_DarkFlat_nAddVal, 0);
    v.Scaled("m_Reg_DarkFlat_nDarkDiv", s.m_Reg_DarkFlat_nDarkDiv, 10000);
    // This is the stored form of 10000.0f (10000 × 10000), which still fits in an int32.
    v.Scaled("m_Reg_DarkFlat_nFlatFkt", s.m_Reg_DarkFlat_nFlatFkt, 100000000);
    v.Str("m_Reg_DarkFlat_strDarkFile", s.m_Reg_DarkFlat_strDarkFile);
    v.Str("m_Reg_DarkFlat_strFlatFile", s.m_Reg_DarkFlat_strFlatFile);
    v.Int("m_Reg_DarkFlat_bBias", s.m_Reg_DarkFlat_bBias, 0);
    v.Str("m_Reg_DarkFlat_strBiasFile", s.m_Reg_DarkFlat_strBiasFile);
    v.Int("m_Reg_DarkFlat_bScaleDark", s.m_Reg_DarkFlat_bScaleDark, 0);
    v.Int("m_Reg_Tools_bIn_bPh_bHi_bSk_bZN", s.m_Reg_Tools_bIn_bPh_bHi_bSk_bZN, 0);
    v.Int("m_Reg_Fits_bStandardHeader", s.m_Reg_Fits_bStandardHeader, 0);
    v.Int("m_Reg_Export_b16Bit", s.m_Reg_Export_b16Bit, 0);
    v.Int("m_Reg_nDebayer_nMethod", s.m_Reg_nDebayer_nMethod, 2);
    v.Int("m_Reg_nDebayer_nRowOrder", s.m_Reg_nDebayer_nRowOrder, 1);
    v.Int("m_Reg_nUndo_MB", s.m_Reg_nUndo_MB, 256);
    v.Int("m_Reg_nRecentFiles_n", s.m_Reg_nRecentFiles_n, 8);
}

struct Reader {
    SettingsStore& store;
    std::int32_t Get(const std::string& name, std::int32_t def) {
        const std::int32_t v = store.ReadInt(kSettingsSection, name);
        // Because 0 doubles as "missing", a value saved as 0 comes back as its default. For
        // example, m_Reg_nGraypic_bWeight saved as 0 reads back as 1.
        return v == 0 ? def : v;
    }
    void Int(const std::string& name, std::int32_t& value, std::int32_t def) { value = Get(name, def); }
    void Pos(const std::string& name, std::uint32_t& value) {
        // kNoWindowPoint is passed as an int32 and then cast back, so its bit pattern is kept. A
        // stored point of (0, 0) packs to 0 and therefore reads as "no position yet".
        value = static_cast<std::uint32_t>(Get(name, static_cast<std::int32_t>(kNoWindowPoint)));
    }
    void Scaled(const std::string& name, float& value, std::int32_t def) { value = ScaledFromStore(Get(name, def)); }
    // Strings have no default: a missing entry comes from ReadString as whatever the store returns
    // for it.
    void Str(const std::string& name, std::string& value) { value = store.ReadString(kSettingsSection, name); }
};

struct Writer {
    SettingsStore& store;
    // The default argument is ignored, so every value is written, even one equal to its default.
    void Int(const std::string& name, const std::int32_t& value, std::int32_t) {
        store.WriteInt(kSettingsSection, name, value);
    }
    void Pos(const std::string& name, const std::uint32_t& value) {
        // The packed point is stored by its bit pattern; Reader::Pos reverses the cast.
        store.WriteInt(kSettingsSection, name, static_cast<std::int32_t>(value));
    }
    void Scaled(const std::string& name, const float& value, std::int32_t) {
        store.WriteInt(kSettingsSection, name, ScaledToStore(value));
    }
    void Str(const std::string& name, const std::string& value) { store.WriteString(kSettingsSection, name, value); }
};

}  // namespace

// Every member that VisitAll lists is overwritten, whether or not the store holds an entry for it.
void AppSettings::ReadAll(SettingsStore& store) { VisitAll(*this, Reader{store}); }
// VisitAll receives a const *this here, which is why the Writer's members take const references.
void AppSettings::WriteAll(SettingsStore& store) const { VisitAll(*this, Writer{store}); }
