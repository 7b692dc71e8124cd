#include "core/analysis/detection_plane.h"

#include "core/display/picture_display.h"

DetectionPlane::DetectionPlane(const CPicture& picture, int layer) : m_picture(picture) {
    const PictureHeader& h = picture.Header();
    m_width = h.width;
    m_height = h.height;
    m_zero = float(picture.ZeroPoint());
    m_ceiling = 32767.0f + m_zero;
    const bool colour = h.layerCount > 1 || h.type != BW_IMAGE;
    if (layer >= 0 || !colour) {
        m_layer = layer >= 0 && layer < h.layerCount ? layer : 0;
        return;
    }
    // The renderer only reads the picture; it needs no tables of its own beyond
    // the parameters the picture stores (bias, matrix).
    m_display = std::make_unique<CPictureDisplay>();
    if (m_display->Create(const_cast<CPicture*>(&picture), nullptr) > 1) {
        m_display.reset();
        return;
    }
    m_display->InitFrom(nullptr);
}

DetectionPlane::~DetectionPlane() = default;

void DetectionPlane::Row(int y, int x0, int x1, float* out) const {
    if (!m_display) {
        const Sample* row = m_picture.Layer(m_layer)[y];
        const float zero = m_zero;  // a local: the compiler cannot know that out does not overwrite the member
        for (int x = x0; x < x1; ++x) out[x - x0] = float(row[x]) + zero;
        return;
    }
    const PictureHeader& h = m_picture.Header();
    std::int16_t lin[3];
    for (int x = x0; x < x1; ++x) {
        m_display->ComposePixel(x, y, h, false, lin, 1, 1);
        out[x - x0] = float(int(lin[0]) + int(lin[1]) + int(lin[2])) / 3.0f + m_zero;
    }
}
