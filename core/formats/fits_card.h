#pragma once
// Helpers for 80-column FITS header cards, shared by the reader and the
// writer: column fields, the hexadecimal words of the compatibility lines,
// and the text conversions between the header's bytes and our UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/formats/header_text.h"  // HeaderTextToUtf8

namespace fits {

constexpr int kCardLength = 80;
constexpr int kBlockLength = 2880;
constexpr int kCardsPerBlock = kBlockLength / kCardLength;
constexpr int kMaxHeaderBlocks = 32;

// The 8 characters of a hexadecimal word spell a 32-bit value in
// little-endian byte order: characters 6–7 are the most significant byte.
// Characters other than 0–9, A–F, a–f count as 0.
std::uint32_t ParseHexWord(const char* text);
// The word's text for `value` (upper-case digits).
std::string FormatHexWord(std::uint32_t value);
std::uint32_t FloatBits(float value);
float BitsToFloat(std::uint32_t bits);

// UTF-8 (or stray bytes) to card text: every character outside 0x20 … 0x7E
// becomes one blank, a multi-byte UTF-8 character as a whole.
std::string ToCardText(const std::string& text);

}  // namespace fits
