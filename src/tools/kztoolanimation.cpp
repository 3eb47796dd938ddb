/*
 * Turns mouse input in a view into bone selection and posing of the current skeleton, and stores
 * the result as keys at the project's current frame. A press is offered first to the handle, then
 * to the bones, and failing both starts an area selection. Handle and bone presses build m_chain
 * and store the press point; later moves pass through dragStep, which measures from that point,
 * and the release writes the keys through endDrag. The chain must therefore exist before the first
 * drag step. The handle is drawn only while it has a bone to sit on and the user's option allows
 * it.
 */
#include "tools/kztoolanimation.h"

#include "app/kzkeyboard.h"
#include "edit/kzeditbone.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzopenglwidget.h"
#include "rig/kzbone.h"
#include "rig/kzboneanimation.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzcameranode.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsolution.h"
#include "tools/kzmouseevent.h"
#include "tools/kztoolbone.h"
#include "tools/kztoolboneregion.h"
#include "tools/kztoolhandle.h"
#include "tools/kztoolmesh.h"
#include "tools/kztooluniv.h"

#include <QRect>

#include <cmath>

using zvm::Quaternion;
using zvm::Vector3;

namespace {

KZSolution *animToolSolution()
{
    return KZSolution::instance();
}

int animToolShape()
{
    const KZSolution *solution = animToolSolution();
    const KZSelectionModes *modes = solution ? solution->editFilter() : nullptr;
    return modes ? modes->shape : KZSelectionModes::SquareSelect;
}

int animToolFrame()
{
    const KZProject *project = KZProject::instance();
    return project ? project->animationFrame() : 0;
}

// The skeleton of "Erase Key" and "DefaultPose": the current bone's, else the current node, else
// the bone panel's.
KZBoneContainer *animToolEraseContainer()
{
    const KZSolution *solution = animToolSolution();
    if (!solution)
        return nullptr;
    // A current bone whose skeleton is deleted ends the search with null; the current node and the
    // bone panel are not tried after it.
    KZNode *bone = solution->currentBone();
    if (bone && bone->nodeType() == N_BONE) {
        // Climbs the control parents until a skeleton turns up. A parent that is no KZCtrlNode
        // ends the climb, and the search goes on with the current node.
        for (KZNode *up = static_cast<KZBone *>(bone)->ctrlParent(); up;) {
            if (auto *container = qobject_cast<KZBoneContainer *>(up))
                return container->isDeleted() ? nullptr : container;
            auto *ctrl = qobject_cast<KZCtrlNode *>(up);
            up = ctrl ? ctrl->ctrlParent() : nullptr;
        }
    }
    KZNode *node = solution->currentNode();
    if (node && node->nodeType() == N_BONECONTAINER) {
        auto *container = qobject_cast<KZBoneContainer *>(node);
        return container && !container->isDeleted() ? container : nullptr;
    }
    auto *container = qobject_cast<KZBoneContainer *>(solution->currentBoneContainer());
    return container && !container->isDeleted() ? container : nullptr;
}

} // namespace

KZToolAnimation::KZToolAnimation(QWidget *parent)
    : KZTool(parent)
{
    setToolId(IdAnimation);
    m_dragPick = KZToolUniv::freshPick();
}

KZToolAnimation::~KZToolAnimation() = default;

void KZToolAnimation::setup()
{
    setupFromEntry();
    setMask(8);
}

void KZToolAnimation::createGizmos()
{
    // The handle doubles as the mark that the gizmos exist, so a second call adds no second set of
    // overlays or parts.
    if (m_handle)
        return;
    m_region.createOverlays(this);

    m_handle = std::make_unique<KZToolHandle>();
    for (KZMeshNode *part : m_handle->parts())
        addGizmo(part);
    // Move arrows and rotate rings; no scale boxes and no outer circle until asked for.
    m_handle->setFlags(m_handle->flags() & ~quint32(KZToolHandle::ScaleBoxes | KZToolHandle::RotateCircle));
    // Hidden until placeHandle finds a bone for it.
    m_handle->setVisible(false);
}

void KZToolAnimation::deleteGizmos()
{
    m_region.deleteOverlays();
    m_handle.reset();
}

