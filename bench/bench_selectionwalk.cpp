// Timing of "Expand Vertex Selection" on an n x n quad grid (one selected mesh of a document) with
// 10,000 vertices selected at scattered places: the whole command (one select command per new
// neighbour, one undo step) on one core, then its undo.
//
//   QT_QPA_PLATFORM=offscreen bench_selectionwalk [n]     (default 1000: one million quads)

#include "benchgrid.h"
#include "benchreport.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzmainwidget.h"

#include <QAction>
#include <QApplication>
#include <QUndoStack>

#include <memory>

using namespace bench;

namespace {

int selectedVertices(const KZMeshNode &mesh)
{
    int n = 0;
    for (const KZVertex *vertex : mesh.vertices())
        n += vertex && (vertex->flags & KZVertex::Selected) ? 1 : 0;
    return n;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int n = argc > 1 ? QString(argv[1]).toInt() : 1000;
    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    auto window = std::make_unique<kzmainwidget>();
    KZSolution *solution = KZSolution::instance();

    KZMeshNode *mesh = benchGrid(n).release();
    window->project()->addNode(mesh);
    mesh->update(mesh->dirty());
    mesh->setSelected(true);
    // Scattered by a fixed linear congruential sequence, so that two runs select the same vertices.
    const int vertices = mesh->vertexCount();
    const int wanted = qMin(10000, vertices);
    quint32 state = 12345u;
    while (selectedVertices(*mesh) < wanted) {
        state = state * 1664525u + 1013904223u;
        mesh->setVertexFlags(int(state % quint32(vertices)), KZVertex::Selected);
    }
    row("grid", double(n) * n, "quads");
    row("selected vertices before", selectedVertices(*mesh), "vertices");

    QAction *expand = window->findChild<QAction *>(QStringLiteral("SelComExpandVertSel"));
    withCores(OneCore, [&] {
        row("Expand Vertex Selection, one core", ms(1, [&] { expand->trigger(); }), "ms");
        row("selected vertices after", selectedVertices(*mesh), "vertices");
        row("Expand Vertex Selection undo, one core", ms(1, [&] { solution->undoStack()->undo(); }), "ms");
        row("selected vertices after undo", selectedVertices(*mesh), "vertices");
    });

    solution->clearBuffer();
    window.reset();
    settings.reset();
    return 0;
}
