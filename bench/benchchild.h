#pragma once

// Runs one input in a fresh process of the benchmark itself ("<exe> <flag> <file>"), quiet on
// standard error, and measures it from outside: wall time from fork to exit and peak resident
// memory, so that each input pays its own start-up and nothing it allocated lingers for the next.

#include "benchreport.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

struct ChildRun
{
    bool started = false;  // forked and waited for
    bool exitedZero = false;
    double wallMs = 0.0;
    double peakMb = 0.0;
};

// Writes bytes to path and prints the input's heading line; false when the file cannot be written.
inline bool writeInput(const QString &path, const char *name, const QByteArray &bytes)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return false;
    out.close();
    std::printf("%s (%d bytes)\n", name, int(bytes.size()));
    std::fflush(stdout);
    return true;
}

// Runs "<this executable> flag path" and prints its wall time (labelled wallName) and peak memory.
inline ChildRun runSelf(const char *argv0, const char *flag, const QString &path, const char *wallName)
{
    ChildRun run;
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child == 0) {
        // The window's start-up chatter would bury the figures.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0)
            dup2(quiet, 2);
        const QByteArray local = path.toLocal8Bit();
        execl("/proc/self/exe", argv0, flag, local.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return run;
    run.started = true;
    run.exitedZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.wallMs = double(timer.nsecsElapsed()) / 1e6;
    run.peakMb = double(usage.ru_maxrss) / 1024.0;
    row(wallName, run.wallMs, "ms");
    row("  peak resident memory", run.peakMb, "MB");
    return run;
}

} // namespace bench
