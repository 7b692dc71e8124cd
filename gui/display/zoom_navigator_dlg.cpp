/*
 * Tool window that shows a thumbnail of the attached view's picture with a frame marking the
 * visible part, and sets that view's zoom through a slider, minus and plus buttons, a percent box
 * or by dragging the frame. Attach binds a view or none, syncs the controls and repaints only on
 * change. PaintArea renders the thumbnail through the view's display when needed and recomputes
 * the frame. Press picks which frame edges follow the mouse, move builds a drag frame, and release
 * passes the old and new frame to MoveFrame, which turns them into a zoom and a centre and ends
 * with the view's Refresh.
 */
#include "gui/display/zoom_navigator_dlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "gui/display/win_velorium_view.h"
#include "gui/widgets/range_check.h"

namespace {
constexpr int kEdgeGrip = 4;  // pixels around an edge that resize the frame
}

CZoomNavigatorDlg::CZoomNavigatorDlg(std::uint32_t& windowPoint, QWidget* parent)
    : CToolWindow("Zoomnavigator", windowPoint, parent) {
    m_area = new CToolPictureArea(QSize(210, 160), this);
    m_area->setMouseTracking(true);
    connect(m_area, &CToolPictureArea::painting, this, &CZoomNavigatorDlg::PaintArea);
    connect(m_area, &CToolPictureArea::mousePressed, this, &CZoomNavigatorDlg::OnPress);
    connect(m_area, &CToolPictureArea::mouseMoved, this, &CZoomNavigatorDlg::OnMove);
    connect(m_area, &CToolPictureArea::mouseReleased, this, &CZoomNavigatorDlg::OnRelease);

    m_minus = new QPushButton("-", this);
    m_plus = new QPushButton("+", this);
    for (QPushButton* b : {m_minus, m_plus}) {
        b->setFixedWidth(24);
        b->setAutoDefault(false);
    }
    // The auto resize box decides whether Refresh also fits the frame window to the new zoom.
    connect(m_minus, &QPushButton::clicked, this, [this] {
        if (!m_view) return;
        m_view->Display().ZoomOut();
        m_view->Refresh(m_autoResize->isChecked());
    });
    connect(m_plus, &QPushButton::clicked, this, [this] {
        if (!m_view) return;
        m_view->Display().ZoomIn();
        m_view->Refresh(m_autoResize->isChecked());
    });
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, kNavigatorSliderPositions - 1);
    m_slider->setTracking(true);
    connect(m_slider, &QSlider::valueChanged, this, &CZoomNavigatorDlg::OnSliderMoved);
    m_percent = new QLineEdit(this);
    m_percent->setFixedWidth(48);
    m_percent->setAlignment(Qt::AlignRight);
    connect(m_percent, &QLineEdit::editingFinished, this, &CZoomNavigatorDlg::OnPercentEdited);
    m_autoResize = new QCheckBox("auto resize", this);
    // Only switching the box on acts at once; switching it off leaves the view as it is.
    connect(m_autoResize, &QCheckBox::clicked, this, [this](bool on) {
        if (on && m_view) m_view->Refresh(true);
    });

    auto* row = new QHBoxLayout;
    row->addWidget(m_minus);
    row->addWidget(m_slider, 1);
    row->addWidget(m_plus);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(m_percent);
    row2->addWidget(new QLabel("%", this));
    row2->addStretch();
    row2->addWidget(m_autoResize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addWidget(m_area);
    layout->addLayout(row);
    layout->addLayout(row2);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // With no view yet, all controls start disabled and the first paint is forced, since
    // m_paintCount is still zero.
    Attach(nullptr);
}

QWidget* CZoomNavigatorDlg::PictureArea() const { return m_area; }

void CZoomNavigatorDlg::Attach(CWinVeloriumView* view) {
    m_view = view;
    for (QWidget* w : std::initializer_list<QWidget*>{m_minus, m_plus, m_slider, m_percent, m_autoResize})
        w->setEnabled(view != nullptr);
    if (!view) {
        // Repeated detaching repaints only once; a view shown before, or no paint so far, needs
        // the black area drawn.
        if (m_shownView || m_paintCount == 0) {
            m_shownView = nullptr;
            m_area->update();
        }
        return;
    }
    const CPictureDisplay& d = view->Display();
    {
        // Without the blocker, setValue would fire OnSliderMoved, which would apply the zoom back
        // to the view and call Refresh again.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(NavigatorSliderPosition(d.MinZoom(), d.MaxZoom(), d.Zoom()));
    }
    // The text is left alone while the user is typing. Rounding example: zoom 1.255 gives 125.5 +
    // 0.5, shown as 126.
    if (!m_percent->hasFocus()) m_percent->setText(QString::number(int(d.Zoom() * 100.0f + 0.5f)));
    // During a drag OnMove repaints the area itself.
    if (m_dragging) return;
    // Repaint only when the thumbnail, the zoom or the visible part changed.
    if (view == m_shownView && d.ThumbnailValid() && d.Zoom() == m_shownZoom && d.VisibleRect() == m_shownRect) return;
    m_area->update();
}

