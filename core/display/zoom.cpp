// Zoom factor and visible rectangle of the view that owns a renderer.
#include <algorithm>

#include "core/display/picture_display.h"

// The shorter side stays at least 10 screen pixels, and never below 1 %.
float CPictureDisplay::MinZoom() const {
    // Without a picture, or with a zero side, only the 1 % floor applies. A 4000 × 20 picture
    // gives max(0.0025, 0.5, 0.01) = 0.5.
    if (!m_picture || !m_picture->Header().width || !m_picture->Header().height) return 0.01f;
    const float w = m_picture->Header().width, h = m_picture->Header().height;
    return std::max({10.0f / w, 10.0f / h, 0.01f});
}

// The zoomed picture stays within 16383 pixels, and never above 50.
float CPictureDisplay::MaxZoom() const {
    if (!m_picture || !m_picture->Header().width || !m_picture->Header().height) return 50.0f;
    const float w = m_picture->Header().width, h = m_picture->Header().height;
    return std::min({16383.0f / w, 16383.0f / h, 50.0f});
}

float CPictureDisplay::SetZoom(float zoom) {
    // NaN compares unequal to itself, so a NaN request keeps the current zoom. m_zoomSeen is
    // cleared only when the clamped value really differs.
    if (!(zoom == zoom)) zoom = m_params.zoom;
    zoom = std::clamp(zoom, MinZoom(), MaxZoom());
    if (zoom != m_params.zoom) {
        m_params.zoom = zoom;
        m_zoomSeen = false;
    }
    return m_params.zoom;
}

// Zooming in walks … 1/8, 1/6, 1/5, 1/4, 1/3, 1/2, 1, 2, 3, 4, 5, 6, 8, 10 …
float CPictureDisplay::ZoomIn() {
    const float z = m_params.zoom;
    float next;
    if (z <= 0.999f) {
        const float n = 1.0f / z;
        // The small epsilons absorb rounding in 1/z. At z = 0.25, n = 4 gives k = 3 and so 1/3. At
        // z = 0.125, which is below 1/7, k = 6 and so 1/6.
        const int k = std::max(1, z >= 0.142857f ? int(n - 0.001f) : int(n - 1.001f));
        next = 1.0f / float(k);
    } else {
        // z = 1 gives 2 and z = 6 gives 8; above 6 the steps are two wide.
        next = float(z <= 5.999f ? int(z + 1.001f) : int(z + 2.001f));
    }
    return SetZoom(next);
}

// Zooming out walks … 10, 8, 6, 5, 4, 3, 2, 1, 1/2, … 1/6, 1/7, 1/8, 1/10, 1/12 …
float CPictureDisplay::ZoomOut() {
    const float z = m_params.zoom;
    float next;
    if (z <= 1.001f) {
        const float n = 1.0f / z;
        // At z = 1, k = 2 gives 1/2; at z = 0.125 the wider branch gives k = 10 and so 1/10.
        const int k = z >= 0.142857f ? int(n + 1.001f) : int(n + 2.001f);
        next = 1.0f / float(std::max(1, k));
    } else {
        // z = 3 gives 2; above 7 the step is two, so 8 gives 6.
        next = float(std::max(1, z <= 7.001f ? int(z - 0.001f) : int(z - 1.001f)));
    }
    return SetZoom(next);
}

std::pair<int, int> CPictureDisplay::ImageToClient(int x, int y, float fx, float fy) const {
    // Two zero fractions mean only integer coordinates were given, and those are used instead.
    if (fx == 0.0f && fy == 0.0f) {
        fx = float(x);
        fy = float(y);
    }
    const float z = m_params.zoom;
    return {int(fx * z) - m_params.visibleRect[0], int(fy * z) - m_params.visibleRect[1]};
}

ImagePoint CPictureDisplay::ClientToImage(int cx, int cy) const {
    ImagePoint p;
    p.fx = float(cx + m_params.visibleRect[0]) / m_params.zoom;
    p.fy = float(cy + m_params.visibleRect[1]) / m_params.zoom;
    // int() truncates towards zero, so client points just left of or above the picture also map to
    // pixel 0.
    p.x = int(p.fx);
    p.y = int(p.fy);
    return p;
}

void CPictureDisplay::SetVisibleRect(const std::array<std::int32_t, 4>& rect) {
    m_params.visibleRect = rect;
    m_rectSeen = false;
}
