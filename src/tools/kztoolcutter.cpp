/*
 * Cuts new edges into meshes in the viewport, either through a ring or fan of edges found from the
 * edge under the cursor, or along a straight line dragged on screen. Hovering picks an edge,
 * collects its cut into m_cut and shows a preview; a press on that edge commits it. A press on a
 * vertex waits for the release and cuts from the edge under the cursor at that moment, while a
 * press on neither starts the line drag that knifeCut finishes. m_hoverPick and m_hoveredEdge
 * carry the edge between events, so hoverPickEdge has to run before a commit reads them.
 */
#include "tools/kztoolcutter.h"

#include "app/kzkeyboard.h"
#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshslots.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzenvironment.h"
#include "scene/kzlivereads.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kztransformsrt.h"
#include "tools/kzmouseevent.h"
#include "tools/kztoolmesh.h"

#include <QVariant>

#include <cfloat>
#include <cmath>

using zvm::Vector2;
using zvm::Vector3;
using zvm::Vector4;

namespace {

// Reach of the hold on the hovered edge, in screen pixels. It is squared before use because the
// distances it is compared with are squared.
constexpr float kStickyPixels = 8.0f;

// The visible meshes of the scene that are not flagged deleted.
QList<KZMeshNode *> visibleMeshes()
{
    QList<KZMeshNode *> out;
    // Without a project the list stays empty, so the loops over it simply do nothing.
    if (const KZProject *project = KZProject::instance()) {
        for (KZMeshNode *mesh : project->meshes()) {
            if (mesh && mesh->isVisible() && !mesh->isDeleted())
                out.append(mesh);
        }
    }
    return out;
}

// The request shared by the hover and the gestures, which ask for vertices first and edges second.
// The radius of 10 also bounds nearestFaceEdge.
KZPickStruct elementPick(bool vertices, bool edges)
{
    KZPickStruct pick;
    pick.pickVertices = vertices;
    pick.pickEdges = edges;
    pick.pickFaces = false;
    pick.clearHot = true;
    pick.allElementKinds = true;
    pick.selectedOnly = true;
    pick.radius = 10.0f;
    return pick;
}

// Compares keys rather than pointers, walking the corners as a closed loop: in a quad, i = 3 pairs
// corner 3 with corner 0. The clamp to 4 keeps a bad corner count from reading past the corners.
bool faceHasEdge(const KZFace *face, const KZEdge *edge)
{
    const int n = qBound(0, int(face->cornerCount), 4);
    for (int i = 0; i < n; ++i) {
        const quint64 key = KZEdge::makeKey(face->vertexIndices[i], face->vertexIndices[(i + 1) % n]);
        if (key == edge->key())
            return true;
    }
    return false;
}

// The edge of the face nearest the point on screen, within the pick's radius, into the pick;
// false when none is that near.
bool nearestFaceEdge(KZMeshNode *mesh, int faceIndex, const Vector2 &point, KZPickStruct &pick)
{
    const KZFace *face = mesh->faceAt(faceIndex);
    const int n = face ? qBound(0, int(face->cornerCount), 4) : 0;
    // Starts at the squared radius, so a radius of 10 admits squared distances up to 100. The test
    // below uses <=, so an edge exactly on the radius counts, and of two equally near edges the
    // later one wins.
    double best = double(pick.radius) * double(pick.radius);
    bool found = false;
    for (int c = 0; c < n; ++c) {
        const qint32 p = face->vertexIndices[c];
        const qint32 q = face->vertexIndices[(c + 1) % n];
        KZEdge *edge = mesh->findEdge(p, q);
        const KZVertex *a = mesh->vertexAt(p);
        const KZVertex *b = mesh->vertexAt(q);
        // A side with no edge record or a missing vertex is passed over; the other sides can still
        // be found.
        if (!edge || !a || !b)
            continue;
        Vector2 closest;
        float param = 0.0f;
        const double d = squaredDistanceToSegment2D(point, Vector2(a->screen.x, a->screen.y),
                                                    Vector2(b->screen.x, b->screen.y), &closest, &param);
        if (d <= best) {
            best = d;
            found = true;
            pick.mesh = mesh;
            pick.edge = edge;
            pick.nearest = float(d);
            // The middle of the edge in the mesh's vertex positions, not the spot nearest the
            // cursor.
            pick.point = (a->position + b->position) * 0.5f;
        }
    }
    return found;
}

// The depth of the point under the cursor on the plane of face f (the occlusion reference), or
// FLT_MAX when the line of sight misses the plane.
float faceDepthUnder(const KZCameraNode *camera, const KZMeshNode *mesh, int f, const Vector2 &cursor)
{
    // The face is used without a check, so f has to be a valid face index; cutterFaceDepth calls
    // this only after a successful pick.
    const KZFace *face = mesh->faceAt(f);
    const Vector3 centre = mesh->faceCenter(face);
    const Vector3 normal = mesh->faceNormal(face);
    // Offset first, then the normal, so that offset + normal · p is 0 on the plane. A centre of
    // (0, 0, 2) with normal (0, 0, 1) gives {-2, 0, 0, 1}, which is zero at z = 2.
    const float plane[4] = {-normal.dot(centre), normal.x, normal.y, normal.z};
    // The same screen position at two depths gives two points on the line of sight.
    const Vector3 near = camera->unproject(Vector3(cursor.x, cursor.y, 0.0f));
    const Vector3 far = camera->unproject(Vector3(cursor.x, cursor.y, 0.5f));
    Vector3 hit;
    if (!intersectLinePlane(hit, plane, near, far))
        return FLT_MAX;
    return camera->project(hit).z;
}

} // namespace

