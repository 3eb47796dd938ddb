// The pen's "Edge to Polygon" mode: pressed edges are dragged out of the mesh into new quads,
// optionally snapped onto an existing edge or vertex, and welded in at the release (the pen's edge
// quads operation of edit/kzeditpen.h).

#include "tools/kztoolpen.h"

#include "app/kzkeyboard.h"
#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshqueries.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshselection.h"
#include "scene/kzcameranode.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "tools/kzmouseevent.h"

#include <algorithm>
#include <cmath>

using zvm::Vector3;

namespace {

// A direction reflected across the node's mirror plane (its linear part only, so that the
// node's place does not matter).
Vector3 mirrorDirection(const KZNullNode *node, const Vector3 &d)
{
    // The plane array holds the offset first and the normal in the last three entries. The offset
    // is not read, because a direction has no position. The formula is a reflection only while the
    // normal has unit length: with n = (1, 0, 0), d = (3, 1, 0) becomes (-3, 1, 0).
    float plane[4];
    nodeMirrorPlane(node, plane);
    const Vector3 n(plane[1], plane[2], plane[3]);
    return d - n * (2.0f * d.dot(n));
}

// Works on its own copy, so the caller's vector keeps its length.
Vector3 unit(Vector3 v)
{
    normalizeVector3(v);
    return v;
}

// The far edge of a dragged edge b0-b1 under the offset: the edge moved by d and, with keep, turned
// perpendicular to the drag and given the pressed edge's length around its middle.
void placeFarEdge(const Vector3 &b0, const Vector3 &b1, const Vector3 &d, bool keep, Vector3 &m0, Vector3 &m1)
{
    // Measured on the base edge, which stays put during the drag, so the far edge can't shrink or
    // grow from one mouse move to the next.
    const float length = (b1 - b0).length();
    // The plain translation is written first, so each early return below leaves a usable result in
    // m0 and m1.
    m0 = b0 + d;
    m1 = b1 + d;
    if (!keep)
        return;
    const Vector3 movedMiddle = (m0 + m1) * 0.5f;
    // Points from the moved middle back to the base middle, that is, against the drag. With a zero
    // offset the two middles coincide and there is no direction to turn towards, which the length
    // test below catches.
    const Vector3 n = unit((b0 + b1) * 0.5f - movedMiddle);
    // The plane through the moved middle, square to the drag. Each end slides along its own drag
    // line until it meets this plane. With b0 = (0, 0, 0), b1 = (2, 0, 0) and d = (2, 2, 0) the
    // plane is x + y = 5, so s0 = (2.5, 2.5, 0) and s1 = (3.5, 1.5, 0).
    const float plane[4] = {-n.dot(movedMiddle), n.x, n.y, n.z};
    Vector3 s0;
    Vector3 s1;
    if (n.lengthSquared() == 0.0f || !intersectLinePlane(s0, plane, b0, m0) || !intersectLinePlane(s1, plane, m1, b1))
        return;
    // An edge lying along the drag has no extent across it: it keeps the plain translation.
    if ((s1 - s0).length() <= 1e-4f * length)
        return;
    // The crossings give only the direction; the length comes from the pressed edge. In the
    // example s0 and s1 are about 1.41 apart around c = (3, 2, 0), and the ends move out to about
    // (2.29, 2.71, 0) and (3.71, 1.29, 0), which are 2 apart again.
    const Vector3 c = (s0 + s1) * 0.5f;
    m0 = c + unit(s0 - c) * (length * 0.5f);
    m1 = c + unit(s1 - c) * (length * 0.5f);
}

// Left squared because the callers only compare two distances with each other.
float screenDistanceSquared(const KZCameraNode *camera, const Vector3 &a, const Vector3 &b)
{
    return (camera->project(a) - camera->project(b)).lengthSquared();
}

// The overlay corners of a record's preview face.
struct Corners
{
    qint32 b0, b1, m1, m0;
};

} // namespace

// Mirror records sit in their group's list beside the others, so deleting the list frees them too;
// record->mirror is a plain reference and must not be deleted separately. The face table and
// m_draggedRecord point at the same records and have to be emptied with them.
void KZToolPen::clearEdgeGroups()
{
    for (KZPenEdgeGroup *group : qAsConst(m_edgeGroups)) {
        qDeleteAll(group->records);
        delete group;
    }
    m_edgeGroups.clear();
    m_recordOfFace.clear();
    m_snaps.clear();
    m_draggedRecord = nullptr;
}

