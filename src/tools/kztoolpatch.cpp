// The patch tool: identity, overlay, press and hover, and the merge, serial, spin and triangulate
// operations. The vertex insertion is in kztoolpatchinsert.cpp.
#include "tools/kztoolpatch.h"

#include "scene/kzlivereads.h"
#include "tools/kztoolmacro.h"
#include "tools/kztoolpatchutil.h"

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

#include <algorithm>
#include <cfloat>

using zvm::Vector3;
using zvm::Vector4;

namespace kzpatch {

bool editable(const KZMeshNode *mesh)
{
    return mesh && !mesh->isLocked() && !mesh->isTopologyLocked();
}

int cornerOf(const KZFace &face, qint32 v)
{
    for (int c = 0; c < qBound(0, face.cornerCount, 4); ++c) {
        if (face.vertexIndices[c] == v)
            return c;
    }
    return -1;
}

} // namespace kzpatch

namespace {

// The first of the two corners a quad keeps past the edge l-h: two on from l when the face runs
// l to h, else the one after l.
int farStart(const KZFace &quad, qint32 l, qint32 h)
{
    const int k = kzpatch::cornerOf(quad, l);
    return quad.vertexIndices[(k + 1) % 4] == h ? (k + 2) % 4 : (k + 1) % 4;
}

// The merged quad of the edge's two faces (canMerge holds): corners with their attributes, the
// first face's shader.
KZFace mergedRecord(const KZMeshNode *mesh, const KZEdge *edge)
{
    const KZFace &a = *kzpatch::faceOf(mesh, edge->faces.at(0));
    const KZFace &b = *kzpatch::faceOf(mesh, edge->faces.at(1));
    const qint32 l = qint32(edge->lower);
    const qint32 h = qint32(edge->higher);
    KZFace merged;
    merged.cornerCount = 4;
    merged.shaderIndex = a.shaderIndex;
    if (a.cornerCount == 3) {
        const int kl = kzpatch::cornerOf(a, l);
        const int kh = kzpatch::cornerOf(a, h);
        merged.copyCorner(0, a, kl);
        merged.copyCorner(2, a, kh);
        // Each face's third vertex goes before h when the face runs from it to h, else after h.
        for (const KZFace *face : {&a, &b}) {
            const int third = 3 - kzpatch::cornerOf(*face, l) - kzpatch::cornerOf(*face, h);
            const bool beforeH = face->vertexIndices[(third + 1) % 3] == h;
            merged.copyCorner(beforeH ? 1 : 3, *face, third);
        }
    } else {
        const int sa = farStart(a, l, h);
        const int sb = farStart(b, l, h);
        merged.copyCorner(0, a, sa);
        merged.copyCorner(1, a, (sa + 1) % 4);
        merged.copyCorner(2, b, sb);
        merged.copyCorner(3, b, (sb + 1) % 4);
    }
    return merged;
}

// Pushes the edge's selection and weight as they are, so that undo gives them back after the
// edge table is rebuilt.
void keepEdgeState(KZMeshNode *mesh, const KZEdge *edge)
{
    if (edge->flags & KZEdge::Selected)
        mesh->selectEdge(edge, true);
    mesh->setEdgeWeight(edge, edge->weight, edge->weight);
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
    m_lastCursor = event->pos();
    if (event->buttons() != Qt::LeftButton)
        return false;
    if (view && view->camera()) {
        KZPickStruct pick = pickRequest();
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
    if (!kzpatch::editable(mesh))
        return false;
    m_overlay->clear();
    m_overlay->setDirty(KZMeshNode::DirtyAll);
    bool show = true;
    switch (m_mode) {
    case SinglePatch:
        mergeAcrossEdge(mesh, pick.edge, false);
        break;
    case SerialPatch:
        // The mesh's hot-edge colour shows the loop.
        mesh->selectEdgeLoop(pick.edge, true, KZEdge::Hot);
        mesh->selectEdgeLoop(pick.edge, false, KZEdge::Hot);
        break;
    case Triangulate: {
        const KZFace *face = kzpatch::faceOf(mesh, pick.faceIndex);
        show = face && face->cornerCount == 4;
        if (!show)
            break;
        qint32 corners[4];
        for (int c = 0; c < 4; ++c)
            corners[c] = m_overlay->appendVertex(mesh->vertexPosition(face->vertexIndices[c]));
        m_overlay->appendFace(4, corners);
        const int near = nearestCorner(mesh, pick.faceIndex, m_lastCursor);
        const qint32 diagonal[2] = {corners[near], corners[(near + 2) % 4]};
        m_overlay->appendFace(2, diagonal);
        break;
    }
    case SpinEdge: {
        const KZEdge *edge = pick.edge;
        show = false;
        if (edge->faces.size() == 2) {
            const KZFace *a = kzpatch::faceOf(mesh, edge->faces.at(0));
            const KZFace *b = kzpatch::faceOf(mesh, edge->faces.at(1));
            if (a && b && a->cornerCount == 3 && b->cornerCount == 3) {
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
    if (!kzpatch::editable(mesh) || !edge || !mesh->isEdgeWindingConsistent(edge))
        return false;
    const KZFace *a = kzpatch::faceOf(mesh, edge->faces.at(0));
    const KZFace *b = kzpatch::faceOf(mesh, edge->faces.at(1));
    if (!a || !b || a->cornerCount != b->cornerCount || a->cornerCount < 3 || a->cornerCount > 4)
        return false;
    // Both faces must hold both ends (the winding test already found them running along it).
    const qint32 l = qint32(edge->lower);
    const qint32 h = qint32(edge->higher);
    return kzpatch::cornerOf(*a, l) >= 0 && kzpatch::cornerOf(*a, h) >= 0 && kzpatch::cornerOf(*b, l) >= 0 && kzpatch::cornerOf(*b, h) >= 0;
}

int KZToolPatch::mergeAcrossEdge(KZMeshNode *mesh, KZEdge *edge, bool commit)
{
    if (!canMerge(mesh, edge))
        return -1;
    const KZFace merged = mergedRecord(mesh, edge);
    if (!commit) {
        if (!m_overlay)
            return -1;
        qint32 corners[4];
        for (int c = 0; c < 4; ++c)
            corners[c] = m_overlay->appendVertex(mesh->vertexPosition(merged.vertexIndices[c]));
        m_overlay->setDirty(KZMeshNode::DirtyAll);
        return m_overlay->appendFace(4, corners);
    }
    const qint32 a = edge->faces.at(0);
    const qint32 b = edge->faces.at(1);
    KZToolMacro macro(tr("Patch"));
    mesh->deleteFace(a);
    mesh->deleteFace(b);
    const int q = mesh->addFace(4, merged.vertexIndices);
    if (q >= 0)
        mesh->editFaceTopology(q, merged);
    mesh->setDirty(KZMeshNode::DirtyAll);
    return q;
}

void KZToolPatch::deleteOrphans(KZMeshNode *mesh, QVector<qint32> candidates)
{
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (qint32 v : qAsConst(candidates)) {
        const KZVertex *vertex = v >= 0 && v < mesh->vertexCount() ? mesh->vertexAt(v) : nullptr;
        if (vertex && vertex->faces.isEmpty())
            mesh->deleteVertex(v);
    }
}

void KZToolPatch::singlePatch(KZMeshNode *mesh, KZEdge *edge)
{
    // Checked first, so that a refused merge leaves no step behind.
    if (!canMerge(mesh, edge))
        return;
    const qint32 l = qint32(edge->lower);
    const qint32 h = qint32(edge->higher);
    KZToolMacro macro(tr("Patch"));
    keepEdgeState(mesh, edge);
    mesh->buildEdge();
    mergeAcrossEdge(mesh, mesh->findEdge(l, h), true);
    // Only the edge's own ends can have lost their last face.
    deleteOrphans(mesh, {l, h});
    mesh->setDirty(KZMeshNode::DirtyAll);
}

void KZToolPatch::serialPatch(KZMeshNode *mesh, KZEdge *edge)
{
    if (!kzpatch::editable(mesh) || !edge)
        return;
    KZToolMacro macro(tr("Serial Patch"));
    mesh->selectEdgeLoop(edge, true, KZEdge::Hot);
    mesh->selectEdgeLoop(edge, false, KZEdge::Hot);
    QVector<quint64> keys{edge->key()};
    for (const KZEdge *each : mesh->edges()) {
        if (each->flags & KZEdge::Hot)
            keys.append(each->key());
    }
    for (quint64 key : qAsConst(keys)) {
        if (KZEdge *each = mesh->findEdgeByKey(key)) {
            mesh->clearEdgeFlags(each, KZEdge::Hot);
            keepEdgeState(mesh, each);
        }
    }
    mesh->buildEdge();
    // The table is not rebuilt between the merges: an edge whose faces an earlier merge took is
    // refused by the merge's own checks.
    QVector<qint32> ends;
    for (quint64 key : qAsConst(keys)) {
        ends << KZEdge::lowerOfKey(key) << KZEdge::higherOfKey(key);
        if (KZEdge *each = mesh->findEdgeByKey(key))
            mergeAcrossEdge(mesh, each, true);
    }
    deleteOrphans(mesh, ends);
    mesh->setDirty(KZMeshNode::DirtyAll);
}

void KZToolPatch::spinEdge(KZMeshNode *mesh, KZEdge *edge)
{
    if (!kzpatch::editable(mesh) || !edge || edge->faces.size() != 2)
        return;
    const KZFace *a = kzpatch::faceOf(mesh, edge->faces.at(0));
    const KZFace *b = kzpatch::faceOf(mesh, edge->faces.at(1));
    if (!a || !b || a->cornerCount != 3 || b->cornerCount != 3 || !canMerge(mesh, edge))
        return;
    const qint32 l = qint32(edge->lower);
    const qint32 h = qint32(edge->higher);
    const float weight = edge->weight;
    const bool selected = edge->flags & KZEdge::Selected;
    KZToolMacro macro(tr("Spin Edge"));
    keepEdgeState(mesh, edge);
    mesh->buildEdge();
    const int q = mergeAcrossEdge(mesh, mesh->findEdge(l, h), true);
    const KZFace *quad = q >= 0 ? kzpatch::faceOf(mesh, q) : nullptr;
    if (!quad)
        return;
    // The merged quad holds l and h at corners 0 and 2; the vertices opposite the edge are the
    // other two.
    int c = 0;
    while (c < 4 && (quad->vertexIndices[c] == l || quad->vertexIndices[c] == h))
        ++c;
    if (c == 4)
        return;
    const qint32 from = quad->vertexIndices[c];
    const qint32 to = quad->vertexIndices[(c + 2) % 4];
    mesh->rotateFace(q);
    mesh->triangulateQuad(q);
    mesh->buildEdge();
    const KZEdge *spun = mesh->findEdge(from, to);
    if (!spun)
        return;
    if (selected)
        mesh->selectEdge(spun, true);
    mesh->setEdgeWeight(spun, weight, weight);
}

// --- Triangulation ---------------------------------------------------------------------------------

int KZToolPatch::nearestCorner(const KZMeshNode *mesh, int f, const QPoint &cursor)
{
    const KZFace *face = kzpatch::faceOf(mesh, f);
    if (!face)
        return 0;
    int best = 0;
    float bestDistance = FLT_MAX;
    for (int c = 0; c < qBound(0, face->cornerCount, 4); ++c) {
        const KZVertex *vertex = mesh->cornerVertex(face, c);
        if (!vertex)
            continue;
        const float dx = vertex->screen.x - float(cursor.x());
        const float dy = vertex->screen.y - float(cursor.y());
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
    const KZFace *face = kzpatch::editable(mesh) ? kzpatch::faceOf(mesh, f) : nullptr;
    if (!face || face->cornerCount != 4)
        return;
    KZToolMacro macro(tr("Triangulate"));
    if (nearestCorner(mesh, f, cursor) % 2 == 0)
        mesh->triangulateQuad(f);
    else
        mesh->triangulateQuadAlt(f);
}
