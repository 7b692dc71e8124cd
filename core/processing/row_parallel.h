#pragma once
// Rows of most processing operations are independent: ForEachRow splits them
// across the cores with OpenMP. Each row is computed exactly as it would be
// alone, so the result is bit-identical to a sequential run. The rows go in
// blocks (rows handed out dynamically, so a busy core does not hold the
// others up); after each block the calling thread steps the running progress
// report once per row, so progress never comes from a worker thread.

#include <algorithm>

#include "core/display/progress.h"

namespace velorium {

// Blocks of at least 64 rows, at most about 16 per call: few barriers, and
// still a dozen progress updates on a large picture.
constexpr int kMinRowBlock = 64;

// fn(row) for row = begin … end − 1; `stepsPerRow` progress steps per row (0: none).
template <class Fn>
void ForEachRow(int begin, int end, Fn&& fn, int stepsPerRow = 1) {
    const int block = std::max(kMinRowBlock, (end - begin + 15) / 16);
    for (int b = begin; b < end; b += block) {
        const int e = std::min(end, b + block);
#pragma omp parallel for schedule(dynamic, 8) if (e - b > 1)
        for (int y = b; y < e; ++y) fn(y);
        for (int i = 0; i < (e - b) * stepsPerRow; ++i) StepProgress();
    }
}

}  // namespace velorium
