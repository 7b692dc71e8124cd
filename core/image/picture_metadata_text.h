#pragma once
// The capture keywords and the origin of a picture's samples as labelled
// German lines, the same in the image information window and in the
// command-line tool's `info`.

#include <string>
#include <vector>

#include "core/image/picture.h"

struct MetadataLine {
    std::string label;
    std::string value;
};

// Only the lines that say something: a picture of the program's own files
// gives none but the zero point, and that only when it is not 0.
std::vector<MetadataLine> MetadataLines(const CPicture& picture);
