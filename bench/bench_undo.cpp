// Undo memory and time of whole-mesh face edits: on an n x n quad grid (one selected mesh of a
// document, 100,489 quads by default) with an undo limit of 256, Select All, then 200 edits
// alternating Reverse Face and Rotate Face over every face, then undo all and redo all. Each edit
// is timed by wall clock through its menu action (as a user runs it); the figures are the first
// and last ten edits' means and the slowest, the heap one edit step keeps (in use after it minus
// before it), the times of undoing and redoing every step, and the process's peak resident size.
// Parallel loops use every core (the count is printed).
//
//   QT_QPA_PLATFORM=offscreen bench_undo [n] [edits]     (default 317 and 200)

#include "app/kzhugepageheap.h"
#include "benchgrid.h"
#include "benchreport.h"
#include "mesh/kzmeshnode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUndoStack>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double heapInUseMiB()
{
    return bench::heapInUse() / (1024.0 * 1024.0);
}

double mean(const std::vector<double> &values, size_t from, size_t count)
{
    double sum = 0.0;
    for (size_t i = from; i < from + count; ++i)
        sum += values[i];
    return count ? sum / double(count) : 0.0;
}

} // namespace

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    kzRegisterServices();
    const int n = argc > 1 ? QString(argv[1]).toInt() : 317;
    const int edits = argc > 2 ? qMax(20, QString(argv[2]).toInt()) : 200;
    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    settings->enableAutoSave = false;
    settings->undoCount = 256;
    auto window = std::make_unique<kzmainwidget>();
    KZSolution *solution = KZSolution::instance();
    QUndoStack *stack = solution->undoStack();
    auto command = [&](const char *name) { return window->findChild<QAction *>(QLatin1String(name)); };

    KZMeshNode *mesh = benchGrid(n).release();
    window->project()->addNode(mesh);
    mesh->update(mesh->dirty());
    mesh->setSelected(true);
    solution->clearBuffer();
    bench::row("grid", double(mesh->faceCount()), "quads");
    bench::row("undo limit", stack->undoLimit(), "steps");
    bench::row("cores", QThread::idealThreadCount(), "cores");

    QAction *selectAll = command("ComSelectAll");
    QAction *reverse = command("SelComReverseFace");
    QAction *rotate = command("SelComRotateFace");
    if (!selectAll || !reverse || !rotate) {
        std::printf("Select All, Reverse Face or Rotate Face: not built\n");
        return 0;
    }
    bench::row("Select All, wall clock", bench::ms(1, [&] { selectAll->trigger(); }), "ms");
    bench::row("heap in use before the edits", heapInUseMiB(), "MiB");

    std::vector<double> times;
    double stepHeap = 0.0;
    for (int i = 0; i < edits; ++i) {
        QAction *edit = i % 2 == 0 ? reverse : rotate;
        const double heapBefore = heapInUseMiB();
        times.push_back(bench::ms(1, [&] { edit->trigger(); }));
        // Measured while the stack is below its limit, so that no old step is dropped meanwhile.
        if (i == 1)
            stepHeap = heapInUseMiB() - heapBefore;
    }
    const size_t tail = std::min<size_t>(10, times.size());
    bench::row("edit, first 10, mean wall clock", mean(times, 0, tail), "ms");
    bench::row("edit, last 10, mean wall clock", mean(times, times.size() - tail, tail), "ms");
    bench::row("edit, slowest wall clock", *std::max_element(times.begin(), times.end()), "ms");
    bench::row("undo data of one edit step (heap growth)", stepHeap, "MiB");
    bench::row("undo steps", stack->count(), "steps");
    bench::row("heap in use after the edits", heapInUseMiB(), "MiB");

    const int steps = stack->count();
    bench::row("undo all, wall clock", bench::ms(1, [&] {
            for (int i = 0; i < steps; ++i)
                stack->undo();
        }),
        "ms");
    bench::row("redo all, wall clock", bench::ms(1, [&] {
            for (int i = 0; i < steps; ++i)
                stack->redo();
        }),
        "ms");
    bench::row("peak resident", bench::peakMemory() / (1024.0 * 1024.0), "MiB");

    solution->clearBuffer();
    window.reset();
    settings.reset();
    return 0;
}
