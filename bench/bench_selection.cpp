// Timings of two Selection menu commands on an n x n quad grid (one selected mesh of a document),
// each timed whole (search, undo commands, one undo step) on one core, in CPU time of the thread:
// - "Expand Vertex Selection" from 10,000 scattered selected vertices;
// - "Merge Same Pos Vertex" over every vertex, where 1% of the vertices have been split off as a
//   second vertex at the same position carrying one of their faces; the search alone as well.
// A command whose menu entry is still disabled is reported as not built.
//
//   QT_QPA_PLATFORM=offscreen bench_selection [n]     (default 1000: one million quads)

#include "app/kzhugepageheap.h"
#include "benchgrid.h"
#include "benchreport.h"
#include "commands/kzvertexcommands.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"

#include <QAction>
#include <QApplication>
#include <QUndoStack>

#include <cstdio>
#include <ctime>
#include <memory>

using namespace bench;

namespace {

// Milliseconds of CPU time the calling thread spends in fn: on a busy machine the wall-clock
// figure also counts the time other processes had the core.
template <typename Fn>
double threadCpuMs(Fn fn)
{
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    fn();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) / 1e6;
}

int count(const KZMeshNode &mesh, bool selectedOnly)
{
    int n = 0;
    for (const KZVertex *vertex : mesh.vertices())
        n += vertex && (!selectedOnly || (vertex->flags & KZVertex::Selected)) ? 1 : 0;
    return n;
}

KZMeshNode *addGrid(KZProject *project, int n)
{
    KZMeshNode *mesh = benchGrid(n).release();
    project->addNode(mesh);
    mesh->update(mesh->dirty());
    mesh->setSelected(true);
    return mesh;
}

} // namespace

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    kzRegisterServices();
    const int n = argc > 1 ? QString(argv[1]).toInt() : 1000;
    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    auto window = std::make_unique<kzmainwidget>();
    KZSolution *solution = KZSolution::instance();
    KZProject *project = window->project();
    auto command = [&](const char *name) { return window->findChild<QAction *>(QLatin1String(name)); };
    row("grid", double(n) * n, "quads");

    withCores(OneCore, [&] {
        // Expand Vertex Selection from scattered vertices.
        KZMeshNode *mesh = addGrid(project, n);
        const int vertices = mesh->vertexCount();
        const int stride = qMax(1, vertices / 10000);
        for (int v = stride / 2; v < vertices; v += stride)
            mesh->setVertexFlags(v, KZVertex::Selected);
        row("Expand Vertex Selection, selected before", count(*mesh, true), "vertices");
        QAction *expand = command("SelComExpandVertSel");
        if (expand && expand->isEnabled()) {
            row("Expand Vertex Selection, one core, thread CPU", threadCpuMs([&] { expand->trigger(); }), "ms");
            row("Expand Vertex Selection, selected after", count(*mesh, true), "vertices");
        } else {
            std::printf("Expand Vertex Selection: not built\n");
        }
        mesh->setSelected(false);

        // Merge Same Pos Vertex over every vertex, 1% of them split off.
        mesh = addGrid(project, n);
        int split = 0;
        for (int v = 0; v < vertices; v += 100) {
            KZVertex *vertex = mesh->vertexAt(v);
            if (vertex->faces.size() < 2)
                continue;
            const qint32 f = vertex->faces.last();
            const int copy = mesh->appendVertex(vertex->position);
            qint32 corners[4];
            mesh->faceVertexIndices(f, corners);
            const int cornerCount = mesh->faceCornerCount(f);
            for (int c = 0; c < cornerCount; ++c)
                corners[c] = corners[c] == v ? copy : corners[c];
            mesh->setFaceTopology(f, cornerCount, corners);
            vertex->faces.removeAll(f);
            ++split;
        }
        mesh->update(mesh->dirty());
        for (int v = 0; v < mesh->vertexCount(); ++v)
            mesh->setVertexFlags(v, KZVertex::Selected);
        row("Merge Same Pos Vertex, split vertices", split, "vertices");
        row("Merge Same Pos Vertex, vertices before", count(*mesh, false), "vertices");
        QVector<QPair<int, int>> merges;
        row("Merge Same Pos Vertex search, one core, thread CPU",
            threadCpuMs([&] { merges = SelComMergeSamePosVertex::merges(*mesh); }), "ms");
        row("Merge Same Pos Vertex search, merges", merges.size(), "pairs");
        QAction *merge = command("SelComMergeSamePosVertex");
        row("Merge Same Pos Vertex, one core, thread CPU", threadCpuMs([&] { merge->trigger(); }), "ms");
        row("Merge Same Pos Vertex, vertices after", count(*mesh, false), "vertices");
    });
    row("undo steps", solution->undoStack()->count(), "steps");

    solution->clearBuffer();
    window.reset();
    settings.reset();
    return 0;
}
