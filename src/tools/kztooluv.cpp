/*
 * Turns mouse input in the UV view and the 3D views into selections and edits of mesh UVs. A press
 * picks one gesture and records it in a flag, moves feed that gesture, and the release ends it, so
 * the flags decide which branch each later event takes. UV edits run through m_drag: corners are
 * collected at the press, moved by the total offset since then, and committed as one undo step on
 * release. The navigation handle drives the same m_drag, gated by isEditing(). The event handlers
 * do nothing until createGizmos() has run.
 */
#include "tools/kztooluv.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshcommit.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshselection.h"
#include "render/kzgridnode.h"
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
#include "uv/kzuvunwrapper.h"

#include <QPolygonF>
#include <QRectF>

#include <algorithm>
#include <cmath>

using zvm::Vector2;
using zvm::Vector3;

namespace {

// The pick every press and hover starts from: every element kind, radius 10.
KZPickStruct uvToolPick()
{
    KZPickStruct pick;
    pick.pickVertices = true;
    pick.pickEdges = true;
    pick.pickFaces = true;
    pick.radius = 10.0f;
    pick.selectedOnly = true;
    // Flow selection switches this off on its own copy, because there the marks of earlier moves
    // have to survive until the release.
    pick.clearHot = true;
    return pick;
}

// Takes a pointer to member, so one helper serves any float setting; the fallback applies only
// when there is no settings instance.
float uvToolSetting(float KZSettings::*field, float fallback)
{
    const KZSettings *settings = KZSettings::instance();
    return settings ? settings->*field : fallback;
}

void uvToolRepaint()
{
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
}

// Every visible mesh of the project loses its hot marks.
void uvToolClearHotMarks()
{
    const KZProject *project = KZProject::instance();
    if (!project)
        return;
    for (KZMeshNode *mesh : project->meshes()) {
        if (mesh && mesh->isVisible() && !mesh->isDeleted())
            mesh->clearHotMarks();
    }
}

// Null when there is no solution, no current node, or the current node is not a mesh, so callers
// need just one check.
KZMeshNode *uvToolCurrentMesh()
{
    const KZSolution *solution = KZSolution::instance();
    KZNode *node = solution ? solution->currentNode() : nullptr;
    return node && node->nodeType() == N_MESH ? qobject_cast<KZMeshNode *>(node) : nullptr;
}

} // namespace

KZToolUV::KZToolUV(QWidget *parent)
    : KZTool(parent)
{
    setToolId(IdUV);
    m_uvPick = uvToolPick();
    m_brushPick = uvToolPick();
}

KZToolUV::~KZToolUV() = default;

void KZToolUV::setup()
{
    setupFromEntry();
}

// One UV unit spans 100 world units, hence the 0.01 here and wherever this class turns unprojected
// points into UVs: world (50, 25) is UV (0.5, 0.25).
Vector2 KZToolUV::uvAt(const KZCameraNode *camera, const QPoint &position)
{
    const Vector3 p = camera->unproject(Vector3(float(position.x()), float(position.y()), 0.0f));
    return Vector2(p.x * 0.01f, p.y * 0.01f);
}

bool KZToolUV::isUVView(const KZOpenGLWidget *view) const
{
    return view && view->camera() && view->camera()->viewType() == KZCameraNode::UV;
}

// --- Gizmos and activation ------------------------------------------------------------------------

void KZToolUV::createGizmos()
{
    // m_uvRect stands for the whole set: it is tested here to make a second call harmless, and the
    // view event handlers test it before touching any gizmo. Keep creating and resetting all of
    // them together.
    if (m_uvRect)
        return;
    m_uvRect = std::make_unique<KZToolSquare>();
    m_viewRect = std::make_unique<KZToolSquare>();
    m_uvBrush = std::make_unique<KZToolCircle>();
    m_viewBrush = std::make_unique<KZToolCircle>();
    m_uvLasso = std::make_unique<KZToolLasso>();
    m_viewLasso = std::make_unique<KZToolLasso>();
    m_flowCircle = std::make_unique<KZToolCircle>();
    m_unwrapper = std::make_unique<KZUVUnwrapper>();
    for (KZToolMesh *overlay : std::initializer_list<KZToolMesh *>{
             m_uvRect.get(), m_viewRect.get(), m_uvBrush.get(), m_viewBrush.get(), m_uvLasso.get(),
             m_viewLasso.get(), m_flowCircle.get()}) {
        // The overlays are registered once and start hidden; gestures only toggle their visibility
        // afterwards.
        addScreenOverlay(overlay->mesh());
        overlay->mesh()->setVisible(false);
    }
    m_flowCircle->mesh()->setOverrideColor(
        KZToolMesh::EdgeColorOverride,
        kzlive::displayColor(kzlive::kFlowDisplayColor, {1.0f, 0.3f, 0.0f, 1.0f}));
}

