/*
 * Runs shell commands for tests, capturing stdout and stderr together, and single-quotes text so
 * the shell reads it as one word.
 */
#include "tests/test_support.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace testsupport {

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    // A command ended by a signal reports -1, like a failed popen.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Ends the quote, adds an escaped quote, then reopens, so a'b becomes 'a'\''b'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

}  // namespace testsupport
