// The subdivision modifier on a 300 x 300 quad grid (90,000 quads) on a gently waved surface with
// UVs: (a) a full rebuild to level 2 (1.44M result quads: conversion, refinement, stencil tables,
// result topology and the transfers) and (b) one vertex drag on that result (modify and the result
// mesh's update, up to the point where the renderer can upload), with no refinement. Targets:
// (a) well under 2.1 s, (b) under 50 ms. Run with QT_QPA_PLATFORM=offscreen.

#include "app/kzhugepageheap.h"
#include "benchreport.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodsdvnode.h"
#include "shell/kzservices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cmath>

#include <sys/resource.h>

namespace {

// Minor page faults of this process so far: memory touched for the first time. On a busy machine
// each costs far more than on an idle one, so the count tells what a figure's time is made of.
long pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The one-minute load average, from /proc (-1 where it cannot be read).
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1.0;
    return file.readAll().split(' ').first().toDouble();
}

} // namespace

int main(int argc, char **argv)
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    kzRegisterServices();
    constexpr int n = 300;
    KZMeshNode grid;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            grid.appendVertex(zvm::Vector3(float(i), float(j), 2.0f * std::sin(i * 0.1f) * std::cos(j * 0.13f)));
    const float step = 1.0f / float(n);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const qint32 c[4] = {j * (n + 1) + i, j * (n + 1) + i + 1, (j + 1) * (n + 1) + i + 1, (j + 1) * (n + 1) + i};
            const zvm::Vector2 uvs[4] = {{i * step, j * step}, {(i + 1) * step, j * step},
                                         {(i + 1) * step, (j + 1) * step}, {i * step, (j + 1) * step}};
            grid.setFaceUVs(grid.appendFace(4, c), uvs);
        }
    }
    grid.update(KZMeshNode::DirtyAll);

    KZModSdvNode sdv;
    sdv.setLevel(2);
    sdv.setInput(&grid, nullptr);
    KZMeshNode *result = sdv.outputMesh();

    bench::row("load average (1 min)", loadAverage(), "");
    QElapsedTimer timer;
    timer.start();
    const long faultsBefore = pageFaults();
    const double rebuildCpu = bench::cpuMs([&] { sdv.rebuild(); });
    const double rebuildMs = timer.nsecsElapsed() / 1e6;
    bench::row("input quads", grid.faceCount(), "");
    bench::row("result quads", result->faceCount(), "");
    bench::row("rebuild to level 2 (target < 2100)", rebuildMs, "ms");
    bench::row("rebuild to level 2: processor time", rebuildCpu, "ms");
    bench::row("rebuild to level 2: page faults", double(pageFaults() - faultsBefore), "");
    timer.restart();
    result->update(result->dirty());
    bench::row("first update of the result (edges, normals)", timer.nsecsElapsed() / 1e6, "ms");

    // One drag step of an inner vertex, several times, the way the frame drives it.
    double worst = 0.0;
    double total = 0.0;
    constexpr int steps = 10;
    const int dragged = (n / 2) * (n + 1) + n / 2;
    for (int k = 0; k < steps; ++k) {
        grid.vertexAt(dragged)->position += zvm::Vector3(0.0f, 0.0f, 0.3f);
        timer.restart();
        sdv.modify();
        result->update(result->dirty());
        const double ms = timer.nsecsElapsed() / 1e6;
        worst = qMax(worst, ms);
        total += ms;
    }
    bench::row("vertex drag, mean (target < 50)", total / steps, "ms");
    bench::row("vertex drag, worst", worst, "ms");
    bench::row("peak memory", bench::peakMemory() / 1048576.0, "MB");
    return 0;
}
