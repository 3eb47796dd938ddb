// The universal tool: gizmos, hovering, presses and releases, selection, handle placement and
// overlays. The drags themselves are in kztoolunivdrag.cpp.
#include "tools/kztooluniv.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshcommit.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshselection.h"
#include "modifiers/kzmodifiernode.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzlivereads.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kztransformsrt.h"
#include "tools/kzmouseevent.h"
#include "tools/kztoolhandle.h"
#include "tools/kztoolmesh.h"
#include "undo/kzundomacro.h"

#include <QPolygonF>
#include <QRectF>
#include <QtDebug>

#include <algorithm>
#include <cmath>

using zvm::Quaternion;
using zvm::Vector3;
using zvm::Vector4;

namespace {

constexpr quint32 kHandleUniversal = 23;

} // namespace

KZToolUniv::KZToolUniv(QWidget *parent)
    : KZTool(parent)
{
    setToolId(6);
    // The three picks get defined settings before the first event. Of these, m_brushPick has its
    // hit count and radius set again at the start of each brush stroke, and m_dragPick is replaced
    // by a clicked element or pointed at the current mesh by placeHandle.
    m_dragPick = freshPick();
    m_snapPick = freshPick();
    m_brushPick = freshPick();
}

KZToolUniv::~KZToolUniv() = default;

KZOpenGLWidget *KZToolUniv::handleView() const
{
    return m_view;
}

// The base settings for a pick: all three element kinds, no auxiliary meshes, old hot marks
// cleared. The handle hit tests and the flow release take it as it is; elementPick starts from it
// and changes two fields.
KZPickStruct KZToolUniv::freshPick()
{
    KZPickStruct pick;
    pick.pickVertices = true;
    pick.pickEdges = true;
    pick.pickFaces = true;
    pick.skipAuxiliaryMeshes = true;
    pick.clearHot = true;
    pick.bothWindings = false;
    pick.radius = 10.0f;
    pick.selectedOnly = true;
    return pick;
}

KZPickStruct KZToolUniv::hoverPick() const
{
    return elementPick();
}

// Differs from freshPick in taking in the auxiliary meshes and in using the click margin from the
// settings as its radius. Hovering, clicking and flow selection share it, so what lights up under
// the pointer follows the same settings as what a press picks.
KZPickStruct KZToolUniv::elementPick()
{
    KZPickStruct pick = freshPick();
    pick.skipAuxiliaryMeshes = false;
    pick.radius = kzlive::vertexClickMargin();
    return pick;
}

void KZToolUniv::setup()
{
    setupButton(QStringLiteral("Universal"), QStringLiteral("Universal"), QStringLiteral("earth.svg"),
                QKeySequence(Qt::Key_V), 1023);
}

// --- Gizmos -------------------------------------------------------------------------------------

void KZToolUniv::createGizmos()
{
    // The handle stands for the whole set: the gizmos are created together and reset together, so
    // a second call without deleteGizmos in between does nothing.
    if (m_handle)
        return;
    const KZSolution *solution = KZSolution::instance();
    m_view = solution ? solution->currentView() : nullptr;

    m_rectOverlay = std::make_unique<KZToolSquare>();
    m_handle = std::make_unique<KZToolHandle>();
    m_brushCircle = std::make_unique<KZToolCircle>();
    m_lasso = std::make_unique<KZToolLasso>();
    m_flowCircle = std::make_unique<KZToolCircle>();
    m_symmetryGrid = std::make_unique<KZToolSymmetryGrid>();
    m_snapTarget = std::make_unique<KZMeshNode>();

    // Registration passes plain pointers while the unique_ptr members stay the owners, so the
    // pointers hold good until deleteGizmos.
    addGuide(m_symmetryGrid->mesh());
    addScreenOverlay(m_rectOverlay->mesh());
    addScreenOverlay(m_brushCircle->mesh());
    addScreenOverlay(m_lasso->mesh());
    addScreenOverlay(m_flowCircle->mesh());
    for (KZMeshNode *part : m_handle->parts())
        addGizmo(part);
    addGizmo(m_snapTarget.get());

    m_handle->setFlags(kHandleUniversal);
    m_handleEnabled = true;
    m_handle->setVisible(m_handleShown);
    if (m_view)
        m_handle->updateGeometry(m_view);
    // The handle ends up hidden whatever m_handleShown says; placeHandle or a click on an element
    // shows it later.
    m_handle->setVisible(false);

    m_brushCircle->mesh()->setVisible(false);
    m_lasso->mesh()->setVisible(false);
    m_flowCircle->mesh()->setVisible(false);
    m_snapTarget->setVisible(false);
    m_snapTarget->setOverlayDrawMask(0x2);
    m_snapTarget->setOverrideColor(KZToolMesh::EdgeColorOverride,
                                   kzlive::actFrameColor());
    m_flowCircle->mesh()->setOverrideColor(KZToolMesh::EdgeColorOverride,
                                           kzlive::displayColor(kzlive::kFlowDisplayColor, {1.0f, 0.3f, 0.0f, 1.0f}));
}