void KZToolUV::deleteGizmos()
{
    m_uvRect.reset();
    m_viewRect.reset();
    m_uvBrush.reset();
    m_viewBrush.reset();
    m_uvLasso.reset();
    m_viewLasso.reset();
    m_flowCircle.reset();
    m_unwrapper.reset();
}

void KZToolUV::activate()
{
    m_rectSelecting = m_uvDragging = m_dragStarted = m_dragSnapped = false;
    m_brushSelecting = m_lassoSelecting = m_brushResizing = false;
}

// Leaving the tool reuses activate() as the flag reset. Nothing is committed here and the gizmos
// stay allocated.
void KZToolUV::deactivate()
{
    activate();
}

void KZToolUV::setMode(int mode)
{
    m_mode = mode;
}

// Reaches the UV brush only, and is lost if the gizmos do not exist yet. Resizing with Alt, by
// contrast, sets both brushes.
void KZToolUV::setRadius(float radius)
{
    if (m_uvBrush)
        m_uvBrush->setRadius(radius);
}

float KZToolUV::radius() const
{
    return m_uvBrush ? m_uvBrush->radius() : 0.0f;
}

void KZToolUV::applyOption(int toolId, const QString &option, const QVariant &value)
{
    if (toolId != IdUV)
        return;
    if (option == QLatin1String("snapGrid"))
        m_snapGrid = value.toBool();
    else if (option == QLatin1String("snapCenter"))
        m_snapCenter = value.toBool();
    else if (option == QLatin1String("selectNear"))
        m_selectNear = value.toBool();
}

// --- Overlays -------------------------------------------------------------------------------------

QRectF KZToolUV::screenRect() const
{
    // normalized() is needed because the user may drag up or left, which would otherwise give a
    // negative width or height.
    return QRectF(QPointF(m_rectStart), QPointF(m_currentPosition)).normalized();
}

void KZToolUV::updateOverlay(KZOpenGLWidget *view)
{
    if (!m_uvRect || !view || !view->camera())
        return;
    // Both rectangles are hidden first and one is shown again only if this view is the active one,
    // so a rectangle drawn in one view does not appear in the others.
    m_uvRect->mesh()->setVisible(false);
    m_viewRect->mesh()->setVisible(false);
    const bool active = view->isActive();
    const bool uv = isUVView(view);
    if (m_rectSelecting) {
        if (active) {
            (uv ? m_uvRect : m_viewRect)->mesh()->setVisible(true);
            m_uvRect->setRect(screenRect());
            m_viewRect->setRect(screenRect());
        }
    } else if (m_brushSelecting || m_brushResizing) {
        if (active) {
            (uv ? m_uvBrush : m_viewBrush)->mesh()->setVisible(true);
        } else {
            m_uvBrush->mesh()->setVisible(false);
            m_viewBrush->mesh()->setVisible(false);
        }
    } else if (m_lassoSelecting) {
        if (active) {
            (uv ? m_uvLasso : m_viewLasso)->mesh()->setVisible(true);
        } else {
            m_uvLasso->mesh()->setVisible(false);
            m_viewLasso->mesh()->setVisible(false);
        }
    }
}

// --- Press ----------------------------------------------------------------------------------------

bool KZToolUV::viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!m_uvRect || !view || !view->camera())
        return false;
    // A press during a running gesture, such as a second button, is consumed so that it cannot
    // start another gesture or overwrite m_rectStart.
    if (m_rectSelecting || m_brushSelecting || m_lassoSelecting || m_dragSnapped || m_uvDragging
        || m_flowSelecting || m_brushResizing)
        return true;
    // Compares the whole button set, so left together with any other button is refused too.
    if (event->buttons() != Qt::LeftButton)
        return false;
    const QPoint position = event->pos();
    m_currentPosition = position;
    m_rectStart = position;
    if (isUVView(view)) {
        // A corner hit has already set up the drag by now, although the press is reported as not
        // consumed. Only a miss goes on to a selection gesture.
        if (pressCorner(view, position))
            return false;
        return pressUVSelection(view, position);
    }
    return press3DSelection(view, position);
}

