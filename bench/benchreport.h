#pragma once

// One line per figure, "name: value unit", so that two runs compare line by line. Figures that
// depend on the thread count say so in their name ("one core", "all cores"); a one-core figure is
// measured with every parallel loop held to the calling thread.

#include "app/kzmemory.h"
#include "app/kzparallel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <ctime>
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

// Milliseconds of processor time the whole process spent in one call of fn, all threads
// together. On a machine busy with other work this is steadier than the elapsed time; for a
// one-core figure it is the time the work would take on an idle machine.
template<typename Fn>
double cpuMs(Fn fn)
{
    auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const double start = now();
    fn();
    return now() - start;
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

// Bytes the heap has handed out and not taken back, with the huge-page arrays mapped beside it.
inline double heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd) + double(kzmemory::hugePageBytes());
}

// The process's peak resident memory in bytes (VmHWM), 0 when unknown.
inline double peakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() * 1024.0;
    }
    return 0;
}

// Resets the peak, so that the next reading is the following work's own.
inline void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace bench
