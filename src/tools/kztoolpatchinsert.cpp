// The patch tool's "Add Vertex": a vertex inserted into an edge, every face on the edge split
// around it, committed as one macro or drawn into the preview overlay.
#include "tools/kztoolpatch.h"

#include "tools/kztoolmacro.h"
#include "tools/kztoolpatchutil.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"

#include <QSet>

using zvm::Vector2;
using zvm::Vector3;

namespace {

// a / (a + b), or 0.5 where there is nothing to measure.
float shareOf(float a, float b)
{
    const float sum = a + b;
    return sum > 0.0f ? a / sum : 0.5f;
}

} // namespace

float KZToolPatch::cursorFraction(const KZMeshNode *mesh, const KZEdge *edge, double x, double y,
                                  KZOpenGLWidget *view)
{
    const KZVertex *lower = mesh->vertexAt(qint32(edge->lower));
    const KZVertex *higher = mesh->vertexAt(qint32(edge->higher));
    // The cursor's share of the edge's screen image, by plain pixel distances to its ends.
    const Vector2 cursor{float(x), float(y)};
    const Vector3 &sl = lower->screen;
    const Vector3 &sh = higher->screen;
    const float t0 = shareOf((Vector2(sl.x, sl.y) - cursor).length(), (Vector2(sh.x, sh.y) - cursor).length());
    // That screen point (depth interpolated alike) back in the world, laid onto the edge by its
    // distances to the ends.
    const KZCameraNode *camera = view ? view->camera() : nullptr;
    const Vector3 world = camera ? camera->unproject(sl * (1.0f - t0) + sh * t0) : Vector3();
    return shareOf((lower->position - world).length(), (higher->position - world).length());
}

int KZToolPatch::insertVertexAtRatio(KZMeshNode *mesh, KZEdge *edge, float ratio)
{
    m_insertionRatio = ratio;
    return insertVertex(mesh, edge, 0.0, 0.0, nullptr, true);
}

int KZToolPatch::insertVertex(KZMeshNode *mesh, KZEdge *edge, double x, double y, KZOpenGLWidget *view,
                              bool commit)
{
    if (!kzpatch::editable(mesh) || !edge || (!commit && !m_overlay))
        return -1;
    const qint32 l = qint32(edge->lower);
    const qint32 h = qint32(edge->higher);
    if (l >= mesh->vertexCount() || h >= mesh->vertexCount() || !mesh->vertexAt(l) || !mesh->vertexAt(h))
        return -1;

    float t = cursorFraction(mesh, edge, x, y, view);
    if (m_insertionRatio >= 0.0f)
        t = m_insertionRatio;
    else if (KZKeyboard::isShiftHeld())
        t = 0.5f;
    const Vector3 from = mesh->vertexPosition(l);
    const Vector3 at = from + (mesh->vertexPosition(h) - from) * t;

    std::unique_ptr<KZToolMacro> macro;
    const float weight = edge->weight;
    const bool selected = edge->flags & KZEdge::Selected;
    qint32 n = -1;
    if (commit) {
        macro = std::make_unique<KZToolMacro>(tr("Add Vertex"));
        if (selected)
            mesh->selectEdge(edge, true);
        mesh->setEdgeWeight(edge, weight, weight);
        mesh->buildEdge();
        edge = mesh->findEdge(l, h);
        n = mesh->addVertex(at);
        if (n < 0)
            return -1;
    } else {
        n = m_overlay->appendVertex(at);
    }

    // A corner of a new face: the mesh's own vertex, or a fresh overlay vertex at its position.
    const auto cornerVertex = [&](qint32 v) {
        return commit ? v : qint32(m_overlay->appendVertex(mesh->vertexPosition(v)));
    };
    const auto emitFace = [&](const KZFace &old, int count, const qint32 *corners, const Vector2 *uvs) {
        if (!commit) {
            m_overlay->appendFace(count, corners);
            return;
        }
        const int f = mesh->addFace(count, corners);
        if (f >= 0 && count >= 3) {
            mesh->editFaceShader(f, old.shaderIndex);
            mesh->editFaceUVs(f, uvs);
        }
    };

    const QVector<qint32> faces = edge ? edge->faces.toVector() : QVector<qint32>();
    QSet<qint32> handled;
    for (qint32 f : faces) {
        const KZFace *face = kzpatch::faceOf(mesh, f);
        if (handled.contains(f) || !face)
            continue;
        handled.insert(f);
        const KZFace old = *face;
        const int kl = kzpatch::cornerOf(old, l);
        const int kh = kzpatch::cornerOf(old, h);
        if (kl < 0 || kh < 0)
            continue;
        const Vector2 uvAt = old.uvs[kl] + (old.uvs[kh] - old.uvs[kl]) * t;
        const auto c = [&](int corner) { return old.vertexIndices[corner % old.cornerCount]; };
        const auto uv = [&](int corner) { return old.uvs[corner % old.cornerCount]; };
        if (old.cornerCount == 2) {
            for (int k = 0; k < 2; ++k) {
                const qint32 line[2] = {n, cornerVertex(c(k))};
                emitFace(old, 2, line, nullptr);
            }
        } else if (old.cornerCount == 3) {
            const int o = 3 - kl - kh;
            const qint32 vo = cornerVertex(c(o));
            const qint32 first[3] = {vo, cornerVertex(c(o + 1)), n};
            const Vector2 firstUVs[3] = {uv(o), uv(o + 1), uvAt};
            emitFace(old, 3, first, firstUVs);
            const qint32 second[3] = {vo, n, cornerVertex(c(o + 2))};
            const Vector2 secondUVs[3] = {uv(o), uvAt, uv(o + 2)};
            emitFace(old, 3, second, secondUVs);
        } else if (old.cornerCount == 4) {
            // s: the corner at which the quad leaves the edge.
            const int s = c(kl + 1) == h ? kl + 1 : kl;
            const qint32 v1 = cornerVertex(c(s + 1));
            const qint32 v2 = cornerVertex(c(s + 2));
            const qint32 fan[3][3] = {{cornerVertex(c(s)), v1, n}, {n, v1, v2}, {n, v2, cornerVertex(c(s + 3))}};
            const Vector2 fanUVs[3][3] = {{uv(s), uv(s + 1), uvAt}, {uvAt, uv(s + 1), uv(s + 2)},
                                          {uvAt, uv(s + 2), uv(s + 3)}};
            for (int k = 0; k < 3; ++k)
                emitFace(old, 3, fan[k], fanUVs[k]);
        } else {
            continue;
        }
        if (commit)
            mesh->deleteFace(f);
    }

    if (!commit) {
        m_overlay->setDirty(KZMeshNode::DirtyAll);
        return n;
    }
    // The two halves take over the edge's selection and weight.
    mesh->buildEdge();
    const KZEdge *lowerHalf = mesh->findEdge(l, n);
    const KZEdge *higherHalf = mesh->findEdge(h, n);
    if (lowerHalf && higherHalf) {
        if (selected) {
            mesh->selectEdge(lowerHalf, true);
            mesh->selectEdge(higherHalf, true);
        }
        mesh->setEdgeWeight(lowerHalf, weight, weight);
        mesh->setEdgeWeight(higherHalf, weight, weight);
    }
    mesh->setDirty(KZMeshNode::DirtyAll);
    return n;
}
