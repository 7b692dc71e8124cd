#pragma once
// The display parameters of one picture or one renderer: black and white
// values, exponent, weights, LRGB bias and the user mapping matrix. A picture
// keeps the set it was last saved with; each renderer keeps its working set.
// Fields that may be "none" are empty optionals / vectors.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/image/image_type.h"

// Row k (screen red, green, blue), column l (layer): the factor with which
// layer l adds to screen channel k.
using MappingMatrix = std::array<std::array<float, kMaxUserLayers>, 3>;

// The matrix a user-defined picture gets when none is stored: layers 0, 3, 6 …
// to red, 1, 4, 7 … to green, 2, 5, 8 … to blue.
MappingMatrix DefaultMappingMatrix();

// The curve between black and white. Linear is the classic ramp (with the
// exponent); the midtones transfer function and asinh lift faint signal just
// above the black value, for nebulae close to the sky background.
enum StretchKind : std::uint8_t { STRETCH_LINEAR = 0, STRETCH_MTF = 1, STRETCH_ASINH = 2 };

struct DisplayStretch {
    StretchKind kind = STRETCH_LINEAR;
    // MTF: the midtone balance m in (0, 1) (0.5 is the straight line);
    // asinh: the strength beta > 0.
    float parameter = 0.0f;
    // MTF only: the level the background median was put at when m was chosen.
    float target = 0.0f;

    bool operator==(const DisplayStretch&) const = default;
};

struct ChannelParams {
    // Screen level of every sample value (index value + 32768) per screen
    // channel; only renderers build them, a stored copy has none.
    std::array<std::vector<std::uint8_t>, 3> lookupTables;
    // Transfer-curve exponent; 0 in a stored copy means none was stored (read as 1.0).
    float exponent = 0.0f;
    std::optional<std::array<float, 3>> weights;
    std::optional<MappingMatrix> matrix;
    std::array<std::int16_t, 4> lrgbBias{};    // L, R, G, B
    std::array<std::int32_t, 3> lrgbOffset{};  // derived by a renderer
    std::optional<std::array<std::int16_t, 3>> black;
    std::optional<std::array<std::int16_t, 3>> white;
    float zoom = 0.0f;
    std::array<std::int32_t, 4> visibleRect{};
    DisplayStretch stretch;

    // Back to the state of a freshly created record (everything none or 0).
    void Reset() { *this = ChannelParams{}; }
};
