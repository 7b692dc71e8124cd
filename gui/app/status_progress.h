#pragma once
// Progress of long operations in the status bar: a label and a bar in the
// message pane. The bar repaints at once, since the work runs on the
// user-interface thread. A hidden status bar is shown for the time of a report.

#include <QPointer>

#include "core/display/progress.h"

class QLabel;
class QMainWindow;
class QProgressBar;

class StatusProgress : public ProgressSink {
public:
    explicit StatusProgress(QMainWindow* window) : m_window(window) {}
    ~StatusProgress() override;
    void Begin(const std::string& label, int range, int barSize, int pane) override;
    void Advance(const std::string& label, int position) override;
    void End() override;

private:
    QMainWindow* m_window;
    QPointer<QLabel> m_label;
    QPointer<QProgressBar> m_bar;
    bool m_shownForReport = false;
};
