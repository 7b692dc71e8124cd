#pragma once
// The one plane of values that star detection looks at: a grey picture's
// samples, one chosen layer, or the linear luminance of a colour picture,
// (R + G + B) / 3 of the display mapping's linear channels (ComposePixel).
// Values are physical levels (sample + zero point) as floats.

#include <memory>

#include "core/image/picture.h"

class CPictureDisplay;

class DetectionPlane {
public:
    // layer < 0: grey pictures their layer 0, colour pictures the luminance.
    DetectionPlane(const CPicture& picture, int layer);
    ~DetectionPlane();
    DetectionPlane(const DetectionPlane&) = delete;
    DetectionPlane& operator=(const DetectionPlane&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Values of row y, columns x0 … x1 − 1, into out[0 … x1 − x0 − 1].
    // Safe to call from several threads at once.
    void Row(int y, int x0, int x1, float* out) const;
    // The highest sample the picture can hold there (for saturation).
    float Ceiling() const { return m_ceiling; }

private:
    const CPicture& m_picture;
    int m_width = 0, m_height = 0;
    int m_layer = 0;
    float m_zero = 0.0f;
    float m_ceiling = 32767.0f;
    std::unique_ptr<CPictureDisplay> m_display;  // colour pictures only
};
