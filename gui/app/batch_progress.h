#pragma once
// One progress report for a batch of operations that each report their own
// (opening several files): while it lives, the reports of the single steps
// become parts of one bar "Dateien öffnen (i/n)" of the previously installed sink.

#include <string>

#include "core/display/progress.h"

class BatchProgress : public ProgressSink {
public:
    // Takes over the installed sink for `count` steps; a batch of one changes nothing.
    BatchProgress(const std::string& text, int count);
    ~BatchProgress() override;
    BatchProgress(const BatchProgress&) = delete;
    BatchProgress& operator=(const BatchProgress&) = delete;

    // The next step (file) begins; steps are counted from 0.
    void NextStep();

    void Begin(const std::string& label, int range, int barSize, int pane) override;
    void Advance(const std::string& label, int position) override;
    void End() override {}

private:
    void Show(int withinStep);  // withinStep: 0 … 100

    ProgressSink* m_outer = nullptr;
    std::string m_text;
    int m_count;
    int m_step = -1;
    int m_range = 1;
    bool m_active = false;
};
