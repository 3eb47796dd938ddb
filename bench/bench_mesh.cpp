// Timings of the mesh core on an n x n quad grid with UVs: building, the memory it takes, the full
// update, the full normal pass, the update after a move of 1 % of the vertices, edge rebuild,
// the screen projection of every vertex, clone, compaction after deletions, and a batch of meshes
// updated at once. Each figure is one "name: value unit" line; figures that use the parallel
// loops are given for one core and for all cores.
//
//   bench_mesh [n] [meshes]     (defaults 1000, one million quads, and 16 meshes of 100 x 100)

#include "app/kzhugepageheap.h"
#include "benchgrid.h"
#include "benchreport.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshupdate.h"
#include "scene/kzcameranode.h"
#include "shell/kzservices.h"

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

using namespace bench;

namespace {

std::string label(const char *what, Cores cores)
{
    return std::string(what) + ", " + coresName(cores);
}

// Moves every hundredth vertex up or down a little, as a drag of 1 % of the vertices would.
void moveOnePercent(KZMeshNode &mesh, float step)
{
    for (int i = 0; i < mesh.vertexCount(); i += 100)
        mesh.setVertexPosition(i, mesh.vertexPosition(i) + zvm::Vector3(0, 0, step));
}

} // namespace

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    QCoreApplication app(argc, argv);
    kzRegisterServices();
    const int n = argc > 1 ? QString(argv[1]).toInt() : 1000;
    const int meshCount = argc > 2 ? QString(argv[2]).toInt() : 16;
    row("grid", double(n) * n, "quads");
    row("threads", QThread::idealThreadCount(), "threads");

    const double heapBefore = heapInUse();
    std::unique_ptr<KZMeshNode> mesh;
    row("build", ms(1, [&] { mesh = benchGrid(n); }), "ms");
    row("first update (0x7fff), all cores", ms(1, [&] { mesh->update(mesh->dirty()); }), "ms");
    row("memory per face after the first update", (heapInUse() - heapBefore) / mesh->faceCount(),
        "B");

    KZCameraNode camera(KZCameraNode::Perspective);
    camera.setViewportSize(1920, 1080);
    camera.updateMatrices();
    for (Cores cores : {OneCore, AllCores}) {
        withCores(cores, [&] {
            row(label("full update (0x7fff)", cores).c_str(), ms(3, [&] { mesh->update(0x7fff); }), "ms");
            row(label("full normal pass", cores).c_str(), ms(5, [&] {
                    mesh->update(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyNormals);
                }), "ms");
            int r = 0;
            row(label("move 1 % of vertices, then update with normals", cores).c_str(), ms(10, [&] {
                    moveOnePercent(*mesh, ++r % 2 ? 0.5f : -0.5f);
                    mesh->update(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData);
                }), "ms");
            row(label("drag of one vertex, update (0x801)", cores).c_str(), ms(10, [&] {
                    mesh->setVertexPosition(n, mesh->vertexPosition(n) + zvm::Vector3(0, 0, 0.01f));
                    mesh->update(0x801);
                }), "ms");
            row(label("projectVertices", cores).c_str(), ms(10, [&] { mesh->projectVertices(&camera); }),
                "ms");
        });
    }
    row("rebuildEdges", ms(3, [&] { mesh->rebuildEdges(); }), "ms");
    std::unique_ptr<KZMeshNode> copy;
    row("clone", ms(1, [&] { copy = mesh->clone(); }), "ms");
    row("compact after deleting 1/4", ms(1, [&] {
            for (int f = 0; f < copy->faceCount(); f += 4)
                copy->removeFace(f);
            copy->compact();
        }), "ms");
    copy.reset();
    mesh.reset();

    // A batch of meshes, each large enough to slice its own update: one by one on one core, then
    // all at once on every core.
    std::vector<std::unique_ptr<KZMeshNode>> meshes;
    QVector<KZMeshNode *> batch;
    for (int m = 0; m < meshCount; ++m) {
        meshes.push_back(benchGrid(100));
        batch.append(meshes.back().get());
    }
    for (KZMeshNode *m : batch)
        m->update(m->dirty());
    for (Cores cores : {OneCore, AllCores}) {
        for (KZMeshNode *m : batch)
            m->setDirty(0x7fff);
        withCores(cores, [&] {
            const std::string name = std::to_string(meshCount)
                                     + " meshes of 10,000 faces updated at once (0x7fff), "
                                     + coresName(cores);
            row(name.c_str(), ms(1, [&] { updateMeshes(batch); }), "ms");
        });
    }
    return 0;
}
