#pragma once
// The scrolling view of an image document. It paints the picture through its
// own renderer at a free zoom, keeps zoom and visible part consistent while
// zooming and resizing, shows the values under the mouse in the status bar,
// keeps a selection rectangle, picks black and white points and serves the
// zoom box. Several views of one document share the picture; each has its
// own renderer, zoom and scaling.

#include <QAbstractScrollArea>
#include <QPoint>
#include <QPointF>
#include <array>
#include <QRect>
#include <QTimer>

#include <memory>
#include <vector>

#include "gui/display/view_overlay.h"
#include "core/display/picture_display.h"

class CWinVeloriumDoc;
class CMainFrame;
class QMdiSubWindow;
class QPainter;

class CWinVeloriumView : public QAbstractScrollArea, public DisplayOwner {
    Q_OBJECT
public:
    CWinVeloriumView(CWinVeloriumDoc* doc, CMainFrame* frame);
    ~CWinVeloriumView() override;

    CWinVeloriumDoc* Document() const { return m_doc; }
    CPictureDisplay& Display() { return m_display; }
    const CPictureDisplay& Display() const { return m_display; }
    // Creates the renderer (from the picture's current view, if any).
    // False when memory for its tables is short.
    bool InitialUpdate();

    // DisplayOwner: the parameters changed, draw again.
    void Redraw() override;

    // The common ending of every display change: recentre on the same
    // picture point after a zoom change, optionally fit the frame, update the
    // scroll area and repaint at once.
    void Refresh(bool fitFrame);
    // The picture changed size (rotation) or content: adapt or redraw.
    void OnPictureChanged(bool refit);
    void ZoomIn();
    void ZoomOut();
    void ZoomActualSize();
    void ZoomOptimal(bool fullScreen = false);
    void FitFrame();
    // The zoom box's text was entered or chosen.
    void ApplyZoomText(const QString& text);
    QString ZoomText() const;
    void ToggleOverlay();

    // Selection in picture coordinates, normalised; (-1,-1,-1,-1) without one.
    QRect Selection() const;
    void SetSelection(const QRect& rect);
    bool HasSelectionAtLeast(int size) const;

    // Point picks at a client position (context menu) or picture position.
    void SetBlackPointAtClient(const QPoint& client);
    void SetWhitePointAtClient(const QPoint& client);
    QPoint MenuPoint() const { return m_menuPoint; }

    bool IsFullScreen() const { return m_fullScreen; }
    void EnterFullScreen();
    void LeaveFullScreen();

    // Title of the frame: "<doc> @ 100% (RGB + Overlay)".
    QString FrameTitle() const;
    void UpdateTitle();
    QMdiSubWindow* SubWindow() const;
    // The window is about to close: the tools stop following this view.
    void Closing();
    bool IsClosing() const { return m_closing; }
    QSize TotalSize() const { return m_totalSize; }

    // Reference-point mode: with a count of 1 … 4 the view shows that many
    // markers (red, green, blue, olive) at image positions set by the
    // reference point dialog, and a drag makes no selection; 0 ends the mode.
    void SetReferenceMarkerCount(int count);
    int ReferenceMarkerCount() const { return m_markerCount; }
    void SetReferenceMarker(int index, float x, float y);
    QPointF ReferenceMarker(int index) const { return m_markers[index]; }

    // Drawings over this view alone (e.g. star marks), drawn in the order
    // added and before the shared overlays of every view; the picture's data
    // stay untouched.
    void AddOverlay(std::unique_ptr<ViewOverlay> overlay);
    void RemoveOverlay(const ViewOverlay* overlay);
    // The view's first overlay of type T, or null.
    template <class T>
    T* FindOverlay() const {
        for (const auto& o : m_overlays)
            if (auto* t = dynamic_cast<T*>(o.get())) return t;
        return nullptr;
    }

signals:
    void zoomChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // The frame sizing of ZoomOptimal and FitFrame at the current zoom; answers
    // the shown zoomed size.
    QSize PlaceFrame(bool fullScreen);
    QSize FrameBorders() const;
    // Offset that centres a picture smaller than the window.
    QPoint CentringOffset() const;
    void UpdateScrollRanges(bool zoomChanged);
    // Picture position of a client point, and whether it lies inside.
    bool ClientToPicture(const QPoint& client, int* x, int* y) const;
    QRect SelectionClientRect() const;
    void DrawReferenceMarkers(QPainter& painter);
    void PickPoint(const QPoint& client, bool white);
    void ShowPixelValues(const QPoint& client);

    CWinVeloriumDoc* m_doc;
    CMainFrame* m_frame;
    bool m_closing = false;
    CPictureDisplay m_display;
    bool m_created = false;
    Bitmap m_bitmap;  // reused between paints
    QSize m_totalSize;
    float m_lastLayoutZoom = 0.0f;

    // Selection tracking, in picture coordinates.
    QRect m_selection;  // invalid: none
    enum class Drag { None, Create, Move } m_drag = Drag::None;
    QPoint m_pressPicture;
    QPoint m_pressClient;
    QRect m_selectionAtPress;
    bool m_dragged = false;
    int m_dashStep = 0;
    QTimer m_antsTimer;
    QRect m_antsUpdate;  // the outline area the timer asked to repaint (no tool refresh for it)
    QPoint m_menuPoint;
    int m_markerCount = 0;
    std::array<QPointF, 4> m_markers{};
    std::vector<std::unique_ptr<ViewOverlay>> m_overlays;

    // Full screen: the frame state and the renderer state before it.
    bool m_fullScreen = false;
    float m_savedZoom = 1.0f;
    QRect m_savedFrame;
    std::array<std::int32_t, 4> m_savedRect{};
};