bool KZToolUV::pressCorner(KZOpenGLWidget *view, const QPoint &position)
{
    KZCameraNode *camera = view->camera();
    const Vector2 uv = uvAt(camera, position);
    KZPickStruct pick = uvToolPick();
    pickHotUV(camera, uv.x, uv.y, pick);
    KZMeshNode *mesh = pick.mesh;
    const KZFace *face = mesh && pick.faceIndex >= 0 && pick.faceIndex < mesh->faceCount()
                             ? mesh->faceAt(pick.faceIndex)
                             : nullptr;
    // vertexIndex counts corners within the face, so it is checked against cornerCount and not
    // against the mesh's vertices.
    if (!face || pick.vertexIndex < 0 || pick.vertexIndex >= face->cornerCount || mesh->isLocked())
        return false;

    setEditing(true);
    m_pressPosition = position;
    m_pivot = Vector2(pick.point.x, pick.point.y);
    m_uvDragging = true;
    m_dragStarted = false;
    m_dragSnapped = false;
    // The corner's own UV, not the pointer's, is kept, so that snapping can later put the corner
    // exactly on its target.
    m_pressUV = face->uvs[pick.vertexIndex];
    mesh->faceAt(pick.faceIndex)->cornerFlags[pick.vertexIndex] &= quint8(~KZFace::CornerHot);
    // The click may change which corners are selected, so it has to come before collectCorners()
    // gathers the ones to drag.
    clickSelectUV(mesh, pick.faceIndex, pick.vertexIndex, m_selectNear);
    collectCorners(camera);
    // Kept for the whole drag: corner snapping in dragMove() needs to know which corner was
    // pressed.
    m_uvPick = pick;
    if (m_mode == Live)
        prepareLive(mesh);
    return true;
}

void KZToolUV::collectCorners(const KZCameraNode *camera)
{
    // The 0.01 is the world to UV factor again: the fallback of 4 goes into pixelScale() as 0.04.
    const float margin
        = camera->pixelScale(uvToolSetting(&KZSettings::uvSymmetryMargin, 4.0f) * 0.01f);
    m_drag.collect(kzedit::UVDrag::editableMeshes(), kzlive::symmetryOn(), margin);
}

// Call after collectCorners(). The old live state is cleared before the checks, so a null or
// locked mesh leaves prepared at 0 instead of pointing at the mesh of an earlier drag. The
// unwrapper's work mesh is built before the islands, and the records are filled last.
void KZToolUV::prepareLive(KZMeshNode *mesh)
{
    m_drag.all.clear();
    m_drag.prepared = 0;
    if (!mesh || mesh->isLocked() || !m_unwrapper)
        return;
    m_drag.collectAll(mesh);
    m_unwrapper->buildWorkMesh(mesh);
    m_unwrapper->buildIslands();
    m_unwrapper->fillIslandRecords(mesh);
}

// Looks the mesh up again from m_drag.prepared on each call instead of holding a pointer, and does
// nothing if it has gone or is locked.
void KZToolUV::liveRelax()
{
    KZMeshNode *mesh = kzedit::uvCornerMesh(m_drag.prepared);
    if (mesh && !mesh->isLocked() && m_unwrapper)
        m_unwrapper->liveRelax(mesh);
}

bool KZToolUV::pressUVSelection(KZOpenGLWidget *view, const QPoint &position)
{
    const KZSelectionModes *modes = kzlive::selectionModes();
    const int shape = modes ? modes->shape : KZSelectionModes::SquareSelect;
    // Rectangle and lasso only set their flag and show their overlay; the selection itself is made
    // on release. With no selection modes available the rectangle is used.
    if (shape == KZSelectionModes::SquareSelect) {
        m_uvRect->mesh()->setVisible(true);
        m_rectSelecting = true;
        return false;
    }
    if (shape == KZSelectionModes::LassoSelect) {
        m_uvLasso->clear();
        m_uvLasso->mesh()->setVisible(true);
        m_lassoSelecting = true;
        return false;
    }
    const float x = float(position.x());
    const float y = float(position.y());
    if (KZKeyboard::isAltHeld()) {
        // The pointer is at the centre when resizing starts, so the circle begins at a radius of 1
        // or less and moveSelection() then grows it with the distance dragged.
        m_uvBrush->setRadius(std::min(m_uvBrush->radius(), 1.0f));
        m_uvBrush->setCenter(x, y);
        m_uvBrush->mesh()->setVisible(true);
        m_pressPosition = position;
        m_brushResizing = true;
        view->grabMouse();
        return true;
    }
    // Old marks go first, since the release selects whatever is hot and would otherwise pick up
    // elements the brush never touched.
    uvToolClearHotMarks();
    m_uvBrush->setCenter(x, y);
    m_uvBrush->mesh()->setVisible(true);
    m_brushSelecting = true;
    m_brushPick = uvToolPick();
    m_brushPick.hitCount = 0;
    view->grabMouse();
    return true;
}

