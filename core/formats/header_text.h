#pragma once
// Text helpers for the readers: header bytes (ASCII, other bytes read as
// Latin-1) to our UTF-8, cutting to fixed buffers without splitting a
// character, and the path-ending tests of the format table.

#include <cstddef>
#include <string>

// Header text to UTF-8: control bytes become blanks; the result is cut at a
// character boundary so that it has at most `maxChars` characters and
// `maxBytes` bytes.
std::string HeaderTextToUtf8(const char* text, std::size_t length, std::size_t maxChars, std::size_t maxBytes);

// The length of a fixed-size text field up to its first NUL byte.
std::size_t FieldLength(const char* field, std::size_t size);

// `text` (UTF-8) cut to at most `maxChars` characters and `maxBytes` bytes,
// never inside a character, so it fits a fixed buffer of maxBytes + 1.
std::string CutCharacters(const std::string& text, std::size_t maxChars, std::size_t maxBytes);

// The text without trailing blanks.
std::string TrimTrailingBlanks(const std::string& text);

bool EndsWithIgnoreCase(const std::string& text, const std::string& ending);
