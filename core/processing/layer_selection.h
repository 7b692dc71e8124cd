#pragma once
// Which layers a filter processes (FilterLayerMask: bit l = layer l, 0 = all),
// the caption of the filter dialogs' layer button, and the "Normalisieren"
// of the mapping-matrix grid.

#include <cstdint>
#include <vector>

#include "core/image/channel_params.h"

// The mask of a selection list: the OR of 2^l over the selected entries;
// all selected, or none, gives 0 (all layers).
std::uint32_t LayerMaskFromSelection(const std::vector<bool>& selected);
// The list's selection when it opens: all for mask 0, else the set bits.
std::vector<bool> SelectionFromLayerMask(std::uint32_t mask, int layerCount);
// "Ebenen: Alle" for 0, else "Ebenen: Benutzerdefiniert".
const char* LayerButtonCaption(std::uint32_t mask);

// Each colour column (screen R, G, B) divided by the sum of its entries over
// the first `layers` layers; a sum of exactly 0 counts as 1.
void NormaliseMappingMatrix(MappingMatrix& matrix, int layers);
