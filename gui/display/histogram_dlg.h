#pragma once
// "Histogramm": the counts of the followed view's picture as bars over a
// zoomable part of the value range, with the view's three lookup curves.

#include "gui/display/tool_window.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QScrollBar;

class CHistogramDlg : public CToolWindow {
    Q_OBJECT
public:
    CHistogramDlg(std::uint32_t& windowPoint, QWidget* parent);
    void Attach(CWinVeloriumView* view) override;
    void ViewPainted() override { Attach(m_view); }

    // Controls, for tests and the tool's own handlers.
    void OnChannelClicked(int channel);
    void OnZoomIn();   // "+"
    void OnZoomOut();  // "-"
    void OnEditFinished(bool lowEdit);
    QScrollBar* ScrollBar() const { return m_scroll; }
    QLineEdit* LowEdit() const { return m_low; }
    QLineEdit* HighEdit() const { return m_high; }
    QCheckBox* ChannelBox(int channel) const { return m_channels[channel]; }
    QWidget* PictureArea() const;
    // How often the picture area was painted (tests check that nothing repaints needlessly).
    int PaintCount() const { return m_paintCount; }

private:
    void PaintArea(QPainter& painter);
    void OnScrollAction(int action);
    void SetRange(std::pair<int, int> range);

    CToolPictureArea* m_area = nullptr;
    QScrollBar* m_scroll = nullptr;
    QCheckBox* m_channels[3] = {};
    QPushButton* m_plus = nullptr;
    QPushButton* m_minus = nullptr;
    QLineEdit* m_low = nullptr;
    QLineEdit* m_high = nullptr;
    CWinVeloriumView* m_shownView = nullptr;  // the view whose pictures are on screen
    bool m_computeQueued = false;
    int m_paintCount = 0;
};
