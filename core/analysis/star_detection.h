#pragma once
// Star detection: finds the stars of a picture and measures them.
//
//  1. Background and noise: BackgroundMap (mesh of clipped medians).
//  2. The background-subtracted plane is smoothed with the 3 × 3 kernel
//     [1 2 1; 2 4 2; 1 2 1] / 16; a pixel belongs to a source when the smoothed
//     value exceeds sigma · noise there. Sources are the 8-connected groups of
//     such pixels with at least minArea pixels.
//  3. Deblending: a source with several separate peaks (a dip to below 70 %
//     of the lower peak between them) is split; each pixel goes to the nearest
//     peak.
//  4. Per star: the centroid with a Gaussian window matched to the star
//     (iterated until it moves less than 1/10000 pixel), the FWHM from the
//     same windowed second moments, roundness = minor / major axis, flux =
//     sum above background over the source's pixels, peak = highest value
//     above background, and the centroid's expected scatter
//     σ_psf · sqrt(flux + area · noise²) / flux.
//  5. Flags: saturated when the star reaches the picture's ceiling or sits
//     flat on the frame's highest value (three or more pixels), or reaches the
//     given saturation level; hot when it is too sharp for a star (the peak
//     pixel holds more than 60 % of its 3 × 3 neighbourhood, or FWHM < 1).
//  6. Left out as not stars: sources whose signal-to-noise ratio as a whole,
//     flux / sqrt(flux + area · noise²), stays below sigma, and unsaturated
//     sources more than three times wider than the median star.
//
// Positions are the program's pixel coordinates: the centre of the top-left
// sample is (0, 0), rows from the top as stored. Stars come brightest first
// (ties by position). Results do not depend on the number of threads.
// Memory beyond the picture: the background mesh, the pixel runs of the
// sources found and a few rows per thread.

#include <cstdint>
#include <vector>

#include "core/analysis/background_map.h"
#include "core/image/picture.h"

struct StarDetectionOptions {
    float sigma = 5.0f;      // detection threshold in units of the local noise
    int minArea = 5;         // pixels
    int maxStars = 0;        // keep only the brightest N (0: all)
    int layer = -1;          // layer to look at; −1: grey or the luminance of colour
    float saturation = 0.0f; // level at which a star counts as saturated (0: automatic)
    bool deblend = true;
    BackgroundOptions background;
};

struct Star {
    double x = 0.0, y = 0.0;  // centroid
    double flux = 0.0;        // sum above background
    double peak = 0.0;        // highest value above background
    double fwhm = 0.0;        // pixels
    double roundness = 1.0;   // minor / major axis, 1 = round
    double error = 0.0;       // expected scatter of the centroid in pixels
    int area = 0;             // pixels of the source
    bool saturated = false;
    bool hot = false;         // too sharp for a star: a hot pixel or a cosmic-ray hit

    bool Usable() const { return !saturated && !hot; }
};

struct StarField {
    int width = 0, height = 0;
    float background = 0.0f;  // typical sky level (physical values)
    float noise = 0.0f;       // typical σ of the sky
    std::vector<Star> stars;  // brightest first

    // The median FWHM of the usable stars (0 when there are none).
    double MedianFwhm() const;
    int UsableCount() const;
};

StarField DetectStars(const CPicture& picture, const StarDetectionOptions& options);
