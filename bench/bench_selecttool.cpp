// Timings of the select tool's walks: the Chained Face hover preview (the first on the mesh,
// which labels the mesh's parts, and the following ones) and its commit on an n x n quad grid
// (default 1000: one million faces), and the Root Edge path preview between opposite corners of
// an m x m grid (default 300), on one core. Targets: a preview under 100 ms on the million-face
// grid, a path preview under 50 ms. The previews are given in processor time (steady on a busy
// machine) and elapsed time; the machine's load is printed first.
//
//   QT_QPA_PLATFORM=offscreen bench_selecttool [n] [m]

#include "app/kzhugepageheap.h"
#include "benchgrid.h"
#include "benchreport.h"

#include "mesh/kzmeshfaceparts.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "tools/kztoolsel.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QUndoStack>

#include <cstdlib>
#include <memory>
#include <string>

using namespace bench;

namespace {

// Prints the mean processor and elapsed milliseconds of repeats calls of fn.
template<typename Fn>
void timed(const std::string &name, int repeats, Fn fn)
{
    double elapsed = 0.0;
    const double cpu = cpuMs([&] { elapsed = ms(repeats, fn); });
    row((name + ", processor time").c_str(), cpu / repeats, "ms");
    row((name + ", elapsed").c_str(), elapsed, "ms");
}

} // namespace

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    kzRegisterServices();
    const int n = argc > 1 ? QString(argv[1]).toInt() : 1000;
    const int m = argc > 2 ? QString(argv[2]).toInt() : 300;
    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    auto window = std::make_unique<kzmainwidget>();
    KZSolution *solution = KZSolution::instance();
    KZProject *project = window->project();

    KZMeshNode *grid = benchGrid(n).release();
    project->addNode(grid);
    grid->update(grid->dirty());
    KZMeshNode *small = benchGrid(m).release();
    project->addNode(small);
    small->update(small->dirty());
    row("chained grid", double(n) * n, "faces");
    row("path grid", double(m) * m, "faces");

    KZToolSel tool;
    double load[3] = {0.0, 0.0, 0.0};
    if (getloadavg(load, 3) > 0)
        row("machine load average, 1 minute", load[0], "tasks");
    withCores(OneCore, [&] {
        const int middle = (n / 2) * n + n / 2;
        // The walk alone, as a mesh its parts cannot serve gets it.
        timed("chained face walk without the part labels, one core", 1,
              [&] { KZMeshFaceParts::walk(grid, middle); });
        // The first preview labels the mesh's parts; later ones, anywhere on the mesh while its
        // topology stays, read the labels. Each hover clears the previous preview's marks first.
        timed("chained face preview, first, one core", 1, [&] { tool.chainedWalk(grid, middle, 0x02); });
        timed("chained face preview, again, one core", 3, [&] {
            grid->clearHotMarks();
            tool.chainedWalk(grid, middle + 1, 0x02);
        });
        grid->clearHotMarks();
        row("chained face commit, one core", ms(1, [&] { tool.chainedWalk(grid, middle, 0x08); }), "ms");
        row("chained face commit, undo steps", solution->undoStack()->count(), "steps");
        row("undo of the chained commit", ms(1, [&] { solution->undoStack()->undo(); }), "ms");

        const int last = (m + 1) * (m + 1) - 1;
        row("path graph build, one core", ms(1, [&] { tool.startPath(small, 0); }), "ms");
        row("root edge path preview corner to corner, one core",
            ms(3, [&] { tool.previewPath(0, last); }), "ms");
    });

    solution->clearBuffer();
    window.reset();
    settings.reset();
    return 0;
}
