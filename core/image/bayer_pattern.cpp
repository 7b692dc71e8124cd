/*
 * Maps CFA pattern values, their names and their 2 × 2 colour cells to one another through the one
 * kPatterns table. It also finds each pixel's colour from a BayerPattern's offsets and row
 * direction. A process-wide atomic flag holds the assumed row direction.
 */
#include "core/image/bayer_pattern.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace {

struct PatternRow {
    CfaPattern pattern;
    const char* name;
    std::array<int, 4> cell;
};

// Each cell lists the top-left, top-right, bottom-left and bottom-right colours, the order
// ColourAt indexes with cy * 2 + cx.
constexpr PatternRow kPatterns[] = {
    {CfaPattern::RGGB, "RGGB", {CFA_RED, CFA_GREEN, CFA_GREEN, CFA_BLUE}},
    {CfaPattern::BGGR, "BGGR", {CFA_BLUE, CFA_GREEN, CFA_GREEN, CFA_RED}},
    {CfaPattern::GRBG, "GRBG", {CFA_GREEN, CFA_RED, CFA_BLUE, CFA_GREEN}},
    {CfaPattern::GBRG, "GBRG", {CFA_GREEN, CFA_BLUE, CFA_RED, CFA_GREEN}},
};

std::atomic<bool> g_assumedBottomUp{false};

}  // namespace

int BayerPattern::ColourAt(int x, int y, int height) const {
    // Counting from the bottom: with height 100, picture row 0 is sensor row 99.
    const int sensorRow = bottomUp ? height - 1 - y : y;
    const int cx = (x + xOffset) & 1, cy = (sensorRow + yOffset) & 1;
    return CfaCell(pattern)[cy * 2 + cx];
}

CfaPattern BayerPattern::Effective(int height) const {
    if (!IsSet()) return CfaPattern::None;
    // This is the pattern as seen from the picture's top-left pixel. RGGB counted from the bottom
    // with height 100 gives GBRG, and with height 101 it stays RGGB.
    return CfaFromCell({ColourAt(0, 0, height), ColourAt(1, 0, height), ColourAt(0, 1, height), ColourAt(1, 1, height)});
}

const char* CfaPatternName(CfaPattern pattern) {
    for (const PatternRow& row : kPatterns)
        if (row.pattern == pattern) return row.name;
    // An unknown pattern gives an empty name, an all-green cell and, in CfaFromCell, None.
    return "";
}

std::optional<CfaPattern> ParseCfaPattern(const std::string& word) {
    std::string w;
    // Blanks are dropped and letters upper-cased, so " rg gb " parses as RGGB.
    for (char c : word)
        if (!std::isspace(static_cast<unsigned char>(c))) w += char(std::toupper(static_cast<unsigned char>(c)));
    for (const PatternRow& row : kPatterns)
        if (w == row.name) return row.pattern;
    return std::nullopt;
}

std::array<int, 4> CfaCell(CfaPattern pattern) {
    for (const PatternRow& row : kPatterns)
        if (row.pattern == pattern) return row.cell;
    return {CFA_GREEN, CFA_GREEN, CFA_GREEN, CFA_GREEN};
}

CfaPattern CfaFromCell(const std::array<int, 4>& cell) {
    for (const PatternRow& row : kPatterns)
        if (row.cell == cell) return row.pattern;
    return CfaPattern::None;
}

std::string DescribeBayerPattern(const BayerPattern& bayer) {
    if (!bayer.IsSet()) return "keine";
    return std::string(CfaPatternName(bayer.pattern)) + ", Versatz " + std::to_string(bayer.xOffset) + "/" +
           std::to_string(bayer.yOffset) + (bayer.bottomUp ? ", ab der untersten Zeile gezählt" : ", ab der obersten Zeile gezählt");
}

void SetAssumedBottomUp(bool bottomUp) { g_assumedBottomUp = bottomUp; }
bool AssumedBottomUp() { return g_assumedBottomUp; }
