// The cutter's ring cut and knife cut: the tool's state (the collected ring, the ratio, the anchor
// and the symmetry) around the cut operations of edit/kzeditcut.h.
#include "tools/kztoolcutter.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshslots.h"
#include "scene/kzcameranode.h"
#include "scene/kzproject.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsolution.h"

using zvm::Vector2;
using zvm::Vector3;

namespace {

// Returns the share of a in a + b, so distances 3 and 1 give 0.75. Two zero distances, as on an
// edge of no length with the point on it, give 0 instead of a division by zero.
float cutterSafeRatio(float a, float b)
{
    const float sum = a + b;
    return sum > 0.0f ? a / sum : 0.0f;
}

bool cutterKnifeTarget(const KZMeshNode *mesh)
{
    return mesh && mesh->isVisible() && !mesh->isDeleted() && mesh->isSelected() && !mesh->isLocked();
}

// Both the crossing test and the knife cut take their meshes from here, so they judge the same
// set. Without a project the list is empty.
QList<KZMeshNode *> cutterKnifeMeshes()
{
    QList<KZMeshNode *> out;
    if (const KZProject *project = KZProject::instance()) {
        for (KZMeshNode *mesh : project->selectedNodes()) {
            if (cutterKnifeTarget(mesh))
                out.append(mesh);
        }
    }
    return out;
}

} // namespace

// --- Collecting the ring ------------------------------------------------------------------------

bool KZToolCutter::collectEdgeRing(KZMeshNode *mesh, KZEdge *edge)
{
    // The walk fills m_cut, which placing, applying and committing all read, so a newly collected
    // ring needs its cut points placed before it is cut.
    return kzedit::collectEdgeRing(mesh, edge, m_cut);
}

bool KZToolCutter::collectEdgeFan(KZMeshNode *mesh, KZEdge *edge)
{
    return kzedit::collectEdgeFan(mesh, edge, m_cut);
}

// --- Placing the cut points -----------------------------------------------------------------------

void KZToolCutter::placeCutPoints(const KZCameraNode *camera, KZMeshNode *mesh, KZEdge *edge,
                                  const QPointF &screen, float value, bool mirrorPass)
{
    // Cleared ahead of the early return, so a ring too small to cut leaves no old line on show.
    if (m_preview)
        m_preview->clear();
    if (m_cut.entries.size() < 2 || !mesh || !edge)
        return;
    KZRingCutPlace place;
    // The anchor counts only on its own mesh; a vertex index from another mesh would mean nothing
    // here.
    place.anchored = mesh == m_anchorPick.mesh && m_anchorPick.vertexIndex >= 0;
    if (place.anchored) {
        const qint32 a = qint32(edge->lower);
        // On the mirror pass the edge lies on the far side while the anchor is still a vertex of
        // the first side, so the lower end is taken to its mirror vertex before the comparison.
        // swap is then true when the distance has to run from the higher end.
        const qint32 end = mirrorPass && camera ? mesh->findCloseVertex(camera, a, true) : a;
        place.swap = end != m_anchorPick.vertexIndex;
    }
    // This call updates m_ratio and perhaps m_distance, so both are copied into place only
    // afterwards.
    placeRatio(camera, mesh, edge, screen, value, mirrorPass, place);
    place.ratio = m_ratio;
    place.distance = m_distance;
    KZRingCutLine line;
    kzedit::placeRingCut(mesh, m_cut, place, &line);
    fillPreview(line);
}

void KZToolCutter::placeRatio(const KZCameraNode *camera, const KZMeshNode *mesh, const KZEdge *edge,
                              const QPointF &screen, float value, bool mirrorPass, const KZRingCutPlace &place)
{
    const Vector3 A = mesh->vertexPosition(qint32(edge->lower));
    const Vector3 B = mesh->vertexPosition(qint32(edge->higher));
    const Vector3 sa = camera ? camera->project(A) : Vector3();
    const Vector3 sb = camera ? camera->project(B) : Vector3();
    const Vector2 p(float(screen.x()), float(screen.y()));
    Vector3 W;
    // Follows the cursor: 30 pixels from A and 90 from B give u = 0.25 along the projected edge.
    // That point is unprojected and the ratio taken again from world lengths, because under
    // perspective a fraction on screen is not the same fraction of the edge.
    if (value < 0.0f && camera) {
        const float toA = (Vector2(sa.x, sa.y) - p).length();
        const float toB = (Vector2(sb.x, sb.y) - p).length();
        const float u = cutterSafeRatio(toA, toB);
        W = camera->unproject(sa + (sb - sa) * u);
        m_ratio = cutterSafeRatio((A - W).length(), (B - W).length());
    } else if (camera) {
        // The ratio is kept, and W serves only the freehand distance below.
        W = camera->unproject(sa + (sb - sa) * m_ratio);
    } else {
        W = A + (B - A) * m_ratio;
    }
    switch (mode()) {
    case Freehand:
        // Measured from the anchored end, which is B when swapped. A mirror pass leaves the
        // distance of the first cut as it is.
        if (place.anchored && !mirrorPass)
            m_distance = place.swap ? (W - B).length() : (W - A).length();
        break;
    case FixRatio: {
        // A mirror pass keeps the ratio of the first cut. Without a view the ratio runs from the
        // lower vertex.
        if (mirrorPass)
            break;
        bool nearerA = true;
        // Picks the end nearer the cursor, with projected depth counted in. m_ratio runs from A,
        // so a fixed ratio of 0.3 near B is stored as 0.7.
        if (camera) {
            const Vector3 da(sa.x - p.x, sa.y - p.y, sa.z);
            const Vector3 db(sb.x - p.x, sb.y - p.y, sb.z);
            nearerA = da.length() < db.length();
        }
        m_ratio = nearerA ? m_fixedRatio : 1.0f - m_fixedRatio;
        break;
    }
    default:
        break;
    }
}