KZToolCutter::KZToolCutter(QWidget *parent)
    : KZTool(parent)
{
    // applyOption compares incoming options with this id.
    setToolId(7);
}

KZToolCutter::~KZToolCutter() = default;

void KZToolCutter::setup()
{
    setupFromEntry();
}

void KZToolCutter::createGizmos()
{
    // A repeated call keeps the existing gizmos. deleteGizmos resets m_preview, which lets a later
    // call build them again.
    if (m_preview)
        return;
    const Vector4 color = kzlive::actFrameColor();
    m_preview = std::make_unique<KZMeshNode>();
    m_preview->setOverlayDrawMask(0x2);
    m_preview->setOverrideColor(KZToolMesh::EdgeColorOverride, color);
    m_preview->setDirty(KZMeshNode::DirtyAll);
    m_preview->setVisible(false);
    // The gizmo is registered by raw pointer; the unique_ptr member keeps ownership, here and for
    // the line below.
    addGizmo(m_preview.get());

    // The drag line is a mesh with one two-cornered face. Its vertices start at the same default
    // position, and updateOverlay moves vertex 0 to the press and vertex 1 to the cursor.
    m_lineOverlay = std::make_unique<KZMeshNode>();
    m_lineOverlay->appendVertex(Vector3());
    m_lineOverlay->appendVertex(Vector3());
    const qint32 line[2] = {0, 1};
    m_lineOverlay->appendFace(2, line);
    m_lineOverlay->rebuildEdges();
    m_lineOverlay->setOverlayDrawMask(0x3);
    for (int i = 0; i < 4; ++i)
        m_lineOverlay->setOverrideColor(i, color);
    m_lineOverlay->setDirty(KZMeshNode::DirtyAll);
    m_lineOverlay->setVisible(false);
    addGizmo(m_lineOverlay.get());

    m_symmetry = std::make_unique<KZToolSymmetryGrid>();
    addGuide(m_symmetry->mesh());
}

void KZToolCutter::deleteGizmos()
{
    // Runs before the resets so that hidePreview still has a mesh to empty; afterwards it would
    // return at once.
    clearCutState();
    m_preview.reset();
    m_lineOverlay.reset();
    m_symmetry.reset();
}

void KZToolCutter::hidePreview()
{
    if (!m_preview)
        return;
    // The geometry is dropped as well as hidden, so showing the mesh again cannot bring back an
    // old preview. m_cut is left alone here; clearCutState clears both.
    m_preview->clear();
    m_preview->setVisible(false);
    m_preview->setDirty(KZMeshNode::DirtyAll);
}

void KZToolCutter::forgetHover()
{
    m_hoverPick.mesh = nullptr;
    m_hoverPick.edge = nullptr;
    // A key of 0 means no hovered edge, and stickToHoveredEdge tests for it. The key and the
    // pointers are cleared together so they cannot disagree.
    m_hoveredEdge = 0;
}