bool KZToolPen::pressEdge(KZMouseEvent *event, KZCameraNode *camera)
{
    KZMeshNode *mesh = m_pressPick.mesh;
    // Without an edge of a selected mesh under the press no drag starts. The flag makes
    // releaseEdge treat the press as a click that clears the selection.
    if (!mesh || !m_pressPick.edge || !mesh->isSelected()) {
        m_unselectOnRelease = true;
        return false;
    }
    m_unselectOnRelease = false;
    // The target has to move before the start point is taken: screenToPlane works on the plane
    // through the target, and dragEdges measures on that plane again. The offset is then zero at
    // the press position and grows from there.
    camera->setTarget(m_pressPick.point);
    m_startPoint = camera->screenToPlane(event->pos().x(), event->pos().y(), camera->target());
    beginEdgeDrag(camera);
    // Only m_drawing is set here. releaseEdge also asks for m_dragging before it welds, so a press
    // alone builds no quads.
    m_drawing = true;
    setEditing(true);
    return true;
}

void KZToolPen::beginEdgeDrag(KZCameraNode *camera)
{
    if (!m_edgeOverlay)
        return;
    // The groups store vertex and face indices of the overlay, so overlay and groups are emptied
    // together.
    m_edgeOverlay->clear();
    m_edgeOverlay->setVisible(true);
    clearEdgeGroups();
    KZProject *project = KZProject::instance();
    if (!project)
        return;
    const bool symmetry = symmetryOn();
    const quint64 pressedKey = m_pressPick.edge ? m_pressPick.edge->key() : 0;
    for (KZMeshNode *mesh : project->meshes()) {
        if (!mesh || !mesh->isSelected() || mesh->isDeleted() || !mesh->hasEdgeFlag(KZEdge::Hot))
            continue;
        auto *group = new KZPenEdgeGroup;
        group->mesh = mesh;
        m_edgeGroups.append(group);
        // Table order is hash order; the keys give a stable one.
        QList<quint64> keys = mesh->edges().keys();
        std::sort(keys.begin(), keys.end());
        for (quint64 key : qAsConst(keys)) {
            const KZEdge *edge = mesh->findEdgeByKey(key);
            if (!(edge->flags & KZEdge::Hot))
                continue;
            auto *record = new KZPenEdgeRecord;
            record->edgeKey = key;
            record->lower = qint32(edge->lower);
            record->higher = qint32(edge->higher);
            group->records.append(record);
            if (mesh == m_pressPick.mesh && key == pressedKey)
                m_draggedRecord = record;
            if (!symmetry)
                continue;
            // The mirror edge is looked up through its two end vertices. Both must have a partner
            // and an edge must join the partners; otherwise the record stays without a mirror.
            const int m0 = mesh->findCloseVertex(camera, record->lower, false);
            const int m1 = mesh->findCloseVertex(camera, record->higher, false);
            const KZEdge *mirrorEdge = m0 >= 0 && m1 >= 0 ? mesh->findEdge(m0, m1) : nullptr;
            // An edge whose ends mirror onto each other or onto themselves is its own mirror. A
            // second record would put a second preview on the same edge.
            if (!mirrorEdge || mirrorEdge->key() == key)
                continue;
            auto *mirror = new KZPenEdgeRecord;
            mirror->edgeKey = mirrorEdge->key();
            mirror->lower = qint32(mirrorEdge->lower);
            mirror->higher = qint32(mirrorEdge->higher);
            mirror->isMirror = true;
            record->mirror = mirror;
            group->records.append(mirror);
        }
    }
    // The previews: base and moving copies of each end, shared between edges that share it.
    for (KZPenEdgeGroup *group : qAsConst(m_edgeGroups)) {
        KZMeshNode *mesh = group->mesh;
        // The overlay copy of mesh vertex v in one of the two maps, appended on first use.
        const auto copyOf = [&](QHash<qint32, qint32> &map, QHash<qint32, qint32> &back, qint32 v, bool moving) {
            // Base and moving copies use separate maps, so one mesh vertex gets two overlay
            // vertices, one that stays and one that is dragged. Hot edges 3-7 and 7-9 share the
            // copies of 7: six overlay vertices carry two preview quads.
            if (map.contains(v))
                return map.value(v);
            const qint32 o = m_edgeOverlay->appendVertex(mesh->vertexPosition(v));
            map.insert(v, o);
            back.insert(o, v);
            if (moving)
                group->movingVertices.append(o);
            return o;
        };
        const auto base = [&](qint32 v) { return copyOf(group->baseMap, group->baseBackMap, v, false); };
        const auto moving = [&](qint32 v) { return copyOf(group->movingMap, group->movingBackMap, v, true); };
        for (KZPenEdgeRecord *record : qAsConst(group->records)) {
            record->baseLower = base(record->lower);
            record->baseHigher = base(record->higher);
            record->movingLower = moving(record->lower);
            record->movingHigher = moving(record->higher);
            // The corners run around the quad: along the base edge, then back along the far edge.
            // Swapping the last two would make the face cross itself.
            const qint32 quad[4] = {record->baseLower, record->baseHigher, record->movingHigher, record->movingLower};
            record->previewFace = m_edgeOverlay->appendFace(4, quad);
            m_recordOfFace.insert(record->previewFace, record);
        }
    }
    m_edgeOverlay->setDirty(KZMeshNode::DirtyAll);
}

