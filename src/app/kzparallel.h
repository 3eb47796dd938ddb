#pragma once

#include <cstddef>
#include <functional>

// Parallel loops over job numbers, safe to nest. The calling thread works through the jobs itself;
// helpers are started only on idle threads of the loop pool (never queued behind busy ones), and
// the caller then waits only for helpers that are already running. A loop started inside a job of
// another loop therefore never waits for work that cannot start: with every thread busy it simply
// runs its jobs on the thread that asked. Jobs must write disjoint data; which thread runs a job
// never changes a result.
namespace KZParallel {

// Runs fn(job) for every job in [0, count) and returns when all have finished. A job that throws,
// on whatever thread, stops the loop (jobs not yet started are skipped); once every job that did
// start has finished, the first exception is thrown again on the calling thread.
void forEach(int count, const std::function<void(int job)> &fn);

// Runs fn(begin, end, job) over [0, count) cut into slices near-equal slices (job numbers them in
// order): as parallel jobs when there is more than one slice, else in one call on this thread.
template <class Fn>
void forEachSlice(int count, int slices, Fn fn)
{
    if (slices <= 1) {
        fn(0, count, 0);
        return;
    }
    forEach(slices, [&](int job) {
        fn(int(static_cast<long long>(count) * job / slices),
           int(static_cast<long long>(count) * (job + 1) / slices), job);
    });
}

// The most threads one loop uses, the calling thread included (at least 1). Starts as the ideal
// thread count, read from the system once; 1 runs every loop on the calling thread (one-core
// measurements, and a process forked from a threaded one, whose pool threads stayed behind in the
// parent). Async-signal-safe once the count has been read.
int maxThreads();
void setMaxThreads(int threads);

// Elements below which a pass stays on the calling thread: handing work to a helper costs more
// than the helper saves.
constexpr int kLeastParallel = 16384;
// Elements per slice of a parallel pass.
constexpr int kSliceElements = 8192;

// Slices of a parallel pass over n elements (for forEachSlice): one below kLeastParallel, else one
// per kSliceElements, at most four per thread, so that a slow slice is made up by the others.
inline int slicesFor(int n)
{
    if (n < kLeastParallel)
        return 1;
    const int most = 4 * maxThreads();
    return n / kSliceElements < most ? n / kSliceElements : most;
}

// Helpers handed to the loop pool since the program started: how often a loop went parallel
// (tests and benchmarks read it).
long long helpersStarted();

// Makes the pages of [begin, begin + bytes) present and writable as kzmemory::populate() does,
// the range split in 2 MB-aligned stretches faulted in side by side: the system zeroes each fresh
// page on the thread that faults it, and for hundreds of MB that zeroing is the whole cost. Ranges
// under 32 MB are faulted in on the calling thread.
void populate(void *begin, std::size_t bytes);

} // namespace KZParallel