bool KZToolUV::press3DSelection(KZOpenGLWidget *view, const QPoint &position)
{
    KZCameraNode *camera = view->camera();
    const float x = float(position.x());
    const float y = float(position.y());
    KZPickStruct pick = uvToolPick();
    pickHotElement(camera, x, y, pick);
    const bool element = pick.mesh && (pick.vertexIndex >= 0 || pick.faceIndex >= 0 || pick.edge);

    if (KZKeyboard::isAltHeld()) {
        // An element on a locked mesh counts as empty space here, so Alt resizes the brush over it
        // instead of starting a flow selection.
        if (!element || pick.mesh->isLocked()) {
            m_viewBrush->setRadius(std::min(m_viewBrush->radius(), 1.0f));
            m_viewBrush->setCenter(x, y);
            m_viewBrush->mesh()->setVisible(true);
            m_pressPosition = position;
            m_brushResizing = true;
            view->grabMouse();
            return true;
        }
        // Consumed: the view would otherwise clear the first element's mark and navigate.
        m_flowKind = pick.vertexIndex >= 0 ? 1 : pick.faceIndex >= 0 ? 3 : 2;
        // m_flowKind now holds 1 for a vertex, 2 for an edge or 3 for a face, and moveSelection()
        // limits later picks to that kind. A flow begun on a face therefore gathers faces only.
        m_flowSelecting = true;
        m_flowCircle->setRadius(kzlive::vertexClickMargin() * 0.5f);
        m_flowCircle->setCenter(x, y);
        m_flowCircle->mesh()->setVisible(true);
        return true;
    }
    if (element) {
        // A pick can fill several fields, so the order sets the priority: vertex, then face, then
        // edge. The first two also move the camera target to the picked point.
        if (pick.vertexIndex >= 0) {
            pick.mesh->clickSelectVertex(pick.vertexIndex);
            camera->setTarget(pick.point);
        } else if (pick.faceIndex >= 0) {
            pick.mesh->clickSelectFace(pick.faceIndex);
            camera->setTarget(pick.point);
        } else {
            pick.mesh->clickSelectEdge(pick.edge);
        }
        return true;
    }
    const KZSelectionModes *modes = kzlive::selectionModes();
    const int shape = modes ? modes->shape : KZSelectionModes::SquareSelect;
    if (shape == KZSelectionModes::SquareSelect) {
        m_viewRect->mesh()->setVisible(true);
        m_rectSelecting = true;
    } else if (shape == KZSelectionModes::LassoSelect) {
        m_viewLasso->clear();
        m_viewLasso->mesh()->setVisible(true);
        m_lassoSelecting = true;
    } else {
        uvToolClearHotMarks();
        m_viewBrush->setCenter(x, y);
        m_viewBrush->mesh()->setVisible(true);
        m_brushSelecting = true;
        view->grabMouse();
        m_brushPick = uvToolPick();
        m_brushPick.hitCount = 0;
        // The 3D brush picks in screen space, so its pixel radius is used as it is and set once.
        // The UV brush converts its radius on each move instead.
        m_brushPick.radius = m_viewBrush->radius();
    }
    return false;
}

// --- Move -----------------------------------------------------------------------------------------

bool KZToolUV::viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!m_uvRect || !view || !view->camera())
        return false;
    const QPoint position = event->pos();
    // Selection gestures come first, then a finished corner snap, which swallows moves so the
    // corners stay put. Only when neither applies is the move a hover or a UV drag.
    if (moveSelection(view, position))
        return true;
    if (m_dragSnapped)
        return true;
    if (!m_uvDragging) {
        hover(view, position);
        return false;
    }
    dragMove(view, position, event->buttons());
    return true;
}