// With m_handle gone, the mouse handlers, updateOverlay and placeHandle return early. That one
// test also covers the other gizmos they use, so a gizmo reset on its own would need a test of its
// own there.
void KZToolUniv::deleteGizmos()
{
    m_rectOverlay.reset();
    m_handle.reset();
    m_brushCircle.reset();
    m_lasso.reset();
    m_flowCircle.reset();
    m_symmetryGrid.reset();
    m_snapTarget.reset();
}

// m_handleShown records that a selection calls for the handle, m_handleEnabled whether it may
// appear. Callers set the first before calling, so it can be true while the handle stays hidden.
void KZToolUniv::showHandle()
{
    if (m_handle && m_handleEnabled)
        m_handle->setVisible(true);
}

void KZToolUniv::hideHandle()
{
    if (m_handle)
        m_handle->setVisible(false);
}

// One handle serves whichever view gets the event, so it is prepared for that view before each hit
// test in the press and hover code, and again on an overlay update while it is visible.
void KZToolUniv::prepareHandle(KZOpenGLWidget *view)
{
    if (m_handle)
        m_handle->prepareForView(view);
}

// --- Activation and handle placement --------------------------------------------------------------

void KZToolUniv::activate()
{
    updateHandle();
}

// Nothing about the position is saved: activate works it out again from the selection.
void KZToolUniv::deactivate()
{
    m_handleShown = false;
    hideHandle();
}

// Passing true also points m_dragPick at the current mesh and drops the element it held; the undo
// path passes false and leaves the pick alone.
void KZToolUniv::updateHandle()
{
    placeHandle(true);
}

// An undo step can change the selection or the vertex positions, so the handle is placed again
// from what is selected now.
void KZToolUniv::onUndoIndexChanged(int index)
{
    Q_UNUSED(index)
    placeHandle(false);
}

// A null node leaves the handle as it stands. A node that is not a mesh hides it, even if vertices
// are still selected somewhere.
void KZToolUniv::onCurrentNodeChanged(KZNode *node)
{
    if (!node)
        return;
    if (node->nodeType() == N_MESH) {
        updateHandle();
        return;
    }
    m_handleShown = false;
    hideHandle();
}

// Lists the project's meshes and those carried by unlocked modifiers. Only the modifier's lock is
// tested here; placeHandle checks lock, visibility and deletion of each mesh itself. Without a
// project the list is empty.
QList<KZMeshNode *> KZToolUniv::candidateMeshes()
{
    QList<KZMeshNode *> meshes;
    const KZProject *project = KZProject::instance();
    if (!project)
        return meshes;
    meshes = project->meshes();
    for (KZModifierNode *modifier : project->modifiers()) {
        if (!modifier || modifier->isLocked())
            continue;
        for (int i = 0; i < modifier->attachedMeshCount(); ++i) {
            if (KZMeshNode *mesh = modifier->attachedMesh(i))
                meshes.append(mesh);
        }
    }
    return meshes;
}

