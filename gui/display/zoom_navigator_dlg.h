#pragma once
// "Zoomnavigator": a thumbnail of the followed view's picture with the frame
// of the visible part, which the user drags or resizes; zoom buttons, a
// logarithmic zoom slider and a percent field.

#include "core/display/zoom_navigator.h"
#include "gui/display/tool_window.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSlider;

class CZoomNavigatorDlg : public CToolWindow {
    Q_OBJECT
public:
    CZoomNavigatorDlg(std::uint32_t& windowPoint, QWidget* parent);
    void Attach(CWinVeloriumView* view) override;
    void ViewPainted() override { Attach(m_view); }

    void OnSliderMoved(int position);
    void OnPercentEdited();
    // The frame was dragged from `before` to `after` (area coordinates).
    void MoveFrame(const NavRect& before, const NavRect& after);

    QSlider* Slider() const { return m_slider; }
    QLineEdit* PercentEdit() const { return m_percent; }
    QCheckBox* AutoResize() const { return m_autoResize; }
    QWidget* PictureArea() const;
    NavRect FrameRect() const { return m_frame; }
    int PaintCount() const { return m_paintCount; }

private:
    void ApplyZoom(float zoom);
    void PaintArea(QPainter& painter);
    void OnPress(QMouseEvent* event);
    void OnMove(QMouseEvent* event);
    void OnRelease(QMouseEvent* event);

    QPushButton* m_minus = nullptr;
    QPushButton* m_plus = nullptr;
    QSlider* m_slider = nullptr;
    QLineEdit* m_percent = nullptr;
    QCheckBox* m_autoResize = nullptr;
    CToolPictureArea* m_area = nullptr;
    int m_paintCount = 0;

    // What the area shows, to repaint only on a change.
    CWinVeloriumView* m_shownView = nullptr;
    float m_shownZoom = 0;
    std::array<std::int32_t, 4> m_shownRect{};
    NavigatorLayout m_layout;
    NavRect m_frame{};
    // Dragging: which edges follow the mouse (all four: moving).
    bool m_dragging = false;
    bool m_dragEdges[4] = {};  // left, top, right, bottom
    QPoint m_dragStart;
    NavRect m_dragFrame{}, m_frameAtPress{};
};
