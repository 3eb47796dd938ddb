/*
 * Draws lines, triangles and quads into the current mesh, pulls on edges, and gives the current
 * shader to the faces a stroke passes over. A press picks the element under the cursor into
 * m_pressPick and goes to pressToStart or, once m_dragging is set, to pressWhileDrawing; moves
 * refresh the preview overlays. Lines are committed by the press that ends them, triangles, quads
 * and shader strokes by the release. m_drawing and m_dragging carry the state between events, and
 * cancelDrawing is the common way back to idle. Edits run through ownStep or ownEdit, so that the
 * history change they cause does not cancel the drawing.
 */
#include "tools/kztoolpen.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshqueries.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshslots.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzlivereads.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kzmouseevent.h"
#include "tools/kztoolmesh.h"
#include "undo/kzundomacro.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>

using zvm::Vector3;

namespace {

// Null without a solution, without a current node, or when the current node is of another type.
KZMeshNode *currentMesh()
{
    const KZSolution *solution = KZSolution::instance();
    KZNode *node = solution ? solution->currentNode() : nullptr;
    return node && node->nodeType() == N_MESH ? qobject_cast<KZMeshNode *>(node) : nullptr;
}

std::unique_ptr<KZMeshNode> makeOverlay(int drawMask)
{
    auto overlay = std::make_unique<KZMeshNode>();
    overlay->setOverlayDrawMask(drawMask);
    // The colour is read once, when the overlay is made; an overlay that already exists keeps it
    // until the gizmos are deleted and created again.
    const zvm::Vector4 color = kzlive::actFrameColor();
    overlay->setOverrideColor(KZToolMesh::EdgeColorOverride, color);
    overlay->setOverrideColor(3, color);
    overlay->setDirty(KZMeshNode::DirtyAll);
    overlay->setVisible(false);
    return overlay;
}

QString penText(const char *text)
{
    // A free function has no tr() of its own, so the class name is given as the translation
    // context.
    return QCoreApplication::translate("KZToolPen", text);
}

} // namespace

KZToolPen::KZToolPen(QWidget *parent)
    : KZTool(parent)
{
    setToolId(13);
}

KZToolPen::~KZToolPen()
{
    clearEdgeGroups();
}

bool KZToolPen::symmetryOn()
{
    return kzlive::symmetryOn();
}

void KZToolPen::setup()
{
    setupFromEntry();
}

void KZToolPen::createGizmos()
{
    // The overlays and the symmetry grid are made and deleted together, so the polygon overlay
    // stands for the whole set here and in the event handlers' null tests.
    if (m_polygonOverlay)
        return;
    m_polygonOverlay = makeOverlay(0x3);
    m_edgeOverlay = makeOverlay(0x2);
    addGizmo(m_polygonOverlay.get());
    addGizmo(m_edgeOverlay.get());
    m_symmetryGrid = std::make_unique<KZToolSymmetryGrid>();
    addGuide(m_symmetryGrid->mesh());
}

void KZToolPen::deleteGizmos()
{
    // The edge groups go first, while the overlays still exist.
    clearEdgeGroups();
    m_polygonOverlay.reset();
    m_edgeOverlay.reset();
    m_symmetryGrid.reset();
}

// Runs edit inside one undo macro with m_ownStep raised, which keeps onUndoIndexChanged from
// cancelling the drawing. The flag is lowered after macro.end(), so an index change from closing
// the macro still counts as the tool's own.
void KZToolPen::ownStep(const QString &title, const std::function<void()> &edit)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    // In a nested call the flag is already up, outer is false, and the inner call leaves it raised
    // for the rest of the outer one.
    const bool outer = !m_ownStep;
    m_ownStep = true;
    KZUndoMacro macro(solution, title);
    edit();
    macro.end();
    if (outer)
        m_ownStep = false;
}

// The same guard as ownStep but without a macro: the undo grouping is left to the operation that
// edit calls.
void KZToolPen::ownEdit(const std::function<void()> &edit)
{
    if (!KZSolution::instance())
        return;
    const bool outer = !m_ownStep;
    m_ownStep = true;
    edit();
    if (outer)
        m_ownStep = false;
}