bool KZToolUV::moveSelection(KZOpenGLWidget *view, const QPoint &position)
{
    KZCameraNode *camera = view->camera();
    const float x = float(position.x());
    const float y = float(position.y());
    const bool uv = isUVView(view);
    if (m_flowSelecting) {
        m_flowCircle->setCenter(x, y);
        KZPickStruct pick = uvToolPick();
        pick.pickVertices = m_flowKind == 1;
        pick.pickEdges = m_flowKind == 2;
        pick.pickFaces = m_flowKind == 3;
        // Each move adds to the marks already made, which is what lets a stroke collect a run of
        // elements.
        pick.clearHot = false;
        pick.radius = kzlive::vertexClickMargin();
        pickHotElement(camera, x, y, pick);
    } else if (m_brushSelecting && uv) {
        m_uvBrush->setCenter(x, y);
        const float r = m_uvBrush->radius();
        const Vector3 a = camera->unproject(Vector3(x + r, y, 0.0f));
        const Vector3 b = camera->unproject(Vector3(x, y, 0.0f));
        // The pixel radius is measured by unprojecting the centre and a point r pixels to the
        // right. If those lie 40 world units apart, the pick radius is 0.4 in UV.
        m_brushPick.radius = (a - b).length() * 0.01f;
        const Vector2 at = uvAt(camera, position);
        // m_brushPick is the member and not a fresh pick, because the release reads its hitCount
        // to tell whether the stroke touched anything.
        pickHotUVsThrough(camera, at.x, at.y, m_brushPick);
    } else if (m_brushSelecting) {
        m_viewBrush->setCenter(x, y);
        pickHotElementsThrough(camera, x, y, m_brushPick);
    } else if (m_brushResizing) {
        const float dx = float(position.x() - m_pressPosition.x());
        const float dy = float(position.y() - m_pressPosition.y());
        const float r = std::sqrt(dx * dx + dy * dy);
        for (KZToolCircle *circle : {m_uvBrush.get(), m_viewBrush.get()}) {
            // The circle stays centred on the press and its radius is the distance to the pointer,
            // at least 1: 30 pixels across and 40 down give 50.
            circle->setRadius(std::max(r, 1.0f));
            circle->setCenter(float(m_pressPosition.x()), float(m_pressPosition.y()));
        }
        emit onRadiusChanged(r);
    } else if (m_lassoSelecting) {
        KZToolLasso *lasso = uv ? m_uvLasso.get() : m_viewLasso.get();
        lasso->addPoint(position);
        lasso->refresh();
    } else if (!m_rectSelecting) {
        return false;
    }
    // This is all a rectangle drag needs: it has no branch above, and updateOverlay() rebuilds the
    // rectangle from this position. Returning false earlier means no selection gesture is running.
    m_currentPosition = position;
    return true;
}

void KZToolUV::hover(KZOpenGLWidget *view, const QPoint &position)
{
    KZCameraNode *camera = view->camera();
    KZPickStruct pick = uvToolPick();
    if (isUVView(view)) {
        const Vector2 uv = uvAt(camera, position);
        pickHotUV(camera, uv.x, uv.y, pick);
    } else {
        pickHotElement(camera, float(position.x()), float(position.y()), pick);
    }
    uvToolRepaint();
}

