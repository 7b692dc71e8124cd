#pragma once
// Work split into chunks that run on every core (OpenMP) in one team without
// a barrier until the end, so that a thread held up on a busy machine does
// not stall the others, while the calling thread reports progress.

#include <omp.h>

#include <atomic>
#include <functional>

// Runs work(chunk) for chunk 0 … chunks − 1 in any order and on any thread;
// done(units) reports finished units (`units(chunk)` each) and is called
// only on the calling thread (progress belongs to it). At most `threads`
// threads (0: as many as OpenMP uses). Inside another parallel region
// everything runs on the thread that called.
template <class Work, class Units>
void ForEachChunkInParallel(int chunks, Work&& work, Units&& units, const std::function<void(int)>& done,
                            int threads = 0) {
    std::atomic<int> finished{0};
    int reported = 0;
    auto report = [&] {
        const int now = finished.load(std::memory_order_relaxed);
        if (done && now > reported) done(now - reported);
        reported = now;
    };
#pragma omp parallel if (chunks > 1) num_threads(threads > 0 ? threads : omp_get_max_threads())
    {
#pragma omp for schedule(dynamic, 1) nowait
        for (int c = 0; c < chunks; ++c) {
            work(c);
            finished.fetch_add(units(c), std::memory_order_relaxed);
            if (omp_get_thread_num() == 0) report();
        }
    }
    report();
}
