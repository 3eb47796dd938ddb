// The patch tool's "Add Vertex": where the vertex goes (cursor, Shift or the set ratio); the
// insertion itself, committed or drawn into the preview overlay, is the patch operation's.
#include "tools/kztoolpatch.h"

#include "edit/kzeditpatch.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzsolution.h"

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
    if (!kzedit::patchEditable(mesh) || !edge || (!commit && !m_overlay))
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
    if (commit)
        return kzedit::insertVertex(KZSolution::instance(), mesh, edge, t);
    return kzedit::previewInsertVertex(mesh, edge, t, m_overlay.get());
}