void KZToolUV::dragMove(KZOpenGLWidget *view, const QPoint &position, Qt::MouseButtons held)
{
    m_currentPosition = position;
    if (!m_dragStarted) {
        // Manhattan distance, so 3 across and 2 down count as 5. The move that crosses the margin
        // only starts the drag, and the corners first shift on the next one.
        if ((position - m_pressPosition).manhattanLength() >= int(operationMargin()))
            m_dragStarted = true;
        return;
    }
    KZCameraNode *camera = view->camera();
    const Vector3 p0 = camera->unproject(
        Vector3(float(m_pressPosition.x()), float(m_pressPosition.y()), 0.0f));
    const Vector3 p1 = camera->unproject(Vector3(float(position.x()), float(position.y()), 0.0f));
    // Measured from the press, not from the previous move, so each call hands m_drag the whole
    // offset and rounding does not build up.
    float du = (p1.x - p0.x) * 0.01f;
    float dv = (p1.y - p0.y) * 0.01f;

    if ((m_mode == Move || m_mode == Live) && m_snapGrid && view->grid()) {
        view->grid()->setSnapToCentres(m_snapCenter);
        Vector3 snap;
        if (view->grid()->nearestSnapPoint(p1.x, p1.y, snap)) {
            // The offset is taken from the corner's starting UV so that the corner itself lands on
            // the grid: with snap.x at 50 and the corner at 0.3, du is 0.2. When no snap point is
            // found, the free offset is used.
            du = snap.x * 0.01f - m_pressUV.x;
            dv = snap.y * 0.01f - m_pressUV.y;
        }
        m_drag.translate(du, dv);
        if (m_mode == Live)
            liveRelax();
        uvToolRepaint();
        return;
    }
    const bool corner = m_uvPick.mesh && m_uvPick.faceIndex >= 0 && m_uvPick.vertexIndex >= 0;
    // Corner snapping belongs to Move mode and needs the right button or Ctrl during the drag.
    // With grid snapping on and a grid present, the branch above has already returned.
    if (m_mode == Move && !m_dragSnapped && corner
        && (held.testFlag(Qt::RightButton) || KZKeyboard::isCtrlHeld())) {
        KZPickStruct found = uvToolPick();
        if (findNearestUVCorner(camera, m_uvPick, found, p1.x * 0.01f, p1.y * 0.01f)) {
            m_dragStarted = true;
            m_dragSnapped = true;
            // Handing over from m_uvDragging to m_dragSnapped freezes the result: further moves
            // are swallowed and the release takes its own commit path.
            m_uvDragging = false;
            // Moves the pressed corner onto the found one: from (0.2, 0.3) to (0.5, 0.3) is an
            // offset of (0.3, 0).
            m_drag.translate(found.point.x - m_pressUV.x, found.point.y - m_pressUV.y);
            uvToolRepaint();
            return;
        }
    }
    const bool shift = KZKeyboard::isShiftHeld();
    // Shift locks the move to the axis with the larger offset: (0.3, -0.1) becomes (0.3, 0). On a
    // tie U is kept. Scale and Rotate ignore du and dv and receive the shift state instead.
    if (shift) {
        if (std::fabs(du) < std::fabs(dv))
            du = 0.0f;
        else
            dv = 0.0f;
    }
    const float dx = float(position.x() - m_pressPosition.x());
    const float dy = float(position.y() - m_pressPosition.y());
    switch (m_mode) {
    case Scale:
        // Screen y grows downwards, so dy is negated to make an upward drag positive: 100 pixels
        // right and 50 up give 1.0 and 0.5.
        m_drag.scale(m_pivot, dx * 0.01f, -dy * 0.01f, shift);
        break;
    case Rotate:
        m_drag.rotate(m_pivot, dx, shift);
        break;
    case Live:
        m_drag.translate(du, dv);
        liveRelax();
        break;
    default:
        m_drag.translate(du, dv);
        break;
    }
    uvToolRepaint();
}

// --- Release --------------------------------------------------------------------------------------

void KZToolUV::commit()
{
    KZSolution *solution = KZSolution::instance();
    // Live mode has its own commit, matching the separate collection that prepareLive() makes.
    if (m_mode == Live)
        m_drag.commitLive(solution, tr("Edit UV Live"));
    else
        m_drag.commit(solution, tr("Edit UV"));
    uvToolRepaint();
}

bool KZToolUV::viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!m_uvRect || !view || !view->camera())
        return false;
    const Qt::MouseButtons held = event->buttons();
    // On a release, buttons() holds those still down. Letting go of the right button while the
    // left stays pressed gives false, and the gesture goes on.
    const bool leftReleased = held != Qt::LeftButton;
    if (m_flowSelecting && leftReleased) {
        m_flowSelecting = false;
        if (KZSolution *solution = KZSolution::instance()) {
            // The macro lives in this inner scope so that it closes before editing is switched off
            // below.
            KZUndoMacro macro(solution, tr("Flow Select"));
            KZPickStruct pick = uvToolPick();
            selectHotElements(pick, true);
        }
        m_flowCircle->mesh()->setVisible(false);
        setEditing(false);
        return true;
    }
    if (m_dragSnapped) {
        // A snap may have been made with two buttons down, so the commit waits while one of them
        // is still held.
        if (held == Qt::LeftButton || held == Qt::RightButton)
            return true;
        m_dragSnapped = false;
        m_drag.commit(KZSolution::instance(), tr("Edit UV"));
        uvToolRepaint();
        setEditing(false);
        return true;
    }
    if (m_uvDragging && leftReleased) {
        // A click that never passed the margin commits nothing; it has only changed the selection.
        if (m_dragStarted)
            commit();
        m_uvDragging = false;
        setEditing(false);
        return true;
    }
    if (releaseSelection(view, event->pos(), leftReleased)) {
        setEditing(false);
        return true;
    }
    return false;
}

