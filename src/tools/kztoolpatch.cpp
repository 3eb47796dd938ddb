// The patch tool: identity, overlay, press and hover, and the merge, serial, spin and triangulate
// members around the patch operations of edit/kzeditpatch.h. The vertex insertion is in
// kztoolpatchinsert.cpp.
#include "tools/kztoolpatch.h"

#include "edit/kzeditfaces.h"
#include "edit/kzeditpatch.h"
#include "scene/kzlivereads.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzpickstruct.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kzmouseevent.h"
#include "tools/kztoolmesh.h"

#include <cfloat>

using zvm::Vector3;
using zvm::Vector4;

namespace {

// The result is null when slot f holds no face, so callers test it before reading corners.
const KZFace *patchFaceOf(const KZMeshNode *mesh, int f)
{
    return kzeditfaces::faceOf(mesh, f);
}

} // namespace

KZToolPatch::KZToolPatch(QWidget *parent)
    : KZTool(parent)
{
    setToolId(9);
}

KZToolPatch::~KZToolPatch() = default;

void KZToolPatch::setup()
{
    setupFromEntry();
}

void KZToolPatch::createGizmos()
{
    // A second call keeps the overlay that is already registered as a gizmo; after deleteGizmos
    // the pointer is null again and a new one is built.
    if (m_overlay)
        return;
    m_overlay = std::make_unique<KZMeshNode>();
    m_overlay->setOverlayDrawMask(0x2);
    m_overlay->setOverrideColor(KZToolMesh::EdgeColorOverride, kzlive::actFrameColor());
    m_overlay->setDirty(KZMeshNode::DirtyAll);
    m_overlay->setVisible(false);
    addGizmo(m_overlay.get());
}

void KZToolPatch::deleteGizmos()
{
    // From here m_overlay is null. Hover, the preview merge and showPreview each test for that, so
    // a click still edits the mesh without an overlay.
    m_overlay.reset();
}

void KZToolPatch::deactivate()
{
    showPreview(false);
}

void KZToolPatch::setMode(int mode)
{
    m_mode = mode;
}

void KZToolPatch::showPreview(bool show)
{
    if (m_overlay)
        m_overlay->setVisible(show);
}

// Press and hover both build their pick here, so a click searches with the same radius and element
// kind as the preview before it. Exactly one of edges and faces is asked for: faces for
// Triangulate, edges for the other modes.
KZPickStruct KZToolPatch::pickRequest() const
{
    KZPickStruct pick;
    pick.clearHot = true;
    pick.selectedOnly = true;
    pick.allElementKinds = true;
    pick.radius = kzlive::vertexClickMargin();
    pick.pickEdges = m_mode != Triangulate;
    pick.pickFaces = m_mode == Triangulate;
    return pick;
}

// --- Press and hover -------------------------------------------------------------------------------

bool KZToolPatch::viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    // The cursor is stored before the button test, so lastCursor also follows presses that the
    // tool turns down.
    m_lastCursor = event->pos();
    // buttons() is the whole set held down: left together with another button is refused too and
    // left to others.
    if (event->buttons() != Qt::LeftButton)
        return false;
    if (view && view->camera()) {
        KZPickStruct pick = pickRequest();
        // The press picks again instead of reusing what the last move found, because the mesh or
        // the view may have changed since.
        pickHotElement(view->camera(), float(m_lastCursor.x()), float(m_lastCursor.y()), pick);
        KZMeshNode *mesh = pick.mesh;
        if (mesh && pick.edge && m_mode != Triangulate) {
            switch (m_mode) {
            case SinglePatch:
                singlePatch(mesh, pick.edge);
                break;
            case SerialPatch:
                serialPatch(mesh, pick.edge);
                break;
            case SpinEdge:
                spinEdge(mesh, pick.edge);
                break;
            case AddVertex:
                insertVertex(mesh, pick.edge, m_lastCursor.x(), m_lastCursor.y(), view, true);
                break;
            default:
                break;
            }
        } else if (mesh && m_mode == Triangulate && pick.faceIndex >= 0) {
            triangulate(mesh, pick.faceIndex, m_lastCursor);
        }
    }
    // The click may have replaced the faces the preview was built from, so it is hidden until the
    // next move rebuilds it. A left press counts as consumed even when it hit nothing.
    showPreview(false);
    return true;
}

