/*
 * Folds the progress of several steps into one outer bar. The constructor installs itself as the
 * sink, each step's Begin and Advance become a share of 0 to 100, and Show turns step and share
 * into a position on the outer range of count × 100.
 */
#include "gui/app/batch_progress.h"

#include <algorithm>

BatchProgress::BatchProgress(const std::string& text, int count) : m_text(text), m_count(count) {
    // With fewer than two steps nothing is installed, so the step's own reports reach the outer
    // sink directly.
    if (m_count < 2) return;
    m_outer = SetProgressSink(this);
    m_active = true;
    if (m_outer) m_outer->Begin(FormatProgressLabel(m_text, 0), m_count * 100, 70, 0);
}

BatchProgress::~BatchProgress() {
    if (!m_active) return;
    SetProgressSink(m_outer);
    if (m_outer) m_outer->End();
}

void BatchProgress::NextStep() {
    ++m_step;
    m_range = 1;
    if (m_active) Show(0);
}

void BatchProgress::Begin(const std::string&, int range, int, int) {
    m_range = std::max(1, range);
    Show(0);
}

void BatchProgress::Advance(const std::string&, int position) { Show(std::clamp(position * 100 / m_range, 0, 100)); }

void BatchProgress::Show(int withinStep) {
    if (!m_outer) return;
    const int step = std::clamp(m_step, 0, m_count - 1);
    const int position = step * 100 + withinStep;
    const std::string text = m_text + " (" + std::to_string(step + 1) + "/" + std::to_string(m_count) + ")";
    // Example with 4 steps: the second step at 50 gives position 150, and 150 / 4 = 37 goes to the
    // label; max keeps the position at least 1.
    m_outer->Advance(FormatProgressLabel(text, position / m_count), std::max(1, position));
}
