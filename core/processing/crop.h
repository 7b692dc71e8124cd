#pragma once
// Crop: copies the destination's extent from the source, starting at column
// `left` and row `top`, for every layer including the overlay (when both have
// one). The caller allocates the destination with the rectangle's size and
// the source's type. Progress "Ausschnitt".

#include <cstdint>

#include "core/image/picture.h"

void Crop(CPicture& destination, std::uint16_t left, std::uint16_t top, const CPicture& source);
