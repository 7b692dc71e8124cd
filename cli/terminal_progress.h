#pragma once
// Progress of long operations as a bar on stderr, drawn only when stderr is a
// terminal (scripts and tests see clean output).

#include "core/display/progress.h"

class TerminalProgress : public ProgressSink {
public:
    void Begin(const std::string& label, int range, int barSize, int pane) override;
    void Advance(const std::string& label, int position) override;
    void End() override;

private:
    void Draw(const std::string& label, int position);
    int m_range = 1;
};

// Installs a TerminalProgress when stderr is a terminal.
void InstallTerminalProgress();
