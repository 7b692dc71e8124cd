#pragma once
// The colour filter mosaic of a one-shot-colour sensor, as capture programs
// describe it in their files: a 2 × 2 cell (BAYERPAT), where the cell starts
// (XBAYROFF, YBAYROFF) and in which order the sensor's rows were stored
// (ROWORDER). The cell word is read left to right, top row first, in the
// sensor's top-down order starting at the offsets. A bottom-up file stores
// the sensor's bottom row first, so its first stored row is the sensor's
// last. The picture keeps its rows as stored; ColourAt folds offsets and row
// order in.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

enum class CfaPattern : std::uint8_t { None, RGGB, BGGR, GRBG, GBRG };

// The filter colour of a mosaic sample.
enum CfaColour : int { CFA_RED = 0, CFA_GREEN = 1, CFA_BLUE = 2 };

struct BayerPattern {
    CfaPattern pattern = CfaPattern::None;
    int xOffset = 0;        // 0 or 1 after normalisation
    int yOffset = 0;
    bool bottomUp = false;  // the stored rows are the sensor's rows bottom-up

    bool IsSet() const { return pattern != CfaPattern::None; }
    // Filter colour of stored sample (x, y) of a picture `height` rows high.
    int ColourAt(int x, int y, int height) const;
    // The cell as seen from stored sample (0, 0), with offsets and row order
    // folded in: what a debayering routine needs.
    CfaPattern Effective(int height) const;

    bool operator==(const BayerPattern&) const = default;
};

// "RGGB", … (upper case); empty for None.
const char* CfaPatternName(CfaPattern pattern);
// The pattern a word names (case and surrounding blanks ignored), or nothing.
std::optional<CfaPattern> ParseCfaPattern(const std::string& word);
// The cell of a pattern: colours at (0,0), (1,0), (0,1), (1,1).
std::array<int, 4> CfaCell(CfaPattern pattern);
// The pattern whose cell this is, or None when no Bayer cell matches.
CfaPattern CfaFromCell(const std::array<int, 4>& cell);

// A short German description for the image information ("RGGB, Versatz 0/0,
// Zeilen von oben nach unten"), or "keine" without a pattern.
std::string DescribeBayerPattern(const BayerPattern& bayer);

// How rows are read when a file names a pattern but no row order. Set once
// from the persistent settings (the desktop program) or left at top-down.
void SetAssumedBottomUp(bool bottomUp);
bool AssumedBottomUp();

// The pattern after a geometric change of a picture: `newToOld(x, y)` gives
// the old position of new sample (x, y) for x, y in 0 … 1. The result starts
// at (0, 0) of the new picture, top-down, so that it describes it exactly.
template <class Map>
BayerPattern TransformedPattern(const BayerPattern& old, int oldHeight, Map newToOld) {
    if (!old.IsSet()) return old;
    std::array<int, 4> cell{};
    for (int i = 0; i < 4; ++i) {
        const auto [ox, oy] = newToOld(i & 1, i >> 1);
        cell[i] = old.ColourAt(ox, oy, oldHeight);
    }
    BayerPattern out;
    out.pattern = CfaFromCell(cell);
    return out;
}