// --- Life cycle -----------------------------------------------------------------------------------

KZBoneContainer *KZToolAnimation::currentContainer()
{
    return KZToolBone::currentContainer();
}

void KZToolAnimation::activate()
{
    // The index is ignored there, so this call simply places the handle for the present selection.
    onUndoIndexChanged(0);
    setStateFlag(1);
}

void KZToolAnimation::deactivate()
{
    setStateFlag(0);
}

// Only a skeleton node places the handle here. For a bone node with a view present the handle
// stays as it is, and any other node, or no current view, hides it.
void KZToolAnimation::onCurrentNodeChanged(KZNode *node)
{
    const quint32 type = node ? node->nodeType() : 0;
    if (!node || (type != N_BONE && type != N_BONECONTAINER)) {
        hideHandle();
        return;
    }
    const KZSolution *solution = animToolSolution();
    KZOpenGLWidget *view = solution ? solution->currentView() : nullptr;
    if (!view) {
        hideHandle();
        return;
    }
    if (type == N_BONECONTAINER)
        placeHandle(view, qobject_cast<KZBoneContainer *>(node));
}

// Also serves as the general refresh after key erasing, a finished drag, activation and a change
// of axes. It drops stale bones from the chain before it places the handle again.
void KZToolAnimation::onUndoIndexChanged(int index)
{
    Q_UNUSED(index)
    const KZSolution *solution = animToolSolution();
    if (!solution || (!solution->currentNode() && !solution->currentBone())) {
        hideHandle();
        return;
    }
    KZBoneContainer *container = currentContainer();
    KZOpenGLWidget *view = solution->currentView();
    if (!container || !container->isVisible() || !view) {
        hideHandle();
        return;
    }
    // A bone that left the skeleton leaves the drag chain too.
    kzedit::pruneBonePoseChain(container, m_chain);
    placeHandle(view, container);
}

// Clears only the "has a place" half of the visibility; the user's choice in m_handleEnabled
// survives, so the next placeHandle can honour it.
void KZToolAnimation::hideHandle()
{
    m_handleShown = false;
    if (m_handle)
        m_handle->setVisible(false);
}

// Puts the handle on the first bone to pose. This has side effects beyond the handle: that bone
// becomes the solution's current bone and the view's camera target moves to the handle point.
void KZToolAnimation::placeHandle(KZOpenGLWidget *view, KZBoneContainer *container)
{
    if (!m_handle)
        return;
    if (!container || container->isLocked()) {
        hideHandle();
        return;
    }
    KZBone *bone = kzedit::firstPoseBone(container);
    if (!bone) {
        hideHandle();
        return;
    }
    if (KZSolution *solution = animToolSolution())
        solution->setCurrentBone(bone);
    // The head wins when its flag is set, even if the tail is flagged too; without the head flag
    // the handle goes to the tail.
    const Vector3 point = (bone->partFlags & KZBonePick::Head) ? bone->headPosition() : bone->tailPosition();
    // The press and the drag steps project the pointer onto the plane given by the camera target,
    // so the target has to lie where the handle is for the motion to match the pointer at that
    // depth.
    if (view && view->camera())
        view->camera()->setTarget(point);
    // World space gives the identity rotation, so the arrows and rings follow the world axes;
    // otherwise they take the bone's own pose frame.
    m_handle->setRotation(nullptr, m_worldSpace ? Quaternion() : kzedit::bonePoseFrame(bone));
    m_handle->setPosition(view, point);
    m_handleShown = true;
    m_handle->setVisible(m_handleEnabled);
}

// Runs before each hit test and overlay update, because one handle serves several views and has to
// be prepared for the one in use.
void KZToolAnimation::prepareHandle(KZOpenGLWidget *view)
{
    if (m_handle)
        m_handle->prepareForView(view);
}

void KZToolAnimation::rebuildChain(KZBoneContainer *container)
{
    m_chain = kzedit::buildBonePoseChain(container);
}

void KZToolAnimation::updateOverlay(KZOpenGLWidget *view)
{
    if (!m_handle || !view)
        return;
    // The shape is read anew on each update, so a change of the selection mode reaches the overlay
    // without a separate notice.
    m_region.updateOverlay(view, animToolShape());
    prepareHandle(view);
}

