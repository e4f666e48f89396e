// Threads for the module's array calls: how many the process may use, and
// the work of one call shared among them in chunks.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace gridinterp::python {

// The processors this process may run on (its affinity mask where the
// system has one), at least 1.
inline unsigned usable_processors() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

// Calls f(t, begin, end) for consecutive chunks of `chunk` items covering
// [0, n), on `threads` threads (t = 0 is the caller's). Chunks are claimed
// in increasing order by whichever thread is free, so a thread slowed by
// other work on its processor holds the call up by one chunk at most. Once
// f returns false no further chunk is claimed; every chunk claimed before
// is finished. `f` must not throw.
template <class F>
void run_chunks(std::size_t n, std::size_t chunk, unsigned threads, F&& f) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    auto work = [&](unsigned t) {
        while (!stop.load(std::memory_order_relaxed)) {
            const std::size_t c = next.fetch_add(1, std::memory_order_relaxed);
            if (c >= (n + chunk - 1) / chunk) return;
            const std::size_t begin = c * chunk;
            if (!f(t, begin, std::min(n, begin + chunk))) stop.store(true, std::memory_order_relaxed);
        }
    };
    std::vector<std::thread> workers;
    try {
        for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work, t);
    } catch (...) {
        // No further thread to be had: the ones started share the chunks.
    }
    work(0u);
    for (std::thread& w : workers) w.join();
}

}  // namespace gridinterp::python
