#pragma once

// One line per figure, "name: value unit", so that two runs compare line by line. Figures that
// depend on the thread count say so in their name ("one core", "all cores"); a one-core figure is
// measured with every parallel loop held to the calling thread.

#include "app/kzparallel.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <malloc.h>

namespace bench {

inline void row(const char *name, double value, const char *unit)
{
    std::printf("%s: %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

// Mean milliseconds of repeats calls of fn.
template<typename Fn>
double ms(int repeats, Fn fn)
{
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < repeats; ++r)
        fn();
    return double(timer.nsecsElapsed()) / 1e6 / repeats;
}

// Runs fn with the parallel loops held to the calling thread, or free to use every core.
enum Cores { OneCore, AllCores };
template<typename Fn>
void withCores(Cores cores, Fn fn)
{
    const int previous = KZParallel::maxThreads();
    KZParallel::setMaxThreads(cores == OneCore ? 1 : qMax(1, QThread::idealThreadCount()));
    fn();
    KZParallel::setMaxThreads(previous);
}

inline const char *coresName(Cores cores)
{
    return cores == OneCore ? "one core" : "all cores";
}

// Bytes the heap has handed out and not taken back.
inline double heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

} // namespace bench
