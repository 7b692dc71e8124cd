#pragma once
// Drawings over an image view that leave the picture alone, and the clicks
// they take. A view draws its own overlays (e.g. the star marks of its
// picture) and then the shared ones that a tool puts over every view (the
// light-curve tool's stars with their apertures and names).

#include <QPointF>
#include <QRect>
#include <vector>

class CWinVeloriumView;
class QPainter;

class ViewOverlay {
public:
    virtual ~ViewOverlay() = default;
    // Draws over the view; a picture position (x, y) lies at
    // ((x + 0.5)·zoom − origin.x, (y + 0.5)·zoom − origin.y) in the viewport;
    // `clip` is the viewport area being repainted.
    virtual void Paint(const CWinVeloriumView& view, QPainter& painter, double zoom, const QPointF& origin,
                       const QRect& clip) = 0;
    // A left click at picture position (x, y): true when taken (the view then
    // does not start a selection).
    virtual bool Click(CWinVeloriumView&, double, double) { return false; }
    // Whether the overlay stays when the view's picture changes; marks that
    // describe the picture as it was do not.
    virtual bool KeepsOnPictureChange() const { return true; }

    // The overlays over every view, in drawing order.
    static const std::vector<ViewOverlay*>& Shared();
    // Adds `overlay` to the shared ones (once) and repaints every view; call
    // it again after the overlay's drawing changed.
    static void Install(ViewOverlay* overlay);
    static void Uninstall(ViewOverlay* overlay);
};