// Unlike candidateMeshes this keeps the meshes of locked modifiers, so clearing hot marks reaches
// them too.
QList<KZMeshNode *> KZToolUniv::allToolMeshes()
{
    QList<KZMeshNode *> meshes;
    const KZProject *project = KZProject::instance();
    if (!project)
        return meshes;
    meshes = project->meshes();
    for (KZModifierNode *modifier : project->modifiers()) {
        for (int i = 0; modifier && i < modifier->attachedMeshCount(); ++i) {
            if (KZMeshNode *mesh = modifier->attachedMesh(i))
                meshes.append(mesh);
        }
    }
    return meshes;
}

// With onlyUpToDate, meshes whose dirty() is not 0 are passed over. Hovering over the handle asks
// for that; the start of a brush stroke clears the dirty ones as well.
void KZToolUniv::clearHotMarksOfVisibleMeshes(bool onlyUpToDate)
{
    for (KZMeshNode *mesh : allToolMeshes()) {
        if (!mesh->isVisible() || (onlyUpToDate && mesh->dirty() != 0))
            continue;
        mesh->clearHotMarks();
    }
}

// Puts the handle at the mean of the selection centroids of the usable meshes and turns it to the
// frame of the current node. Each mesh counts once, however many vertices are selected in it:
// centroids at x = 0 from one vertex and x = 4 from three give x = 2, not 3.
void KZToolUniv::placeHandle(bool refreshDragPick)
{
    if (!m_handle)
        return;
    const KZSolution *solution = KZSolution::instance();
    const KZNode *current = solution ? solution->currentNode() : nullptr;

    QList<KZMeshNode *> chosen;
    KZMeshNode *pivot = nullptr;
    for (KZMeshNode *mesh : candidateMeshes()) {
        if (!mesh->isSelectedOrOwnerSelected() || mesh->isDeleted() || !mesh->isVisible()
            || mesh->isLocked())
            continue;
        // Runs before the test for selected vertices, so it also sees meshes that end up not being
        // chosen.
        placementVisits(mesh);
        if (mesh->selectedVertexSet().isEmpty())
            continue;
        chosen.append(mesh);
        const KZNode *producer = mesh->owner();
        // A mesh without an owner is the pivot when it is the current node itself, an owned mesh
        // when its owner is. If the current owner has several chosen meshes, the last one in the
        // list wins.
        if ((!producer && mesh == current) || (producer && producer == current))
            pivot = mesh;
    }
    m_view = solution ? solution->currentView() : nullptr;
    if (chosen.isEmpty()) {
        m_handleShown = false;
        hideHandle();
        return;
    }

    Vector3 centre;
    for (KZMeshNode *mesh : qAsConst(chosen))
        centre += mesh->selectionCentroid();
    // The return above guarantees at least one chosen mesh, so the division is never by zero.
    centre = centre * (1.0f / float(chosen.size()));
    m_handleShown = true;
    showHandle();

    // The element fields are emptied so that the pick names the whole mesh and not a vertex, face
    // or edge clicked earlier. Without a pivot the old pick stays.
    if (pivot && refreshDragPick) {
        m_dragPick.mesh = pivot;
        m_dragPick.vertexIndex = -1;
        m_dragPick.faceIndex = -1;
        m_dragPick.edge = nullptr;
    }
    // The default rotation stays in world space or when no chosen mesh belongs to the current
    // node. Otherwise a mesh carried by a modifier takes the modifier's rotation, and any other
    // mesh its own.
    Quaternion orientation;
    if (pivot && !m_worldSpace) {
        auto *producer = qobject_cast<KZModifierNode *>(pivot->owner());
        orientation = producer ? producer->rotation : pivot->rotation;
    }
    m_handle->setRotation(nullptr, orientation);
    m_handle->setPosition(m_view, centre);
}

// --- Overlays -----------------------------------------------------------------------------------

QRectF KZToolUniv::selectionRect() const
{
    if (m_rectOrigin.x() < m_lastPoint.x() && m_rectOrigin.y() < m_lastPoint.y())
        return QRectF(QPointF(m_rectOrigin), QPointF(m_lastPoint));
    return QRectF(QPointF(m_lastPoint), QPointF(m_rectOrigin));
}