// Draws the cut line as two-corner faces joining successive points. Three points of a closed ring
// give the segments 0-1, 1-2 and 2-0; an open ring lacks the last one.
void KZToolCutter::fillPreview(const KZRingCutLine &line)
{
    if (!m_preview || line.points.isEmpty())
        return;
    int previous = -1;
    int first = -1;
    for (const Vector3 &point : line.points) {
        const int made = m_preview->appendVertex(point);
        if (previous >= 0) {
            const qint32 segment[2] = {previous, made};
            m_preview->appendFace(2, segment);
        } else {
            first = made;
        }
        previous = made;
    }
    if (line.closed) {
        const qint32 segment[2] = {previous, first};
        m_preview->appendFace(2, segment);
    }
    // Each end pairs a position with an index into line.points. Adding first turns that index into
    // a preview vertex, which holds because the points were appended in one run before any of
    // these corners.
    for (const auto &end : line.ends) {
        const int corner = m_preview->appendVertex(end.first);
        const qint32 segment[2] = {corner, first + end.second};
        m_preview->appendFace(2, segment);
    }
    m_preview->rebuildEdges();
    m_preview->setDirty(KZMeshNode::DirtyAll);
}

// --- Applying the ring cut ------------------------------------------------------------------------

void KZToolCutter::applyRingCut(const KZCameraNode *camera, KZMeshNode *mesh)
{
    if (!mesh || m_cut.entries.size() < 2)
        return;
    // Taken before the split, since mirrorRingCut uses it to tell old faces from those the cut
    // added.
    m_faceCountBeforeCut = mesh->faceCount();
    kzedit::splitRing(mesh, m_cut);
    afterRingCut(camera, mesh);
}

