/*
 * Implements the card helpers: 32-bit words spelled as hexadecimal in little-endian byte order,
 * float bits reinterpreted through memcpy, and conversion of UTF-8 text to printable ASCII card
 * text.
 */
#include "core/formats/fits_card.h"

#include <cstdio>
#include <cstring>

namespace fits {

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Length of the UTF-8 sequence that starts with `lead` when the following
// bytes continue it, else 1 (a stray byte counts as one character).
std::size_t Utf8Length(const unsigned char* p, std::size_t left) {
    // Lead bytes C2–DF, E0–EF and F0–F4 announce sequences of 2, 3 and 4 bytes; every other byte,
    // continuation bytes and C0/C1 included, counts as 1.
    std::size_t n = 1;
    if (p[0] >= 0xC2 && p[0] <= 0xDF) n = 2;
    else if (p[0] >= 0xE0 && p[0] <= 0xEF) n = 3;
    else if (p[0] >= 0xF0 && p[0] <= 0xF4) n = 4;
    // A sequence cut short by the end of the text, or broken by a byte that is not a continuation,
    // counts as one byte; the bytes after it are then handled one at a time.
    if (n > left) return 1;
    for (std::size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80) return 1;
    return n;
}
}  // namespace

std::uint32_t ParseHexWord(const char* text) {
    std::uint32_t value = 0;
    for (int byte = 3; byte >= 0; --byte)
        value = (value << 8) | std::uint32_t(HexDigit(text[2 * byte]) * 16 + HexDigit(text[2 * byte + 1]));
    return value;
}

std::string FormatHexWord(std::uint32_t value) {
    char big[9];
    std::snprintf(big, sizeof big, "%08X", value);
    // The order reverses the byte pairs of the big-endian text: 0x12345678, printed as "12345678",
    // becomes "78563412".
    const int order[8] = {6, 7, 4, 5, 2, 3, 0, 1};
    std::string out(8, '0');
    for (int i = 0; i < 8; ++i) out[i] = big[order[i]];
    return out;
}

std::uint32_t FloatBits(float value) {
    std::uint32_t bits;
    // memcpy copies the bits without a type-punning cast.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float BitsToFloat(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string ToCardText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        if (p[i] >= 0x20 && p[i] <= 0x7E) {
            out += static_cast<char>(p[i]);
            ++i;
        } else {
            out += ' ';
            // A non-ASCII byte skips its whole UTF-8 sequence, so a two-byte "é" gives one blank,
            // and so does an ASCII control character.
            i += p[i] < 0x80 ? 1 : Utf8Length(p + i, text.size() - i);
        }
    }
    return out;
}

}  // namespace fits