void KZToolUniv::updateOverlay(KZOpenGLWidget *view)
{
    if (!m_handle || !view)
        return;
    // The selection shapes are single meshes shared by the views, so their visibility is set for
    // the view passed in and they show only while it is active.
    const bool active = view->isActive();
    const KZSelectionModes *modes = kzlive::selectionModes();
    if (modes && modes->shape == KZSelectionModes::BrushSelect) {
        // Hidden first and switched on again below while a brush stroke or a radius drag runs. In
        // the opposite order the circle would stay hidden during the stroke.
        m_brushCircle->mesh()->setVisible(false);
        m_flowCircle->mesh()->setVisible(m_flowSelecting && active);
        m_rectOverlay->mesh()->setVisible(false);
    }
    if (m_rectSelecting) {
        m_rectOverlay->mesh()->setVisible(active);
        if (active)
            m_rectOverlay->setRect(selectionRect());
    } else if (m_brushSelecting || m_radiusAdjusting) {
        m_brushCircle->mesh()->setVisible(active);
    } else if (m_lassoSelecting) {
        m_lasso->mesh()->setVisible(active);
    }

    if (m_handle->isVisible())
        prepareHandle(view);

    // The mirror plane of the current mesh, or of the meshes of the current modifier.
    const KZSolution *solution = KZSolution::instance();
    KZNode *current = solution ? solution->currentNode() : nullptr;
    const bool symmetry = modes && modes->symmetry;
    KZMeshNode *grid = m_symmetryGrid->mesh();
    if (auto *mesh = current && current->nodeType() == N_MESH ? qobject_cast<KZMeshNode *>(current)
                                                              : nullptr) {
        const KZTransformSRT srt = mesh->localSRT();
        m_symmetryGrid->setTransform(srt.floats());
        grid->setVisible(symmetry);
    } else if (auto *modifier = current && isModifier(current->nodeType())
                                    ? qobject_cast<KZModifierNode *>(current)
                                    : nullptr) {
        // Stays hidden if the modifier carries no mesh. The grid takes the frame of the modifier,
        // not that of the carried mesh.
        grid->setVisible(false);
        for (int i = 0; i < modifier->attachedMeshCount(); ++i) {
            if (!modifier->attachedMesh(i)) {
                grid->setVisible(false);
                continue;
            }
            const KZTransformSRT srt = modifier->localSRT();
            m_symmetryGrid->setTransform(srt.floats());
            grid->setVisible(symmetry);
        }
    } else {
        grid->setVisible(false);
    }
    m_symmetryGrid->updateGeometry(view);
}

// --- Press --------------------------------------------------------------------------------------