// --- Options ------------------------------------------------------------------------------------

void KZToolAnimation::setRadius(float radius)
{
    m_region.setRadius(radius);
}

void KZToolAnimation::setWorldSpace(bool world)
{
    m_worldSpace = world;
    if (!m_handle)
        return;
    // Placing the handle also changes the current bone and the camera target, so it is left alone
    // while another tool is current. The setting itself is already stored.
    if (currentToolId() == IdAnimation)
        onUndoIndexChanged(0);
    if (KZSolution *solution = animToolSolution())
        solution->updateViews(31);
}

void KZToolAnimation::setShowRotateCircle(bool show)
{
    setShowHandle(show);
}

void KZToolAnimation::setShowHandle(bool show)
{
    if (!m_handle) {
        m_handleEnabled = show;
        return;
    }
    const quint32 flags = m_handle->flags();
    setHandleFlags(show ? flags | KZToolHandle::Enabled : flags & ~quint32(KZToolHandle::Enabled));
}

void KZToolAnimation::showRotateCircle(bool show)
{
    if (!m_handle)
        return;
    const quint32 flags = m_handle->flags();
    setHandleFlags(show ? flags | KZToolHandle::RotateCircle : flags & ~quint32(KZToolHandle::RotateCircle));
}

quint32 KZToolAnimation::handleFlags() const
{
    return m_handle ? m_handle->flags() : 0;
}

// The one place where flags of an existing handle change after its creation. m_handleEnabled is
// taken from the Enabled bit, so both stay in step, and the handle appears only if it also has a
// bone to sit on.
void KZToolAnimation::setHandleFlags(quint32 flags)
{
    if (!m_handle)
        return;
    m_handle->setFlags(flags);
    m_handleEnabled = flags & KZToolHandle::Enabled;
    m_handle->setVisible(m_handleEnabled && m_handleShown);
    const KZSolution *solution = animToolSolution();
    if (KZOpenGLWidget *view = solution ? solution->currentView() : nullptr)
        m_handle->updateGeometry(view);
}

void KZToolAnimation::applyOption(int toolId, const QString &option, const QVariant &value)
{
    // Options carry the id of the tool they are meant for. Of the options below only
    // "rotateCircle" reads the value; the other two act as plain commands.
    if (toolId != IdAnimation)
        return;
    if (option == QLatin1String("rotateCircle"))
        showRotateCircle(value.toBool());
    else if (option == QLatin1String("eraseKey"))
        eraseSelectedKeys();
    else if (option == QLatin1String("defaultPose"))
        eraseAllKeys();
}

// --- Keys -------------------------------------------------------------------------------------------

void KZToolAnimation::eraseSelectedKeys()
{
    // The skeleton is looked up from the current bone first, unlike currentContainer, which starts
    // with the bone panel. When nothing was erased the handle and the views are left untouched.
    KZBoneContainer *container = animToolEraseContainer();
    if (!kzedit::erasePoseKeys(animToolSolution(), container, true, animToolFrame()))
        return;
    onUndoIndexChanged(0);
    if (KZSolution *solution = animToolSolution())
        solution->updateViews(31);
}

void KZToolAnimation::eraseAllKeys()
{
    KZBoneContainer *container = animToolEraseContainer();
    if (!kzedit::erasePoseKeys(animToolSolution(), container, false, animToolFrame()))
        return;
    onUndoIndexChanged(0);
    if (KZSolution *solution = animToolSolution())
        solution->updateViews(31);
}

// --- Press ----------------------------------------------------------------------------------------

