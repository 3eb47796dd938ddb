// Timings of hover picking and rectangle selection on an n x n quad grid (one mesh of a document)
// seen whole by a front view of 1920 x 1080 pixels, after its projection: the hover pick in
// vertex, edge and face mode with the cursor over the grid's middle, and a rectangle selection of
// the grid's left half (every element kind, then vertices only), each undone again. Parallel
// loops are held to one thread; each timing has a processor-time line next to it.
//
//   QT_QPA_PLATFORM=offscreen bench_picking [n]     (default 1000: one million quads)

#include "app/kzhugepageheap.h"
#include "benchreport.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshselection.h"
#include "mesh/kzpickstruct.h"
#include "scene/kzcameranode.h"
#include "scene/kzproject.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QRectF>
#include <QUndoStack>

#include <memory>
#include <string>

using namespace bench;

namespace {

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

// Prints the mean elapsed milliseconds of repeats calls of fn under name and, on a line of its
// own, the mean processor time (steadier on a shared machine). Returns the elapsed mean.
template<typename Fn>
double timed(const std::string &name, int repeats, Fn fn)
{
    double elapsed = 0.0;
    const double cpu = cpuMs([&] { elapsed = ms(repeats, fn); });
    row(name.c_str(), elapsed, "ms");
    row((name + ", processor time").c_str(), cpu / repeats, "ms");
    return elapsed;
}

} // namespace

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    kzRegisterServices();
    KZParallel::setMaxThreads(1);  // one-core figures
    const int n = argc > 1 ? QString(argv[1]).toInt() : 1000;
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
    const int stride = n + 1;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const qint32 c[4] = {i + j * stride, i + 1 + j * stride, i + 1 + (j + 1) * stride,
                                 i + (j + 1) * stride};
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
    row("grid", double(n) * n, "quads");

    // The cursor a little off the middle vertex, inside a face.
    const zvm::Vector3 cursor = camera.project({0.3f, 0.2f, 0.0f});
    struct Mode
    {
        const char *name;
        bool vertices, edges, faces;
    };
    const Mode modes[] = {{"hover pick, face mode", false, false, true},
                          {"hover pick, vertex mode", true, false, false},
                          {"hover pick, edge mode", false, true, false}};
    // One hover pick as the hover handler makes it. With walk, the mesh has an update pending
    // (one the index does not serve), so the pick walks every element as it did before the index.
    auto hover = [&](const Mode &mode, bool walk) {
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
        mesh->setDirtyMask(walk ? KZMeshNode::DirtyOwner : 0);
        const bool picked = pickHotElement(&camera, cursor.x, cursor.y, pick);
        mesh->setDirtyMask(0);  // the next frame's update, which would clear the face mark
        return picked;
    };
    // The first pick clears every mark (none recorded yet) and builds the face index; the first
    // pick of each mode builds that mode's index.
    for (const Mode &mode : modes) {
        const std::string name = mode.name;
        timed("first " + name, 1, [&] { hover(mode, false); });
        bool picked = false;
        timed(name, 10, [&] { picked = hover(mode, false); });
        if (!picked)
            row(mode.name, 0, "elements picked");
        timed(name + ", walking every element (the former search)", 3, [&] { hover(mode, true); });
    }

    const zvm::Vector3 a = camera.project({-half - 0.5f, -half - 0.5f, 0.0f});
    const zvm::Vector3 b = camera.project({-0.5f, half + 0.5f, 0.0f});
    const QRectF leftHalf = QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized();
    zvm::Vector3 centre;
    timed("rect select half, all element kinds, one undo step", 1,
          [&] { rectSelect(leftHalf, centre, true); });
    row("rect select half, selected vertices", mesh->selectedVertexSet().size(), "vertices");
    row("rect select half, undo steps", solution->undoStack()->count(), "steps");
    timed("undo of the rect select half", 1, [&] { solution->undoStack()->undo(); });

    solution->editFilter()->edge = 0;
    solution->editFilter()->face = 0;
    timed("rect select half, vertices only", 1, [&] { rectSelect(leftHalf, centre, true); });

    solution->clearBuffer();
    window.reset();
    settings.reset();
    return 0;
}
