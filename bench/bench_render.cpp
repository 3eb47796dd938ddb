// Frame preparation of an n x n quad grid (default 1000: one million faces) after 1 % of its
// vertices moved: the pending update (normals) and the screen projection (a move rebuilds no
// buffer: the element set is unchanged). For comparison it also times a full rebuild of the face
// buffers, as after a topology change. Needs an OpenGL context for the renderer (run it under Xvfb:
// xvfb-run -a bench_render); with Mesa's llvmpipe the buffer upload is a copy in memory too.
//
//   bench_render [n] [meshes]     (defaults 1000 and 1; meshes > 1 splits nothing, it repeats the
//                                  grid to show the parallel maps across meshes)

#include "benchgrid.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzcameranode.h"
#include "render/kzrenderer.h"
#include "render/kzrenderermesh.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QTextStream>
#include <QThread>

#include <memory>
#include <vector>

namespace {

// Moves every hundredth vertex up a little, as a drag of 1 % of the vertices would.
void moveOnePercent(KZMeshNode &mesh, float step)
{
    for (int i = 0; i < mesh.vertexCount(); i += 100)
        mesh.setVertexPosition(i, mesh.vertexPosition(i) + zvm::Vector3(0, 0, step));
    mesh.setDirty(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData);
}

double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    const int meshCount = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 1;
    QTextStream out(stdout);

    QSurfaceFormat format;
    format.setVersion(4, 0);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create() || !context.makeCurrent(&surface)) {
        out << "no OpenGL context (run under Xvfb)\n";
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

    out << "grid " << n << " x " << n << " (" << n * n << " quads) x " << meshCount << " meshes, "
        << QThread::idealThreadCount() << " threads\n";
    QElapsedTimer timer;
    timer.start();
    renderer.prepareFrame(&camera, lists);
    renderer.endFrame(lists);
    out << "first frame (full update, build, fill): " << ms(timer) << " ms\n";

    const int repeats = 5;
    double prepare = 0.0;
    double refill = 0.0;
    for (int r = 0; r < repeats; ++r) {
        for (auto &mesh : meshes)
            moveOnePercent(*mesh, r % 2 ? -0.5f : 0.5f);
        timer.restart();
        renderer.prepareFrame(&camera, lists);
        prepare += ms(timer);
        // For comparison: the full face buffer rebuild of a topology change.
        timer.restart();
        for (auto &mesh : meshes)
            mesh->rendererMesh()->invalidateAndFill();
        refill += ms(timer);
        renderer.endFrame(lists);
    }
    prepare /= repeats;
    refill /= repeats;
    out << "frame preparation after moving 1 % (update, projection): " << prepare
        << " ms (target < 50 ms)\n";
    out << "for comparison, a full face buffer rebuild: " << refill << " ms\n";

    // Where the time goes, one mesh: its update alone, its projection alone.
    KZMeshNode &first = *meshes.front();
    moveOnePercent(first, 0.25f);
    timer.restart();
    first.update(first.dirty());
    out << "  of which the update of one mesh: " << ms(timer) << " ms\n";
    timer.restart();
    first.projectVertices(&camera);
    out << "  of which the projection of one mesh: " << ms(timer) << " ms\n";

    meshes.clear();
    return 0;
}