bool KZToolPatch::viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    m_lastCursor = event->pos();
    if (!view || !view->camera() || !m_overlay)
        return false;
    KZPickStruct pick = pickRequest();
    pickHotElement(view->camera(), float(m_lastCursor.x()), float(m_lastCursor.y()), pick);
    KZMeshNode *mesh = pick.mesh;
    const bool suitable = mesh && (m_mode == Triangulate ? pick.faceIndex >= 0 : pick.edge != nullptr);
    if (!suitable) {
        showPreview(false);
        return false;
    }
    if (!kzedit::patchEditable(mesh))
        return false;
    // The preview is rebuilt from nothing on each move; without the clear, the faces of earlier
    // moves would pile up in the overlay.
    m_overlay->clear();
    m_overlay->setDirty(KZMeshNode::DirtyAll);
    bool show = true;
    switch (m_mode) {
    case SinglePatch:
        // A refused merge appends nothing, so the overlay is then shown empty.
        mergeAcrossEdge(mesh, pick.edge, false);
        break;
    case SerialPatch:
        // The mesh's hot-edge colour shows the loop.
        mesh->selectEdgeLoop(pick.edge, true, KZEdge::Hot);
        mesh->selectEdgeLoop(pick.edge, false, KZEdge::Hot);
        break;
    case Triangulate: {
        const KZFace *face = patchFaceOf(mesh, pick.faceIndex);
        show = face && face->cornerCount == 4;
        if (!show)
            break;
        // These are the overlay's own vertex indices, returned by appendVertex; the mesh's indices
        // would not fit the freshly cleared overlay.
        qint32 corners[4];
        for (int c = 0; c < 4; ++c)
            corners[c] = m_overlay->appendVertex(mesh->vertexPosition(face->vertexIndices[c]));
        m_overlay->appendFace(4, corners);
        const int near = nearestCorner(mesh, pick.faceIndex, m_lastCursor);
        // The opposite corner is two steps on, wrapping at four: nearest corner 3 gives (3 + 2) %
        // 4 = 1, the same diagonal as nearest corner 1.
        const qint32 diagonal[2] = {corners[near], corners[(near + 2) % 4]};
        m_overlay->appendFace(2, diagonal);
        break;
    }
    case SpinEdge: {
        const KZEdge *edge = pick.edge;
        // Hidden unless the edge proves to lie between two triangles that merge. An edge with one
        // face, or with three, shows nothing.
        show = false;
        if (edge->faces.size() == 2) {
            const KZFace *a = patchFaceOf(mesh, edge->faces.at(0));
            const KZFace *b = patchFaceOf(mesh, edge->faces.at(1));
            if (a && b && a->cornerCount == 3 && b->cornerCount == 3) {
                // The merge draws the outline of the joined quad and returns its slot in the
                // overlay, from which the new diagonal's ends are read. The overlay must not be
                // cleared between the two steps.
                const int q = mergeAcrossEdge(mesh, pick.edge, false);
                if (q >= 0) {
                    const KZFace *quad = m_overlay->faceAt(q);
                    const qint32 diagonal[2] = {quad->vertexIndices[1], quad->vertexIndices[3]};
                    m_overlay->appendFace(2, diagonal);
                    show = true;
                }
            }
        }
        break;
    }
    case AddVertex:
        insertVertex(mesh, pick.edge, m_lastCursor.x(), m_lastCursor.y(), view, false);
        break;
    default:
        break;
    }
    showPreview(show);
    return false;
}

// --- Merging ---------------------------------------------------------------------------------------

bool KZToolPatch::canMerge(const KZMeshNode *mesh, const KZEdge *edge)
{
    return kzedit::canMerge(mesh, edge);
}

// With commit the patch operation changes the mesh and its result is returned. Without it the mesh
// is only read: the four corners are copied as new overlay vertices and the returned index is a
// face slot of the overlay, not of the mesh. The preview adds to what the overlay holds, so the
// caller clears it first.
int KZToolPatch::mergeAcrossEdge(KZMeshNode *mesh, KZEdge *edge, bool commit)
{
    if (commit)
        return kzedit::mergeAcrossEdge(KZSolution::instance(), mesh, edge);
    // This test must come before mergedQuad, whose result is used below as four valid corners
    // without further checks.
    if (!canMerge(mesh, edge) || !m_overlay)
        return -1;
    const KZFace merged = kzedit::mergedQuad(mesh, edge);
    qint32 corners[4];
    for (int c = 0; c < 4; ++c)
        corners[c] = m_overlay->appendVertex(mesh->vertexPosition(merged.vertexIndices[c]));
    m_overlay->setDirty(KZMeshNode::DirtyAll);
    return m_overlay->appendFace(4, corners);
}

void KZToolPatch::singlePatch(KZMeshNode *mesh, KZEdge *edge)
{
    kzedit::singlePatch(KZSolution::instance(), mesh, edge);
}

void KZToolPatch::serialPatch(KZMeshNode *mesh, KZEdge *edge)
{
    kzedit::serialPatch(KZSolution::instance(), mesh, edge);
}

void KZToolPatch::spinEdge(KZMeshNode *mesh, KZEdge *edge)
{
    kzedit::spinEdge(KZSolution::instance(), mesh, edge);
}

// --- Triangulation ---------------------------------------------------------------------------------

int KZToolPatch::nearestCorner(const KZMeshNode *mesh, int f, const QPoint &cursor)
{
    // Distances use each vertex's stored screen position, which is read here and not computed, so
    // the vertices must have been projected for the view the cursor belongs to. A missing face, or
    // one with no usable corner, gives 0.
    const KZFace *face = patchFaceOf(mesh, f);
    if (!face)
        return 0;
    int best = 0;
    float bestDistance = FLT_MAX;
    // The bound keeps the result within 0 to 3, the range the diagonal arithmetic of the hover
    // preview expects.
    for (int c = 0; c < qBound(0, face->cornerCount, 4); ++c) {
        const KZVertex *vertex = mesh->cornerVertex(face, c);
        if (!vertex)
            continue;
        const float dx = vertex->screen.x - float(cursor.x());
        const float dy = vertex->screen.y - float(cursor.y());
        // The squared distance is enough for comparing: offsets (3, 4) give 25 and beat (6, 0)
        // with 36, with no root taken.
        const float distance = dx * dx + dy * dy;
        // Only a strictly nearer corner replaces the best: the first of equals wins.
        if (distance < bestDistance) {
            best = c;
            bestDistance = distance;
        }
    }
    return best;
}

void KZToolPatch::triangulate(KZMeshNode *mesh, int f, const QPoint &cursor)
{
    // A mesh that may not be edited is treated like a missing face, so one test below refuses
    // both, as well as faces that are not quads.
    const KZFace *face = kzedit::patchEditable(mesh) ? patchFaceOf(mesh, f) : nullptr;
    if (!face || face->cornerCount != 4)
        return;
    kzedit::triangulate(KZSolution::instance(), mesh, f, nearestCorner(mesh, f, cursor));
}