void KZToolCutter::clearCutState()
{
    m_cut.clear();
    hidePreview();
    forgetHover();
}

void KZToolCutter::setAnchor(KZMeshNode *mesh, int vertex)
{
    // Only the mesh and the vertex are replaced; the other fields of the anchor pick and
    // m_anchorEnds keep their values.
    m_anchorPick.mesh = mesh;
    m_anchorPick.vertexIndex = vertex;
}

void KZToolCutter::activate()
{
    hidePreview();
    if (m_lineOverlay)
        m_lineOverlay->setDirty(KZMeshNode::DirtyAll);
    forgetHover();
}

void KZToolCutter::deactivate()
{
    forgetHover();
}

void KZToolCutter::onCurrentNodeChanged(KZNode *node)
{
    Q_UNUSED(node)
    hidePreview();
    if (m_lineOverlay)
        m_lineOverlay->setDirty(KZMeshNode::DirtyAll);
}

void KZToolCutter::applyOption(int toolId, const QString &option, const QVariant &value)
{
    // Options addressed to another tool are ignored.
    if (toolId != this->toolId())
        return;
    // The value is only stored: no preview is rebuilt and no signal is sent from here.
    if (option == QLatin1String("cutRatio"))
        m_fixedRatio = value.toFloat();
    else if (option == QLatin1String("cutValue"))
        m_distance = float(value.toDouble());
}

void KZToolCutter::emitValues()
{
    // The ratio goes out as a whole number of ten-thousandths, cut toward zero: 0.25 is sent as
    // 2500.
    emit onCutterValueChanged(int(m_ratio * 10000.0f), m_distance);
}

// --- Overlays -------------------------------------------------------------------------------------

void KZToolCutter::updateOverlay(KZOpenGLWidget *view)
{
    const KZCameraNode *camera = view ? view->camera() : nullptr;
    if (m_lineDrag && m_lineOverlay && camera) {
        // The end points are pixels of the view being dragged in, so they make sense only through
        // that view's camera. Other views hide the line.
        if (view->isActive()) {
            // The ends are unprojected again at each update, so the line stays put on screen when
            // the camera moves. The depth of 0.0001 is close to the near end of the range, which
            // keeps the line in front of the scene.
            m_lineOverlay->setVertexPosition(
                0, camera->unproject(Vector3(float(m_pressPoint.x()), float(m_pressPoint.y()), 0.0001f)));
            m_lineOverlay->setVertexPosition(
                1, camera->unproject(Vector3(float(m_currentPoint.x()), float(m_currentPoint.y()), 0.0001f)));
            m_lineOverlay->setDirty(KZMeshNode::DirtyGeometry);
            m_lineOverlay->setVisible(true);
        } else {
            m_lineOverlay->setVisible(false);
        }
    }
    if (!m_symmetry)
        return;
    const KZSolution *solution = KZSolution::instance();
    const KZSelectionModes *modes = solution ? solution->editFilter() : nullptr;
    KZNode *current = solution ? solution->currentNode() : nullptr;
    KZMeshNode *grid = m_symmetry->mesh();
    if (auto *mesh = current && current->nodeType() == N_MESH ? qobject_cast<KZMeshNode *>(current) : nullptr) {
        const KZTransformSRT srt = mesh->localSRT();
        // Ten values in a fixed order: scale x, y, z, then the rotation with w first, then the
        // translation.
        const float frame[10] = {srt.scale.x,    srt.scale.y,    srt.scale.z,    srt.rotation.w,
                                 srt.rotation.x, srt.rotation.y, srt.rotation.z, srt.translation.x,
                                 srt.translation.y, srt.translation.z};
        m_symmetry->setTransform(frame);
        grid->setVisible(modes && modes->symmetry);
    } else {
        grid->setVisible(false);
    }
    if (view)
        m_symmetry->updateGeometry(view);
}

// --- Hover pick -----------------------------------------------------------------------------------

