#pragma once
// Circles around detected stars: where the view draws them, and how they are
// kept in a picture's overlay when the user asks for it.

#include <vector>

#include "core/analysis/star_detection.h"

struct StarMark {
    float x = 0.0f, y = 0.0f;  // centre, picture coordinates
    float radius = 4.0f;       // picture pixels
    bool usable = true;        // false: saturated or too sharp, drawn apart
};

// One mark per star: radius 1.5 × FWHM, at least 4 pixels.
std::vector<StarMark> MarksOf(const StarField& field);

// Draws the circles (one pixel wide) into the picture's overlay with the
// overlay value `value`; the overlay is created when missing. False when it
// cannot be created. The regular layers stay untouched.
bool DrawMarksIntoOverlay(CPicture& picture, const std::vector<StarMark>& marks, Sample value);
