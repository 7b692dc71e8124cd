#pragma once
// The one error type of readers, writers and the raster codec: it carries a
// German message (UTF-8) that the program shows to the user unchanged.

#include <exception>
#include <string>

class CTextException : public std::exception {
public:
    explicit CTextException(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }
    const std::string& Message() const noexcept { return m_message; }

private:
    std::string m_message;
};