namespace {

// The front face under the cursor (of the selected meshes, unless faces are drawn over) and the
// depth of the cursor on its plane; FLT_MAX without one.
float cutterFaceDepth(const QList<KZMeshNode *> &visible, const KZCameraNode *camera, const Vector2 &at,
                      KZPickStruct &facePick)
{
    const KZSolution *solution = KZSolution::instance();
    const KZEnvironment *environment = solution ? solution->environment() : nullptr;
    // Set before the early return below. With overwriteFaces on, no face is picked and the depth
    // is FLT_MAX, so cutterEdgeHidden hides nothing.
    facePick.pickFaces = true;
    if (environment && environment->overwriteFaces)
        return FLT_MAX;
    for (KZMeshNode *mesh : visible) {
        if (mesh->isSelected())
            mesh->pickFace(at.x, at.y, facePick);
    }
    if (facePick.mesh && facePick.faceIndex >= 0)
        return faceDepthUnder(camera, facePick.mesh, facePick.faceIndex, at);
    return FLT_MAX;
}

// The nearest edge over the selected, visible, unlocked meshes, into pick.
void cutterNearestEdge(const QList<KZMeshNode *> &visible, const Vector2 &at, KZPickStruct &pick)
{
    // Starts as a copy of the request to keep its options, with the result fields emptied.
    KZPickStruct best = pick;
    best.mesh = nullptr;
    best.edge = nullptr;
    best.nearest = FLT_MAX;
    for (KZMeshNode *mesh : visible) {
        if (!mesh->isSelected() || mesh->isLocked())
            continue;
        // Each mesh gets a fresh result, so one mesh's hit cannot influence the next. The strict
        // comparison below keeps the earlier mesh on a tie.
        KZPickStruct each = pick;
        each.mesh = nullptr;
        each.edge = nullptr;
        each.nearest = FLT_MAX;
        mesh->pickEdge(at.x, at.y, each);
        if (each.mesh && each.nearest < best.nearest)
            best = each;
    }
    // Only the result fields go back to the caller. With no hit the mesh and edge are null and
    // nearest is FLT_MAX.
    pick.mesh = best.mesh;
    pick.edge = best.edge;
    pick.nearest = best.nearest;
    pick.point = best.point;
}

// Whether the picked edge's point under the cursor lies behind the reference depth (the plane of
// the front face, which does not hold the edge).
bool cutterEdgeHidden(const KZPickStruct &pick, const KZPickStruct &facePick, const KZCameraNode *camera,
                      const Vector2 &point, float referenceDepth)
{
    if (!pick.mesh || !pick.edge || referenceDepth >= FLT_MAX)
        return false;
    // An edge of the face itself bounds what the user sees, yet rounding or a bent quad can put it
    // slightly behind the face's plane, so it is exempt from the depth test.
    if (facePick.mesh == pick.mesh && faceHasEdge(facePick.mesh->faceAt(facePick.faceIndex), pick.edge))
        return false;
    const Vector3 A = pick.mesh->vertexPosition(qint32(pick.edge->lower));
    const Vector3 B = pick.mesh->vertexPosition(qint32(pick.edge->higher));
    const Vector3 sa = camera->project(A);
    const Vector3 sb = camera->project(B);
    const float da = (Vector2(sa.x, sa.y) - point).length();
    const float db = (Vector2(sb.x, sb.y) - point).length();
    // The cursor's place along the edge on screen, from its distances to both ends: 30 and 10
    // pixels give 30 / 40 = 0.75. Two ends at the same spot under the cursor give 0 instead of a
    // division by zero.
    const float t = da + db > 0.0f ? da / (da + db) : 0.0f;
    // Under perspective, equal steps on screen are not equal steps along the edge. The screen
    // point is therefore unprojected, and its distances to A and B give the true fraction: 1 and 3
    // units give 0.25, whatever t was.
    const Vector3 W = camera->unproject(sa + (sb - sa) * t);
    const float wa = (W - A).length();
    const float wb = (W - B).length();
    const float t3 = wa + wb > 0.0f ? wa / (wa + wb) : 0.0f;
    // A larger depth is farther away. The small margin keeps rounding from hiding an edge that
    // lies level with the plane.
    return camera->project(A + (B - A) * t3).z > referenceDepth + 1e-5f;
}

} // namespace