void CZoomNavigatorDlg::PaintArea(QPainter& painter) {
    // Attach checks this count to tell whether anything has been painted yet.
    ++m_paintCount;
    painter.fillRect(m_area->rect(), Qt::black);
    // Recorded before the null test, so a paint with no view is remembered as showing none.
    m_shownView = m_view;
    if (!m_view) return;
    CPictureDisplay& d = m_view->Display();
    const PictureHeader& h = d.Picture()->Header();
    m_layout = NavigatorLayoutFor(m_area->width(), m_area->height(), h.width, h.height);
    // An empty layout leaves just the black fill.
    if (m_layout.empty()) return;
    Bitmap& thumb = d.Thumbnail();
    // The thumbnail is rebuilt only when it is marked invalid or its size no longer fits the area.
    // If creating or rendering fails, the area stays black and the thumbnail stays invalid, so the
    // next paint tries again.
    if (!d.ThumbnailValid() || thumb.Width() != m_layout.thumbWidth || thumb.Height() != m_layout.thumbHeight) {
        if (!thumb.Create(m_layout.thumbWidth, m_layout.thumbHeight, Bitmap::Format::Rgb32)) return;
        const float zoom = NavigatorThumbnailZoom(m_layout, h.width, h.height);
        if (d.Render(0, 0, m_layout.thumbWidth, m_layout.thumbHeight, zoom, &thumb, d.OverlayVisible(), false) !=
            RENDER_OK)
            return;
        d.SetThumbnailValid(true);
    }
    painter.drawImage(m_layout.offsetX, m_layout.offsetY, BitmapImage(thumb));
    m_shownZoom = d.Zoom();
    m_shownRect = d.VisibleRect();
    // m_frame keeps the frame from before the drag, which MoveFrame needs as its starting frame.
    if (!m_dragging) m_frame = NavigatorFrameRect(m_layout, d.Zoom(), d.VisibleRect());
    const NavRect& f = m_dragging ? m_dragFrame : m_frame;
    // The frame's right and bottom are exclusive; the red outline lies on the frame's border and
    // the white one a pixel inside it.
    const QRect outer(QPoint(f[0], f[1]), QPoint(f[2] - 1, f[3] - 1));
    painter.setPen(QColor(255, 0, 0));
    painter.drawRect(outer.adjusted(0, 0, -1, -1));
    painter.setPen(Qt::white);
    painter.drawRect(outer.adjusted(1, 1, -2, -2));
}

void CZoomNavigatorDlg::ApplyZoom(float zoom) {
    if (!m_view) return;
    m_view->Display().SetZoom(zoom);
    m_view->Refresh(m_autoResize->isChecked());
}

void CZoomNavigatorDlg::OnSliderMoved(int position) {
    if (!m_view) return;
    const CPictureDisplay& d = m_view->Display();
    ApplyZoom(NavigatorSliderZoom(d.MinZoom(), d.MaxZoom(), position));
}

void CZoomNavigatorDlg::OnPercentEdited() {
    if (!m_view || !m_percent->isModified()) return;
    double value = 0;
    // When the value fails the 1 to 5000 percent check, the modified flag stays set and no zoom is
    // applied; 5000 percent gives zoom 50.
    if (!CheckDoubleRange(m_percent, 1, 5000, &value)) return;
    m_percent->setModified(false);
    ApplyZoom(float(value / 100.0));
}

void CZoomNavigatorDlg::MoveFrame(const NavRect& before, const NavRect& after) {
    if (!m_view) return;
    CPictureDisplay& d = m_view->Display();
    const QSize client = m_view->viewport()->size();
    const NavigatorMove move = NavigatorFrameMoved(m_layout, before, after, client.width(), client.height(), d.Zoom());
    // The zoom is set first because the centred rectangle below is computed from d.Zoom().
    if (move.zoomChanged) d.SetZoom(move.zoom);
    d.SetVisibleRect(NavigatorCentredRect(move.centreX, move.centreY, d.Zoom(), client.width(), client.height()));
    // The frame window is refitted only when the zoom really changed and auto resize is on.
    m_view->Refresh(move.zoomChanged && m_autoResize->isChecked());
}

