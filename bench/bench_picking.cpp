// Timings of hover picking and rectangle selection on an n x n quad grid (one mesh of a document)
// seen whole by a front view of 1920 x 1080 pixels, after its projection: the hover pick in
// vertex, edge and face mode with the cursor over the grid's middle, and a rectangle selection of
// the grid's left half (every element kind, then vertices only), each undone again.
//
//   QT_QPA_PLATFORM=offscreen bench_picking [n]     (default 1000: one million quads)

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshselection.h"
#include "mesh/kzpickstruct.h"
#include "render/kzcameranode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzmainwidget.h"
#include "ui/kzselectionmodes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRectF>
#include <QTextStream>
#include <QUndoStack>

#include <memory>

namespace {

template<typename Fn>
double measure(int repeats, Fn fn)
{
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < repeats; ++r)
        fn();
    return double(timer.nsecsElapsed()) / 1e6 / repeats;
}

void print(QTextStream &out, const char *what, double ms, const char *target)
{
    out << qSetFieldWidth(40) << Qt::left << what << qSetFieldWidth(0) << ms << " ms  (target "
        << target << ")\n";
    out.flush();
}

// The front flags as the draw pass leaves them: every face faces the front view.
void markFront(KZMeshNode *mesh)
{
    for (KZVertex *vertex : mesh->vertices())
        vertex->front = 1;
    for (KZEdge *edge : mesh->edges())
        edge->front = 1;
    for (KZFace *face : mesh->faces())
        face->front = 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int n = argc > 1 ? QString(argv[1]).toInt() : 1000;
    QTextStream out(stdout);
    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    auto window = std::make_unique<kzmainwidget>();
    KZSolution *solution = KZSolution::instance();
    KZProject *project = window->project();

    // The grid in the z = 0 plane, centred on the origin, unit cells.
    auto *mesh = new KZMeshNode;
    project->addNode(mesh);
    const float half = float(n) * 0.5f;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            mesh->appendVertex({float(i) - half, float(j) - half, 0.0f});
    const int row = n + 1;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const qint32 c[4] = {i + j * row, i + 1 + j * row, i + 1 + (j + 1) * row, i + (j + 1) * row};
            mesh->appendFace(4, c);
        }
    }
    mesh->update(mesh->dirty());
    markFront(mesh);

    KZCameraNode camera(KZCameraNode::Front);
    camera.setViewportSize(1920, 1080);
    camera.updateMatrices();
    // Zoom out until the whole grid fits the view.
    while (camera.project({-half, half, 0}).y < 0.0f && camera.orthoScale() > 0.11f) {
        camera.setOrthoScale(camera.orthoScale() * 0.8f);
        camera.updateMatrices();
    }
    mesh->projectVertices(&camera);
    out << "grid " << n << " x " << n << " (" << n * n << " quads), one core\n";

    // The cursor a little off the middle vertex, inside a face.
    const zvm::Vector3 cursor = camera.project({0.3f, 0.2f, 0.0f});
    struct Mode
    {
        const char *name;
        bool vertices, edges, faces;
    };
    const Mode modes[] = {{"hover pick, vertex mode", true, false, false},
                          {"hover pick, edge mode", false, true, false},
                          {"hover pick, face mode", false, false, true}};
    // The first clear walks every element (no marks recorded yet); later picks visit the marks.
    const double first = measure(1, [&] {
        KZPickStruct pick;
        pick.pickFaces = true;
        pick.clearHot = true;
        pickHotElement(&camera, cursor.x, cursor.y, pick);
        mesh->setDirtyMask(0);
    });
    print(out, "first hover pick (walks every mark)", first, "-");
    for (const Mode &mode : modes) {
        bool picked = false;
        const double ms = measure(10, [&] {
            KZPickStruct pick;
            pick.pickVertices = mode.vertices;
            pick.pickEdges = mode.edges;
            pick.pickFaces = mode.faces;
            pick.clearHot = true;
            pick.bothWindings = true;
            pick.allElementKinds = true;
            pick.skipAuxiliaryMeshes = true;
            pick.selectedOnly = true;
            pick.radius = settings->vertexClickMargin;
            picked = pickHotElement(&camera, cursor.x, cursor.y, pick);
            mesh->setDirtyMask(0);  // the next frame's update, which would clear the face mark
        });
        print(out, mode.name, ms, "5 ms");
        if (!picked)
            out << "  (nothing picked)\n";
    }

    const zvm::Vector3 a = camera.project({-half - 0.5f, -half - 0.5f, 0.0f});
    const zvm::Vector3 b = camera.project({-0.5f, half + 0.5f, 0.0f});
    const QRectF leftHalf = QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized();
    zvm::Vector3 centre;
    const double all = measure(1, [&] { rectSelect(leftHalf, centre, true); });
    print(out, "rect select half, all element kinds", all, "100 ms");
    out << "  selected vertices " << mesh->selectedVertexSet().size() << ", undo steps "
        << solution->undoStack()->count() << "\n";
    const double undo = measure(1, [&] { solution->undoStack()->undo(); });
    print(out, "  undo of it", undo, "-");

    solution->selectionModes()->edge = 0;
    solution->selectionModes()->face = 0;
    const double vertices = measure(1, [&] { rectSelect(leftHalf, centre, true); });
    print(out, "rect select half, vertices only", vertices, "100 ms");

    solution->clearBuffer();
    window.reset();
    settings.reset();
    return 0;
}