bool KZToolAnimation::viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    // A running area selection swallows further presses, so a second button cannot start a handle
    // or bone drag in the middle of it.
    if (m_region.isSelecting())
        return true;
    KZBoneContainer *container = currentContainer();
    if (!container || container->isLocked() || !view || !view->camera() || !m_handle)
        return false;
    // Shift with the right button clears the skeleton's whole animation, as one step.
    if (event->buttons() == Qt::RightButton && KZKeyboard::isShiftHeld()) {
        kzedit::clearPoseKeys(animToolSolution(), container);
        return false;
    }
    // The comparison is exact: the left button together with another one starts nothing.
    if (event->buttons() != Qt::LeftButton)
        return false;
    const QPoint at = event->pos();
    KZCameraNode *camera = view->camera();
    m_region.setPressPoint(at);
    // Must be cleared before any new press, since a bone left here would make dragStep turn about
    // the view axis whatever part was grabbed.
    m_bodyBone = nullptr;
    KZPickStruct hit = KZToolUniv::freshPick();
    prepareHandle(view);
    // The handle is tested before the bones, so it wins where it covers one. The selection is then
    // left as it is and only the chain is rebuilt.
    if (m_handle->isVisible() && m_handle->hitTest(float(at.x()), float(at.y()), hit)) {
        rebuildChain(container);
        m_pressPosition = at;
        m_pressed = true;
        m_dragging = false;
        // The zero point of the drag, on the plane through the camera target; dragStep projects
        // onto the same plane, so the difference is the pointer's motion in world units.
        m_pressPlanePoint = camera->screenToPlane(at.x(), at.y(), camera->target());
        m_dragPick = KZToolUniv::freshPick();
        m_dragPick.handlePart = hit.handlePart;
        setEditing(true);
        return true;
    }
    return pressBone(event, view, container);
}

// Selects the bone under the pointer and readies it for dragging in the same press. The skeleton
// is projected through this view's camera first because hitBone works with view pixels.
bool KZToolAnimation::pressBone(KZMouseEvent *event, KZOpenGLWidget *view, KZBoneContainer *container)
{
    const QPoint at = event->pos();
    KZCameraNode *camera = view->camera();
    KZToolBoneRegion::projectSkeleton(container, camera);
    const KZBonePick pick = container->hitBone(float(at.x()), float(at.y()), false);
    if (!pick.bone)
        return startArea(event, view, container);
    m_dragPick = KZToolUniv::freshPick();
    // A drag begun on a bone counts as a drag of the handle's centre, a free move without an axis,
    // unless m_bodyBone turns it into a rotation.
    m_dragPick.handlePart = KZToolHandle::PartCentre;
    m_pressPlanePoint = pick.position;
    m_pressPosition = at;
    if (pick.part == KZBonePick::Tail) {
        camera->setTarget(pick.bone->tailPosition());
    } else {
        // Covers the head and the body alike. A body hit on a polygon bone moves the target on to
        // the point hit and sets m_bodyBone; any other body hit keeps the head and drags as a
        // move.
        camera->setTarget(pick.bone->headPosition());
        Vector3 bodyPoint;
        if (pick.part == KZBonePick::Body && pick.bone->viewType() == KZBone::ViewPolygon
            && container->pickBonePlane(camera, float(at.x()), float(at.y()), pick.bone, bodyPoint)) {
            m_bodyBone = pick.bone;
            m_bodyRecord = kzedit::makeBoneChainRecord(pick.bone);
            m_bodyRecord.extra[6] = bodyPoint.x;
            m_bodyRecord.extra[7] = bodyPoint.y;
            m_bodyRecord.extra[8] = bodyPoint.z;
            camera->setTarget(bodyPoint);
        }
    }
    m_pressed = true;
    m_dragging = false;
    const bool shift = KZKeyboard::isShiftHeld();
    // Shift takes precedence: with Shift and Ctrl both held, the click counts as a Shift click.
    kzedit::clickSelectPoseBone(container, pick, shift, !shift && KZKeyboard::isCtrlHeld());
    // Has to follow the click, which may change the selection the chain is built for.
    rebuildChain(container);
    return false;
}

bool KZToolAnimation::startArea(KZMouseEvent *event, KZOpenGLWidget *view, KZBoneContainer *container)
{
    Q_UNUSED(event)
    return m_region.press(view, container, animToolShape(), false);
}

// --- Move -----------------------------------------------------------------------------------------

