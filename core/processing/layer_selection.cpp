/*
 * Converts between a per-layer checkbox list and the 32-bit layer mask, in which 0 means every
 * layer. It also supplies the caption of the layer button and normalises the mapping matrix.
 */
#include "core/processing/layer_selection.h"

#include <algorithm>

std::uint32_t LayerMaskFromSelection(const std::vector<bool>& selected) {
    std::uint32_t mask = 0;
    bool all = true;
    for (std::size_t l = 0; l < selected.size(); ++l) {
        // Entries from index 32 on cannot be represented in the mask but still count towards
        // `all`; an empty list leaves `all` true and gives 0. For example, {true, false, true}
        // gives mask 5.
        if (selected[l] && l < 32) mask |= 1u << l;
        all = all && selected[l];
    }
    return all ? 0u : mask;
}

std::vector<bool> SelectionFromLayerMask(std::uint32_t mask, int layerCount) {
    // A negative layer count gives an empty list; for mask 0 every entry starts selected,
    // otherwise every entry starts cleared and only set bits below 32 are turned on.
    std::vector<bool> selected(std::max(0, layerCount), mask == 0);
    if (mask != 0)
        for (int l = 0; l < layerCount && l < 32; ++l) selected[l] = (mask >> l) & 1u;
    return selected;
}

const char* LayerButtonCaption(std::uint32_t mask) { return mask == 0 ? "Ebenen: Alle" : "Ebenen: Benutzerdefiniert"; }

void NormaliseMappingMatrix(MappingMatrix& matrix, int layers) {
    // Entries at or beyond `layers` are left untouched. For example, a row 2, 1, 1 over three
    // layers becomes 0.5, 0.25, 0.25.
    layers = std::clamp(layers, 0, kMaxUserLayers);
    for (auto& row : matrix) {
        float sum = 0.0f;
        for (int l = 0; l < layers; ++l) sum += row[l];
        // An all-zero row is divided by 1, so it stays unchanged instead of becoming NaN.
        if (sum == 0.0f) sum = 1.0f;
        for (int l = 0; l < layers; ++l) row[l] /= sum;
    }
}