void KZToolPen::clearPoints()
{
    // List and counter are reset together, because addPoint derives the next provisional index
    // from the counter.
    m_points.clear();
    m_newPointCount = 0;
    if (m_polygonOverlay)
        m_polygonOverlay->setVisible(false);
}

// Returns the tool to idle from any state, also before the overlays exist. It drops unfinished
// points and strokes but undoes nothing: lines already committed in a chain stay in the mesh.
void KZToolPen::cancelDrawing()
{
    m_drawing = false;
    m_dragging = false;
    m_frozen = false;
    m_unselectOnRelease = false;
    clearPoints();
    m_shadedFaces.clear();
    m_snaps.clear();
    if (m_edgeOverlay)
        m_edgeOverlay->setVisible(false);
    if (isEditing())
        setEditing(false);
}

void KZToolPen::setMode(int mode)
{
    // Choosing the mode that is already set leaves a drawing in progress alone. On a real change
    // the drawing is cancelled before m_mode takes the new value.
    if (mode != m_mode) {
        cancelDrawing();
        if (KZSolution *solution = KZSolution::instance())
            solution->updateViews(31);
    }
    m_mode = mode;
}

void KZToolPen::deactivate()
{
    cancelDrawing();
}

// The drawing was begun for the node that was current then, so it is dropped whichever node comes
// next.
void KZToolPen::onCurrentNodeChanged(KZNode *node)
{
    Q_UNUSED(node)
    cancelDrawing();
}

void KZToolPen::onUndoIndexChanged(int index)
{
    // Without the exemption, an index change raised by committing one line would end the chain
    // that the next line continues.
    Q_UNUSED(index)
    // Provisional indices and picked vertices are only good for the history they were made in.
    if (!m_ownStep)
        cancelDrawing();
}

void KZToolPen::updateOverlay(KZOpenGLWidget *view)
{
    // The grid is null before createGizmos and after deleteGizmos.
    if (m_symmetryGrid)
        m_symmetryGrid->followCurrentMesh(view);
}

KZPickStruct KZToolPen::pickRequest() const
{
    KZPickStruct pick;
    pick.clearHot = true;
    pick.radius = 10.0f;
    // This relies on the order of the mode enum: modes up to QuadPolygon place points and search
    // vertices. The remaining two search edges or faces.
    pick.pickVertices = m_mode <= QuadPolygon;
    pick.pickEdges = m_mode == EdgeToPolygon;
    pick.pickFaces = m_mode == AssignShader;
    return pick;
}

// --- Press ----------------------------------------------------------------------------------------

bool KZToolPen::viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    KZMeshNode *mesh = currentMesh();
    if (!mesh) {
        if (KZSolution *solution = KZSolution::instance())
            solution->message(penText("Please Select MeshNode."), 0);
        return false;
    }
    if (mesh->isLocked())
        return false;
    // After a dragged edge has snapped, further presses are swallowed and change nothing.
    if (m_frozen)
        return true;
    if (!view || !view->camera() || !m_polygonOverlay)
        return false;
    KZCameraNode *camera = view->camera();
    const KZPickStruct request = pickRequest();
    // A second button pressed during an edge drag is consumed here, before m_pressPick could be
    // overwritten. The right button is also what asks the move handler to snap the edge.
    if (m_mode == EdgeToPolygon && m_drawing)
        return true;
    if (event->buttons() != Qt::LeftButton) {
        // The right button by itself abandons the points or ends a chain of lines. With left and
        // right held together neither branch applies and the drawing stays.
        if (event->buttons() == Qt::RightButton && m_mode <= QuadPolygon)
            cancelDrawing();
        return false;
    }
    const QPoint cursor = event->pos();
    // The move handler measures its drag threshold from this position.
    m_pressPosition = cursor;
    m_pressPick = request;
    pickHotElement(camera, float(cursor.x()), float(cursor.y()), m_pressPick);

    // m_dragging decides here, not m_drawing. A triangle or quad sets both at its first press, but
    // a line sets m_dragging when the cursor has left the margin; a second press before that
    // simply starts the line again at the new place.
    return m_dragging ? pressWhileDrawing(mesh, camera, cursor) : pressToStart(event, mesh, camera, cursor);
}

