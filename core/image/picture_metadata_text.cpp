/*
 * Turns a picture's PictureMetadata, zero point and sample origin into labelled German lines.
 * Every unset field is skipped, so a picture without capture data yields at most the zero-point
 * line.
 */
#include "core/image/picture_metadata_text.h"

#include <cstdio>

#include "core/common/c_locale.h"

namespace {

// Six significant digits in %g form, e.g. 12.3456789 becomes "12.3457".
std::string Number(double v) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

}  // namespace

std::vector<MetadataLine> MetadataLines(const CPicture& picture) {
    // The CLocaleScope lives for the whole function, so it covers every Number call below.
    CLocaleScope cLocale;
    const PictureMetadata& m = picture.Metadata();
    std::vector<MetadataLine> lines;
    if (m.object) lines.push_back({"Objekt", *m.object});
    if (m.telescope) lines.push_back({"Teleskop", *m.telescope});
    if (m.instrument) lines.push_back({"Kamera", *m.instrument});
    if (m.filter) lines.push_back({"Filter", *m.filter});
    if (m.setTemperature) lines.push_back({"Soll-Temperatur", Number(*m.setTemperature) + " °C"});
    if (m.gain) lines.push_back({"Gain", Number(*m.gain)});
    if (m.offset) lines.push_back({"Offset", Number(*m.offset)});
    if (m.frameType) lines.push_back({"Bildart", *m.frameType});
    if (m.calibration) lines.push_back({"Kalibriert", *m.calibration + " (B Bias, D Dunkelbild, F Flatfield)"});
    if (m.bottomUp) lines.push_back({"Zeilenfolge", "in der Datei von unten nach oben (ROWORDER), beim Öffnen umgedreht"});
    if (picture.ZeroPoint() != 0)
        lines.push_back({"Nullpunkt", std::to_string(picture.ZeroPoint()) + " (Wert = Pixel + Nullpunkt)"});
    // The data-origin line appears only for an extension HDU or a compressed image, e.g. HDU 2
    // uncompressed gives "Erweiterung 2".
    if (m.hdu != 0 || m.compressed)
        lines.push_back({"Bilddaten", "Erweiterung " + std::to_string(m.hdu) + (m.compressed ? " (kachelkomprimiert)" : "")});
    if (m.conversion) {
        const SampleConversion& c = *m.conversion;
        std::string text = "aus BITPIX " + std::to_string(c.sourceBitpix) + ", Bereich " + Number(c.sourceMin) +
                           " … " + Number(c.sourceMax);
        text += c.normalised ? " (0 … 1 auf 0 … 65535)" : " (auf 0 … 65535)";
        lines.push_back({"Umgerechnet", text});
        if (c.nonFinite) lines.push_back({"Ungültige Werte", std::to_string(c.nonFinite) + " (NaN/Inf, als Minimum gelesen)"});
    }
    return lines;
}
