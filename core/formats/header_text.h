#pragma once
// Small text helpers for the binary camera formats, whose header texts are
// bytes in Latin-1 (German umlauts from DOS and Windows programs). Inside the
// program text is UTF-8.

#include <cstddef>
#include <string>

// The bytes up to the first NUL (at most `size`) as UTF-8, each byte read as Latin-1.
std::string Latin1ToUtf8(const char* bytes, std::size_t size);
inline std::string Latin1ToUtf8(const std::string& bytes) { return Latin1ToUtf8(bytes.data(), bytes.size()); }

// `text` (UTF-8) cut to at most `maxChars` characters and `maxBytes` bytes,
// never inside a character, so it fits a fixed buffer of maxBytes + 1.
std::string CutCharacters(const std::string& text, std::size_t maxChars, std::size_t maxBytes);

std::string TrimTrailingBlanks(std::string text);

bool EndsWithIgnoreCase(const std::string& text, const std::string& ending);
