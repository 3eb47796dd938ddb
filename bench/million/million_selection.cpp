// The selection rows of the million-face benchmark: the heap a grid keeps per face after its first
// update, then Select All and Unselect All through the main window's menu commands (as a user runs
// them, each one undo step, the selection gathered when the step closes) with the resident memory
// the two steps add, and undoing and redoing both.

#include "benchgrid.h"
#include "benchreport.h"
#include "million/millionrows.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzmainwidget.h"

#include <QAction>
#include <QFile>
#include <QUndoStack>

#include <memory>

namespace million {

namespace {

// The process's resident memory in bytes (VmRSS), 0 when unknown.
double millionSelectionResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() * 1024.0;
    }
    return 0;
}

// Selected vertices, edges and faces of the mesh.
qint64 millionSelectionCount(const KZMeshNode *mesh)
{
    qint64 count = 0;
    for (const KZVertex *vertex : mesh->vertices())
        count += vertex && (vertex->flags & KZVertex::Selected) ? 1 : 0;
    for (const KZFace *face : mesh->faces())
        count += face && (face->flags & KZFace::Selected) ? 1 : 0;
    for (const KZEdge *edge : mesh->edges())
        count += (edge->flags & KZEdge::Selected) ? 1 : 0;
    return count;
}

} // namespace

void selectionRows(const Context &context)
{
    {
        const double heapBefore = bench::heapInUse();
        std::unique_ptr<KZMeshNode> mesh = benchGrid(context.n);
        mesh->update(mesh->dirty());
        bench::row("memory per face after the first update",
                   (bench::heapInUse() - heapBefore) / mesh->faceCount(), "B");
    }

    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    settings->enableAutoSave = false;
    auto window = std::make_unique<kzmainwidget>();
    KZSolution *solution = KZSolution::instance();
    QAction *selectAll = window->findChild<QAction *>(QStringLiteral("ComSelectAll"));
    QAction *unselectAll = window->findChild<QAction *>(QStringLiteral("ComUnselectAll"));
    if (!solution || !selectAll || !unselectAll) {
        std::printf("Select All or Unselect All: not built\n");
        return;
    }
    KZMeshNode *mesh = benchGrid(context.n).release();
    window->project()->addNode(mesh);
    mesh->update(mesh->dirty());
    mesh->setSelected(true);
    solution->clearBuffer();

    const double residentBefore = millionSelectionResident();
    const double select = bench::ms(1, [&] { selectAll->trigger(); });
    const qint64 selected = millionSelectionCount(mesh);
    const double unselect = bench::ms(1, [&] { unselectAll->trigger(); });
    const double residentAfter = millionSelectionResident();
    bench::row("select all", select, "ms");
    bench::row("unselect all", unselect, "ms");
    bench::row("select all plus unselect all", select + unselect, "ms");
    bench::row("elements selected by select all", double(selected), "elements");
    bench::row("resident memory added by select all + unselect all",
               (residentAfter - residentBefore) / (1024.0 * 1024.0), "MiB");

    QUndoStack *stack = solution->undoStack();
    bench::row("undo both, wall clock", bench::ms(1, [&] {
                   stack->undo();
                   stack->undo();
               }),
               "ms");
    bench::row("redo both, wall clock", bench::ms(1, [&] {
                   stack->redo();
                   stack->redo();
               }),
               "ms");

    solution->clearBuffer();
    window.reset();
    settings.reset();
}

} // namespace million