// Shared by applyRingCut and by the callback that commitRingCut hands to the cut operation. The
// mirror cut goes first because placing its points fills the preview again, which is then emptied
// and hidden.
void KZToolCutter::afterRingCut(const KZCameraNode *camera, KZMeshNode *mesh)
{
    mirrorRingCut(camera);
    if (m_preview) {
        m_preview->clear();
        m_preview->setVisible(false);
    }
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// Repeats the finished cut on the mirror edge of the hovered one. It needs a camera and a hovered
// edge, and a fan is not mirrored. The mirrored cut goes through applyRingCut, which leads back
// here, so the nested call must end at one of the early returns.
void KZToolCutter::mirrorRingCut(const KZCameraNode *camera)
{
    const KZSolution *solution = KZSolution::instance();
    const KZSelectionModes *modes = solution ? solution->editFilter() : nullptr;
    KZMeshNode *mesh = m_hoverPick.mesh;
    if (!camera || !modes || !modes->symmetry || m_cut.fan || !mesh || !m_hoverPick.edge || !m_hoveredEdge)
        return;
    // The ends were stored as vertex indices, and a negative result means that the end has no
    // mirror vertex.
    const int a = mesh->findCloseVertex(camera, m_anchorEnds[0], true);
    const int b = mesh->findCloseVertex(camera, m_anchorEnds[1], true);
    KZEdge *mirrored = a >= 0 && b >= 0 ? mesh->findEdge(a, b) : nullptr;
    if (!mirrored)
        return;
    const int faceCount = m_faceCountBeforeCut;
    if (!collectEdgeRing(mesh, mirrored))
        return;
    // The ratio runs from the mirror image of the hovered edge's lower end.
    const float ratio = m_ratio;
    // With a ratio of 0.3 and the mirrored ends in swapped index order, the placement uses 0.7.
    // The first cut's ratio is put back afterwards, so ratio() still reports that one.
    if (a != qint32(mirrored->lower))
        m_ratio = 1.0f - ratio;
    // A value of 0 is not negative, so the ratio set above is kept and the screen point has no
    // effect.
    placeCutPoints(camera, mesh, mirrored, QPointF(0.5, 0.5), 0.0f, true);
    m_ratio = ratio;
    // A mirrored ring that runs into the faces of the first cut leaves the first cut alone.
    for (const auto &entry : m_cut.entries) {
        const KZEdge *edge = mesh->findEdge(qint32(entry->lower), qint32(entry->higher));
        // New faces have indices from the old count upwards: with 100 faces before the cut, a ring
        // edge touching face 104 stops the mirror cut.
        for (qint32 f : edge ? edge->faces.toVector() : QVector<qint32>()) {
            if (f >= faceCount)
                return;
        }
    }
    applyRingCut(camera, mesh);
}

int KZToolCutter::commitRingCut(const KZCameraNode *camera, KZMeshNode *mesh, quint64 key)
{
    if (!mesh || m_cut.entries.size() < 2)
        return -1;
    // Set here as well because this path reaches afterRingCut without passing through
    // applyRingCut.
    m_faceCountBeforeCut = mesh->faceCount();
    const int made =
        kzedit::ringCut(KZSolution::instance(), mesh, m_cut, key, [&] { afterRingCut(camera, mesh); });
    // Must follow the cut, as the mirror pass inside it still reads the hovered edge and the ring.
    clearCutState();
    return made;
}

// --- Divide Edge's entry points -------------------------------------------------------------------

bool KZToolCutter::prepareEdgeRing(KZMeshNode *mesh, KZEdge *edge, float ratio)
{
    // The command can get here before the tool has built its preview.
    if (!m_preview)
        createGizmos();
    // In this mode placeRatio takes the ratio from m_fixedRatio, so the later cut lands where this
    // call asked.
    setMode(FixRatio);
    m_fixedRatio = ratio;
    m_ratio = ratio;
    if (!mesh || !edge)
        return false;
    // Marks left by an earlier walk would stop this one; the bulk clearer skips a mesh with
    // pending changes, so the marks go one by one.
    for (KZEdge *each : mesh->edges()) {
        if (each->flags & kzmeshslots::kHot)
            mesh->clearEdgeFlags(each, kzmeshslots::kHot);
    }
    // The fan is tried only when the quad walk finds fewer than two edges.
    return collectEdgeRing(mesh, edge) || collectEdgeFan(mesh, edge);
}

int KZToolCutter::cutEdgeRing(KZMeshNode *mesh, KZEdge *edge, float value)
{
    if (!mesh || !edge || m_cut.entries.size() < 2)
        return -1;
    // The key is read before the split, after which the edge record may no longer be there to ask.
    const quint64 key = edge->key();
    // Measured from the edge's lower vertex whatever the views show, so the command gives the
    // same parts with or without a view.
    placeCutPoints(nullptr, mesh, edge, QPointF(0.0, 0.0), qMax(0.0f, value), false);
    return commitRingCut(nullptr, mesh, key);
}

// --- Knife cut ------------------------------------------------------------------------------------

void KZToolCutter::setKnifeLine(const QPoint &from, const QPoint &to)
{
    // The knife shares these two points with the mouse drag, and both the crossing test and the
    // cut read them as the line's ends.
    m_pressPoint = from;
    m_currentPoint = to;
}

float KZToolCutter::knifeCutParameter(float u, const Vector3 &w, const Vector3 &pMin, const Vector3 &pMax)
{
    return kzedit::knifeCutParameter(u, w, pMin, pMax);
}

bool KZToolCutter::knifeCrossesMesh(const KZCameraNode *camera) const
{
    const Vector2 s(float(m_pressPoint.x()), float(m_pressPoint.y()));
    const Vector2 e(float(m_currentPoint.x()), float(m_currentPoint.y()));
    return kzedit::knifeCrosses(cutterKnifeMeshes(), camera, s, e);
}

void KZToolCutter::knifeCut(const KZCameraNode *camera)
{
    const Vector2 s(float(m_pressPoint.x()), float(m_pressPoint.y()));
    const Vector2 e(float(m_currentPoint.x()), float(m_currentPoint.y()));
    // The ring and hover state are dropped only after a cut that changed something, since they may
    // refer to edges that were split. A line that cuts nothing leaves them in place.
    if (kzedit::knifeCut(KZSolution::instance(), cutterKnifeMeshes(), camera, s, e))
        clearCutState();
}