bool KZToolAnimation::viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    const QPoint at = event->pos();
    // A negative radius means the shape did not change it, so the signal goes out only for values
    // from zero up.
    float radius = -1.0f;
    if (m_region.moveShape(at, &radius)) {
        if (radius >= 0.0f)
            emit onRadiusChanged(radius);
        return true;
    }
    KZBoneContainer *container = currentContainer();
    if (!container || !view || !view->camera())
        return false;
    if (m_region.moveBrush(at, container, view->camera()))
        return true;
    // A press becomes a drag once the horizontal and vertical distances together reach the margin,
    // cut to a whole number. With a margin of 4, a move of 3 right and 1 down is enough. That move
    // only sets the flag; the pose follows from the next one, which includes the distance already
    // covered.
    if (m_pressed && !m_dragging) {
        if ((at - m_pressPosition).manhattanLength() >= int(operationMargin())) {
            m_dragging = true;
            return true;
        }
    } else if (m_pressed) {
        dragStep(view, container, at);
        return true;
    }
    hover(event, view, container);
    return false;
}

// Applies the whole motion since the press, not the part since the last move: m_pressPlanePoint
// and m_pressPosition stay fixed during the drag. An angle or offset passed on from here is thus a
// total, and returning to the press point brings it back to zero.
void KZToolAnimation::dragStep(KZOpenGLWidget *view, KZBoneContainer *container, const QPoint &at)
{
    kzedit::pruneBonePoseChain(container, m_chain);
    if (m_chain.records.isEmpty() || !m_handle)
        return;
    KZCameraNode *camera = view->camera();
    KZSolution *solution = animToolSolution();
    Vector3 delta = camera->screenToPlane(at.x(), at.y(), camera->target()) - m_pressPlanePoint;
    const float dx = float(at.x() - m_pressPosition.x());
    quint32 part = m_dragPick.handlePart;
    const Quaternion orientation = m_handle->orientation();
    // For arrows the motion is turned into the handle's own axes, where single components can be
    // dropped. The centre keeps world axes, as it uses all three.
    if (part != KZToolHandle::PartCentre)
        delta = delta * orientation.conjugate();
    // Dragging a bone's body overrides the centre part set at the press. The membership test drops
    // a bone that has left the skeleton since then.
    if (m_bodyBone && container->containsBone(m_bodyBone))
        part = KZToolHandle::PartRotateCircle;

    if (part & KZToolHandle::PartCentre) {
        // Only the axis of an arrow drag counts, back in world axes.
        if (part != KZToolHandle::PartCentre) {
            // For an arrow along X, a motion of (2, 1, 0.5) in handle axes is kept as (2, 0, 0)
            // and then turned back into world axes.
            const Vector3 kept((part & KZToolHandle::PartX) ? delta.x : 0.0f,
                               (part & KZToolHandle::PartY) ? delta.y : 0.0f,
                               (part & KZToolHandle::PartZ) ? delta.z : 0.0f);
            delta = kept * orientation;
        }
        if (kzedit::movesDirectly(m_chain)) {
            m_handle->setOffset(view, delta);
            kzedit::translatePoseBone(container, m_chain, delta);
        } else {
            if (solution)
                solution->message(QString::asprintf("X:%.3f    Y:%.3f    Z:%.3f ", double(delta.x), double(delta.y),
                                                     double(delta.z)),
                                  0);
            // The offset comes first because the chain is pulled towards the handle's position,
            // which must already include this step.
            m_handle->setOffset(view, delta);
            kzedit::ikPoseChain(container, m_chain, m_handle->position());
        }
    } else if (part & (KZToolHandle::PartRotateX | KZToolHandle::PartRotateY | KZToolHandle::PartRotateZ)) {
        // Only horizontal motion counts, at 0.005 radians per pixel: 100 pixels to the right give
        // 0.5 radians, shown as 28.648 degrees, and moving left turns the other way.
        float angle = dx * 0.005f;
        Vector3 axis(1.0f, 0.0f, 0.0f);
        if (part & KZToolHandle::PartRotateY)
            axis = Vector3(0.0f, 1.0f, 0.0f);
        else if (part & KZToolHandle::PartRotateZ)
            axis = Vector3(0.0f, 0.0f, m_handle->isZReversed() ? 1.0f : -1.0f);
        axis = axis * orientation;
        // Snapping works on the total angle, so rounding does not add up from move to move.
        if (KZKeyboard::isShiftHeld())
            angle = kzedit::snapPoseAngle(angle);
        if (solution)
            solution->message(QString::asprintf("Rotate:%.3f", double(angle * 57.29577951308232f)), 0);
        kzedit::turnPoseBone(container, m_chain, axis, angle, false);
    } else if (part == KZToolHandle::PartRotateCircle) {
        const Vector3 c = camera->project(m_handle->position());
        // The angle swept around the handle's centre on screen, from the press point to the
        // pointer; this is why the centre is projected to view pixels first.
        float angle = kzedit::sweptPoseAngle(QPointF(c.x, c.y), QPointF(m_pressPosition), QPointF(at));
        if (KZKeyboard::isShiftHeld())
            angle = kzedit::snapPoseAngle(angle);
        if (solution)
            solution->message(QString::asprintf("Rotate:%.3f", double(angle * 57.29577951308232f)), 0);
        Quaternion viewRotation;
        viewRotation.setRotation(camera->view());
        // The view's Z axis expressed in world axes: the conjugate undoes the camera's rotation.
        const Vector3 axis = Vector3(0.0f, 0.0f, 1.0f) * viewRotation.conjugate();
        kzedit::turnPoseBone(container, m_chain, axis, angle, true);
    } else if (KZBoneAnimation *store = container->animation()) {
        store->updateAllPoses();
    }
    if (solution)
        solution->updateViews(31);
}

