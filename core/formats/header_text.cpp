#include "core/formats/header_text.h"

#include <cctype>

std::string Latin1ToUtf8(const char* bytes, std::size_t size) {
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < size && bytes[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string CutCharacters(const std::string& text, std::size_t maxChars, std::size_t maxBytes) {
    std::size_t pos = 0, chars = 0;
    while (pos < text.size() && chars < maxChars) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (pos + len > text.size()) len = text.size() - pos;
        if (pos + len > maxBytes) break;
        pos += len;
        ++chars;
    }
    return text.substr(0, pos);
}

std::string TrimTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

bool EndsWithIgnoreCase(const std::string& text, const std::string& ending) {
    if (text.size() < ending.size()) return false;
    const std::size_t start = text.size() - ending.size();
    for (std::size_t i = 0; i < ending.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[start + i])) !=
            std::toupper(static_cast<unsigned char>(ending[i])))
            return false;
    return true;
}
