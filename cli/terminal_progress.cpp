/*
 * Draws a 30-character progress bar on stderr. Begin stores the range and draws an empty bar,
 * Advance redraws it at each position, and End erases the line. InstallTerminalProgress registers
 * one static sink, and only when stderr is a terminal.
 */
#include "cli/terminal_progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

void TerminalProgress::Begin(const std::string& label, int range, int, int) {
    // A range of zero or less becomes 1, so Draw never divides by zero.
    m_range = range > 0 ? range : 1;
    Draw(label, 0);
}

void TerminalProgress::Advance(const std::string& label, int position) { Draw(label, position); }

void TerminalProgress::End() { std::fputs("\r\033[K", stderr); }

void TerminalProgress::Draw(const std::string& label, int position) {
    constexpr int kWidth = 30;
    // Integer division sets the fill: position 15 of range 60 fills 15 * 30 / 60 = 7 marks. The
    // next line caps the fill at the width.
    const int filled = position * kWidth / m_range;
    std::string bar(static_cast<size_t>(filled < kWidth ? filled : kWidth), '#');
    bar.resize(kWidth, '.');
    std::fprintf(stderr, "\r%s[%s]", label.c_str(), bar.c_str());
    std::fflush(stderr);
}

void InstallTerminalProgress() {
    static TerminalProgress sink;
    if (isatty(STDERR_FILENO)) SetProgressSink(&sink);
}