bool KZToolUV::releaseSelection(KZOpenGLWidget *view, const QPoint &position, bool leftReleased)
{
    if (!leftReleased)
        return false;
    KZCameraNode *camera = view->camera();
    const bool uv = isUVView(view);
    KZSolution *solution = KZSolution::instance();
    if (m_rectSelecting) {
        m_uvRect->mesh()->setVisible(false);
        m_viewRect->mesh()->setVisible(false);
        if (uv) {
            const Vector2 p = uvAt(camera, m_rectStart);
            const Vector2 q = uvAt(camera, m_currentPosition);
            // The corners are converted one by one and then normalized, since their order can flip
            // on the way to UV: (0.6, 0.2) and (0.1, 0.8) give a rectangle from (0.1, 0.2), 0.5
            // wide and 0.6 high.
            rectSelectUV(QRectF(QPointF(p.x, p.y), QPointF(q.x, q.y)).normalized());
        } else {
            Vector3 centre;
            // centre is an output and is used as the camera target only on success. When
            // rectSelect() returns false the selection is cleared, so clicking empty space
            // deselects.
            if (!rectSelect(screenRect(), centre, false))
                unselectAll();
            else
                camera->setTarget(centre);
        }
        m_rectSelecting = false;
        return true;
    }
    if (m_lassoSelecting) {
        KZToolLasso *lasso = uv ? m_uvLasso.get() : m_viewLasso.get();
        lasso->addPoint(position);
        // Copied out before clear() empties the lasso, because both selection branches below still
        // need the points.
        const QPolygonF polygon = lasso->polygon();
        lasso->mesh()->setVisible(false);
        lasso->clear();
        if (uv) {
            QPolygonF uvPolygon;
            for (const QPointF &point : polygon) {
                const Vector2 p = uvAt(camera, point.toPoint());
                uvPolygon << QPointF(p.x, p.y);
            }
            lassoSelectUV(uvPolygon);
        } else {
            Vector3 centre;
            if (!lassoSelect(polygon, centre, false))
                unselectAll();
            else
                camera->setTarget(centre);
        }
        m_lassoSelecting = false;
        return true;
    }
    if (m_brushSelecting) {
        const Qt::KeyboardModifiers mods = KZKeyboard::modifiers();
        const bool ctrl = mods.testFlag(Qt::ControlModifier);
        // With no modifier the stroke replaces the selection. Shift keeps it and adds, while Ctrl
        // keeps it and passes false as the select argument below.
        const bool replace = !ctrl && !mods.testFlag(Qt::ShiftModifier);
        // Hits are counted only in moveSelection(), so pressing and releasing the brush without a
        // move clears the selection.
        if (m_brushPick.hitCount == 0) {
            if (uv)
                unselectAllUV();
            else
                unselectAll();
        } else if (solution) {
            // Clearing the old selection and making the new one share this macro, so a single undo
            // reverts both.
            KZUndoMacro macro(solution, tr("Brush Select"));
            if (uv) {
                if (replace)
                    unselectAllUV();
                selectHotUVs(m_brushPick, !ctrl);
            } else {
                if (replace)
                    unselectAll();
                selectHotElements(m_brushPick, !ctrl);
                // Ended by hand so that the change of camera target falls outside the macro.
                macro.end();
                camera->setTarget(m_brushPick.point);
            }
        }
        m_uvBrush->mesh()->setVisible(false);
        m_viewBrush->mesh()->setVisible(false);
        m_brushSelecting = false;
        // Pairs with the grabMouse() of the press. It runs even when nothing was selected,
        // otherwise the view would keep the mouse.
        view->releaseMouse();
        return true;
    }
    if (m_brushResizing) {
        m_brushResizing = false;
        m_uvBrush->mesh()->setVisible(false);
        m_viewBrush->mesh()->setVisible(false);
        view->releaseMouse();
        return true;
    }
    return false;
}

// --- Navigation handle ----------------------------------------------------------------------------