bool KZToolPen::pressWhileDrawing(KZMeshNode *mesh, KZCameraNode *camera, const QPoint &cursor)
{
    switch (m_mode) {
    case LinePolygon:
        // The line ends where this press is, also when no move reported the cursor here.
        m_currentPoint = camera->screenToPlane(cursor.x(), cursor.y(), camera->target());
        addLine(mesh, camera);
        return false;
    case TriPolygon:
    case QuadPolygon:
        // The press adds the corner; whether the polygon is complete is decided at the release.
        addPoint(mesh, camera, cursor);
        return false;
    case EdgeToPolygon:
        return true;
    default:
        return false;
    }
}

// The start is a vertex picked on an unlocked mesh, which may be another than the current one, or
// else a free point. A vertex of a locked mesh is treated as if nothing had been picked.
void KZToolPen::startLine(KZMeshNode *mesh, KZCameraNode *camera, const QPoint &cursor)
{
    if (m_pressPick.mesh && m_pressPick.vertexIndex >= 0 && !m_pressPick.mesh->isLocked()) {
        m_startPick = m_pressPick;
        m_startMesh = m_pressPick.mesh;
        // Free points are found with screenToPlane at the camera's target. Moving the target to
        // the picked vertex makes the points that follow refer to that vertex.
        camera->setTarget(m_pressPick.point);
        m_startPoint = m_pressPick.mesh->vertexPosition(m_pressPick.vertexIndex);
    } else {
        // The old pick is wiped so that addLine cannot take the start vertex of an earlier line
        // for this one.
        m_startPick = KZPickStruct();
        m_startMesh = nullptr;
        m_startPoint = camera->screenToPlane(cursor.x(), cursor.y(), camera->target());
    }
    m_target = mesh;
    m_polygonOverlay->clear();
    m_polygonOverlay->setVisible(true);
    m_polygonOverlay->setDirty(KZMeshNode::DirtyAll);
    m_drawing = true;
    setEditing(true);
}

bool KZToolPen::pressToStart(KZMouseEvent *event, KZMeshNode *mesh, KZCameraNode *camera, const QPoint &cursor)
{
    switch (m_mode) {
    case LinePolygon:
        startLine(mesh, camera, cursor);
        return false;
    case TriPolygon:
    case QuadPolygon:
        addPoint(mesh, camera, cursor);
        // The overlay is emptied after the first point and filled by the next move. As m_dragging
        // is set at once, that move does not have to cross the margin first.
        m_polygonOverlay->clear();
        m_polygonOverlay->setVisible(true);
        m_drawing = true;
        m_dragging = true;
        setEditing(true);
        return false;
    case EdgeToPolygon:
        return pressEdge(event, camera);
    case AssignShader:
        m_shadedFaces.clear();
        // A press beside every face begins no stroke and is not consumed.
        if (!m_pressPick.mesh || m_pressPick.faceIndex < 0)
            return false;
        collectShadedFace(m_pressPick.mesh, m_pressPick.faceIndex, camera);
        m_drawing = true;
        m_dragging = true;
        setEditing(true);
        return true;
    default:
        return false;
    }
}

// --- Move -----------------------------------------------------------------------------------------

