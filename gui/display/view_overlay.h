#pragma once
// A tool's own marks over every image view, and the clicks it takes: the
// light-curve tool draws its stars with their apertures and names, and while
// it picks stars a left click in a view places one. One overlay at a time.

#include <QPointF>

class CWinVeloriumView;
class QPainter;

class ViewOverlay {
public:
    virtual ~ViewOverlay() = default;
    // Draws over the view; `toClient` maps picture coordinates to the viewport.
    virtual void Paint(const CWinVeloriumView& view, QPainter& painter, double zoom, const QPointF& origin) = 0;
    // A left click at picture position (x, y): true when taken (the view then
    // does not start a selection).
    virtual bool Click(CWinVeloriumView& view, double x, double y) = 0;

    // The overlay of every view (null: none); views repaint when it changes.
    static ViewOverlay* Current();
    static void Install(ViewOverlay* overlay);
};
