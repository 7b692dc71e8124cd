/*
 * Holds the fixed convolution masks and hands them out by clamped index. Mask packs a square size
 * and a coefficient list into a zero-filled std::array. The SLOT, SPECIAL and BLUR macros fix the
 * array length for each family (51, 11 or 83 floats). The accessors clamp any index into their
 * table, so an out-of-range index returns the nearest end instead of reading past it. MaskSum adds
 * up the coefficients of any mask in this layout.
 */
#include "core/processing/filter_masks.h"

#include <initializer_list>

namespace {

// Builds a mask from its size and its coefficients row by row.
template <std::size_t N>
constexpr std::array<float, N> Mask(int kw, int kh, std::initializer_list<int> coefficients) {
    // Value-initialised, so a 3 × 3 or 5 × 5 mask in a 51-float slot leaves its unused tail at 0;
    // readers only look at the first kw · kh coefficients after the size.
    std::array<float, N> m{};
    m[0] = float(kw);
    m[1] = float(kh);
    // Coefficients start after the two size entries, so coefficient k lands at index 2 + k, the
    // layout MaskFilter reads.
    std::size_t i = 2;
    for (int c : coefficients) m[i++] = float(c);
    return m;
}

// Every slot mask is square: the size k is used for both kw and kh, so a 3 × 3 entry carries 9
// coefficients and a 7 × 7 one carries 49, which with the two size floats fills the 51-float slot
// exactly.
#define SLOT(k, ...) Mask<kFilterMaskSlot>(k, k, {__VA_ARGS__})

// Twelve entries, four per size in the order 3 × 3, 5 × 5, 7 × 7; HighpassMask reaches entry
// sizeIndex · 4 + strengthIndex, so the table order must not change.
const FilterMaskSlot kHighpass[12] = {
    SLOT(3, 0, -1, 0, -1, 20, -1, 0, -1, 0),
    SLOT(3, 0, -1, 0, -1, 10, -1, 0, -1, 0),
    SLOT(3, -1, -1, -1, -1, 15, -1, -1, -1, -1),
    SLOT(3, -1, -1, -1, -1, 10, -1, -1, -1, -1),
    SLOT(5, 0, 0, -1, 0, 0, /**/ 0, -1, -1, -1, 0, /**/ -1, -1, 24, -1, -1, /**/ 0, -1, -1, -1, 0, /**/ 0, 0, -1, 0, 0),
    SLOT(5, 0, 0, -1, 0, 0, /**/ 0, -1, -2, -1, 0, /**/ -1, -2, 24, -2, -1, /**/ 0, -1, -2, -1, 0, /**/ 0, 0, -1, 0, 0),
    SLOT(5, 0, -1, -1, -1, 0, /**/ -1, -2, -4, -2, -1, /**/ -1, -4, 46, -4, -1, /**/ -1, -2, -4, -2, -1, /**/ 0, -1, -1, -1, 0),
    SLOT(5, -1, -2, -2, -2, -1, /**/ -2, -3, -4, -3, -2, /**/ -2, -4, 63, -4, -2, /**/ -2, -3, -4, -3, -2, /**/ -1, -2, -2, -2, -1),
    SLOT(7, 0, 0, 0, -1, 0, 0, 0, /**/ 0, 0, -1, -1, -1, 0, 0, /**/ 0, -1, -2, -4, -2, -1, 0, /**/ -1, -1, -4, 52, -4, -1, -1,
         /**/ 0, -1, -2, -4, -2, -1, 0, /**/ 0, 0, -1, -1, -1, 0, 0, /**/ 0, 0, 0, -1, 0, 0, 0),
    SLOT(7, 0, 0, -1, -1, -1, 0, 0, /**/ 0, -1, -1, -2, -1, -1, 0, /**/ -1, -1, -4, -4, -4, -1, -1, /**/ -1, -2, -4, 76, -4, -2, -1,
         /**/ -1, -1, -4, -4, -4, -1, -1, /**/ 0, -1, -1, -2, -1, -1, 0, /**/ 0, 0, -1, -1, -1, 0, 0),
    SLOT(7, 0, 0, -1, -1, -1, 0, 0, /**/ 0, -1, -2, -2, -2, -1, 0, /**/ -1, -2, -4, -7, -4, -2, -1, /**/ -1, -2, -7, 94, -7, -2, -1,
         /**/ -1, -2, -4, -7, -4, -2, -1, /**/ 0, -1, -2, -2, -2, -1, 0, /**/ 0, 0, -1, -1, -1, 0, 0),
    SLOT(7, 0, -1, -1, -2, -1, -1, 0, /**/ -1, -1, -2, -4, -2, -1, -1, /**/ -1, -2, -4, -8, -4, -2, -1, /**/ -2, -4, -8, 120, -8, -4, -2,
         /**/ -1, -2, -4, -8, -4, -2, -1, /**/ -1, -1, -2, -4, -2, -1, -1, /**/ 0, -1, -1, -2, -1, -1, 0),
};

// Same twelve-entry layout as kHighpass: LowpassMask uses the same index formula, so sizes must
// stay grouped in fours.
const FilterMaskSlot kLowpass[12] = {
    SLOT(3, 0, 1, 0, 1, 16, 1, 0, 1, 0),
    SLOT(3, 1, 1, 1, 1, 12, 1, 1, 1, 1),
    SLOT(3, 1, 1, 1, 1, 4, 1, 1, 1, 1),
    SLOT(3, 1, 1, 1, 1, 1, 1, 1, 1, 1),
    SLOT(5, 0, 0, 1, 0, 0, /**/ 0, 1, 3, 1, 0, /**/ 1, 3, 15, 3, 1, /**/ 0, 1, 3, 1, 0, /**/ 0, 0, 1, 0, 0),
    SLOT(5, 0, 0, 1, 0, 0, /**/ 0, 1, 2, 1, 0, /**/ 1, 2, 4, 2, 1, /**/ 0, 1, 2, 1, 0, /**/ 0, 0, 1, 0, 0),
    SLOT(5, 0, 1, 1, 1, 0, /**/ 1, 2, 4, 2, 1, /**/ 1, 4, 4, 4, 1, /**/ 1, 2, 4, 2, 1, /**/ 0, 1, 1, 1, 0),
    SLOT(5, 1, 2, 2, 2, 1, /**/ 2, 2, 3, 2, 2, /**/ 2, 3, 3, 3, 2, /**/ 2, 2, 3, 2, 2, /**/ 1, 2, 2, 2, 1),
    SLOT(7, 0, 0, 0, 1, 0, 0, 0, /**/ 0, 0, 1, 1, 1, 0, 0, /**/ 0, 1, 2, 4, 2, 1, 0, /**/ 1, 1, 4, 12, 4, 1, 1,
         /**/ 0, 1, 2, 4, 2, 1, 0, /**/ 0, 0, 1, 1, 1, 0, 0, /**/ 0, 0, 0, 1, 0, 0, 0),
    SLOT(7, 0, 0, 1, 1, 1, 0, 0, /**/ 0, 1, 1, 2, 1, 1, 0, /**/ 1, 1, 4, 4, 4, 1, 1, /**/ 1, 2, 4, 10, 4, 2, 1,
         /**/ 1, 1, 4, 4, 4, 1, 1, /**/ 0, 1, 1, 2, 1, 1, 0, /**/ 0, 0, 1, 1, 1, 0, 0),
    SLOT(7, 0, 0, 1, 1, 1, 0, 0, /**/ 0, 1, 2, 2, 2, 1, 0, /**/ 1, 2, 4, 4, 4, 2, 1, /**/ 1, 2, 4, 4, 4, 2, 1,
         /**/ 1, 2, 4, 4, 4, 2, 1, /**/ 0, 1, 2, 2, 2, 1, 0, /**/ 0, 0, 1, 1, 1, 0, 0),
    SLOT(7, 0, 1, 1, 2, 1, 1, 0, /**/ 1, 1, 2, 2, 2, 1, 1, /**/ 1, 2, 2, 2, 2, 2, 1, /**/ 2, 2, 2, 2, 2, 2, 2,
         /**/ 1, 2, 2, 2, 2, 2, 1, /**/ 1, 1, 2, 2, 2, 1, 1, /**/ 0, 1, 1, 2, 1, 1, 0),
};
#undef SLOT

// The special masks are all 3 × 3, so 11 floats hold the two size entries and nine coefficients.
#define SPECIAL(...) Mask<11>(3, 3, {__VA_ARGS__})
const SpecialMask kSpecial[kSpecialFilterTypes] = {
    SPECIAL(0, -1, 0, -1, 4, -1, 0, -1, 0),
    SPECIAL(1, -2, 1, -2, 4, -2, 1, -2, 1),
    SPECIAL(1, 0, -1, 1, 0, -1, 1, 0, -1),
    SPECIAL(1, 1, 1, 0, 0, 0, -1, -1, -1),
    SPECIAL(1, 0, -1, 2, 0, -2, 1, 0, -1),
    SPECIAL(1, 2, 1, 0, 0, 0, -1, -2, -1),
    SPECIAL(-2, -1, 0, -1, 0, 1, 0, 1, 2),
};
#undef SPECIAL

// Parallel to kSpecial: entry t names mask t, so both tables must keep the same order and length
// kSpecialFilterTypes.
const char* const kSpecialNames[kSpecialFilterTypes] = {
    "Laplace 1", "Laplace 2", "Prewitt (horizontal)", "Prewitt (vertikal)",
    "Sobel (horizontal)", "Sobel (vertikal)", "Sobel (diagonal)",
};

// 83 floats give room for the largest blur mask, 9 × 9 = 81 coefficients plus the two sizes.
#define BLUR(k, ...) Mask<83>(k, k, {__VA_ARGS__})
const UnsharpBlurMask kUnsharp[kUnsharpMasks] = {
    BLUR(3, 0, 1, 0, 1, 1, 1, 0, 1, 0),
    BLUR(3, 1, 2, 1, 2, 2, 2, 1, 2, 1),
    BLUR(5, 0, 0, 1, 0, 0, /**/ 0, 1, 3, 1, 0, /**/ 1, 3, 5, 3, 1, /**/ 0, 1, 3, 1, 0, /**/ 0, 0, 1, 0, 0),
    BLUR(7, 0, 0, 0, 1, 0, 0, 0, /**/ 0, 1, 1, 2, 1, 1, 0, /**/ 0, 1, 2, 4, 2, 1, 0, /**/ 1, 2, 4, 6, 4, 2, 1,
         /**/ 0, 1, 2, 4, 2, 1, 0, /**/ 0, 1, 1, 2, 1, 1, 0, /**/ 0, 0, 0, 1, 0, 0, 0),
    BLUR(7, 0, 0, 2, 2, 2, 0, 0, /**/ 0, 2, 2, 3, 2, 2, 0, /**/ 2, 2, 3, 4, 3, 2, 2, /**/ 2, 3, 4, 6, 4, 3, 2,
         /**/ 2, 2, 3, 4, 3, 2, 2, /**/ 0, 2, 2, 3, 2, 2, 0, /**/ 0, 0, 2, 2, 2, 0, 0),
    BLUR(9, 0, 0, 0, 1, 2, 1, 0, 0, 0, /**/ 0, 1, 2, 3, 3, 3, 2, 1, 0, /**/ 0, 2, 3, 3, 4, 3, 3, 2, 0,
         /**/ 1, 3, 3, 5, 6, 5, 3, 3, 1, /**/ 2, 3, 4, 6, 8, 6, 4, 3, 2, /**/ 1, 3, 3, 5, 6, 5, 3, 3, 1,
         /**/ 0, 2, 3, 3, 4, 3, 3, 2, 0, /**/ 0, 1, 2, 3, 3, 3, 2, 1, 0, /**/ 0, 0, 0, 1, 2, 1, 0, 0, 0),
    BLUR(9, 0, 0, 0, 2, 2, 2, 0, 0, 0, /**/ 0, 1, 2, 2, 2, 2, 2, 1, 0, /**/ 0, 2, 2, 3, 3, 3, 2, 2, 0,
         /**/ 2, 2, 3, 3, 4, 3, 3, 2, 2, /**/ 2, 2, 3, 4, 4, 4, 3, 2, 2, /**/ 2, 2, 3, 3, 4, 3, 3, 2, 2,
         /**/ 0, 2, 2, 3, 3, 3, 2, 2, 0, /**/ 0, 1, 2, 2, 2, 2, 2, 1, 0, /**/ 0, 0, 0, 2, 2, 2, 0, 0, 0),
};
#undef BLUR

// Each value is the matching blur mask's size minus one (3, 3, 5, 7, 7, 9, 9 give 2, 2, 4, 6, 6,
// 8, 8); this is how much the valid convolution region shrinks in each direction, so it must be
// changed together with kUnsharp.
const int kUnsharpReduction[kUnsharpMasks] = {2, 2, 4, 6, 6, 8, 8};

// Pins an index into lo … hi: for example, Clamp(5, 0, 2) gives 2 and Clamp(-1, 0, 3) gives 0.
int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

const FilterMaskSlot& HighpassMask(int sizeIndex, int strengthIndex) {
    // For example, sizeIndex 1 (5 × 5) and strengthIndex 2 select entry 1 · 4 + 2 = 6, the third 5
    // × 5 mask.
    return kHighpass[Clamp(sizeIndex, 0, 2) * 4 + Clamp(strengthIndex, 0, 3)];
}
const FilterMaskSlot& LowpassMask(int sizeIndex, int strengthIndex) {
    return kLowpass[Clamp(sizeIndex, 0, 2) * 4 + Clamp(strengthIndex, 0, 3)];
}
// Any type outside 0 … 6 falls back to the first or last mask, so the name returned below for the
// same type always matches.
const SpecialMask& SpecialFilterMask(int type) { return kSpecial[Clamp(type, 0, kSpecialFilterTypes - 1)]; }
const char* SpecialFilterName(int type) { return kSpecialNames[Clamp(type, 0, kSpecialFilterTypes - 1)]; }
const UnsharpBlurMask& UnsharpMaskBlur(int index) { return kUnsharp[Clamp(index, 0, kUnsharpMasks - 1)]; }
int UnsharpMaskReduction(int index) { return kUnsharpReduction[Clamp(index, 0, kUnsharpMasks - 1)]; }

// Adds in index order starting at 0, the same order as the sum inside MaskFilter, so the two float
// results are bit-identical and this value equals the divisor MaskFilter uses.
float MaskSum(const float* mask) {
    const int kw = int(mask[0]), kh = int(mask[1]);
    float s = 0.0f;
    for (int k = 0; k < kw * kh; ++k) s += mask[2 + k];
    return s;
}
