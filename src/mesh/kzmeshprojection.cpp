// Screen projection of a mesh's vertices and the small lookups picking and selection start from.
#include "mesh/kzmeshprojection.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzcameranode.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"

#include <cmath>
#include <cstring>

namespace {

// Turn of p0 -> p1 -> p2 in pixels (y down); negative when the points run anticlockwise as seen
// on the screen, which is how a face whose normal points towards the eye shows.
float screenTurn(const zvm::Vector3 &p0, const zvm::Vector3 &p1, const zvm::Vector3 &p2)
{
    return (p1.x - p0.x) * (p2.y - p1.y) - (p1.y - p0.y) * (p2.x - p1.x);
}

} // namespace

void KZMeshNode::projectVertices(const KZCameraNode *camera)
{
    // Row vectors: clip = (x, y, z, 1) * M, translation in m12..m14.
    const float *m = camera->viewProjection().m;
    const float halfWidth = camera->width() * 0.5f;
    const float halfHeight = camera->height() * 0.5f;
    // The stamp moves only when a screen field does: a frame that projects an unmoved mesh under
    // an unmoved camera (every hover frame) leaves the pick index as it is, instead of making
    // the next pick refit it.
    bool changed = false;
    const QVector<KZVertex *> live = m_liveVertices;
    for (KZVertex *vertex : live) {
        const float x = vertex->position.x;
        const float y = vertex->position.y;
        const float z = vertex->position.z;
        const float cx = m[0] * x + m[4] * y + m[8] * z + m[12];
        const float cy = m[1] * x + m[5] * y + m[9] * z + m[13];
        const float cz = m[2] * x + m[6] * y + m[10] * z + m[14];
        const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
        // |w| keeps a point behind the eye on its own side of the screen; the depth keeps the
        // sign of w, so it tells such points apart.
        const float aw = std::fabs(cw);
        const zvm::Vector3 screen((cx / aw + 1.0f) * halfWidth, (1.0f - cy / aw) * halfHeight, cz / cw);
        if (std::memcmp(&vertex->screen, &screen, sizeof(screen)) != 0) {
            vertex->screen = screen;
            changed = true;
        }
    }
    if (changed)
        ++m_screenStamp;
}

void KZMeshNode::setVertexScreen(int v, const zvm::Vector3 &screen)
{
    if (KZVertex *vertex = vertexAt(v)) {
        vertex->screen = screen;
        ++m_screenStamp;
    }
}

bool KZMeshNode::isFaceFacingCamera(const KZCameraNode *camera, int f)
{
    const KZFace *face = m_faces.at(f);
    if (!face || face->cornerCount < 1)
        return false;
    const int n = qMin(face->cornerCount, 4);
    KZVertex *corner[4] = {};
    for (int c = 0; c < n; ++c) {
        corner[c] = cornerVertex(face, c);
        if (!corner[c])
            return false;
    }
    ++m_screenStamp;
    // A quad's fourth corner is projected only when its first triangle faces away.
    for (int c = 0; c < qMin(n, 3); ++c)
        corner[c]->screen = camera->project(corner[c]->position);
    if (n < 3)
        return true;
    if (screenTurn(corner[0]->screen, corner[1]->screen, corner[2]->screen) < 0.0f)
        return true;
    if (n == 3)
        return false;
    corner[3]->screen = camera->project(corner[3]->position);
    return screenTurn(corner[0]->screen, corner[2]->screen, corner[3]->screen) < 0.0f;
}

bool KZMeshNode::isSelectedOrOwnerSelected() const
{
    if (isSelected())
        return true;
    KZNode *owner = m_owner;
    return owner && isModifier(owner->nodeType()) && static_cast<KZNullNode *>(owner)->isSelected();
}

void clearHotFlags(const QList<KZMeshNode *> &meshes)
{
    for (KZMeshNode *mesh : meshes) {
        if (!mesh || !mesh->isSelected() || mesh->isDeleted() || !mesh->isVisible())
            continue;
        const int vertexCount = mesh->vertexCount();
        for (int v = 0; v < vertexCount; ++v) {
            if (mesh->vertexAt(v))
                mesh->clearVertexFlags(v, KZVertex::Hot);
        }
        mesh->clearAllEdgeFlags(KZEdge::Hot);
        mesh->clearAllFaceFlags(KZFace::Hot);
    }
}

void clearHotFlags()
{
    if (KZProject *project = KZProject::instance())
        clearHotFlags(project->selectedNodes());
}
