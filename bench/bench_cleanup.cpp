// Timings of the mesh clean-up commands on an n x n quad grid (one mesh of a document) of which
// every hundredth face has been copied onto new vertices at the same positions: "Merge Closed
// Vertex" (distance 0.001, all vertices) welds the copies' vertices into the grid's, after which
// "Delete Overlapped faces" deletes the copies. Each command is timed whole (search, undo
// commands, one undo step) on one core, and its search alone; Select All on the grid follows for
// comparison. The distance dialog is answered with four decimals (the dialog itself shows two).
//
//   QT_QPA_PLATFORM=offscreen bench_cleanup [n]     (default 1000: one million quads)

#include "app/kzhugepageheap.h"
#include "benchgrid.h"
#include "benchreport.h"
#include "commands/kzmeshcleanupcommands.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzspinbox.h"

#include <QAction>
#include <QApplication>
#include <QUndoStack>

#include <memory>

using namespace bench;

namespace {

// Answers the distance dialog: 0.001, all vertices.
class MergeAnswer : public KZDialogService
{
public:
    MergeAnswer() : m_previous(install(this)) {}
    ~MergeAnswer() override { install(m_previous); }
    int exec(QDialog &dialog) override
    {
        auto *distance = dialog.findChild<KZDoubleSpinBox *>();
        distance->setDecimals(4);
        distance->setValue(0.001);
        return QDialog::Accepted;
    }

private:
    KZDialogService *m_previous;
};

int liveFaces(const KZMeshNode &mesh)
{
    int n = 0;
    for (const KZFace *face : mesh.faces())
        n += face ? 1 : 0;
    return n;
}

int liveVertices(const KZMeshNode &mesh)
{
    int n = 0;
    for (const KZVertex *vertex : mesh.vertices())
        n += vertex ? 1 : 0;
    return n;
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

    KZMeshNode *mesh = benchGrid(n).release();
    const int faces = mesh->faceCount();
    int copies = 0;
    for (int f = 0; f < faces; f += 100) {
        qint32 corners[4];
        mesh->faceVertexIndices(f, corners);
        qint32 copied[4];
        for (int c = 0; c < 4; ++c)
            copied[c] = mesh->appendVertex(mesh->vertexPosition(corners[c]));
        mesh->appendFace(4, copied);
        ++copies;
    }
    project->addNode(mesh);
    mesh->update(mesh->dirty());
    solution->setCurrentNode(mesh);
    row("grid", double(n) * n, "quads");
    row("copied faces", copies, "faces");
    row("vertices", liveVertices(*mesh), "vertices");

    auto command = [&](const char *name) { return window->findChild<QAction *>(QLatin1String(name)); };
    MergeAnswer answer;
    withCores(OneCore, [&] {
        QVector<QPair<int, int>> merges;
        row("Merge Closed Vertex search, one core",
            ms(1, [&] { merges = closeVertexMerges(*mesh, 0.001f, false); }), "ms");
        row("Merge Closed Vertex search, welds", merges.size(), "pairs");
        row("Merge Closed Vertex, one core", ms(1, [&] { command("NodeComMergeClosedVertex")->trigger(); }), "ms");
        row("Merge Closed Vertex, vertices left", liveVertices(*mesh), "vertices");
        mesh->update(mesh->dirty());

        QVector<int> overlapped;
        row("Delete Overlapped faces search, one core", ms(1, [&] { overlapped = overlappedFaces(*mesh); }), "ms");
        row("Delete Overlapped faces search, found", overlapped.size(), "faces");
        row("Delete Overlapped faces, one core",
            ms(1, [&] { command("NodeComDeleteOverlappedFace")->trigger(); }), "ms");
        row("Delete Overlapped faces, faces left", liveFaces(*mesh), "faces");

        // For comparison: Select All on the same grid (one select command per element).
        mesh->update(mesh->dirty());
        mesh->setSelected(true);
        row("Select All, one core", ms(1, [&] { command("ComSelectAll")->trigger(); }), "ms");
    });
    row("undo steps", solution->undoStack()->count(), "steps");

    solution->clearBuffer();
    window.reset();
    settings.reset();
    return 0;
}