bool KZToolUV::navigationPressEvent(Qt::MouseButton button, const QPoint &position, int part,
                                    int reserved, QString *statusText)
{
    Q_UNUSED(button)
    Q_UNUSED(part)
    Q_UNUSED(reserved)
    Q_UNUSED(statusText)
    setHandleDragging(false);
    const KZSolution *solution = KZSolution::instance();
    KZOpenGLWidget *view = solution ? solution->currentView() : nullptr;
    if (!view || !view->camera())
        return false;
    // The handle edits UVs only, so the current view has to be a UV view; otherwise the user gets
    // a message and no edit begins.
    if (!isUVView(view)) {
        kzlive::showMessage(tr("Please activate UVView."), 0);
        return false;
    }
    KZMeshNode *mesh = uvToolCurrentMesh();
    if (!mesh)
        return false;
    collectCorners(view->camera());
    // setEditing(true) comes only after these checks, and the move and release handlers rely on
    // that flag, since this method returns false whether or not an edit began.
    if (m_drag.edited.isEmpty())
        return false;
    // No single corner was pressed, so scaling and rotation turn about the centre of the collected
    // corners instead.
    m_pivot = m_drag.centre();
    m_pressPosition = position;
    if (m_mode == Live)
        prepareLive(mesh);
    setEditing(true);
    return false;
}

bool KZToolUV::navigationMoveEvent(Qt::MouseButton button, const QPoint &position, int part,
                                   int reserved, QString *statusText)
{
    Q_UNUSED(button)
    Q_UNUSED(reserved)
    Q_UNUSED(statusText)
    if (!isEditing() || part == 4 || part == 32 || part == 256)
        return false;
    const KZSolution *solution = KZSolution::instance();
    KZOpenGLWidget *view = solution ? solution->currentView() : nullptr;
    if (!isUVView(view) || !uvToolCurrentMesh())
        return false;
    // Set once the pointer passes the margin and not taken back here if it returns; the release
    // commits only when this is set.
    if ((position - m_pressPosition).manhattanLength() >= int(operationMargin()))
        setHandleDragging(true);
    const KZCameraNode *camera = view->camera();
    const Vector3 p0 = camera->unproject(
        Vector3(float(m_pressPosition.x()), float(m_pressPosition.y()), 0.0f));
    const Vector3 p1 = camera->unproject(Vector3(float(position.x()), float(position.y()), 0.0f));
    const float du = (p1.x - p0.x) * 0.01f;
    const float dv = (p1.y - p0.y) * 0.01f;
    const float dx = float(position.x() - m_pressPosition.x());
    const float dy = float(position.y() - m_pressPosition.y());
    const bool shift = KZKeyboard::isShiftHeld();
    // True only if every given bit is set. The full sets have to be tested before the single bits:
    // part 7 also has bit 1, and would otherwise move in U alone.
    const auto all = [part](int bits) { return (part & bits) == bits; };
    bool translated = true;
    if (all(1 | 2 | 4))
        m_drag.translate(du, dv);
    else if (part & 1)
        m_drag.translate(du, 0.0f);
    else if (part & 2)
        m_drag.translate(0.0f, dv);
    else {
        translated = false;
        // Part 56 scales both axes by the horizontal drag alone: 50 pixels right pass 0.5 for
        // each.
        if (all(8 | 16 | 32))
            m_drag.scale(m_pivot, dx * 0.01f, dx * 0.01f, shift);
        else if (part & 8)
            m_drag.scale(m_pivot, dx * 0.01f, 0.0f, shift);
        else if (part & 16)
            m_drag.scale(m_pivot, 0.0f, -dy * 0.01f, shift);
        else if (part & (64 | 128))
            m_drag.rotate(m_pivot, dx, shift);
    }
    // Live relaxing follows translation only, the one edit that Live mode also makes in
    // dragMove().
    if (translated && m_mode == Live)
        liveRelax();
    uvToolRepaint();
    return false;
}

bool KZToolUV::navigationReleaseEvent(Qt::MouseButton button, const QPoint &position, int part,
                                      int reserved, QString *statusText)
{
    Q_UNUSED(button)
    Q_UNUSED(position)
    Q_UNUSED(part)
    Q_UNUSED(reserved)
    Q_UNUSED(statusText)
    if (!isEditing())
        return false;
    // Without a real drag nothing is committed, but editing is still switched off so that later
    // moves are ignored.
    if (isHandleDragging())
        commit();
    setEditing(false);
    return false;
}
