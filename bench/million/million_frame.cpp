// The frame rows of the million-face benchmark: the first frame of an n x n grid (full update,
// building and filling every GPU buffer the face, edge and point passes draw from), the frame
// after 1 % of its vertices moved (update, projection and the refills the draw passes run), and
// the full update with an edge rebuild at 250 x 250 and at n x n, with their ratio. Needs a
// current OpenGL context (Xvfb); with Mesa's llvmpipe the buffers live in memory too.

#include "benchgrid.h"
#include "benchreport.h"
#include "million/millionrows.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzopenglbuffer.h"
#include "render/kzrenderer.h"
#include "render/kzrenderermesh.h"
#include "scene/kzcameranode.h"

#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Moves every hundredth vertex up or down a little, as a drag of 1 % of the vertices would.
void frameMoveOnePercent(KZMeshNode &mesh, float step)
{
    for (int i = 0; i < mesh.vertexCount(); i += 100)
        mesh.setVertexPosition(i, mesh.vertexPosition(i) + zvm::Vector3(0, 0, step));
    mesh.setDirty(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData);
}

// The fills the face, edge and point passes of a view without culling run on a drawn mesh, in
// the passes' order and on their conditions (KZRenderer::drawMeshes, drawEdges, drawPoints).
void frameRefills(KZMeshNode &mesh)
{
    KZRendererMesh &mirror = *mesh.rendererMesh();
    const quint32 c = mesh.changed();
    bool unfilled = false;
    for (int k = 0; k < mirror.faceGroupCount(); ++k)
        unfilled = unfilled || !mirror.faceGroup(k)->program;
    if ((c & 1) || unfilled) {
        if (unfilled || !mirror.refillMovedFaces())
            mirror.refillFaces();
    } else if ((c & 3) == 2) {
        mirror.refillFaceIndices();
    } else {
        mirror.updateFaceVisibility();
    }
    if (!mirror.edgeGroupCurrent())
        mirror.refillEdgesWithStatus();
    else if ((c & 3) == 2)
        mirror.refillEdgeIndicesWithStatus();
    else if ((c & 1) && !mirror.refillMovedEdges())
        mirror.refillEdgesWithStatus();
    const bool unbuilt = !mirror.pointGroup() || !mirror.pointGroup()->built;
    if (unbuilt || ((c & 1) && !mirror.refillMovedPoints()))
        mirror.refillPoints();
    else if ((c & 3) == 2)
        mirror.refillPointIndices();
}

double frameMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Median milliseconds of a full update with an edge rebuild of an n x n grid, every core.
double fullUpdateMs(int n)
{
    std::unique_ptr<KZMeshNode> mesh = benchGrid(n);
    mesh->update(mesh->dirty());
    std::vector<double> times;
    for (int r = 0; r < 5; ++r)
        times.push_back(bench::ms(1, [&] { mesh->update(KZMeshNode::DirtyAll); }));
    return frameMedian(times);
}

// The first frame of a fresh n x n grid again, stage by stage, each stage timed on its own in the
// order the frame runs them; then its faces drawn. The stores of the face, edge and point buffers
// are allocated inside the stages that first write them; "allocation alone" allocates stores of
// the same sizes, empty, for comparison. The fills write straight into the mapped stores (with
// Mesa's llvmpipe the store is what the rasteriser reads), so no separate upload follows them.
void firstFrameStages(KZRenderer &renderer, KZCameraNode &camera, int n)
{
    std::unique_ptr<KZMeshNode> mesh = benchGrid(n);
    KZFrameMeshes lists;
    lists.userMeshes.append(mesh.get());
    lists.drawnMeshes.append(mesh.get());
    bench::row("  stage: first update (normals, edges, pick data)", bench::ms(1, [&] { mesh->update(mesh->dirty()); }),
               "ms");
    bench::row("  stage: projection, face groups made, face buffers allocated and filled",
               bench::ms(1, [&] { renderer.prepareFrame(&camera, lists); }), "ms");
    KZRendererMesh &mirror = *mesh->rendererMesh();
    bench::row("  stage: face refill (colours by state, visibility, index list)",
               bench::ms(1, [&] { mirror.refillFaces(); }), "ms");
    bench::row("  stage: edge buffers allocated, built and refilled", bench::ms(1, [&] {
                   mirror.refillEdgesWithStatus();
               }), "ms");
    bench::row("  stage: point buffers allocated, built and refilled",
               bench::ms(1, [&] { mirror.refillPoints(); }), "ms");
    renderer.endFrame(lists);

    // Allocation alone: stores of the same sizes, empty, then freed.
    const auto storeBytes = [](const KZBufferGroup *group) {
        qint64 total = 0;
        for (KZOpenGLBuffer *buffer : {group->vertexBuffer.get(), group->indexBuffer.get()}) {
            buffer->bind();  // the size is asked of the bound buffer
            total += qMax(0, buffer->size());
            buffer->release();
        }
        return total;
    };
    qint64 bytes[3] = {0, 0, 0};
    for (int k = 0; k < mirror.faceGroupCount(); ++k)
        bytes[0] += storeBytes(mirror.faceGroup(k));
    if (mirror.edgeGroup())
        bytes[1] = storeBytes(mirror.edgeGroup());
    if (mirror.pointGroup())
        bytes[2] = storeBytes(mirror.pointGroup());
    bench::row("  buffer allocation alone (the same stores, empty)", bench::ms(1, [&] {
                   for (qint64 size : bytes) {
                       KZOpenGLBuffer buffer(QOpenGLBuffer::VertexBuffer);
                       buffer.createAndAllocate(nullptr, int(size));
                       buffer.destroy();
                   }
               }), "ms");
    std::printf("  (stores: faces %.0f MB, edges %.0f MB, points %.0f MB)\n", double(bytes[0]) / 1e6,
                double(bytes[1]) / 1e6, double(bytes[2]) / 1e6);

    // The faces drawn into a 1920 x 1080 target, finished.
    QOpenGLFramebufferObject target(1920, 1080, QOpenGLFramebufferObject::CombinedDepthStencil);
    target.bind();
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    gl->glViewport(0, 0, 1920, 1080);
    gl->glEnable(GL_DEPTH_TEST);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    bench::row("  stage: draw of the faces, finished", bench::ms(1, [&] {
                   renderer.drawShaded(&mirror, &camera);
                   gl->glFinish();
               }), "ms");
    target.release();
    mesh.reset();
}

} // namespace