bool KZToolUniv::viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    // Without Alt a press is offered to the handle, then to the element under the pointer, and
    // last starts a region selection. The region start returns false although its flag is set; the
    // move and release handlers carry on from that flag.
    if (!m_handle || !view || !view->camera())
        return false;
    const QPoint position = event->pos();
    m_lastPoint = position;
    // A press during one of these gestures is swallowed, so a second button cannot start another
    // on top of it.
    if (m_rectSelecting || m_brushSelecting || m_lassoSelecting || m_snapping || m_dragging
        || m_flowSelecting)
        return true;

    KZCameraNode *camera = view->camera();
    const float x = float(position.x());
    const float y = float(position.y());
    // buttons() holds all the buttons that are down, so left together with another button is
    // refused too.
    if (event->buttons() != Qt::LeftButton)
        return false;

    if (!KZKeyboard::isAltHeld()) {
        m_rectOrigin = position;
        m_lastPoint = position;
        KZPickStruct hit = freshPick();
        prepareHandle(view);
        // Tested before the elements, so a handle part lying over a vertex wins the press.
        if (m_handle->hitTest(x, y, hit)) {
            armHandleDrag(view, hit, position);
            return true;
        }
        KZPickStruct pick = elementPick();
        pickHotElement(camera, x, y, pick);
        if (pick.mesh) {
            clickElement(view, pick, position);
            return true;
        }
        const KZSelectionModes *modes = kzlive::selectionModes();
        const int shape = modes ? modes->shape : KZSelectionModes::SquareSelect;
        if (shape == KZSelectionModes::SquareSelect) {
            m_rectOverlay->mesh()->setVisible(true);
            m_rectSelecting = true;
        } else if (shape == KZSelectionModes::LassoSelect) {
            m_lasso->clear();
            m_lasso->mesh()->setVisible(true);
            m_lassoSelecting = true;
        } else {
            // The stroke gathers hot marks and the release hands them to selectHotElements, so
            // marks left from hovering are cleared first.
            clearHotMarksOfVisibleMeshes(false);
            m_brushCircle->setCenter(x, y);
            m_brushCircle->mesh()->setVisible(true);
            m_brushSelecting = true;
            // Paired with releaseMouse in the release handler, as is the grab for the radius drag;
            // rectangle and lasso do not grab.
            view->grabMouse();
            // The release reads this count to tell a stroke that met nothing from one that
            // selects. The radius is copied once here, so setRadius during a stroke changes the
            // circle but not the pick.
            m_brushPick.hitCount = 0;
            m_brushPick.radius = m_brushCircle->radius();
        }
        return false;
    }

    // Alt: flow selection on an element of an unlocked mesh, else the brush radius.
    KZPickStruct pick = elementPick();
    pickHotElement(camera, x, y, pick);
    if (!pick.mesh || pick.mesh->isLocked()) {
        // The circle starts at 1 or less and then follows the pointer: an earlier radius of 40
        // drops to 1 here and grows with the drag.
        m_brushCircle->setRadius(std::min(m_brushCircle->radius(), 1.0f));
        m_brushCircle->setCenter(x, y);
        m_brushCircle->mesh()->setVisible(true);
        m_dragOrigin = position;
        m_radiusAdjusting = true;
        view->grabMouse();
        return true;
    }
    m_flowRecords.clear();
    hideHandle();
    m_flowSelecting = true;
    FlowRecord record;
    record.mesh = pick.mesh;
    // The first element fixes the kind for the whole stroke: 1 vertex, 2 edge, 3 face. Vertex is
    // tested first, then face, then edge, the same order as in clickElement.
    if (pick.vertexIndex >= 0) {
        record.kind = 1;
        record.index = pick.vertexIndex;
    } else if (pick.faceIndex >= 0) {
        record.kind = 3;
        record.index = pick.faceIndex;
    } else if (pick.edge) {
        record.kind = 2;
        // Packs both vertex indices into one key, the higher one in the upper 32 bits: edge 3-7
        // gives 7 * 2^32 + 3 = 30064771075. The cast must come before the shift, as a 32-bit value
        // cannot be shifted by 32.
        record.edgeKey = (quint64(pick.edge->higher) << 32) | quint64(pick.edge->lower);
    }
    m_flowRecords.append(record);
    // The circle only marks the pointer; picking during the stroke uses the full margin. A margin
    // of 12 draws a radius of 6.
    m_flowCircle->setRadius(kzlive::vertexClickMargin() * 0.5f);
    m_flowCircle->setCenter(x, y);
    m_flowCircle->mesh()->setVisible(true);
    return true;
}

// Selects the clicked element and arms a drag in the same press, so clicking and pulling is one
// gesture.
void KZToolUniv::clickElement(KZOpenGLWidget *view, const KZPickStruct &picked,
                              const QPoint &position)
{
    KZPickStruct pick = picked;
    KZMeshNode *mesh = pick.mesh;
    KZCameraNode *camera = view->camera();
    mesh->storePositions(false);
    m_dragOrigin = position;
    m_dragging = true;
    m_dragMoved = false;
    m_snapping = false;
    m_fromNavigation = false;
    m_handleStart = pick.point;
    // Must come before the next line, which reads the target back so that the drag plane passes
    // through the picked point.
    camera->setTarget(pick.point);
    m_dragPlanePoint = camera->screenToPlane(position.x(), position.y(), camera->target());

    if (pick.vertexIndex >= 0)
        mesh->clickSelectVertex(pick.vertexIndex);
    else if (pick.faceIndex >= 0)
        mesh->clickSelectFace(pick.faceIndex);
    else if (pick.edge)
        mesh->clickSelectEdge(pick.edge);

    const Qt::KeyboardModifiers held = KZKeyboard::modifiers();
    if (held.testFlag(Qt::ControlModifier) && held.testFlag(Qt::ShiftModifier)) {
        if (pick.vertexIndex >= 0)
            qDebug().nospace() << "picked vertex " << pick.vertexIndex << " of " << mesh->name();
        else if (pick.faceIndex >= 0)
            qDebug().nospace() << "picked face " << pick.faceIndex << " of " << mesh->name();
        else if (pick.edge)
            qDebug().nospace() << "picked edge " << pick.edge->lower << "-" << pick.edge->higher
                               << " of " << mesh->name();
    }

    // The drag flag set above is taken back and setEditing(true) is not reached, so the release
    // that follows finds no gesture and returns false.
    if (!mesh->hasSelection(true, true, true)) {
        // Nothing left to drag: the click does not arm a drag.
        m_dragging = false;
        m_handleShown = false;
        hideHandle();
        return;
    }
    // Pulling a clicked element counts as pulling the centre of the handle. This is why the pick
    // is copied at the top: the caller's one is const.
    pick.handlePart = KZToolHandle::PartCentre;
    m_handleShown = true;
    showHandle();
    prepareDrag(camera);
    m_handle->setRotation(nullptr, m_worldSpace ? Quaternion() : mesh->rotation);
    m_handle->setPosition(view, pick.point);
    m_view = view;
    m_dragPick = pick;
    // Balanced by setEditing(false) at the end of the release handler.
    setEditing(true);
}

