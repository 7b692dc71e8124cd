/*
 * Reads and writes FITS header cards by fixed columns: the keyword in columns 0 to 7, '=' in
 * column 8 and a string value opening with a quote in column 10. Incoming values are unquoted or
 * parsed as numbers and stored in PictureMetadata. Outgoing cards are formatted with snprintf,
 * with strings quoted, escaped and cut to kMaxTextChars. The date helpers convert between ISO text
 * and the program's dd/mm/yy and hh:mm:ss forms.
 */
#include "core/formats/fits_header_cards.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/formats/fits_card.h"

namespace fits {

namespace {

constexpr std::size_t kMaxTextChars = 68;  // what fits between the quotes of a card

// Only the card side is upper-cased, so `keyword` must already be upper case. It is padded with
// blanks to 8 columns, so "GAIN" matches "gain    " but not "GAINX   ".
bool KeywordIs(const char* card, const char* keyword) {
    for (int i = 0; i < 8; ++i) {
        const char want = *keyword ? *keyword++ : ' ';
        if (std::toupper(static_cast<unsigned char>(card[i])) != want) return false;
    }
    return true;
}

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool Digits(const std::string& s, std::size_t at, std::size_t n) {
    if (s.size() < at + n) return false;
    for (std::size_t i = at; i < at + n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// A number written so that it reads back to the same value: integers
// without a fraction, the others with up to 10 significant digits.
std::string NumberText(double v) {
    char text[40];
    // Whole values print with one decimal (−10 gives "-10.0"). Values from 1e15 upward and
    // fractions take %.10G (1e15 gives "1E+15").
    if (v == std::floor(v) && std::fabs(v) < 1e15) std::snprintf(text, sizeof text, "%.1f", v);
    else std::snprintf(text, sizeof text, "%.10G", v);
    return text;
}

std::string NumberCard(const char* keyword, double v) {
    char text[96];
    // The value is right-aligned in 20 columns after "= ", so it ends at column 29.
    std::snprintf(text, sizeof text, "%-8s= %20s", keyword, NumberText(v).c_str());
    return text;
}

std::string StringCard(const char* keyword, const std::string& value) {
    std::string quoted;
    // Each quote is written twice, which StringValue reads back as one.
    for (char c : ToCardText(value)) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    if (quoted.size() > kMaxTextChars) quoted.resize(kMaxTextChars);
    if (!quoted.empty() && quoted.back() == '\'' && (quoted.size() < 2 || quoted[quoted.size() - 2] != '\''))
        quoted.pop_back();  // a cut never leaves half of a doubled quote
    while (quoted.size() < 8) quoted += ' ';  // the standard's shortest string field
    char text[96];
    std::snprintf(text, sizeof text, "%-8s= '%s'", keyword, quoted.c_str());
    return text;
}

}  // namespace

// Column 9 is not checked.
bool HasStringValue(const char* card) { return card[8] == '=' && card[10] == '\''; }

std::string StringValue(const char* card) {
    if (!HasStringValue(card)) return {};
    std::string raw;
    // A doubled quote yields one quote and the scan continues. A missing closing quote takes
    // everything up to the card's end.
    for (int i = 11; i < kCardLength; ++i) {
        if (card[i] == '\'') {
            if (i + 1 < kCardLength && card[i + 1] == '\'') {
                raw += '\'';
                ++i;
                continue;
            }
            break;
        }
        raw += card[i];
    }
    while (!raw.empty() && raw.back() == ' ') raw.pop_back();
    return HeaderTextToUtf8(raw.data(), raw.size(), kMaxTextChars, kMaxTextChars * 2);
}

double NumberValue(const char* card) {
    // strtod stops at the first character that cannot continue a number, such as the '/' of a
    // comment. Text with no number gives 0.
    const std::string text(card + 10, card + kCardLength);
    const double v = std::strtod(text.c_str(), nullptr);
    return std::isfinite(v) ? v : 0.0;
}

bool ReadCaptureCard(const char* card, PictureMetadata& m) {
    if (KeywordIs(card, "OBJECT")) m.object = StringValue(card);
    else if (KeywordIs(card, "TELESCOP")) m.telescope = StringValue(card);
    else if (KeywordIs(card, "INSTRUME")) m.instrument = StringValue(card);
    else if (KeywordIs(card, "FILTER")) m.filter = StringValue(card);
    else if (KeywordIs(card, "SET-TEMP")) m.setTemperature = NumberValue(card);
    else if (KeywordIs(card, "GAIN")) m.gain = NumberValue(card);
    else if (KeywordIs(card, "OFFSET")) m.offset = NumberValue(card);
    else if (KeywordIs(card, "IMAGETYP")) m.frameType = StringValue(card);
    else if (KeywordIs(card, "CALSTAT")) m.calibration = StringValue(card);
    else if (KeywordIs(card, "ROWORDER")) m.bottomUp = Upper(StringValue(card)) == "BOTTOM-UP";
    else return false;
    return true;
}

std::vector<std::string> CaptureCards(const PictureMetadata& m) {
    std::vector<std::string> cards;
    if (m.object) cards.push_back(StringCard("OBJECT", *m.object));
    if (m.telescope) cards.push_back(StringCard("TELESCOP", *m.telescope));
    if (m.instrument) cards.push_back(StringCard("INSTRUME", *m.instrument));
    if (m.filter) cards.push_back(StringCard("FILTER", *m.filter));
    if (m.setTemperature) cards.push_back(NumberCard("SET-TEMP", *m.setTemperature));
    if (m.gain) cards.push_back(NumberCard("GAIN", *m.gain));
    if (m.offset) cards.push_back(NumberCard("OFFSET", *m.offset));
    if (m.frameType) cards.push_back(StringCard("IMAGETYP", *m.frameType));
    if (m.calibration) cards.push_back(StringCard("CALSTAT", *m.calibration));
    if (m.bottomUp) cards.push_back(StringCard("ROWORDER", "BOTTOM-UP"));
    return cards;
}

bool ParseIsoDateTime(const std::string& text, std::string& date, std::string& time) {
    if (!Digits(text, 0, 4) || text[4] != '-' || !Digits(text, 5, 2) || text[7] != '-' || !Digits(text, 8, 2))
        return false;
    // The century is dropped: "2007-05-08" gives "08/05/07".
    date = text.substr(8, 2) + "/" + text.substr(5, 2) + "/" + text.substr(2, 2);
    time.clear();
    // A time needs 'T' and hh:mm. Fractions of a second are ignored.
    if (text.size() > 10 && (text[10] == 'T' || text[10] == 't') && Digits(text, 11, 2) && text[13] == ':' &&
        Digits(text, 14, 2)) {
        // Without seconds, "T01:29" gives "01:29:00".
        const std::string seconds = Digits(text, 17, 2) && text[16] == ':' ? text.substr(17, 2) : "00";
        time = text.substr(11, 2) + ":" + text.substr(14, 2) + ":" + seconds;
    }
    return true;
}

std::string IsoDateTime(const std::string& date, const std::string& time) {
    if (!Digits(date, 0, 2) || date[2] != '/' || !Digits(date, 3, 2) || date[5] != '/' || !Digits(date, 6, 2))
        return {};
    const int yy = std::atoi(date.substr(6, 2).c_str());
    // "46" gives 1946, while "45" gives 2045.
    std::string iso = std::to_string(yy > 45 ? 1900 + yy : 2000 + yy) + "-" + date.substr(3, 2) + "-" + date.substr(0, 2);
    // The time is appended only in the exact 8-character form hh:mm:ss. Otherwise the date stands
    // alone.
    if (time.size() == 8 && Digits(time, 0, 2) && time[2] == ':' && Digits(time, 3, 2) && time[5] == ':' &&
        Digits(time, 6, 2))
        iso += "T" + time;
    return iso;
}

}  // namespace fits
