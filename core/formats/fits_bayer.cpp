/*
 * Reads and writes the Bayer mosaic cards of a FITS primary header. ReadFitsBayerCards scans
 * 2880-byte blocks card by card up to END, or up to kMaxHeaderBlocks blocks, collecting the
 * pattern, the offsets and the row order; it returns a pattern only for a grey picture.
 * AppendFitsBayerCards writes the same keywords back as blank-padded 80-column cards. Numbers are
 * parsed inside CLocaleScope so that strtod reads the dot as the decimal point.
 */
#include "core/formats/fits_bayer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/common/c_locale.h"
#include "core/formats/fits_card.h"

namespace {

using namespace fits;

// The keyword is compared over columns 0–7, padded with blanks, and column 8 must hold '='; so
// "BAYOFFX" matches only "BAYOFFX =", and a card without the equals sign never matches.
bool KeywordIs(const char* card, const char* keyword) {
    for (int i = 0; i < 8; ++i) {
        const char want = *keyword ? *keyword++ : ' ';
        if (card[i] != want) return false;
    }
    return card[8] == '=';
}

// The quoted string value of a card, without trailing blanks.
std::string StringValue(const char* card) {
    // The value field starts at column 10, after "= ".
    int i = 10;
    while (i < kCardLength && card[i] == ' ') ++i;
    if (i >= kCardLength || card[i] != '\'') return {};
    std::string text;
    // The text runs up to the next quote, or to the end of the card when no closing quote follows.
    for (++i; i < kCardLength && card[i] != '\''; ++i) text += card[i];
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// An integer value (a real with an integral value counts too), or nothing.
std::optional<long long> IntegerValue(const char* card) {
    const std::string text(card + 10, card + kCardLength);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // A real with an integral value is accepted ("2.0" gives 2, "1.5" gives nothing); magnitudes
    // above 1e9 are refused, so the cast to long long stays in range.
    if (end == text.c_str() || !std::isfinite(v) || v != std::floor(v) || std::fabs(v) > 1e9) return std::nullopt;
    return static_cast<long long>(v);
}

}  // namespace

BayerPattern ReadFitsBayerCards(ByteSource& source, bool grey) {
    CLocaleScope cLocale;
    std::optional<CfaPattern> pattern;
    long long xOffset = 0, yOffset = 0;
    std::optional<bool> bottomUp;
    std::vector<char> block(kBlockLength);
    bool end = false;
    for (int b = 0; b < kMaxHeaderBlocks && !end; ++b) {
        // Near the end of the file ReadAt returns fewer bytes; an incomplete trailing card is left
        // out by dividing got by kCardLength.
        const std::size_t got = source.ReadAt(std::uint64_t(b) * kBlockLength, block.data(), kBlockLength);
        for (std::size_t i = 0; i < got / kCardLength && !end; ++i) {
            const char* card = block.data() + i * kCardLength;
            // A BAYERPAT card always sets the pattern, while COLORTYP is used only when no pattern
            // has been found yet; for the offsets the last card wins, and an unparsable value
            // gives 0.
            if (std::string(card, 8) == "END     ") end = true;
            else if (KeywordIs(card, "BAYERPAT")) pattern = ParseCfaPattern(StringValue(card));
            else if (KeywordIs(card, "COLORTYP") && !pattern) pattern = ParseCfaPattern(StringValue(card));
            else if (KeywordIs(card, "XBAYROFF") || KeywordIs(card, "BAYOFFX")) xOffset = IntegerValue(card).value_or(0);
            else if (KeywordIs(card, "YBAYROFF") || KeywordIs(card, "BAYOFFY")) yOffset = IntegerValue(card).value_or(0);
            else if (KeywordIs(card, "ROWORDER")) {
                const std::string order = StringValue(card);
                if (order == "BOTTOM-UP") bottomUp = true;
                else if (order == "TOP-DOWN") bottomUp = false;
            }
        }
        // A short block means the file has ended, so the scan stops even without an END card.
        if (got < std::size_t(kBlockLength)) break;
    }
    BayerPattern bayer;
    // With no pattern, or for a colour picture, the default BayerPattern is returned, whatever
    // offsets were read.
    if (!pattern || !grey) return bayer;
    bayer.pattern = *pattern;
    // For example, 3 & 1 gives 1, and −1 & 1 gives 1 as well.
    bayer.xOffset = int(xOffset & 1);  // only the parity counts; & keeps negatives in 0 … 1
    bayer.yOffset = int(yOffset & 1);
    bayer.bottomUp = bottomUp.value_or(AssumedBottomUp());
    return bayer;
}

void AppendFitsBayerCards(std::string& header, const BayerPattern& bayer, ImageType type) {
    // Nothing is written for a picture without a pattern or a picture that is not grey, matching
    // what the reader keeps.
    if (!bayer.IsSet() || type != BW_IMAGE) return;
    // The card is formatted into 81 bytes, so snprintf cuts it to 80 characters; it is then padded
    // with blanks to exactly 80 so the header stays aligned on cards.
    auto card = [&header](const char* format, auto value) {
        char text[kCardLength + 1];
        std::snprintf(text, sizeof text, format, value);
        std::string line(text);
        line.resize(kCardLength, ' ');
        header += line;
    };
    card("BAYERPAT= '%s'               / colour filter cell, top-down from the offsets", CfaPatternName(bayer.pattern));
    card("XBAYROFF=                    %d / column of the cell's first colour", bayer.xOffset);
    card("YBAYROFF=                    %d / row of the cell's first colour", bayer.yOffset);
    card("ROWORDER= '%s'", bayer.bottomUp ? "BOTTOM-UP" : "TOP-DOWN");
}
