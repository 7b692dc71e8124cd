#pragma once
// In-place flips and rotations of every layer including the overlay.
//
// Mirror(false): every row reversed (left and right exchanged, progress
// "Vert. Spiegeln"); Mirror(true): the order of the rows reversed (top and
// bottom exchanged, "Horiz. Spiegeln").
// Rotate: mode 0 180°, 1 90° right (new[j][H − 1 − r] = old[r][j]),
// 2 90° left (new[W − 1 − j][r] = old[r][j]); a 90° rotation exchanges
// width and height and pixel width and height (progress "Kippen").
//
// A 90° rotation needs one extra layer: each layer is rotated into a spare
// block, the spare takes the layer's place, and the freed block becomes the
// spare for the next layer. So only the first allocation can fail; then the
// picture is unchanged and Rotate answers false. The layers of a picture never
// end up with different sizes.

#include <cstdint>

#include "core/image/picture.h"

void Mirror(CPicture& picture, bool rows);
bool Rotate(CPicture& picture, int mode);