bool KZToolCutter::stickToHoveredEdge(KZPickStruct &pick, Vector2 &point, const QList<KZMeshNode *> &visible) const
{
    // The stored mesh pointer is looked up among the visible meshes before it is followed, so a
    // mesh that has been hidden or deleted ends the hold.
    if (!m_hoverPick.mesh || !m_hoveredEdge || !visible.contains(m_hoverPick.mesh))
        return false;
    KZMeshNode *mesh = m_hoverPick.mesh;
    // The edge is found again by key instead of through the stored pointer, so an edge that has
    // left the mesh ends the hold too.
    KZEdge *edge = mesh->findEdgeByKey(m_hoveredEdge);
    const qint32 lower = KZEdge::lowerOfKey(m_hoveredEdge);
    const qint32 higher = KZEdge::higherOfKey(m_hoveredEdge);
    if (!edge || lower >= mesh->vertexCount() || higher >= mesh->vertexCount() || !mesh->vertexAt(lower)
        || !mesh->vertexAt(higher))
        return false;
    const Vector3 sa = mesh->vertexAt(lower)->screen;
    const Vector3 sb = mesh->vertexAt(higher)->screen;
    Vector2 closest;
    float param = 0.0f;
    const double d = squaredDistanceToSegment2D(point, Vector2(sa.x, sa.y), Vector2(sb.x, sb.y), &closest, &param);
    // The squared limit is 64: at 7 pixels (49) the edge holds, at exactly 8 it lets go. A nearest
    // point at either end also lets go, so the cursor can move past a vertex onto the next edge.
    if (d >= double(kStickyPixels * kStickyPixels) || param <= 0.0f || param >= 1.0f)
        return false;
    pick.mesh = mesh;
    pick.edge = edge;
    // Moves the caller's point onto the edge, so the cut is placed from there and not from the raw
    // cursor.
    point = closest;
    return true;
}

// Returns whether a ring or fan was collected. The pick can hold an edge even when this is false,
// which is why hoverStep tests the pick and not the result.
bool KZToolCutter::hoverPickEdge(KZPickStruct &pick, const QPointF &cursor, const KZCameraNode *camera)
{
    pick.allElementKinds = true;
    m_cut.fan = false;
    if (!camera)
        return false;
    const QList<KZMeshNode *> visible = visibleMeshes();
    // A mesh with pending changes has a stale projection.
    for (const KZMeshNode *mesh : visible) {
        // Leaves before the hover state changes, so the current preview and hovered edge stay
        // until the projection is up to date.
        if (mesh->dirty() != 0)
            return false;
    }
    for (KZMeshNode *mesh : visible)
        mesh->clearHotMarks();
    // The front face under the cursor hides the edges behind its plane.
    const Vector2 at(float(cursor.x()), float(cursor.y()));
    KZPickStruct facePick;
    const float referenceDepth = cutterFaceDepth(visible, camera, at, facePick);
    // The edge of the current preview holds while the cursor stays within 8 pixels of it.
    Vector2 point = at;
    // A held edge skips both the nearest-edge search and the depth test.
    if (!stickToHoveredEdge(pick, point, visible) && pick.pickEdges) {
        cutterNearestEdge(visible, at, pick);
        // Clearing the mesh alone is enough to reject the pick, since takeHoveredEdge needs both
        // mesh and edge.
        if (cutterEdgeHidden(pick, facePick, camera, point, referenceDepth))
            pick.mesh = nullptr;
        // The nearest edge lies behind the face under the cursor (without culling, a closed mesh's
        // far side lines up with its near side on screen): the face's own nearest edge within
        // reach is the one the user sees.
        if (!pick.mesh && facePick.mesh && facePick.faceIndex >= 0 && !facePick.mesh->isLocked())
            nearestFaceEdge(facePick.mesh, facePick.faceIndex, point, pick);
    }
    const bool found = takeHoveredEdge(pick, point, camera);
    // The caller marks the edge it takes hot again.
    for (KZMeshNode *mesh : visible)
        mesh->clearAllEdgeFlags(kzmeshslots::kHot);
    return found;
}

