#pragma once
// Repair of one defective column or row: each sample becomes the mean of its
// two neighbours across the defect, (a + b) / 2 in 32-bit integers truncating
// toward zero. At the image edge both neighbours are the one inside
// (column 1 / W − 2, row 1 / H − 2). `layer` not below L means every layer.
// Ranges are clipped to the image.

#include <cstdint>

#include "core/image/picture.h"

void RepairColumn(CPicture& picture, std::uint16_t x, std::uint16_t firstRow, std::uint16_t endRow,
                  std::uint16_t layer);
void RepairRow(CPicture& picture, std::uint16_t firstColumn, std::uint16_t y, std::uint16_t endColumn,
               std::uint16_t layer);
