// A script over a large mesh: on an n x n quad grid (317 x 317 = 100,489 vertices by default, one
// mesh of a document) a script reads every vertex and moves it with v.setPosition in one run, then
// the run's single undo step is undone. Printed: the run's wall-clock and processor time, the
// undo's, and the heap the history keeps for the run. Targets: run under 2 s, undo under 0.5 s on
// one core, history under 40 MB. Parallel loops are held to one core.
//
//   QT_QPA_PLATFORM=offscreen bench_script [n]     (default 316)

#include "app/kzhugepageheap.h"
#include "benchgrid.h"
#include "benchreport.h"
#include "mesh/kzmeshnode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "script/kzscript.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScriptEngine>
#include <QUndoStack>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    kzRegisterServices();
    const int n = argc > 1 ? QString(argv[1]).toInt() : 316;
    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    settings->enableAutoSave = false;
    auto window = std::make_unique<kzmainwidget>();
    KZSolution *solution = KZSolution::instance();
    QUndoStack *stack = solution->undoStack();

    std::unique_ptr<KZMeshNode> grid = benchGrid(n);
    KZMeshNode *mesh = grid.release();
    window->project()->addNode(mesh);
    mesh->setDirty(KZMeshNode::DirtyAll);
    mesh->update(mesh->dirty());
    stack->clear();
    std::printf("vertices: %d\n", mesh->vertexCount());

    const QString program = QStringLiteral(
        "var m = SYS.meshAt(0); var n = m.vertexCount();\n"
        "for (var i = 0; i < n; ++i) { var v = m.vertexAt(i); var p = v.position(); p.z = 1; v.setPosition(p); }\n");

    bench::withCores(bench::OneCore, [&] {
        const double heapBefore = bench::heapInUse();
        QScriptEngine engine;
        KZScript script;
        QElapsedTimer timer;
        timer.start();
        const double runCpu = bench::cpuMs([&] { script.evaluate(&engine, program); });
        const double runWall = double(timer.nsecsElapsed()) / 1e6;
        if (engine.hasUncaughtException())
            std::printf("script error: %s\n", qPrintable(engine.uncaughtException().toString()));
        engine.collectGarbage();
        const double heapAfter = bench::heapInUse();
        bench::row("script run, one core (wall)", runWall, "ms");
        bench::row("script run, one core (cpu)", runCpu, "ms");
        bench::row("history of the run", (heapAfter - heapBefore) / (1024.0 * 1024.0), "MiB");
        std::printf("entries: %d, moved vertex 0 z: %g\n", stack->count(), double(mesh->vertexPosition(0).z));

        timer.restart();
        const double undoCpu = bench::cpuMs([&] { stack->undo(); });
        const double undoWall = double(timer.nsecsElapsed()) / 1e6;
        bench::row("undo of the run, one core (wall)", undoWall, "ms");
        bench::row("undo of the run, one core (cpu)", undoCpu, "ms");
        std::printf("after undo vertex 0 z: %g\n", double(mesh->vertexPosition(0).z));
    });
    return 0;
}