// Turns the picked edge into the current cut and remembers it for the next event. An empty pick or
// a locked mesh drops both the preview and the memory.
bool KZToolCutter::takeHoveredEdge(const KZPickStruct &pick, const Vector2 &point, const KZCameraNode *camera)
{
    if (!pick.mesh || !pick.edge || pick.mesh->isLocked()) {
        hidePreview();
        forgetHover();
        return false;
    }
    KZMeshNode *mesh = pick.mesh;
    KZEdge *edge = pick.edge;
    // The fan is tried only when no ring is found. The points are placed afterwards because they
    // depend on what was collected.
    const bool found = collectEdgeRing(mesh, edge) || collectEdgeFan(mesh, edge);
    if (found) {
        placeCutPoints(camera, mesh, edge, QPointF(double(point.x), double(point.y)), -1.0f, false);
        if (m_preview)
            m_preview->setVisible(true);
        m_hoverPick = pick;
    }
    // Recorded even when nothing was collected, so such an edge is also held under the cursor.
    m_hoverPick.mesh = mesh;
    m_hoverPick.edge = edge;
    m_hoveredEdge = edge->key();
    return found;
}

bool KZToolCutter::hoverStep(KZMouseEvent *event, KZOpenGLWidget *view)
{
    KZCameraNode *camera = view->camera();
    const float x = float(event->pos().x());
    const float y = float(event->pos().y());
    KZPickStruct vertexPick = elementPick(true, false);
    pickHotElement(camera, x, y, vertexPick);
    // A vertex in reach takes priority over edges, just as it does on a press, so no edge cut is
    // previewed there.
    if (vertexPick.mesh && vertexPick.vertexIndex >= 0) {
        hidePreview();
        return false;
    }
    KZPickStruct pick = elementPick(false, true);
    hoverPickEdge(pick, event->localPos(), camera);
    if (pick.mesh && pick.edge)
        pick.mesh->setEdgeFlags(pick.edge, kzmeshslots::kHot);
    return m_snapHeld;
}

// --- Gestures -------------------------------------------------------------------------------------

bool KZToolCutter::viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!view || !view->camera())
        return false;
    m_view = view;
    KZCameraNode *camera = view->camera();
    // True only when left is the sole button held. A right press during a left drag fails this
    // test and reaches the snap check below.
    if (event->buttons() == Qt::LeftButton) {
        m_pressPoint = event->pos();
        m_currentPoint = event->pos();
        m_anchorPick = elementPick(true, false);
        pickHotElement(camera, float(event->pos().x()), float(event->pos().y()), m_anchorPick);
        if (m_anchorPick.mesh && m_anchorPick.vertexIndex >= 0) {
            // Nothing is cut yet: moves preview the edge under the cursor and the release commits.
            m_vertexPress = true;
            return false;
        }
        m_anchorPick.mesh = nullptr;
        m_anchorPick.vertexIndex = -1;
        KZPickStruct pick = elementPick(false, true);
        // The pick runs again at the press position, so the cut does not depend on an earlier move
        // event.
        if (hoverPickEdge(pick, event->localPos(), camera)) {
            KZMeshNode *mesh = m_hoverPick.mesh;
            // A cut needs at least two entries. With fewer, or on a locked mesh, the press is
            // still consumed but nothing is committed.
            if (mesh && !mesh->isLocked() && m_cut.entries.size() > 1) {
                // No vertex was pressed, so the ends are simply stored in key order; the release
                // of a vertex press orders them by the pressed vertex.
                m_anchorEnds[0] = KZEdge::lowerOfKey(m_hoveredEdge);
                m_anchorEnds[1] = KZEdge::higherOfKey(m_hoveredEdge);
                commitRingCut(camera, mesh);
            }
            forgetHover();
            if (mode() == Freehand) {
                // The ratio just used for the cut becomes the fixed ratio as well.
                m_fixedRatio = m_ratio;
                emitValues();
            }
            return true;
        }
        for (KZMeshNode *mesh : visibleMeshes())
            mesh->clearHotMarks();
        // Neither a vertex nor a cuttable edge was hit, so the press starts the line; editing
        // stays on until the release.
        m_lineDrag = true;
        if (m_lineOverlay)
            m_lineOverlay->setVisible(true);
        setEditing(true);
    }
    // A right press during the line drag turns on angle snapping, which then lasts until no button
    // is held.
    if (m_lineDrag && (event->buttons() & Qt::RightButton))
        m_snapHeld = true;
    return false;
}

