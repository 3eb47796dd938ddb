// The extrude tool's object: gizmos, overlays and the view input. The working copy and the
// commit are in kztoolextrudebuild.cpp.
#include "tools/kztoolextrude.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshcommit.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshselection.h"
#include "mesh/kzpickstruct.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzlivereads.h"
#include "scene/kznodetype.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kztransformsrt.h"
#include "tools/kzmouseevent.h"
#include "tools/kztoolmesh.h"
#include "tools/kztooluniv.h"
#include "undo/kzundomacro.h"

#include <cmath>
#include <cstdlib>

using zvm::Vector3;
using zvm::Vector4;

namespace {

// Faces only, whatever the element modes, clearing earlier hot marks.
KZPickStruct facePick(float radius)
{
    KZPickStruct pick = KZToolUniv::freshPick();
    pick.pickVertices = false;
    pick.pickEdges = false;
    pick.pickFaces = true;
    pick.allElementKinds = true;
    pick.radius = radius;
    return pick;
}

bool onlyLeftButton(const KZMouseEvent *event)
{
    // An equality, not a flag test: left plus right gives false. In a release event buttons()
    // lists what is still held, so true there means that another button went up while the left one
    // stays down.
    return event->buttons() == Qt::LeftButton;
}

} // namespace

KZToolExtrude::KZToolExtrude(QWidget *parent)
    : KZTool(parent)
{
    setToolId(14);
}

KZToolExtrude::~KZToolExtrude() = default;

void KZToolExtrude::setup()
{
    setupFromEntry();
}

void KZToolExtrude::setMode(int mode)
{
    m_mode = mode;
}

// --- Gizmos -------------------------------------------------------------------------------------

void KZToolExtrude::createGizmos()
{
    if (m_workingMesh)
        return;
    m_workingMesh = std::make_unique<KZMeshNode>();
    // The copy starts hidden and is shown once a drag passes the margin. The guide list gets a
    // plain pointer, while m_workingMesh keeps the ownership.
    m_workingMesh->setOverlayDrawMask(0x2);
    m_workingMesh->setOverrideColor(KZToolMesh::EdgeColorOverride,
                                    kzlive::actFrameColor());
    m_workingMesh->setDirty(KZMeshNode::DirtyAll);
    m_workingMesh->setVisible(false);
    addGuide(m_workingMesh.get());

    m_symmetryGrid = std::make_unique<KZToolSymmetryGrid>();
    addGuide(m_symmetryGrid->mesh());

    m_flowCircle = std::make_unique<KZToolCircle>();
    m_flowCircle->mesh()->setVisible(false);
    m_flowCircle->mesh()->setOverrideColor(KZToolMesh::EdgeColorOverride,
                                           kzlive::displayColor(kzlive::kFlowDisplayColor, {1.0f, 0.3f, 0.0f, 1.0f}));
    addScreenOverlay(m_flowCircle->mesh());
}

void KZToolExtrude::deleteGizmos()
{
    // Cleared first, while the mesh still exists, because this empties both the extrude
    // operation's data and the mesh.
    clearWorkingCopy();
    m_workingMesh.reset();
    m_flowCircle.reset();
    m_symmetryGrid.reset();
}

void KZToolExtrude::updateOverlay(KZOpenGLWidget *view)
{
    // The grid stands for the flow circle too: createGizmos makes both and deleteGizmos drops
    // both, so the circle is used below without a check of its own.
    if (!m_symmetryGrid || !view)
        return;
    if (m_flowSelecting)
        m_flowCircle->mesh()->setVisible(view->isActive());
    const KZSolution *solution = KZSolution::instance();
    KZNode *current = solution ? solution->currentNode() : nullptr;
    KZMeshNode *grid = m_symmetryGrid->mesh();
    // The && binds tighter than the ?:, so the cast is tried only for a current node of mesh type.
    // A non-null mesh also proves that solution is set, which the branch relies on.
    if (auto *mesh = current && current->nodeType() == N_MESH ? qobject_cast<KZMeshNode *>(current) : nullptr) {
        const KZTransformSRT srt = mesh->localSRT();
        // The layout is scale x, y, z at 0 to 2, rotation with w first at 3 to 6, and translation
        // at 7 to 9.
        const float frame[10] = {srt.scale.x,      srt.scale.y,      srt.scale.z,      srt.rotation.w,
                                 srt.rotation.x,   srt.rotation.y,   srt.rotation.z,   srt.translation.x,
                                 srt.translation.y, srt.translation.z};
        m_symmetryGrid->setTransform(frame);
        const KZSelectionModes *modes = solution->editFilter();
        grid->setVisible(modes && modes->symmetry);
    } else {
        grid->setVisible(false);
    }
    m_symmetryGrid->updateGeometry(view);
}

// --- Press --------------------------------------------------------------------------------------

