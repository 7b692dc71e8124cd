/*
 * Converts between slider positions, picture pixels and the pixels of the navigator's picture
 * area. Slider zooms grow geometrically from the minimum to the maximum zoom. NavigatorLayoutFor
 * fits the picture as a centred thumbnail whose scale turns picture pixels into area pixels.
 * NavigatorFrameRect, NavigatorFrameMoved and NavigatorCentredRect carry the visible rectangle
 * into the area and back, so the same layout has to be used along that whole round trip.
 */
#include "core/display/zoom_navigator.h"

#include <algorithm>
#include <cmath>

double NavigatorSliderFactor(float minZoom, float maxZoom) {
    // Zoom limits 0.01 and 50 give 5000^(1/199) ≈ 1.044 per position.
    return std::pow(double(maxZoom) / double(minZoom), 1.0 / (kNavigatorSliderPositions - 1));
}

float NavigatorSliderZoom(float minZoom, float maxZoom, int position) {
    position = std::clamp(position, 0, kNavigatorSliderPositions - 1);
    return float(double(minZoom) * std::pow(NavigatorSliderFactor(minZoom, maxZoom), position));
}

int NavigatorSliderPosition(float minZoom, float maxZoom, float zoom) {
    const double f = NavigatorSliderFactor(minZoom, maxZoom);
    double entry = minZoom;
    for (int i = 0; i < kNavigatorSliderPositions - 2; ++i) {
        const double next = entry * f;
        // The arithmetic midpoint between neighbouring entries decides, so a zoom goes to the
        // lower entry up to halfway.
        if ((entry + next) / 2.0 >= zoom) return i;
        entry = next;
    }
    return kNavigatorSliderPositions - 2;
}

NavigatorLayout NavigatorLayoutFor(int areaWidth, int areaHeight, int pictureWidth, int pictureHeight) {
    NavigatorLayout l;
    if (areaWidth <= 0 || areaHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return l;
    // An area of 200 × 150 and a picture of 4000 × 2000 give scale 0.05, a 200 × 100 thumbnail and
    // offsets 0 and 25.
    l.scale = std::min(double(areaWidth) / pictureWidth, double(areaHeight) / pictureHeight);
    l.thumbWidth = int(pictureWidth * l.scale);
    l.thumbHeight = int(pictureHeight * l.scale);
    l.offsetX = (areaWidth - l.thumbWidth) / 2;
    l.offsetY = (areaHeight - l.thumbHeight) / 2;
    return l;
}

float NavigatorThumbnailZoom(const NavigatorLayout& layout, int pictureWidth, int pictureHeight) {
    return std::min(float(layout.thumbWidth) / float(pictureWidth), float(layout.thumbHeight) / float(pictureHeight));
}

NavRect NavigatorFrameRect(const NavigatorLayout& layout, float zoom, const std::array<std::int32_t, 4>& visible) {
    // Dividing by zoom gives picture pixels; multiplying by scale gives area pixels.
    const double k = layout.scale / zoom;
    return {int(std::lround(visible[0] * k)) + layout.offsetX, int(std::lround(visible[1] * k)) + layout.offsetY,
            int(std::lround(visible[2] * k)) + layout.offsetX, int(std::lround(visible[3] * k)) + layout.offsetY};
}

NavigatorMove NavigatorFrameMoved(const NavigatorLayout& layout, const NavRect& before, const NavRect& after,
                                  int clientWidth, int clientHeight, float zoom) {
    NavigatorMove m;
    m.zoom = zoom;
    if (layout.scale <= 0) return m;
    m.centreX = ((after[0] + after[2]) / 2.0 - layout.offsetX) / layout.scale;
    m.centreY = ((after[1] + after[3]) / 2.0 - layout.offsetY) / layout.scale;
    const int w0 = before[2] - before[0], h0 = before[3] - before[1];
    const int w1 = after[2] - after[0], h1 = after[3] - after[1];
    // A plain drag keeps the zoom. Only a new width or height, with both positive, sets a zoom
    // that fits the client size into the frame.
    if ((w0 != w1 || h0 != h1) && w1 > 0 && h1 > 0) {
        m.zoomChanged = true;
        m.zoom = float(std::min(clientWidth * layout.scale / w1, clientHeight * layout.scale / h1));
    }
    return m;
}

std::array<std::int32_t, 4> NavigatorCentredRect(double centreX, double centreY, float zoom, int clientWidth,
                                                 int clientHeight) {
    // floor rather than truncation keeps centres near the top or left edge from rounding towards
    // zero.
    const int left = int(std::floor(centreX * zoom - clientWidth / 2.0));
    const int top = int(std::floor(centreY * zoom - clientHeight / 2.0));
    return {left, top, left + clientWidth, top + clientHeight};
}