bool KZToolCutter::viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!view || !view->camera())
        return false;
    if (m_vertexPress) {
        KZPickStruct pick = elementPick(false, true);
        hoverPickEdge(pick, event->localPos(), view->camera());
        if (pick.mesh && pick.edge)
            pick.mesh->setEdgeFlags(pick.edge, kzmeshslots::kHot);
        return true;
    }
    if (m_lineDrag) {
        m_currentPoint = event->pos();
        if (m_snapHeld || KZKeyboard::isShiftHeld()) {
            const float dx = float(m_currentPoint.x() - m_pressPoint.x());
            const float dy = float(m_currentPoint.y() - m_pressPoint.y());
            const float d = std::sqrt(dx * dx + dy * dy);
            // acos returns 0 to 180 degrees and cannot tell up from down; the sign is restored
            // below from y. The test on d avoids dividing by zero when the cursor is on the press
            // point, and the clamp absorbs rounding beyond ±1.
            float angle = d > 0.0f ? std::acos(qBound(-1.0f, dx / d, 1.0f)) : 0.0f;
            int degrees = int(angle * 180.0f / float(M_PI));
            // Rounds down to a multiple of 15 degrees, not to the nearest: 50 becomes 45, and 44
            // becomes 30.
            degrees -= degrees % 15;
            angle = float(degrees) * float(M_PI) / 180.0f;
            // Screen y grows downward, so a cursor above the press point needs a negative angle.
            if (m_currentPoint.y() < m_pressPoint.y())
                angle = -angle;
            // The drag length is kept and only the direction changes. From (100, 100) to (150,
            // 160) the length is about 78.1 and the angle about 50 degrees, snapped to 45, which
            // gives (155, 155).
            m_currentPoint = QPoint(int(float(m_pressPoint.x()) + d * std::cos(angle)),
                                    int(float(m_pressPoint.y()) + d * std::sin(angle)));
        }
        return true;
    }
    return hoverStep(event, view);
}

bool KZToolCutter::viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!view || !view->camera())
        return false;
    m_view = view;
    KZCameraNode *camera = view->camera();
    // Releasing only the right button leaves left held, so the snap survives for the rest of the
    // drag.
    if (event->buttons() == Qt::NoButton)
        m_snapHeld = false;
    // buttons() holds what is still pressed after the release, so this branch runs once left is no
    // longer the only button down.
    if (event->buttons() != Qt::LeftButton) {
        if (m_lineDrag) {
            if (m_lineOverlay)
                m_lineOverlay->setVisible(false);
            // Cleared before the cut, so an overlay update no longer shows the line.
            m_lineDrag = false;
            knifeCut(camera);
            forgetHover();
            setEditing(false);
            return true;
        }
        if (m_vertexPress) {
            KZPickStruct pick = elementPick(false, true);
            if (hoverPickEdge(pick, event->localPos(), camera) && m_hoverPick.mesh && !m_hoverPick.mesh->isLocked()
                && m_cut.entries.size() >= 2) {
                // Saved first because the next line overwrites the whole anchor pick with the edge
                // pick.
                const int anchor = m_anchorPick.vertexIndex;
                m_anchorPick = m_hoverPick;
                m_anchorPick.vertexIndex = anchor;
                const qint32 lower = KZEdge::lowerOfKey(m_hoveredEdge);
                const qint32 higher = KZEdge::higherOfKey(m_hoveredEdge);
                // Puts the pressed vertex first when the edge touches it: with anchor 12 on the
                // edge 5–12, the ends become 12 and 5.
                m_anchorEnds[0] = lower == anchor ? lower : higher;
                m_anchorEnds[1] = lower == anchor ? higher : lower;
                commitRingCut(camera, m_anchorPick.mesh);
            }
            // The press ends here whether or not a cut was made, so the next gesture starts
            // without an anchor.
            m_anchorPick.mesh = nullptr;
            m_anchorPick.vertexIndex = -1;
            m_vertexPress = false;
            hidePreview();
            forgetHover();
            setEditing(false);
            if (mode() != FixValue)
                emitValues();
        }
    }
    // Left is still held, so only another button was released. Returning here keeps the line drag
    // and its editing state alive.
    if (m_lineDrag)
        return true;
    setEditing(false);
    return false;
}
