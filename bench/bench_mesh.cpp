// Timings of the mesh core on an n x n quad grid: building, the full update, the position-only
// update of a vertex drag, edge rebuild, compaction after deletions, clone, the screen projection
// of every vertex for one camera and a parallel batch.
//
//   bench_mesh [n] [meshes]     (defaults 400 and 16)

#include "benchgrid.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshupdate.h"
#include "render/kzcameranode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <memory>
#include <vector>

namespace {

template<typename Fn>
void measure(QTextStream &out, const char *what, int repeats, Fn fn)
{
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < repeats; ++r)
        fn();
    out << qSetFieldWidth(34) << Qt::left << what << qSetFieldWidth(0) << double(timer.nsecsElapsed()) / 1e6 / repeats
        << " ms\n";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QString(argv[1]).toInt() : 400;
    const int meshCount = argc > 2 ? QString(argv[2]).toInt() : 16;
    QTextStream out(stdout);
    out << "grid " << n << " x " << n << " (" << n * n << " quads)\n";

    std::unique_ptr<KZMeshNode> mesh;
    measure(out, "build", 1, [&] { mesh = benchGrid(n); });
    measure(out, "full update (0x7fff)", 3, [&] { mesh->update(0x7fff); });
    measure(out, "drag update (0x801)", 10, [&] {
        mesh->setVertexPosition(n, mesh->vertexPosition(n) + zvm::Vector3(0, 0, 0.01f));
        mesh->update(0x801);
    });
    measure(out, "geometry update (0x1)", 10, [&] { mesh->update(0x1); });
    measure(out, "rebuildEdges", 3, [&] { mesh->rebuildEdges(); });
    KZCameraNode camera(KZCameraNode::Perspective);
    camera.setViewportSize(1920, 1080);
    camera.updateMatrices();
    measure(out, "projectVertices", 10, [&] { mesh->projectVertices(&camera); });
    std::unique_ptr<KZMeshNode> copy;
    measure(out, "clone", 1, [&] { copy = mesh->clone(); });
    measure(out, "compact after deleting 1/4", 1, [&] {
        for (int f = 0; f < copy->faceCount(); f += 4)
            copy->removeFace(f);
        copy->compact();
    });

    std::vector<std::unique_ptr<KZMeshNode>> meshes;
    QVector<KZMeshNode *> batch;
    for (int m = 0; m < meshCount; ++m) {
        meshes.push_back(benchGrid(n / 4));
        batch.append(meshes.back().get());
    }
    for (KZMeshNode *m : batch)
        m->update(m->dirty());
    for (KZMeshNode *m : batch)
        m->setDirty(0x7fff);
    measure(out, "serial full update, batch", 1, [&] {
        for (KZMeshNode *m : batch)
            m->update(m->dirty());
    });
    for (KZMeshNode *m : batch)
        m->setDirty(0x7fff);
    measure(out, "parallel full update, batch", 1, [&] { updateMeshes(batch); });
    return 0;
}
