#pragma once
// The fixed convolution masks of the filters. A mask is a run of floats:
// width kw, height kh, then kw · kh coefficients row by row (coefficient of
// row j, column i at index 2 + j · kw + i), the form MaskFilter reads.

#include <array>
#include <cstdint>

// Highpass and lowpass dialogs keep their masks in slots of 51 floats (room
// for 7 × 7); slot = size index (0: 3 × 3, 1: 5 × 5, 2: 7 × 7) · 4 + strength
// index (0 … 3, shown as 1 … 4).
constexpr int kFilterMaskSlot = 51;
using FilterMaskSlot = std::array<float, kFilterMaskSlot>;
const FilterMaskSlot& HighpassMask(int sizeIndex, int strengthIndex);
const FilterMaskSlot& LowpassMask(int sizeIndex, int strengthIndex);

// The seven 3 × 3 edge masks of the special filter, types 0 … 6 (every one sums to 0).
constexpr int kSpecialFilterTypes = 7;
using SpecialMask = std::array<float, 11>;
const SpecialMask& SpecialFilterMask(int type);
// The radio-button names of the seven types ("Laplace 1" … "Sobel (diagonal)").
const char* SpecialFilterName(int type);

// The seven blur masks of the unsharp mask, index 0 (weak) … 6 (strong), up to 9 × 9.
constexpr int kUnsharpMasks = 7;
using UnsharpBlurMask = std::array<float, 83>;
const UnsharpBlurMask& UnsharpMaskBlur(int index);
// How much smaller than its source the unsharp result is in each direction
// (kw − 1 = kh − 1): 2, 2, 4, 6, 6, 8, 8.
int UnsharpMaskReduction(int index);

// Sum of a mask's coefficients (the divisor MaskFilter uses), in the order MaskFilter adds.
float MaskSum(const float* mask);
