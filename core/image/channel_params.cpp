/*
 * Builds the default matrix, where layer l feeds screen channel l mod 3 (layer 4 goes to green,
 * since 4 mod 3 = 1).
 */
#include "core/image/channel_params.h"

MappingMatrix DefaultMappingMatrix() {
    MappingMatrix m{};
    for (int k = 0; k < 3; ++k)
        for (int l = 0; l < kMaxUserLayers; ++l) m[k][l] = (l % 3 == k) ? 1.0f : 0.0f;
    return m;
}