bool KZToolPen::viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (m_frozen)
        return true;
    if (!view || !view->camera() || !m_polygonOverlay)
        return false;
    KZCameraNode *camera = view->camera();
    const QPoint cursor = event->pos();
    if (m_mode == AssignShader && m_dragging) {
        KZPickStruct pick = pickRequest();
        pick.clearHot = false;  // every face passed over stays marked
        pickHotElement(camera, float(cursor.x()), float(cursor.y()), pick);
        if (pick.mesh && pick.faceIndex >= 0)
            collectShadedFace(pick.mesh, pick.faceIndex, camera);
        return true;
    }
    // The pick runs before the m_drawing test, so the element under the cursor is also marked
    // while nothing is being drawn.
    KZPickStruct hover = pickRequest();
    pickHotElement(camera, float(cursor.x()), float(cursor.y()), hover);
    if (!m_drawing)
        return false;
    if (!m_dragging) {
        const int margin = int(operationMargin());
        // The threshold adds the horizontal and vertical offsets: with a margin of 5, a move by
        // (3, 2) starts the drag and one by (2, 2) does not. The move that crosses it only sets
        // the flag; the preview follows with the next.
        const int manhattan = std::abs(cursor.x() - m_pressPosition.x()) + std::abs(cursor.y() - m_pressPosition.y());
        if (manhattan < margin)
            return false;
        m_dragging = true;
        return true;
    }
    m_currentPoint = camera->screenToPlane(cursor.x(), cursor.y(), camera->target());
    switch (m_mode) {
    case LinePolygon: {
        // Over a vertex the line's free end jumps to it, showing where a press would connect.
        if (hover.mesh && hover.vertexIndex >= 0)
            m_currentPoint = hover.point;
        m_polygonOverlay->clear();
        m_polygonOverlay->appendVertex(m_startPoint);
        m_polygonOverlay->appendVertex(m_currentPoint);
        // After the clear the two appended vertices have indices 0 and 1, and a face of two
        // corners draws as a line.
        const qint32 line[2] = {0, 1};
        m_polygonOverlay->appendFace(2, line);
        m_polygonOverlay->setDirty(KZMeshNode::DirtyAll);
        return true;
    }
    case TriPolygon:
        previewPolygon(3, hover, m_currentPoint);
        return true;
    case QuadPolygon:
        previewPolygon(4, hover, m_currentPoint);
        return true;
    case EdgeToPolygon:
        dragEdges(cursor, camera);
        setEditing(true);
        // The right button or Ctrl tries to snap the dragged edge. On success m_frozen makes later
        // moves return at the top, so the snapped position is kept; a failed try is repeated with
        // the next move.
        if (!m_frozen && ((event->buttons() & Qt::RightButton) || KZKeyboard::isCtrlHeld())) {
            if (snapDraggedEdge(cursor, camera))
                m_frozen = true;
        }
        return true;
    default:
        return true;
    }
}

// --- Release --------------------------------------------------------------------------------------

bool KZToolPen::viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    KZCameraNode *camera = view ? view->camera() : nullptr;
    if (m_mode == EdgeToPolygon)
        return releaseEdge(event, camera);
    // On a release, buttons() holds what is still down. If that is the left button, another one
    // was let go and the stroke goes on.
    if (event->buttons() == Qt::LeftButton || !m_drawing)
        return false;
    if (m_mode == AssignShader) {
        assignShader();
        return true;
    }
    return releasePolygon(camera);
}

// Called after each click of a triangle or quad. Until the wanted number of points is there it
// only consumes the release, so a quad passes here three times before the fourth commits. In line
// mode wanted is -1 and nothing happens, since lines are committed at the press.
bool KZToolPen::releasePolygon(KZCameraNode *camera)
{
    const int wanted = m_mode == TriPolygon ? 3 : m_mode == QuadPolygon ? 4 : -1;
    if (wanted < 0)
        return false;
    if (m_points.size() != wanted)
        return true;
    // The drawing is over whatever the outcome: success, invalid points and a duplicate all end
    // with the point list emptied, and the next press starts a new polygon.
    m_drawing = false;
    m_dragging = false;
    setEditing(false);
    KZMeshNode *mesh = m_target;
    if (!mesh || !camera) {
        cancelDrawing();
        return true;
    }
    auto refusal = kzedit::KZPenPolygonRefusal::None;
    ownEdit([&] {
        // The camera is passed when symmetry is on and null otherwise; the refusal comes back
        // through the last argument.
        kzedit::penPolygon(KZSolution::instance(), mesh, m_points, symmetryOn() ? camera : nullptr, &refusal);
    });
    if (refusal == kzedit::KZPenPolygonRefusal::InvalidPoints) {
        cancelDrawing();
        return true;
    }
    if (refusal == kzedit::KZPenPolygonRefusal::Duplicate) {
        if (KZSolution *solution = KZSolution::instance())
            solution->message(penText("duplicated"), 0);
    }
    clearPoints();
    return true;
}

