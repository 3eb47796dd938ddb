// Frame preparation of an n x n quad grid (default 1000: one million faces) after 1 % of its
// vertices moved: the pending update (normals) and the screen projection (a move rebuilds no
// buffer: the element set is unchanged). For comparison it also times a full rebuild of the face
// buffers, as after a topology change, and the face and edge refills of one mesh. Needs an OpenGL context for the renderer (run it under Xvfb:
// xvfb-run -a bench_render); with Mesa's llvmpipe the buffer upload is a copy in memory too.
//
//   bench_render [n] [meshes]     (defaults 1000 and 1; meshes > 1 splits nothing, it repeats the
//                                  grid to show the parallel maps across meshes)

#include "app/kzhugepageheap.h"
#include "benchgrid.h"
#include "benchreport.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzrenderer.h"
#include "render/kzrenderermesh.h"
#include "scene/kzcameranode.h"
#include "shell/kzservices.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>

#include <memory>
#include <string>
#include <vector>

namespace {

// Moves every hundredth vertex up a little, as a drag of 1 % of the vertices would.
void moveOnePercent(KZMeshNode &mesh, float step)
{
    for (int i = 0; i < mesh.vertexCount(); i += 100)
        mesh.setVertexPosition(i, mesh.vertexPosition(i) + zvm::Vector3(0, 0, step));
    mesh.setDirty(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData);
}

} // namespace

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    QGuiApplication app(argc, argv);
    kzRegisterServices();
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    const int meshCount = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 1;

    QSurfaceFormat format;
    format.setVersion(4, 0);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::printf("no OpenGL context (run under Xvfb)\n");
        return 1;
    }
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    KZRenderer renderer;

    std::vector<std::unique_ptr<KZMeshNode>> meshes;
    KZFrameMeshes lists;
    for (int m = 0; m < meshCount; ++m) {
        meshes.push_back(benchGrid(n));
        lists.userMeshes.append(meshes.back().get());
        lists.drawnMeshes.append(meshes.back().get());
    }
    KZCameraNode camera(KZCameraNode::Perspective);
    camera.setViewportSize(1920, 1080);
    camera.updateMatrices();

    bench::row("grid", double(n) * n, "quads");
    bench::row("meshes", meshCount, "meshes");
    bench::row("threads", QThread::idealThreadCount(), "threads");
    bench::row("first frame (full update, build, fill), all cores", bench::ms(1, [&] {
                   renderer.prepareFrame(&camera, lists);
                   renderer.endFrame(lists);
               }), "ms");

    for (bench::Cores cores : {bench::OneCore, bench::AllCores}) {
        bench::withCores(cores, [&] {
            const int repeats = 5;
            double prepare = 0.0;
            double refill = 0.0;
            for (int r = 0; r < repeats; ++r) {
                for (auto &mesh : meshes)
                    moveOnePercent(*mesh, r % 2 ? -0.5f : 0.5f);
                prepare += bench::ms(1, [&] { renderer.prepareFrame(&camera, lists); });
                // For comparison: the full face buffer rebuild of a topology change.
                refill += bench::ms(1, [&] {
                    for (auto &mesh : meshes)
                        mesh->rendererMesh()->invalidateAndFill();
                });
                renderer.endFrame(lists);
            }
            const std::string suffix = std::string(", ") + bench::coresName(cores);
            bench::row(("frame preparation after moving 1 % (update, projection)" + suffix).c_str(),
                       prepare / repeats, "ms");
            bench::row(("full face buffer rebuild, for comparison" + suffix).c_str(), refill / repeats,
                       "ms");

            // Where the time goes, one mesh: its update alone, its projection alone.
            KZMeshNode &first = *meshes.front();
            moveOnePercent(first, 0.25f);
            bench::row(("update of one mesh after moving 1 %" + suffix).c_str(),
                       bench::ms(1, [&] { first.update(first.dirty()); }), "ms");
            bench::row(("projection of one mesh" + suffix).c_str(),
                       bench::ms(1, [&] { first.projectVertices(&camera); }), "ms");
        });
    }

    // The fills a frame runs on one mesh after a move: every face vertex with its colours and the
    // index list; the edges with their status; the points. On one core, and in parallel slices on
    // all cores.
    KZRendererMesh &mirror = *meshes.front()->rendererMesh();
    mirror.refillEdgesWithStatus();  // builds the edge group
    mirror.refillPoints();           // and the point group
    const int fills = 5;
    for (bench::Cores cores : {bench::OneCore, bench::AllCores}) {
        bench::withCores(cores, [&] {
            const std::string suffix = std::string(", ") + bench::coresName(cores);
            double faceFill = 0.0;
            double edgeFill = 0.0;
            double pointFill = 0.0;
            for (int r = 0; r < fills; ++r) {
                faceFill += bench::ms(1, [&] { mirror.refillFaces(); });
                edgeFill += bench::ms(1, [&] { mirror.refillEdgesWithStatus(); });
                pointFill += bench::ms(1, [&] { mirror.refillPoints(); });
            }
            bench::row(("face refill of one mesh (refillFaces)" + suffix).c_str(), faceFill / fills, "ms");
            bench::row(("edge refill of one mesh (refillEdgesWithStatus)" + suffix).c_str(), edgeFill / fills,
                       "ms");
            bench::row(("point refill of one mesh (refillPoints)" + suffix).c_str(), pointFill / fills, "ms");
        });
    }

    meshes.clear();
    return 0;
}