// --- Move ---------------------------------------------------------------------------------------

bool KZToolUniv::viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!m_handle || !view || !view->camera())
        return false;
    KZCameraNode *camera = view->camera();
    const QPoint position = event->pos();
    const float x = float(position.x());
    const float y = float(position.y());

    const bool anyState = m_dragging || m_snapping || m_rectSelecting || m_brushSelecting
                          || m_lassoSelecting || m_radiusAdjusting || m_flowSelecting;
    if (!anyState) {
        if (event->buttons() != Qt::NoButton || camera->viewType() == KZCameraNode::UV)
            return false;
        KZPickStruct hit = freshPick();
        prepareHandle(view);
        if (m_handle->hitTest(x, y, hit)) {
            // Over the handle a press would take the handle, so no element is left marked as if it
            // were the target.
            clearHotMarksOfVisibleMeshes(true);
        } else {
            KZPickStruct pick = hoverPick();
            pickHotElement(camera, x, y, pick);
        }
        return false;
    }

    // This is all a rectangle drag needs from a move: it has no branch below, and updateOverlay
    // builds the rectangle from this point and the press point.
    m_lastPoint = position;
    if (m_flowSelecting) {
        m_flowCircle->setCenter(x, y);
        KZPickStruct pick = elementPick();
        // Only elements of the kind picked at the press are looked for; with no record, kind is -1
        // and all three are off.
        const int kind = m_flowRecords.isEmpty() ? -1 : m_flowRecords.first().kind;
        pick.pickVertices = kind == 1;
        pick.pickEdges = kind == 2;
        pick.pickFaces = kind == 3;
        // Keeps the marks of earlier moves, so the stroke adds up until the release selects them
        // all.
        pick.clearHot = false;
        pickHotElement(camera, x, y, pick);
    } else if (m_brushSelecting) {
        m_brushCircle->setCenter(x, y);
        // The pick comes from freshPick, which leaves auxiliary meshes out, so they are let in
        // here and again at the release.
        m_brushPick.skipAuxiliaryMeshes = false;
        pickHotElementsThrough(camera, x, y, m_brushPick);
    } else if (m_radiusAdjusting) {
        const float dx = float(position.x() - m_dragOrigin.x());
        const float dy = float(position.y() - m_dragOrigin.y());
        // The radius is the distance from the press point: 30 right and 40 down gives 50. The
        // circle never goes below 1, while the signal carries the plain distance, which is 0 back
        // at the press point.
        const float d = std::sqrt(dx * dx + dy * dy);
        m_brushCircle->setRadius(std::max(d, 1.0f));
        m_brushCircle->setCenter(float(m_dragOrigin.x()), float(m_dragOrigin.y()));
        emit onRadiusChanged(d);
    } else if (m_lassoSelecting) {
        m_lasso->addPoint(position);
        m_lasso->refresh();
    } else if (m_dragging) {
        dragStep(view, event);
    }
    return true;
}