namespace million {

void frameRows(const Context &context)
{
    QSurfaceFormat format;
    format.setVersion(4, 0);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext gl;
    gl.setFormat(format);
    if (!gl.create() || !gl.makeCurrent(&surface)) {
        std::printf("frame rows: no OpenGL context (run under Xvfb)\n");
        return;
    }
    {
        KZRenderer renderer;
        renderer.initialize(nullptr);  // the programs: a face group without one counts as unfilled
        renderer.bindVertexArray();
        KZCameraNode camera(KZCameraNode::Perspective);
        camera.setViewportSize(1920, 1080);
        camera.updateMatrices();

        std::unique_ptr<KZMeshNode> mesh = benchGrid(context.n);
        KZFrameMeshes lists;
        lists.userMeshes.append(mesh.get());
        lists.drawnMeshes.append(mesh.get());
        bench::row("first frame (full update, GPU buffers built and filled), all cores", bench::ms(1, [&] {
                       renderer.prepareFrame(&camera, lists);
                       frameRefills(*mesh);
                       renderer.endFrame(lists);
                   }), "ms");

        // Frames after moves: the first partial refill also makes the edge numbers per vertex.
        std::vector<double> frames;
        std::vector<double> refills;
        for (int r = 0; r < 7; ++r) {
            frameMoveOnePercent(*mesh, r % 2 ? -0.5f : 0.5f);
            QElapsedTimer timer;
            timer.start();
            renderer.prepareFrame(&camera, lists);
            const qint64 prepared = timer.nsecsElapsed();
            frameRefills(*mesh);
            renderer.endFrame(lists);
            const qint64 done = timer.nsecsElapsed();
            if (r == 0)
                continue;
            frames.push_back(double(done) / 1e6);
            refills.push_back(double(done - prepared) / 1e6);
        }
        bench::row("frame after a 1 % move (update, projection, refills), all cores", frameMedian(frames), "ms");
        bench::row("  of which the face, edge and point refills", frameMedian(refills), "ms");
        bench::row("  for comparison: full face, edge and point refills", bench::ms(1, [&] {
                       KZRendererMesh &mirror = *mesh->rendererMesh();
                       mirror.refillFaces();
                       mirror.refillEdgesWithStatus();
                       mirror.refillPoints();
                   }), "ms");
        mesh.reset();  // its GPU buffers go while the context is current
        firstFrameStages(renderer, camera, context.n);
    }
    gl.doneCurrent();

    const int small = 250;
    const double smallMs = fullUpdateMs(small);
    const double largeMs = fullUpdateMs(context.n);
    bench::row("full update with edge rebuild, 250x250, all cores", smallMs, "ms");
    const std::string large = "full update with edge rebuild, " + std::to_string(context.n) + "x"
                              + std::to_string(context.n) + ", all cores";
    bench::row(large.c_str(), largeMs, "ms");
    bench::row("full update with edge rebuild, ratio of the two", smallMs > 0 ? largeMs / smallMs : 0.0, "x");
    bench::row("  ratio of their faces", double(context.n) * context.n / (double(small) * small), "x");
}

} // namespace million
