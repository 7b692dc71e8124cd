#pragma once
// Progress of long operations: one report at a time, a label and a bar.
// The core computes the label and the step arithmetic and forwards them to one
// installed sink (the status bar in the desktop program, a bar on stderr in the
// command-line tool, nothing in tests). All calls are safe without a running
// report, so every path may end one. Call from the thread that began it.

#include <string>

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // A bar with `range` positions appears with `label`; barSize is the width
    // in percent of status-bar pane `pane`.
    virtual void Begin(const std::string& label, int range, int barSize, int pane) = 0;
    // The bar moved to `position` (1 … range); the label shows the new percentage.
    virtual void Advance(const std::string& label, int position) = 0;
    virtual void End() = 0;
};

// Installs the sink that receives every report (null: reports go nowhere).
// Returns the previous one.
ProgressSink* SetProgressSink(ProgressSink* sink);

// "   <text>  NN% ": the percentage right-aligned in two places; 0 prints as
// two blanks.
std::string FormatProgressLabel(const std::string& text, int percent);

void BeginProgress(const std::string& text, int total, int minStep = 1, int barSize = 70, int pane = 0);
void StepProgress();
void EndProgress();

// The state of the running report, for tests and for sinks that want it.
struct ProgressState {
    bool running = false;
    std::string text;
    int total = 0;
    int interval = 0;
    int count = 0;
    int range = 0;
    std::string label;
};
const ProgressState& CurrentProgress();

// Begins a report and ends it when the scope is left, on every path.
class ProgressScope {
public:
    ProgressScope(const std::string& text, int total, int minStep = 1, int barSize = 70, int pane = 0) {
        BeginProgress(text, total, minStep, barSize, pane);
    }
    ~ProgressScope() { EndProgress(); }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
    void Step() { StepProgress(); }
};

// Silences every report made on the calling thread while it lives: a file read
// in the background must not end or move the report of the work it serves.
class ProgressMuteScope {
public:
    ProgressMuteScope();
    ~ProgressMuteScope();
    ProgressMuteScope(const ProgressMuteScope&) = delete;
    ProgressMuteScope& operator=(const ProgressMuteScope&) = delete;

private:
    bool m_previous;
};