void KZToolPen::dragEdges(const QPoint &cursor, KZCameraNode *camera)
{
    if (!m_edgeOverlay)
        return;
    const bool keep = !KZKeyboard::modifiers().testFlag(Qt::AltModifier);
    // The full offset since the press, not the step since the last move. Far ends are rebuilt from
    // the base copies each time, so no error adds up and a snapped end comes loose again when this
    // runs.
    const Vector3 d = camera->screenToPlane(cursor.x(), cursor.y(), camera->target()) - m_startPoint;
    for (KZPenEdgeGroup *group : qAsConst(m_edgeGroups)) {
        if (!group->mesh)
            continue;
        const Vector3 offset = d;
        // Mirror records get the reflected offset, so their quads grow as the mirror image of the
        // dragged ones. It is computed for each group because each mesh has its own mirror plane.
        const Vector3 mirrored = mirrorDirection(group->mesh, d);
        for (KZPenEdgeRecord *record : qAsConst(group->records)) {
            Vector3 m0;
            Vector3 m1;
            placeFarEdge(m_edgeOverlay->vertexPosition(record->baseLower),
                         m_edgeOverlay->vertexPosition(record->baseHigher), record->isMirror ? mirrored : offset,
                         keep, m0, m1);
            m_edgeOverlay->setVertexPosition(record->movingLower, m0);
            m_edgeOverlay->setVertexPosition(record->movingHigher, m1);
        }
    }
    m_edgeOverlay->setDirty(KZMeshNode::DirtyAll);
}

void KZToolPen::placeSnap(const KZMeshNode *mesh, qint32 overlayVertex, qint32 meshVertex)
{
    m_edgeOverlay->setVertexPosition(overlayVertex, mesh->vertexPosition(meshVertex));
    m_edgeOverlay->setDirty(KZMeshNode::DirtyAll);
}

void KZToolPen::pairSnapEnds(KZMeshNode *mesh, const KZPenEdgeRecord *record, qint32 h0, qint32 h1,
                             const KZCameraNode *camera)
{
    // Each far end with the nearer of h0 and h1 on screen.
    const Vector3 at = mesh->vertexPosition(h0);
    // Only h0 is compared; h1 goes to the end that is left, so the two ends can't land on the same
    // vertex. If h0 is 100 from the lower end and 400 from the higher one, lower takes h0 and
    // higher takes h1. On a tie lower takes h1.
    const float dA = screenDistanceSquared(camera, at, m_edgeOverlay->vertexPosition(record->movingLower));
    const float dB = screenDistanceSquared(camera, at, m_edgeOverlay->vertexPosition(record->movingHigher));
    const qint32 toLower = dA < dB ? h0 : h1;
    const qint32 toHigher = dA < dB ? h1 : h0;
    // A snap names the mesh vertex the far end was copied from, not its overlay vertex. placeSnap
    // then shows the same pairing in the preview.
    m_snaps.append({mesh, record->lower, toLower});
    m_snaps.append({mesh, record->higher, toHigher});
    placeSnap(mesh, record->movingLower, toLower);
    placeSnap(mesh, record->movingHigher, toHigher);
}

int KZToolPen::snapEndToVertex(KZMeshNode *mesh, const KZPenEdgeRecord *dragged, bool lowerEnd,
                               KZCameraNode *camera)
{
    const qint32 movingVertex = lowerEnd ? dragged->movingLower : dragged->movingHigher;
    // The pick is made where the far end appears on screen, not at the cursor, which may be well
    // away from both ends.
    const Vector3 s = camera->project(m_edgeOverlay->vertexPosition(movingVertex));
    KZPickStruct vertexPick;
    vertexPick.pickVertices = true;
    vertexPick.clearHot = true;
    pickHotElement(camera, s.x, s.y, vertexPick);
    // A vertex of another mesh counts as nothing found, so the caller may still try the other end.
    if (vertexPick.mesh != mesh || vertexPick.vertexIndex < 0)
        return 0;  // nothing there
    const qint32 v = vertexPick.vertexIndex;
    // Snapping onto the edge's own ends would fold the new quad back onto its base. The separate
    // result tells snapDraggedEdge to stop instead of trying the other end.
    if (v == dragged->lower || v == dragged->higher)
        return -1;
    m_snaps.append({mesh, lowerEnd ? dragged->lower : dragged->higher, v});
    placeSnap(mesh, movingVertex, v);
    const KZPenEdgeRecord *mirror = dragged->mirror;
    if (symmetryOn() && mirror && v != mirror->lower && v != mirror->higher) {
        const int mv = mesh->findCloseVertex(camera, v, false);
        if (mv >= 0) {
            m_snaps.append({mesh, lowerEnd ? mirror->lower : mirror->higher, mv});
            placeSnap(mesh, lowerEnd ? mirror->movingLower : mirror->movingHigher, mv);
        }
    }
    return 1;
}

