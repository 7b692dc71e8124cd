#pragma once
// The zoom navigator's arithmetic: the slider's logarithmic zoom scale, where
// the thumbnail and the frame of the visible part lie in the navigator's
// picture area, and what a dragged or resized frame means for the view.

#include <array>
#include <cstdint>

constexpr int kNavigatorSliderPositions = 200;

// Step factor of the slider between the zoom limits: (zmax / zmin)^(1/199).
double NavigatorSliderFactor(float minZoom, float maxZoom);
// The zoom of slider position i (0 … 199): zmin · f^i.
float NavigatorSliderZoom(float minZoom, float maxZoom, int position);
// The first position (at most 198) whose midpoint to the next entry reaches `zoom`.
int NavigatorSliderPosition(float minZoom, float maxZoom, float zoom);

// The thumbnail inside a picture area: scale s = min(areaW / w, areaH / h),
// size trunc(w·s) × trunc(h·s), centred.
struct NavigatorLayout {
    double scale = 0.0;
    int thumbWidth = 0, thumbHeight = 0;
    int offsetX = 0, offsetY = 0;
    bool empty() const { return thumbWidth <= 0 || thumbHeight <= 0; }
};
NavigatorLayout NavigatorLayoutFor(int areaWidth, int areaHeight, int pictureWidth, int pictureHeight);
// The zoom at which the thumbnail is rendered: min(thumbW / w, thumbH / h).
float NavigatorThumbnailZoom(const NavigatorLayout& layout, int pictureWidth, int pictureHeight);

// A rectangle as left, top, right, bottom (right and bottom exclusive).
using NavRect = std::array<int, 4>;
// The view's visible rectangle (zoomed-picture pixels) in area coordinates:
// scaled by s / zoom and shifted by the thumbnail offset.
NavRect NavigatorFrameRect(const NavigatorLayout& layout, float zoom, const std::array<std::int32_t, 4>& visible);

// What the view does after the frame was moved from `before` to `after`:
// the new centre in picture coordinates, the zoom (changed only when the
// frame's size changed: min(clientW·s / frameW, clientH·s / frameH), before
// clamping) and the visible rectangle of the client size around the centre.
struct NavigatorMove {
    double centreX = 0, centreY = 0;
    bool zoomChanged = false;
    float zoom = 0;
};
NavigatorMove NavigatorFrameMoved(const NavigatorLayout& layout, const NavRect& before, const NavRect& after,
                                  int clientWidth, int clientHeight, float zoom);
// The visible rectangle of a client size centred on a picture point at a zoom.
std::array<std::int32_t, 4> NavigatorCentredRect(double centreX, double centreY, float zoom, int clientWidth,
                                                 int clientHeight);
