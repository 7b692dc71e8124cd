#pragma once
// Range arithmetic of the histogram tool window. Each function returns the
// pair that the tool hands to CPictureDisplay::SetHistogramRange, which orders
// it and keeps it at least one value wide.

#include <utility>

// "+": half the span around the centre.
std::pair<int, int> HistogramZoomInRange(int low, int high);
// "-": twice the span around the centre, kept inside the sample range.
std::pair<int, int> HistogramZoomOutRange(int low, int high);
// The low or the high edit lost the focus with `value`.
std::pair<int, int> HistogramEditRange(bool lowEdit, int value, int low, int high);

enum class HistogramScroll { LineLeft, LineRight, PageLeft, PageRight, Thumb };
// The scroll bar's position for a range (range 0 … 65535, page = span).
inline int HistogramScrollPosition(int low) { return low + 32768; }
// The range after a scroll-bar action; `thumbPosition` for Thumb (a negative
// 16-bit position counts from 65536).
std::pair<int, int> HistogramScrollRange(int low, int high, HistogramScroll action, int thumbPosition = 0);