bool KZToolPen::snapDraggedEdge(const QPoint &cursor, KZCameraNode *camera)
{
    KZPenEdgeRecord *dragged = m_draggedRecord;
    KZPenEdgeGroup *group = nullptr;
    // Records don't lead back to their group, so it is searched for. With no dragged record no
    // group matches, and the test below ends the attempt.
    for (KZPenEdgeGroup *each : qAsConst(m_edgeGroups)) {
        if (each->records.contains(dragged))
            group = each;
    }
    KZMeshNode *mesh = group ? group->mesh.data() : nullptr;
    if (!dragged || !mesh || !m_edgeOverlay)
        return false;
    // Snaps describe the current cursor position only. One kept from an earlier move would be
    // passed on to the weld at the release.
    m_snaps.clear();
    KZPickStruct edgePick;
    edgePick.pickEdges = true;
    edgePick.clearHot = true;
    pickHotElement(camera, float(cursor.x()), float(cursor.y()), edgePick);
    // The weld runs in the dragged edge's mesh: targets on other meshes are not taken.
    if (edgePick.mesh == mesh && edgePick.edge) {
        // The cursor is still over the pressed edge, so there is no target, and the vertices under
        // the far ends are not tried either.
        if (edgePick.edge->key() == dragged->edgeKey)
            return false;
        const qint32 h0 = qint32(edgePick.edge->lower);
        const qint32 h1 = qint32(edgePick.edge->higher);
        pairSnapEnds(mesh, dragged, h0, h1, camera);
        if (symmetryOn() && dragged->mirror) {
            const int mh0 = mesh->findCloseVertex(camera, h0, false);
            const int mh1 = mesh->findCloseVertex(camera, h1, false);
            // The mirror edge is snapped only when both target ends have partners; the dragged
            // edge keeps its own snap either way.
            if (mh0 >= 0 && mh1 >= 0)
                pairSnapEnds(mesh, dragged->mirror, mh0, mh1, camera);
        }
        return true;
    }
    // No edge: a vertex under either far end takes that end.
    const int lowerResult = snapEndToVertex(mesh, dragged, true, camera);
    // A taken lower end or a hit on the edge's own vertices settles the result, so at most one far
    // end of the dragged edge is snapped to a vertex. Only 0 lets the higher end try.
    if (lowerResult != 0)
        return lowerResult > 0;
    return snapEndToVertex(mesh, dragged, false, camera) > 0;
}

bool KZToolPen::releaseEdge(KZMouseEvent *event, KZCameraNode *camera)
{
    const Qt::MouseButtons held = event->buttons();
    if (m_frozen) {
        // While frozen, releases are swallowed until neither the left nor the right button is
        // down; the last one finishes the drag.
        if (held & (Qt::LeftButton | Qt::RightButton))
            return true;
        m_frozen = false;
        if (m_dragging && camera)
            ownEdit([&] { fixQuadPolygon(camera); });
        m_drawing = false;
        m_dragging = false;
        setEditing(false);
        return true;
    }
    // The left button alone is still down, so the release belongs to another button and the drag
    // goes on.
    if (held == Qt::LeftButton)
        return false;
    // No drag was started. A press that pressEdge turned down clears the selection here, once;
    // other releases are left to the caller.
    if (!m_drawing) {
        if (!m_unselectOnRelease)
            return false;
        m_unselectOnRelease = false;
        unselectAll();
        if (isEditing())
            setEditing(false);
        return true;
    }
    // Goes through ownEdit so that the undo step of the weld does not count as a foreign change,
    // which would cancel the drawing while its groups are in use. The flags are reset only
    // afterwards, and also when nothing was welded.
    if (m_dragging && camera)
        ownEdit([&] { fixQuadPolygon(camera); });
    m_drawing = false;
    m_dragging = false;
    setEditing(false);
    return true;
}

void KZToolPen::fixQuadPolygon(KZCameraNode *camera)
{
    // Groups and snaps are not cleared here; the next beginEdgeDrag frees them through
    // clearEdgeGroups. Until then the overlay is only hidden.
    kzedit::penEdgeQuads(KZSolution::instance(), m_edgeGroups, m_edgeOverlay.get(), m_snaps, camera);
    if (m_edgeOverlay)
        m_edgeOverlay->setVisible(false);
}
