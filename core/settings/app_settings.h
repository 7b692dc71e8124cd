#pragma once
// The persistent settings of the program: dialog values, tool-window
// positions, the working folder and the memory limit. Read once at start,
// written once at exit, all in the section "AppData".
//
// Rules of the store:
//  - an integer read as 0 (missing or stored 0) takes its default;
//  - "× 10000" values hold a float multiplied by 10000 and truncated;
//  - positions pack a screen point as (x << 16) | y, both unsigned 16-bit;
//    0xFDE8FDE8 means "no position yet".

#include <array>
#include <cstdint>
#include <string>

#include "core/settings/settings_store.h"

constexpr const char* kSettingsOrganisation = "Tremadur";
constexpr const char* kSettingsApplication = "VeloriumXP";
constexpr const char* kSettingsSection = "AppData";
constexpr std::uint32_t kNoWindowPoint = 0xFDE8FDE8u;

constexpr std::uint32_t PackWindowPoint(std::uint16_t x, std::uint16_t y) {
    return (std::uint32_t(x) << 16) | y;
}
constexpr std::uint16_t WindowPointX(std::uint32_t p) { return std::uint16_t(p >> 16); }
constexpr std::uint16_t WindowPointY(std::uint32_t p) { return std::uint16_t(p & 0xFFFF); }

// Float ↔ stored integer of the "× 10000" values.
std::int32_t ScaledToStore(float value);
float ScaledFromStore(std::int32_t stored);

struct AppSettings {
    std::string m_Reg_strMainfolder;
    std::string m_Reg_strEXEPath;
    std::int32_t m_Reg_nSettings_Ram = 64;

    std::uint32_t m_Reg_nZoomNavigator_WindowPoint = kNoWindowPoint;
    std::uint32_t m_Reg_nScaling_WindowPoint = kNoWindowPoint;
    std::uint32_t m_Reg_nHistogram_WindowPoint = kNoWindowPoint;
    std::uint32_t m_Reg_nPhotometry_WindowPoint = kNoWindowPoint;
    std::uint32_t m_Reg_nImageInfo_WindowPoint = kNoWindowPoint;
    std::uint32_t m_Reg_nSetReference_WindowPoint = kNoWindowPoint;
    std::uint32_t m_Reg_nPreview_WindowPoint = kNoWindowPoint;
    std::uint32_t m_Reg_nMiniWebBrowser_WindowPoint = kNoWindowPoint;

    float m_Reg_nGraypic_Red = 0.30f;
    float m_Reg_nGraypic_Green = 0.59f;
    float m_Reg_nGraypic_Blue = 0.11f;
    std::int32_t m_Reg_nGraypic_bWeight = 1;

    std::int32_t m_Reg_nComposite_nInsertionType = 0;
    std::int32_t m_Reg_nComposite_bBorders_bErrors_bAverage = 4;
    float m_Reg_nComposite_nSizeFactor = 1.0f;
    std::int32_t m_Reg_nComposite_nRefPoints = 2;
    float m_Reg_nComposite_nSetAllFactors = 1.0f;
    float m_Reg_nComposite_nRed = 1.0f;
    float m_Reg_nComposite_nGreen = 1.0f;
    float m_Reg_nComposite_nBlue = 1.0f;

    std::int32_t m_Reg_nHighpass_nStrength = 0;
    std::int32_t m_Reg_nHighpass_nSize = 0;
    std::int32_t m_Reg_nLowpass_nStrength = 0;
    std::int32_t m_Reg_nLowpass_nSize = 0;
    std::int32_t m_Reg_nSpecial_nType = 0;
    std::int32_t m_Reg_nNoise_nMask = 2;   // holds the noise filter *type*
    std::int32_t m_Reg_nNoise_nType = 2;   // holds the noise filter *mask* index
    std::int32_t m_Reg_nNoise_nLimit = 100;

    std::int32_t m_Reg_nNewPicture_nSizeX = 800;
    std::int32_t m_Reg_nNewPicture_nSizeY = 600;
    std::int32_t m_Reg_nNewPicture_nType = 2;
    std::int32_t m_Reg_nNewPicture_nLayers = 3;
    std::int32_t m_Reg_nNewPicture_bOverlay = 0;
    std::int32_t m_Reg_nNumberLayers_n = 2;
    std::int32_t m_Reg_nOverlayForming_bInvert_bTransparency_nMethod = 16;
    std::int32_t m_Reg_nSelectLayer_n = 0;

    std::int32_t m_Reg_SetReference_bMethods = 0;
    std::array<std::int32_t, 4> m_Reg_SetReference_nSearch{12, 12, 12, 12};
    std::array<std::int32_t, 4> m_Reg_SetReference_nGravity{4, 4, 4, 4};

    std::int32_t m_Reg_nUnsharpMask_nMaskStrength = 2;
    float m_Reg_nUnsharpMask_nOriginal = 3.0f;
    float m_Reg_nUnsharpMask_nMask = 2.0f;

    std::int32_t m_Reg_DarkFlat_bDark_bFlat_bFactorAuto = 1;
    std::int32_t m_Reg_DarkFlat_nAddVal = 0;
    float m_Reg_DarkFlat_nDarkDiv = 1.0f;
    float m_Reg_DarkFlat_nFlatFkt = 10000.0f;
    std::string m_Reg_DarkFlat_strDarkFile;
    std::string m_Reg_DarkFlat_strFlatFile;
    // The single picture's correction: a bias taken off first (1) from this
    // file, and the dark scaled to the picture's exposure time (1).
    std::int32_t m_Reg_DarkFlat_bBias = 0;
    std::string m_Reg_DarkFlat_strBiasFile;
    std::int32_t m_Reg_DarkFlat_bScaleDark = 0;

    std::int32_t m_Reg_Tools_bIn_bPh_bHi_bSk_bZN = 0;
    // 1: FITS files are saved with a header in the standard's syntax
    // (for exchange with other programs), 0: the program's own header.
    std::int32_t m_Reg_Fits_bStandardHeader = 0;
    // 1: PNG and TIFF export of grey and RGB pictures writes the data at 16
    // bits (physical values), 0: what the view shows at 8 bits.
    std::int32_t m_Reg_Export_b16Bit = 0;

    // Debayering: 1 bilinear, 2 RCD, 3 super-pixel; the row order of mosaic
    // files that do not state one: 1 top-down (as stored), 2 bottom-up.
    std::int32_t m_Reg_nDebayer_nMethod = 2;
    std::int32_t m_Reg_nDebayer_nRowOrder = 1;

    // Memory for the undo steps of one picture (MB).
    std::int32_t m_Reg_nUndo_MB = 256;
    // Entries of the recent-file list.
    std::int32_t m_Reg_nRecentFiles_n = 8;

    // Reads every value (0 → default); writes every value back.
    void ReadAll(SettingsStore& store);
    void WriteAll(SettingsStore& store) const;
};
