/*
 * Turns raw header bytes into bounded UTF-8 text and tests path endings. Each cutting routine
 * counts characters and bytes together and stops before the step that would exceed either limit,
 * so a multibyte character is never split.
 */
#include "core/formats/header_text.h"

#include <algorithm>
#include <cctype>

std::string HeaderTextToUtf8(const char* text, std::size_t length, std::size_t maxChars, std::size_t maxBytes) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < length && chars < maxChars; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char utf8[2];
        std::size_t n = 1;
        // Bytes 0x00–0x1F and 0x7F–0x9F become one blank. Bytes from 0xA0 up are taken as Latin-1
        // and take two UTF-8 bytes; for example 0xE9 gives 0xC3 0xA9.
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            utf8[0] = ' ';
        } else if (c < 0x80) {
            utf8[0] = static_cast<char>(c);
        } else {
            utf8[0] = static_cast<char>(0xC0 | (c >> 6));
            utf8[1] = static_cast<char>(0x80 | (c & 0x3F));
            n = 2;
        }
        // Stops before a two-byte character that would pass maxBytes, even when more characters
        // are still allowed.
        if (out.size() + n > maxBytes) break;
        out.append(utf8, n);
        ++chars;
    }
    return out;
}

std::size_t FieldLength(const char* field, std::size_t size) {
    return static_cast<std::size_t>(std::find(field, field + size, '\0') - field);
}

std::string CutCharacters(const std::string& text, std::size_t maxChars, std::size_t maxBytes) {
    std::size_t pos = 0, chars = 0;
    while (pos < text.size() && chars < maxChars) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        // The length comes from the lead byte. A stray continuation byte counts as one character,
        // and a sequence cut off by the end of the text is shortened to what remains.
        std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (pos + len > text.size()) len = text.size() - pos;
        if (pos + len > maxBytes) break;
        pos += len;
        ++chars;
    }
    return text.substr(0, pos);
}

std::string TrimTrailingBlanks(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    return text.substr(0, end);
}

bool EndsWithIgnoreCase(const std::string& text, const std::string& ending) {
    if (text.size() < ending.size()) return false;
    return std::equal(ending.begin(), ending.end(), text.end() - ending.size(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}