void CZoomNavigatorDlg::OnPress(QMouseEvent* event) {
    if (!m_view || event->button() != Qt::LeftButton || m_layout.empty()) return;
    const QPoint p = event->position().toPoint();
    const NavRect& f = m_frame;
    // The edge flags are 0 left, 1 top, 2 right, 3 bottom. Example: frame {50,40,150,120}, press
    // at (52,80): nearY holds and |52-50| = 2 is within the grip, so only the left edge moves.
    const bool nearX = p.x() >= f[0] - kEdgeGrip && p.x() <= f[2] + kEdgeGrip;
    const bool nearY = p.y() >= f[1] - kEdgeGrip && p.y() <= f[3] + kEdgeGrip;
    m_dragEdges[0] = nearY && std::abs(p.x() - f[0]) <= kEdgeGrip;
    m_dragEdges[2] = nearY && std::abs(p.x() - f[2]) <= kEdgeGrip;
    m_dragEdges[1] = nearX && std::abs(p.y() - f[1]) <= kEdgeGrip;
    m_dragEdges[3] = nearX && std::abs(p.y() - f[3]) <= kEdgeGrip;
    const bool onEdge = m_dragEdges[0] || m_dragEdges[1] || m_dragEdges[2] || m_dragEdges[3];
    m_frameAtPress = m_frame;
    if (!onEdge) {
        if (p.x() >= f[0] && p.x() < f[2] && p.y() >= f[1] && p.y() < f[3]) {
            // OnMove treats all four flags set as a move.
            for (bool& e : m_dragEdges) e = true;  // inside: move the frame
        } else {
            // Outside: a new frame from the press point (rubber band).
            m_frameAtPress = {p.x(), p.y(), p.x(), p.y()};
            m_dragEdges[2] = m_dragEdges[3] = true;
        }
    }
    m_dragging = true;
    m_dragStart = p;
    m_dragFrame = m_frameAtPress;
}

void CZoomNavigatorDlg::OnMove(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (!m_dragging) {
        // The cursor tells what a press would do.
        const NavRect& f = m_frame;
        const bool inside = p.x() >= f[0] - kEdgeGrip && p.x() <= f[2] + kEdgeGrip && p.y() >= f[1] - kEdgeGrip &&
                            p.y() <= f[3] + kEdgeGrip;
        const bool edgeX = std::abs(p.x() - f[0]) <= kEdgeGrip || std::abs(p.x() - f[2]) <= kEdgeGrip;
        const bool edgeY = std::abs(p.y() - f[1]) <= kEdgeGrip || std::abs(p.y() - f[3]) <= kEdgeGrip;
        // A press inside the grip margin grabs edges or moves; outside it starts a rubber band,
        // hence the cross.
        m_area->setCursor(!inside ? Qt::CrossCursor
                          : edgeX && edgeY ? Qt::SizeFDiagCursor
                          : edgeX ? Qt::SizeHorCursor
                          : edgeY ? Qt::SizeVerCursor
                                  : Qt::SizeAllCursor);
        return;
    }
    // The offset is applied to the frame at press time each move, not added step by step, so
    // moving back returns the frame exactly.
    const QPoint d = p - m_dragStart;
    NavRect r = m_frameAtPress;
    const bool all = m_dragEdges[0] && m_dragEdges[1] && m_dragEdges[2] && m_dragEdges[3];
    if (all) {
        r = {r[0] + d.x(), r[1] + d.y(), r[2] + d.x(), r[3] + d.y()};
    } else {
        if (m_dragEdges[0]) r[0] += d.x();
        if (m_dragEdges[2]) r[2] += d.x();
        if (m_dragEdges[1]) r[1] += d.y();
        if (m_dragEdges[3]) r[3] += d.y();
        // Dragging an edge past the opposite one swaps them, so left stays at most right.
        if (r[0] > r[2]) std::swap(r[0], r[2]);
        if (r[1] > r[3]) std::swap(r[1], r[3]);
    }
    m_dragFrame = r;
    m_area->update();
}

void CZoomNavigatorDlg::OnRelease(QMouseEvent* event) {
    if (!m_dragging || event->button() != Qt::LeftButton) return;
    // Cleared before MoveFrame, so the paint after Refresh recomputes m_frame from the view.
    m_dragging = false;
    NavRect after = m_dragFrame;
    // A click without a drag centres the view on the clicked point.
    if (after[2] - after[0] < 3 || after[3] - after[1] < 3) {
        const QPoint p = event->position().toPoint();
        const int w = m_frame[2] - m_frame[0], h = m_frame[3] - m_frame[1];
        after = {p.x() - w / 2, p.y() - h / 2, p.x() - w / 2 + w, p.y() - h / 2 + h};
        MoveFrame(m_frame, after);
        return;
    }
    // An inside press without movement passes an unchanged frame.
    MoveFrame(m_frame, after);
}