void KZToolAnimation::hover(KZMouseEvent *event, KZOpenGLWidget *view, KZBoneContainer *container)
{
    if (event->buttons() != Qt::NoButton)
        return;
    const QPoint at = event->pos();
    KZPickStruct hit = KZToolUniv::freshPick();
    prepareHandle(view);
    if (m_handle && m_handle->isVisible() && m_handle->hitTest(float(at.x()), float(at.y()), hit)) {
        // The handle lies over the bones here, so the hot mark is taken off the visible ones;
        // otherwise a bone would still look like the target of the next press.
        for (KZBone *bone : container->bones()) {
            if (!bone || bone->isDeleted() || !bone->isVisible())
                continue;
            for (KZMeshNode *mesh : bone->madeMeshes()) {
                if (mesh)
                    mesh->clearAllEdgeFlags(KZEdge::Hot);
            }
        }
        return;
    }
    KZToolBoneRegion::projectSkeleton(container, view->camera());
    container->hitBone(float(at.x()), float(at.y()), false);
}

// --- Release --------------------------------------------------------------------------------------

bool KZToolAnimation::viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    KZBoneContainer *container = currentContainer();
    if (!container || container->isLocked())
        return false;
    // On a release, buttons() holds those still down, so the drag ends with the last button. A
    // press that never became a drag writes no keys.
    if (event->buttons() == Qt::NoButton && m_pressed) {
        if (m_dragging)
            endDrag(view, container);
        m_pressed = m_dragging = false;
        m_bodyBone = nullptr;
        setEditing(false);
        return true;
    }
    return endArea(event, view, container);
}

// Bones that left the skeleton during the drag are dropped before the keys are written. If no key
// is written, the handle and the camera target stay where the drag left them.
void KZToolAnimation::endDrag(KZOpenGLWidget *view, KZBoneContainer *container)
{
    kzedit::pruneBonePoseChain(container, m_chain);
    if (!kzedit::writePoseKeys(animToolSolution(), container, m_chain, animToolFrame()))
        return;
    if (m_handle) {
        if (view && view->camera())
            view->camera()->setTarget(m_handle->position());
        m_handle->setPosition(view, m_handle->position());
    }
    // Places the handle from the bone itself, which may differ from the dragged position, for
    // instance when the chain could not reach it.
    onUndoIndexChanged(0);
}

// Does nothing while the left button alone is still down. Shift and Ctrl are read at the release,
// so the keys held then, not at the press, go to the selection.
bool KZToolAnimation::endArea(KZMouseEvent *event, KZOpenGLWidget *view, KZBoneContainer *container)
{
    if (event->buttons() == Qt::LeftButton)
        return false;
    if (!m_region.release(view, container, event->pos(), KZKeyboard::isShiftHeld(), KZKeyboard::isCtrlHeld()))
        return false;
    setEditing(false);
    return true;
}
