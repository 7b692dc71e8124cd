/*
 * Turns detected stars into circle marks sized by their FWHM, then draws those circles as single
 * points, clipped to the frame, into the overlay layer that follows the picture's regular layers.
 */
#include "core/analysis/star_marks.h"

#include <algorithm>
#include <cmath>

// A FWHM of 2 gives radius 4 (the floor); a FWHM of 4 gives 6.
std::vector<StarMark> MarksOf(const StarField& field) {
    std::vector<StarMark> marks;
    marks.reserve(field.stars.size());
    for (const Star& s : field.stars)
        marks.push_back({float(s.x), float(s.y), float(std::max(4.0, 1.5 * s.fwhm)), s.Usable()});
    return marks;
}

bool DrawMarksIntoOverlay(CPicture& picture, const std::vector<StarMark>& marks, Sample value) {
    if (!picture.IsAllocated() || !picture.SetOverlay(true)) return false;
    const PictureHeader& h = picture.Header();
    // The overlay sits at index layerCount, after the regular layers.
    Sample** overlay = picture.Layer(h.layerCount);
    for (const StarMark& m : marks) {
        // enough steps that neighbouring points of the circle touch
        const int steps = std::max(16, int(std::ceil(2.0 * M_PI * m.radius * 1.5)));
        // Radius 4 gives ceil(37.7) = 38 steps, about 0.66 pixel apart; points off the frame are
        // skipped.
        for (int i = 0; i < steps; ++i) {
            const double a = 2.0 * M_PI * i / steps;
            const long x = std::lround(m.x + m.radius * std::cos(a)), y = std::lround(m.y + m.radius * std::sin(a));
            if (x >= 0 && y >= 0 && x < h.width && y < h.height) overlay[y][x] = value;
        }
    }
    picture.InvalidateHistogram();
    return true;
}
