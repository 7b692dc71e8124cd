#pragma once
// Cosmetic correction: the hot and cold pixels of a sensor, found once from
// its master dark (and master flat) and replaced in every light.
//
// Finding: per layer, and on a raw mosaic per filter colour, the median m and
// the noise σ = 1.4826 × the median absolute deviation of the rule's values;
// a pixel above m + sigmaHot·σ is hot, one below m − sigmaCold·σ cold. For a
// dark the values are its samples (σ at least 1 count): this finds warm and
// dead pixels. For a flat they are each pixel relative to the median of its
// neighbours of the same colour (the 8 around it; on a mosaic those of its
// colour in the 5 × 5 block), s / median − 1 in physical values, so that
// vignetting does not make cold pixels: this finds dead or stuck pixels the
// dark does not show. A pixel that is a defect in any layer is one in all.
//
// Replacing: each defect becomes the median of its good neighbours (the
// eight around it; on a raw mosaic the samples of the same filter colour in
// the 5 × 5 block around it), the mean of the two middle ones for an even
// count, rounded half away from zero. Defects without a good neighbour stay.
// Neighbours are read before anything is replaced, so the order of the
// defects does not matter.
//
// The map file is plain text, one entry per line ('#' starts a comment):
//   VELORIUM-DEFECTS 1
//   SIZE <width> <height>
//   H <x> <y>          a hot pixel (x column, y row, from 0 at the top left)
//   C <x> <y>          a cold pixel
// The entries are written in row order; a reader takes them in any order.

#include <cstdint>
#include <string>
#include <vector>

#include "core/image/picture.h"

struct DefectPixel {
    int x = 0;
    int y = 0;
    bool hot = true;
    bool operator==(const DefectPixel&) const = default;
};

struct DefectMap {
    int width = 0;
    int height = 0;
    std::vector<DefectPixel> pixels;  // row order
    int HotCount() const;
    int ColdCount() const { return int(pixels.size()) - HotCount(); }
};

struct DefectOptions {
    double sigmaHot = 5.0;
    double sigmaCold = 5.0;
};

// The defects of a master dark and of a master flat of the same size, each
// optional (with neither the map is empty).
DefectMap FindDefects(const CPicture* dark, const CPicture* flat, const DefectOptions& options);

// Writes the map as text (to a temporary name beside `path`, renamed when
// complete); throws CTextException.
void SaveDefectMap(const std::string& path, const DefectMap& map);
// Reads a map; throws CTextException naming the file (and line) when it is
// not one or is damaged.
DefectMap LoadDefectMap(const std::string& path);

// The German message when the map does not fit the picture, else empty.
std::string DefectMapMismatch(const CPicture& picture, const DefectMap& map);
// Replaces the defects in every layer; returns how many pixels were replaced
// (0 when the map does not fit: see DefectMapMismatch).
int ApplyDefectMap(CPicture& picture, const DefectMap& map);
