#pragma once
// The sky under the stars: a mesh of boxes over the plane, each with the
// median and the spread of its values after clipping everything further than
// k·σ from the median (stars, hot pixels; every other row and column of the
// box is sampled), read between box centres by
// bilinear interpolation (optionally the mesh is smoothed by a 3 × 3 median
// first). Vignetting, gradients and nebulosity larger than a box stay in the
// background and make no stars.

#include <vector>

#include "core/analysis/detection_plane.h"

struct BackgroundOptions {
    int boxSize = 64;        // pixels per mesh box side
    float clipSigma = 3.0f;  // clipping limit in units of the box's σ
    bool filter = false;     // 3 × 3 median over the mesh (smoother, but flattens nebulae)
};

class BackgroundMap {
public:
    BackgroundMap(const DetectionPlane& plane, const BackgroundOptions& options);

    // Background level and noise σ at columns x0 … x1 − 1 of row y.
    void Row(int y, int x0, int x1, float* level, float* noise) const;
    // The medians over all boxes: the frame's typical sky level and noise.
    float Level() const { return m_level; }
    float Noise() const { return m_noise; }

private:
    int m_width = 0, m_height = 0, m_box = 64;
    int m_nx = 0, m_ny = 0;
    std::vector<float> m_meshLevel, m_meshNoise;  // ny × nx
    std::vector<float> m_centreX, m_centreY;      // box centres
    std::vector<float> m_columnT;                 // per column: its place between its two box centres
    float m_level = 0.0f, m_noise = 0.0f;
};