// --- Release ------------------------------------------------------------------------------------

bool KZToolUniv::viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!m_handle || !view || !view->camera())
        return false;
    KZCameraNode *camera = view->camera();
    // The gesture goes on while the left button alone is still held, so letting go of another
    // button does not end it. The snap branch below does not look at this.
    const bool released = event->buttons() != Qt::LeftButton;
    KZSolution *solution = KZSolution::instance();

    if (m_flowSelecting && released) {
        m_flowSelecting = false;
        if (solution) {
            // The inner block ends the macro's lifetime before setEditing(false). Unlike the
            // brush, this path does not call unselectAll first.
            KZUndoMacro macro(solution, tr("Flow Select"));
            KZPickStruct pick = freshPick();
            selectHotElements(pick, true);
        }
        setEditing(false);
        m_flowCircle->mesh()->setVisible(false);
        return true;
    }
    if (m_snapping) {
        // On true the handler leaves at once without setEditing(false); on false it goes on to the
        // common ending below.
        if (!releaseSnap(event))
            return true;
    } else if (released && m_dragging) {
        releaseDrag(view);
    } else if (released && m_rectSelecting) {
        m_rectOverlay->mesh()->setVisible(false);
        Vector3 centre;
        // The centre is filled in by the call and is used only if something was selected.
        const bool selected = rectSelect(selectionRect(), centre, false);
        finishRegionSelection(view, selected, centre);
        m_rectSelecting = false;
    } else if (released && m_lassoSelecting) {
        m_lasso->addPoint(event->pos());
        // The polygon is copied before clear() empties the lasso, and the release point has been
        // added so that the outline reaches the pointer.
        const QPolygonF polygon = m_lasso->polygon();
        m_lasso->mesh()->setVisible(false);
        m_lasso->clear();
        Vector3 centre;
        const bool selected = lassoSelect(polygon, centre, false);
        finishRegionSelection(view, selected, centre);
        m_lassoSelecting = false;
    } else if (released && m_brushSelecting) {
        // A stroke that met nothing clears the selection, whichever modifier keys are held.
        if (m_brushPick.hitCount == 0) {
            unselectAll();
            selectionCleared();
        } else if (solution) {
            const Qt::KeyboardModifiers held = KZKeyboard::modifiers();
            const bool ctrl = held.testFlag(Qt::ControlModifier);
            KZUndoMacro macro(solution, tr("Brush Select"));
            // With no key the stroke replaces the selection, with Shift it adds, and with Ctrl,
            // alone or with Shift, it passes false to take elements out. Clearing happens inside
            // the macro, so undo brings the old selection back in one step.
            if (!ctrl && !held.testFlag(Qt::ShiftModifier))
                unselectAll();
            m_brushPick.skipAuxiliaryMeshes = false;
            selectHotElements(m_brushPick, !ctrl);
            macro.end();
            camera->setTarget(m_brushPick.point);
        }
        m_brushCircle->mesh()->setVisible(false);
        m_brushSelecting = false;
        view->releaseMouse();
    } else if (released && m_radiusAdjusting) {
        m_radiusAdjusting = false;
        m_brushCircle->mesh()->setVisible(false);
        view->releaseMouse();
    } else {
        return false;
    }
    setEditing(false);
    return true;
}

// Shared ending of the rectangle and the lasso. An empty region drops the whole selection and
// hides the handle; otherwise the camera target and the handle move to the centre of what was
// selected. The rotation of the handle is left as it was.
void KZToolUniv::finishRegionSelection(KZOpenGLWidget *view, bool selected, const Vector3 &centre)
{
    if (!selected) {
        m_handleShown = false;
        hideHandle();
        unselectAll();
        selectionCleared();
        return;
    }
    view->camera()->setTarget(centre);
    m_handleShown = true;
    showHandle();
    m_handle->setPosition(view, centre);
    m_view = view;
}

// Does nothing before the gizmos exist. A brush stroke takes up the new radius at its next press.
void KZToolUniv::setRadius(float radius)
{
    if (m_brushCircle)
        m_brushCircle->setRadius(radius);
}