// --- Lines ----------------------------------------------------------------------------------------

void KZToolPen::addLine(KZMeshNode *mesh, KZCameraNode *camera)
{
    // These flags sort the two ends by where they were picked. An end on a live vertex of this
    // mesh is passed by index, any other end as index -1 with a position. Starting on vertex 7 and
    // pressing in empty space, for example, gives a = 7 and b = -1 at m_currentPoint.
    const bool pressOnMesh = m_pressPick.mesh == mesh && m_pressPick.vertexIndex >= 0;
    const bool pressOnOther = m_pressPick.mesh && m_pressPick.mesh != mesh && m_pressPick.vertexIndex >= 0;
    const bool startOnOther = m_startMesh && m_startMesh != mesh && m_startPick.vertexIndex >= 0;
    // A start vertex that is gone (deleted meanwhile) counts as a plain point.
    const bool startLive = m_startMesh == mesh && m_startPick.vertexIndex >= 0
                           && m_startPick.vertexIndex < mesh->vertexCount() && mesh->vertexAt(m_startPick.vertexIndex);
    // Each end: an existing vertex, or a new point (a vertex picked on another mesh gives its place).
    KZPenPoint a{-1, m_startPoint};
    KZPenPoint b{-1, pressOnOther ? m_pressPick.point : m_currentPoint};
    if (startLive) {
        a.vertexIndex = m_startPick.vertexIndex;
        if (pressOnMesh)
            b.vertexIndex = m_pressPick.vertexIndex;
    } else if (pressOnMesh) {
        // The start is no usable vertex of this mesh, so it becomes a new point: at the picked
        // place if it came from another mesh, else at the stored start point.
        a.position = startOnOther ? m_startPick.point : m_startPoint;
        b.vertexIndex = m_pressPick.vertexIndex;
    }
    qint32 end = -1;
    ownEdit([&] { end = kzedit::penLine(KZSolution::instance(), mesh, a, b, symmetryOn() ? camera : nullptr); });
    // The next line starts at the end.
    if (end >= 0 && end < mesh->vertexCount() && mesh->vertexAt(end)) {
        // The returned end vertex is stored as if it had been picked, so the next line shares it
        // instead of adding a second vertex there. When no valid end comes back, the old start
        // stays in force.
        m_startPick = KZPickStruct();
        m_startPick.mesh = mesh;
        m_startPick.vertexIndex = end;
        m_startPick.point = mesh->vertexPosition(end);
        m_startMesh = mesh;
        m_startPoint = mesh->vertexPosition(end);
    }
}

// --- Triangles and quads --------------------------------------------------------------------------

void KZToolPen::addPoint(KZMeshNode *mesh, KZCameraNode *camera, const QPoint &cursor)
{
    const bool first = m_points.isEmpty();
    if (m_target != mesh && !first) {
        // The points belong to another mesh; start over for this one.
        clearPoints();
    }
    // New points are numbered from the end of the mesh's vertex list. With 100 vertices the first
    // new point gets 100 and the second 101, while picked vertices keep their own index and do not
    // advance the count. This has to follow clearPoints above, which resets the counter.
    const qint32 provisional = mesh->vertexCount() + m_newPointCount;
    if (!m_pressPick.mesh || m_pressPick.vertexIndex < 0) {
        m_points.append({provisional, camera->screenToPlane(cursor.x(), cursor.y(), camera->target())});
        ++m_newPointCount;
    } else if (m_pressPick.mesh != mesh) {
        m_points.append({provisional, m_pressPick.point});
        ++m_newPointCount;
    } else {
        const qint32 v = m_pressPick.vertexIndex;
        bool listed = false;
        // A repeated vertex is left out without a message. The list does not grow, so the release
        // finds too few points and the tool waits for another click.
        for (const KZPenPoint &point : qAsConst(m_points))
            listed = listed || point.vertexIndex == v;
        const bool fourth = m_mode == QuadPolygon && m_points.size() == 3;
        // The fourth point may close the quad on the first one (a triangle), never repeat another.
        const bool accepted = fourth ? (v == m_points.at(0).vertexIndex || !listed) : !listed;
        // For a quad with vertices 5, 6 and 7 placed, a fourth click on 5 is accepted and closes a
        // triangle; 6 or 7 is refused.
        if (accepted) {
            m_points.append({v, mesh->vertexPosition(v)});
            if (first)
                camera->setTarget(mesh->vertexPosition(v));
        }
    }
    m_target = mesh;
}

