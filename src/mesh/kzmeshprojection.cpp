// Screen projection of a mesh's vertices and the small lookups picking and selection start from.
#include "mesh/kzmeshprojection.h"

#include "app/kzparallel.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshnormals.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzcameranode.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"

#include <cmath>
#include <cstring>
#include <vector>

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
    projectScreens(camera, false);
}

void KZMeshNode::projectMovedVertices(const KZCameraNode *camera)
{
    projectScreens(camera, true);
}

void KZMeshNode::projectScreens(const KZCameraNode *camera, bool movedOnly)
{
    // Row vectors: clip = (x, y, z, 1) * M, translation in m12..m14.
    ScreenBasis basis;
    std::memcpy(basis.matrix, camera->viewProjection().m, sizeof(basis.matrix));
    basis.halfWidth = camera->width() * 0.5f;
    basis.halfHeight = camera->height() * 0.5f;
    basis.topology = m_topologyStamp;
    basis.slotCount = m_vertices.size();
    const float *m = basis.matrix;
    const float halfWidth = basis.halfWidth;
    const float halfHeight = basis.halfHeight;
    // Writes one vertex's screen fields; true when they changed.
    const auto project = [&](KZVertex *vertex) {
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
        if (std::memcmp(&vertex->screen, &screen, sizeof(screen)) == 0)
            return false;
        vertex->screen = screen;
        return true;
    };
    // The stamp moves only when a screen field does: a frame that projects an unmoved mesh under
    // an unmoved camera (every hover frame) leaves the pick index as it is, instead of making
    // the next pick refit it.
    bool changed = false;
    // Under the camera of the last projection, with no update pending, only the vertices the
    // updates since moved can have other screen fields (see noteScreenMoves).
    if (movedOnly && m_screenBasisValid && m_dirty == 0
        && std::memcmp(&basis, &m_screenBasis, sizeof(basis)) == 0) {
        const int slotCount = m_vertices.size();
        for (qint32 v : m_screenMoved) {
            if (KZVertex *vertex = v >= 0 && v < slotCount ? m_vertices.at(v) : nullptr)
                changed = project(vertex) || changed;
        }
    } else {
        const QVector<KZVertex *> live = m_liveVertices;
        const int count = live.size();
        const int slices = count < 65536 ? 1 : qMin(KZParallel::maxThreads(), count / 32768);
        std::vector<char> sliceChanged(size_t(qMax(slices, 1)), 0);
        KZParallel::forEachSlice(count, slices, [&](int begin, int end, int job) {
            bool any = false;
            for (int i = begin; i < end; ++i)
                any = project(live.at(i)) || any;
            sliceChanged[size_t(job)] = any;
        });
        for (char any : sliceChanged)
            changed = changed || any;
    }
    m_screenMoved.clear();
    m_screenBasis = basis;
    m_screenBasisValid = true;
    if (changed)
        ++m_screenStamp;
}

void KZMeshNode::noteScreenMoves(quint32 bits, bool movePass)
{
    if (!m_screenBasisValid)
        return;
    // Selection and face flags move no vertex; a geometry update moves only the vertices its move
    // pass lists. Anything else, or a list past a quarter of the vertices (a whole projection
    // costs no more then), sends the next projection over every vertex.
    const quint32 kept = DirtySelection | DirtyFaceFlags;
    const quint32 moveBits = DirtyGeometry | DirtyVertexData | DirtyOwner | kept;
    const std::vector<qint32> &moved = normalBuilder()->movedVertices();
    const bool geometry = bits & DirtyGeometry;
    const bool keep = geometry ? movePass && (bits & ~moveBits) == 0
                                     && m_screenMoved.size() + moved.size() <= size_t(m_vertices.size()) / 4
                               : (bits & ~kept) == 0;
    if (!keep) {
        m_screenBasisValid = false;
        m_screenMoved.clear();
    } else if (geometry) {
        m_screenMoved.insert(m_screenMoved.end(), moved.begin(), moved.end());
    }
}

void KZMeshNode::setVertexScreen(int v, const zvm::Vector3 &screen)
{
    if (KZVertex *vertex = vertexAt(v)) {
        vertex->screen = screen;
        ++m_screenStamp;
        m_screenBasisValid = false;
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
    m_screenBasisValid = false;  // the screen fields below come from another projection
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
