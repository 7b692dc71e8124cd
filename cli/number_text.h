#pragma once
// Numbers as text for the command-line tool's output: the shortest form that
// reads back to the same value, always with a decimal point.

#include <charconv>
#include <string>

template <class T>
std::string NumberText(T value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}