bool KZToolExtrude::viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    // A further button pressed during a drag is swallowed, so it can neither restart the extrude
    // nor reach the view.
    if (m_extruding)
        return true;
    if (!view || !view->camera() || !onlyLeftButton(event))
        return false;
    KZCameraNode *camera = view->camera();
    const QPoint position = event->pos();
    const float x = float(position.x());
    const float y = float(position.y());

    if (!KZKeyboard::modifiers().testFlag(Qt::AltModifier)) {
        KZPickStruct pick = facePick(10.0f);
        pickHotElement(camera, x, y, pick);
        // A press on empty space or on a locked mesh just arms the unselect, which the release
        // carries out; false hands the press on to the view.
        if (!pick.mesh || pick.faceIndex < 0 || pick.mesh->isLocked()) {
            m_pendingUnselect = true;
            return false;
        }
        m_pressPosition = position;
        m_extruding = true;
        m_moved = false;
        m_pendingUnselect = false;
        m_pickedPoint = pick.point;
        // The target moves to the picked point before the projection below, so the drag plane
        // passes through the spot that was pressed. The move handler projects onto the same
        // target, which makes the two points comparable.
        camera->setTarget(pick.point);
        m_pressPoint = camera->screenToPlane(position.x(), position.y(), camera->target());
        // The click changes the selection at the press, well before buildPreview reads it, so the
        // drag works on the outcome of this click.
        pick.mesh->clickSelectFace(pick.faceIndex);
        setEditing(true);
        return true;
    }

    // Alt: a flow selection starts on a face of an unlocked mesh.
    KZPickStruct pick = facePick(kzlive::vertexClickMargin());
    pickHotElement(camera, x, y, pick);
    if (!pick.mesh || pick.faceIndex < 0 || pick.mesh->isLocked() || !m_flowCircle)
        return false;
    m_flowSelecting = true;
    // The circle is drawn at half the pick radius: a margin of 12 picks within 12 and shows a
    // circle of radius 6.
    m_flowCircle->setRadius(kzlive::vertexClickMargin() * 0.5f);
    m_flowCircle->setCenter(x, y);
    m_flowCircle->mesh()->setVisible(true);
    return true;
}

// --- Move ---------------------------------------------------------------------------------------

bool KZToolExtrude::viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!view || !view->camera())
        return false;
    KZCameraNode *camera = view->camera();
    const QPoint position = event->pos();
    const float x = float(position.x());
    const float y = float(position.y());

    if (m_flowSelecting) {
        if (m_flowCircle)
            m_flowCircle->setCenter(x, y);
        KZPickStruct pick = facePick(kzlive::vertexClickMargin());
        pick.allElementKinds = false;
        // Earlier hot marks stay, so the faces passed by the cursor add up until the release
        // selects them.
        pick.clearHot = false;
        pickHotElement(camera, x, y, pick);
        return true;
    }
    if (!m_extruding) {
        KZPickStruct pick = facePick(10.0f);
        pickHotElement(camera, x, y, pick);
        return false;
    }

    view->setCursor(Qt::SizeHorCursor);
    if (!m_moved) {
        // Below the margin the gesture remains a click. With a margin of 5, an offset of (3, 1)
        // counts 4 and waits, while (3, 2) counts 5 and starts the drag.
        const int distance = (position - m_pressPosition).manhattanLength();
        if (distance < int(operationMargin()))
            return true;
        m_moved = true;
        // The copy is built once per drag, on the move that passes the margin. That move only
        // builds and shows it; later moves place its vertices.
        buildPreview(camera);
        if (m_workingMesh)
            m_workingMesh->setVisible(true);
        return true;
    }

    const Vector3 point = camera->screenToPlane(position.x(), position.y(), camera->target());
    // The size comes from world X and the sign from the screen, so a drag to the right is positive
    // even when the camera looks from behind and world X falls that way. Press at x 2.0 and cursor
    // at 3.5 give 1.5, or -1.5 when the cursor is left of the press.
    float value = std::fabs(point.x - m_pressPoint.x);
    if (position.x() < m_pressPosition.x())
        value = -value;
    if (m_mode == Offset)
        applyOffset(value);
    else
        applyDistance(value);
    // commit hands m_value to the extrude operation, so it has to match the value just applied.
    m_value = value;
    emit onExtrudeValueChanged(value);
    return true;
}

// --- Release ------------------------------------------------------------------------------------

bool KZToolExtrude::viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (onlyLeftButton(event))
        return false;
    KZSolution *solution = KZSolution::instance();
    if (m_flowSelecting) {
        m_flowSelecting = false;
        if (solution) {
            // The macro lives in this inner block, so it is destroyed before editing is switched
            // off.
            KZUndoMacro macro(solution, tr("Flow Select"));
            KZPickStruct pick = KZToolUniv::freshPick();
            selectHotElements(pick, true);
        }
        setEditing(false);
        if (m_flowCircle)
            m_flowCircle->mesh()->setVisible(false);
        return true;
    }
    if (m_extruding) {
        if (view)
            view->setCursor(Qt::ArrowCursor);
        // Without a move past the margin this was a plain click: the selection made at the press
        // stands and no geometry is committed.
        if (m_moved)
            commit();
        m_extruding = false;
        // Hiding is enough here, since buildPreview empties the copy before it fills it again.
        if (m_workingMesh)
            m_workingMesh->setVisible(false);
        setEditing(false);
        return true;
    }
    if (m_pendingUnselect) {
        m_pendingUnselect = false;
        unselectAll();
        setEditing(false);
        return true;
    }
    return false;
}

// --- Apply --------------------------------------------------------------------------------------

void KZToolExtrude::applyValue(float v)
{
    // Stored first because commit reads m_value and not the argument.
    m_value = v;
    const KZSolution *solution = KZSolution::instance();
    KZOpenGLWidget *view = solution ? solution->currentView() : nullptr;
    if (!view || !view->camera())
        return;
    buildPreview(view->camera());
    // An empty copy means there was nothing to extrude, for instance no selected mesh, so no
    // commit is made.
    if (!m_workingMesh || m_workingMesh->faceCount() == 0)
        return;
    if (m_mode == Offset)
        applyOffset(v);
    else
        applyDistance(v);
    commit();
}
