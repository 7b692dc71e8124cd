#include "gui/app/status_progress.h"

#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>

StatusProgress::~StatusProgress() { End(); }

void StatusProgress::Begin(const std::string& label, int range, int barSize, int) {
    End();
    QStatusBar* bar = m_window->statusBar();
    m_shownForReport = bar->isHidden();
    if (m_shownForReport) bar->show();
    m_label = new QLabel(QString::fromStdString(label), bar);
    m_bar = new QProgressBar(bar);
    m_bar->setRange(0, range);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(bar->fontMetrics().height());
    m_bar->setFixedWidth(std::max(60, m_window->width() / 2 * barSize / 100));
    // Room for the widest label ("100%"), so that the percentage is never cut off.
    m_label->setMinimumWidth(m_label->fontMetrics().horizontalAdvance(QString::fromStdString(label) + "100"));
    bar->insertWidget(0, m_label);
    bar->insertWidget(1, m_bar);
    m_label->show();
    m_bar->show();
    // The work runs on this thread and the event loop waits: lay the bar out
    // now, or label and bar keep no place until the work is done.
    if (bar->layout()) bar->layout()->activate();
    bar->repaint();
}

void StatusProgress::Advance(const std::string& label, int position) {
    if (!m_bar) return;
    m_label->setText(QString::fromStdString(label));
    m_bar->setValue(position);
    m_label->repaint();
    m_bar->repaint();
}

void StatusProgress::End() {
    if (m_bar) delete m_bar;
    if (m_label) delete m_label;
    if (m_shownForReport) m_window->statusBar()->hide();
    m_shownForReport = false;
}