void KZToolPen::previewPolygon(int corners, const KZPickStruct &hover, const Vector3 &cursorPoint)
{
    if (m_points.isEmpty() || !m_target)
        return;
    m_polygonOverlay->clear();
    qint32 face[4];
    // Every corner starts at the first point, so corners not yet placed collapse onto it. A quad
    // with one point therefore shows as a line to the cursor, with two points as a triangle.
    for (int i = 0; i < corners; ++i)
        face[i] = m_polygonOverlay->appendVertex(m_points.at(0).position);
    m_polygonOverlay->appendFace(corners, face);
    for (int i = 0; i < m_points.size() && i < corners; ++i)
        m_polygonOverlay->setVertexPosition(i, m_points.at(i).position);
    // The next open corner follows the hovered vertex or the cursor. Once the last point is
    // placed, no corner is open and nothing follows.
    if (m_points.size() < corners)
        m_polygonOverlay->setVertexPosition(m_points.size(), hover.mesh && hover.vertexIndex >= 0 ? hover.point
                                                                                                   : cursorPoint);
    m_polygonOverlay->setDirty(KZMeshNode::DirtyAll);
    m_polygonOverlay->setVisible(true);
}

// --- Assign Shader --------------------------------------------------------------------------------

void KZToolPen::collectShadedFace(KZMeshNode *mesh, int face, KZCameraNode *camera)
{
    // A stroke reports the same face on many moves; the search keeps one entry for each pair of
    // mesh and face, so the shader is set once per face.
    const auto listed = [this](KZMeshNode *m, int f) {
        for (const KZPenFaceRef &ref : qAsConst(m_shadedFaces)) {
            if (ref.mesh == m && ref.face == f)
                return true;
        }
        return false;
    };
    if (!listed(mesh, face))
        m_shadedFaces.append({face, mesh});
    if (symmetryOn()) {
        const int mirror = mesh->findMirrorFace(camera, face);
        // A negative index means no mirror face was found. The listed test also catches a face
        // that is its own mirror, as that face has just been entered.
        if (mirror >= 0 && !listed(mesh, mirror))
            m_shadedFaces.append({mirror, mesh});
    }
}

void KZToolPen::assignShader()
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    KZNode *shader = solution ? solution->currentShader() : nullptr;
    // Without a shader, without a project or with a shader the project does not list, the index is
    // -1: no undo step is made, and the stroke is still ended below.
    const int index = shader && project ? project->shaderIndex(shader) : -1;
    if (index >= 0) {
        ownStep(penText("Assign Shader"), [&] {
            for (const KZPenFaceRef &ref : qAsConst(m_shadedFaces)) {
                if (ref.mesh)
                    ref.mesh->editFaceShader(ref.face, index);
            }
            for (KZMeshNode *mesh : project->meshes()) {
                if (!mesh || mesh->isDeleted() || !mesh->isVisible() || !mesh->isSelected())
                    continue;
                // The stroke picked with clearHot off, so the faces it passed over are still
                // marked. The marks are taken off the visible, selected meshes here.
                mesh->clearAllVertexFlags(kzmeshslots::kHot);
                mesh->clearAllEdgeFlags(kzmeshslots::kHot);
                mesh->clearAllFaceFlags(kzmeshslots::kHot);
            }
        });
    }
    m_drawing = false;
    m_dragging = false;
    setEditing(false);
    m_shadedFaces.clear();
}
