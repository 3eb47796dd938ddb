/*
 * Adjusts, region-selects and creates bones in the current bone container, from the views or from
 * the navigation dock. A left press projects the skeleton for its view and then starts a drag, a
 * region or, in mode 1, a new bone. Moves feed dragStep or placePreview, and the release commits
 * through the kzedit functions. Drags work on m_records, so these must be built at the press.
 * m_armed marks a press in progress, m_dragging a passed margin and m_snapped a snap target taken.
 * onUndoIndexChanged places the handle again afterwards.
 */
#include "tools/kztoolbone.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzopenglwidget.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzcameranode.h"
#include "scene/kzlivereads.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kzmouseevent.h"
#include "tools/kztoolhandle.h"
#include "tools/kztoolmesh.h"
#include "tools/kztooluniv.h"

#include <QDebug>
#include <QRect>

#include <cmath>

using zvm::Quaternion;
using zvm::Vector3;

namespace {

// Several helpers below read through this at each call, so a changed option counts from the next
// event on; each has a fallback for when no solution exists.
KZSolution *boneToolSolution()
{
    return KZSolution::instance();
}

bool boneToolSymmetry()
{
    const KZSolution *solution = boneToolSolution();
    const KZSelectionModes *modes = solution ? solution->editFilter() : nullptr;
    return modes && modes->symmetry;
}

int boneToolShape()
{
    const KZSolution *solution = boneToolSolution();
    const KZSelectionModes *modes = solution ? solution->editFilter() : nullptr;
    return modes ? modes->shape : KZSelectionModes::SquareSelect;
}

quint32 boneToolSnapWord()
{
    const KZSolution *solution = boneToolSolution();
    return solution ? solution->snapOptions() : quint32(KZSolution::DefaultSnapOptions);
}

// The search distance trySnap gives to the joint search; 12 applies when there are no settings.
float boneToolSnapMargin()
{
    const KZSettings *settings = KZSettings::instance();
    return settings ? settings->snapMargin : 12.0f;
}

// A null container counts as locked, so one test covers both cases and a caller that passes it may
// use the pointer.
bool boneToolLocked(const KZBoneContainer *container)
{
    return !container || container->isLocked();
}

} // namespace

KZToolBone::KZToolBone(QWidget *parent)
    : KZTool(parent)
{
    setToolId(IdBone);
    m_handlePick = KZToolUniv::freshPick();
    m_snapPick = KZToolUniv::freshPick();
}

KZToolBone::~KZToolBone() = default;

void KZToolBone::setup()
{
    setupFromEntry();
    setMask(8);
}

void KZToolBone::createGizmos()
{
    // The handle stands for the whole set: all gizmos are created and deleted together.
    if (m_handle)
        return;
    m_preview = std::make_unique<KZMeshNode>();
    m_preview->setOverlayDrawMask(10);
    for (int i = 0; i < 4; ++i)
        m_preview->setOverrideColor(i, zvm::Vector4(1.0f, 1.0f, 1.0f, 0.8f));
    m_preview->setDirty(0x7fff);
    m_preview->setVisible(false);
    addGizmo(m_preview.get());

    m_region.createOverlays(this);
    m_symmetryGrid = std::make_unique<KZToolSymmetryGrid>();
    addGuide(m_symmetryGrid->mesh());
    m_symmetryGrid->mesh()->setVisible(false);

    m_handle = std::make_unique<KZToolHandle>();
    for (KZMeshNode *part : m_handle->parts())
        addGizmo(part);
    // The rotate circle starts switched off; the "rotateCircle" option turns its flag on through
    // setHandleFlags.
    m_handle->setFlags(m_handle->flags() & ~quint32(KZToolHandle::RotateCircle));
    m_handle->setVisible(false);

    m_snapHighlight = std::make_unique<KZMeshNode>();
    m_snapHighlight->setOverlayDrawMask(2);
    m_snapHighlight->setOverrideColor(KZToolMesh::EdgeColorOverride, kzlive::actFrameColor());
    m_snapHighlight->setVisible(false);
    addGizmo(m_snapHighlight.get());
}

void KZToolBone::deleteGizmos()
{
    // From here until the next createGizmos the pointers are null, which is why the handle methods
    // test m_handle first.
    m_preview.reset();
    m_region.deleteOverlays();
    m_symmetryGrid.reset();
    m_handle.reset();
    m_snapHighlight.reset();
}

// --- Life cycle -----------------------------------------------------------------------------------

KZBoneContainer *KZToolBone::currentContainer()
{
    // Tries three sources in order: the solution's current bone container, the container above the
    // current bone, then the current node itself.
    const KZSolution *solution = boneToolSolution();
    if (!solution)
        return nullptr;
    // A deleted container ends the search with null; the other two sources are not tried.
    if (auto *container = qobject_cast<KZBoneContainer *>(solution->currentBoneContainer()))
        return container->isDeleted() ? nullptr : container;
    KZNode *bone = solution->currentBone();
    if (bone && bone->nodeType() == N_BONE) {
        // Climbs the control parents until one is a container or the chain ends. For a bone whose
        // parent is a bone lying directly in the container, the first cast fails and one turn of
        // the loop finds the container.
        auto *container = qobject_cast<KZBoneContainer *>(static_cast<KZBone *>(bone)->ctrlParent());
        for (KZNode *up = static_cast<KZBone *>(bone)->ctrlParent(); up && !container;) {
            auto *ctrl = qobject_cast<KZCtrlNode *>(up);
            up = ctrl ? ctrl->ctrlParent() : nullptr;
            container = qobject_cast<KZBoneContainer *>(up);
        }
        if (container && !container->isDeleted())
            return container;
    }
    KZNode *node = solution->currentNode();
    if (node && node->nodeType() == N_BONECONTAINER) {
        auto *container = qobject_cast<KZBoneContainer *>(node);
        return container && !container->isDeleted() ? container : nullptr;
    }
    return nullptr;
}

void KZToolBone::activate()
{
    // The frame is set before the handle is placed, because placing it reads the joint positions.
    if (KZProject *project = KZProject::instance())
        project->setAnimationFrame(-1);
    onUndoIndexChanged(0);
}

void KZToolBone::deactivate()
{
    if (KZProject *project = KZProject::instance())
        project->setAnimationFrame(project->animationFrame());
    hideHandle();
}

void KZToolBone::onCurrentNodeChanged(KZNode *node)
{
    const quint32 type = node ? node->nodeType() : 0;
    // In mode 1 bones are created and no handle is shown, whatever the node is.
    if (!node || (type != N_BONE && type != N_BONECONTAINER) || m_mode == 1) {
        hideHandle();
        return;
    }
    const KZSolution *solution = boneToolSolution();
    KZOpenGLWidget *view = solution ? solution->currentView() : nullptr;
    if (!view) {
        hideHandle();
        return;
    }
    // A bone node leaves the handle as it is; only a container places it here.
    if (type == N_BONECONTAINER)
        placeHandle(qobject_cast<KZBoneContainer *>(node), view);
}

// Doubles as the tool's general refresh: the index is unused, so other methods call it with 0
// after changing the mode, the space or the bones.
void KZToolBone::onUndoIndexChanged(int index)
{
    Q_UNUSED(index)
    if (m_mode == 1) {
        hideHandle();
        return;
    }
    const KZSolution *solution = boneToolSolution();
    KZBoneContainer *container = currentContainer();
    KZOpenGLWidget *view = solution ? solution->currentView() : nullptr;
    // A container and a view aren't enough: the solution must also have a current node or a
    // current bone.
    if (!solution || (!solution->currentNode() && !solution->currentBone()) || !container || !view) {
        hideHandle();
        return;
    }
    placeHandle(container, view);
}

void KZToolBone::hideHandle()
{
    // Dropping this flag as well keeps setShowHandle and setHandleFlags from showing the handle
    // before it has been placed again.
    m_handlePlaced = false;
    if (m_handle)
        m_handle->setVisible(false);
}

// Puts the handle on a joint of the first selected bone. Besides the handle it changes the
// solution's current bone and the camera's target, so call it only when both may move.
void KZToolBone::placeHandle(KZBoneContainer *container, KZOpenGLWidget *view)
{
    if (!m_handle)
        return;
    if (!container || container->isLocked() || !container->isVisible()) {
        hideHandle();
        return;
    }
    KZBone *found = nullptr;
    // With several bones selected, the first live and visible one in hierarchy order gets the
    // handle.
    for (KZBone *bone : container->hierarchy()) {
        if (bone && !bone->isDeleted() && bone->isVisible() && bone->isSelected()) {
            found = bone;
            break;
        }
    }
    if (!found) {
        hideHandle();
        return;
    }
    // Once this bone is current, currentContainer can find the container through it.
    if (KZSolution *solution = boneToolSolution())
        solution->setCurrentBone(found);
    // Set even when the user has hidden the handle, so that showing it later needs no new
    // placement.
    m_handlePlaced = true;
    m_handle->setVisible(m_showHandle);
    // The head wins when its flag is set, also if the tail is flagged too; otherwise the handle
    // goes to the tail.
    const Vector3 position = (found->partFlags & KZBonePick::Head) ? found->headPosition() : found->tailPosition();
    // Drags turn the cursor into a point on the plane through the target, so the target must lie
    // on the joint for the drag to run at its depth.
    if (view && view->camera())
        view->camera()->setTarget(position);
    // In world space the handle's axes stay unrotated; otherwise they follow the bone.
    m_handle->setRotation(view, m_worldSpace ? Quaternion() : found->rotation);
    m_handle->setPosition(view, position);
}

void KZToolBone::prepareHandle(KZOpenGLWidget *view)
{
    if (m_handle)
        m_handle->prepareForView(view);
}

void KZToolBone::projectSkeleton(KZBoneContainer *container, const KZCameraNode *camera)
{
    KZToolBoneRegion::projectSkeleton(container, camera);
}

void KZToolBone::updateOverlay(KZOpenGLWidget *view)
{
    if (!m_handle || !view)
        return;
    m_region.updateOverlay(view, boneToolShape());

    const KZSolution *solution = boneToolSolution();
    KZBoneContainer *container = nullptr;
    // A container that is the current node comes before the search order of currentContainer.
    if (KZNode *node = solution ? solution->currentNode() : nullptr) {
        if (node->nodeType() == N_BONECONTAINER)
            container = qobject_cast<KZBoneContainer *>(node);
    }
    if (!container)
        container = currentContainer();
    if (container) {
        // The grid takes the container's own transform, so it follows a moved or turned container.
        const KZTransformSRT srt = container->localSRT();
        m_symmetryGrid->setTransform(srt.floats());
        m_symmetryGrid->mesh()->setVisible(boneToolSymmetry());
    } else {
        m_symmetryGrid->mesh()->setVisible(false);
    }
    m_symmetryGrid->updateGeometry(view);
    prepareHandle(view);
}

// --- Options ------------------------------------------------------------------------------------

float KZToolBone::radius() const
{
    // The region's circle is the only store of the radius; without overlays the answer is 0.
    return m_region.circle() ? m_region.circle()->radius() : 0.0f;
}

void KZToolBone::setRadius(float radius)
{
    m_region.setRadius(radius);
}

void KZToolBone::setMode(int mode)
{
    // The refresh hides the handle on entering mode 1 and places it again on leaving.
    m_mode = mode;
    onUndoIndexChanged(0);
}

void KZToolBone::setWorldSpace(bool world)
{
    m_worldSpace = world;
    if (!m_handle)
        return;
    // Placing the handle changes the current bone and the camera target, so it is left alone while
    // another tool is current.
    if (currentToolId() == IdBone)
        onUndoIndexChanged(0);
    if (KZSolution *solution = boneToolSolution())
        solution->updateViews(31);
}

void KZToolBone::setShowRotateCircle(bool show)
{
    // Switches the whole handle, not just its circle; the circle has its own flag, set through
    // applyOption.
    setShowHandle(show);
}

void KZToolBone::setShowHandle(bool show)
{
    // Stored even without a handle, since placeHandle reads it when one is placed later.
    m_showHandle = show;
    if (!m_handle)
        return;
    quint32 flags = m_handle->flags();
    flags = show ? (flags | KZToolHandle::Enabled) : (flags & ~quint32(KZToolHandle::Enabled));
    m_handle->setFlags(flags);
    // Showing needs both the user's choice and a placed handle.
    m_handle->setVisible(show && m_handlePlaced);
    const KZSolution *solution = boneToolSolution();
    if (KZOpenGLWidget *view = solution ? solution->currentView() : nullptr)
        m_handle->updateGeometry(view);
}

quint32 KZToolBone::handleFlags() const
{
    return m_handle ? m_handle->flags() : 0;
}

void KZToolBone::setHandleFlags(quint32 flags)
{
    if (!m_handle)
        return;
    m_handle->setFlags(flags);
    // Taken from the Enabled bit, so both ways of switching the handle agree.
    m_showHandle = flags & KZToolHandle::Enabled;
    m_handle->setVisible(m_showHandle && m_handlePlaced);
    const KZSolution *solution = boneToolSolution();
    if (KZOpenGLWidget *view = solution ? solution->currentView() : nullptr)
        m_handle->updateGeometry(view);
}

void KZToolBone::applyOption(int toolId, const QString &option, const QVariant &value)
{
    if (toolId != IdBone)
        return;
    if (option == QLatin1String("following")) {
        // Read when records are built, so a change during a drag counts from the next press.
        m_following = value.toBool();
    } else if (option == QLatin1String("rotateCircle") && m_handle) {
        const quint32 flags = m_handle->flags();
        setHandleFlags(value.toBool() ? flags | KZToolHandle::RotateCircle
                                      : flags & ~quint32(KZToolHandle::RotateCircle));
    }
}

// --- Press ----------------------------------------------------------------------------------------

bool KZToolBone::viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    // A region or a snapped drag goes on through further presses; snapping itself can involve
    // pressing the right button during a left drag.
    if (m_region.isSelecting() || m_snapped)
        return true;
    KZBoneContainer *container = currentContainer();
    if (boneToolLocked(container) || !view || !view->camera() || !m_handle)
        return false;
    if (event->buttons() != Qt::LeftButton)
        return false;
    m_pressPoint = m_lastPoint = event->pos();
    m_region.setPressPoint(m_pressPoint);
    // Picking reads the skeleton as this view shows it, whichever view was drawn last.
    projectSkeleton(container, view->camera());
    if (m_mode == 1) {
        // The view is told that the press was not handled, but m_armed is set and the moves carry
        // on the creation.
        pressCreate(view, container);
        return false;
    }
    if (m_mode != 0)
        return false;
    return pressAdjust(event, view, container);
}

bool KZToolBone::pressAdjust(KZMouseEvent *event, KZOpenGLWidget *view, KZBoneContainer *container)
{
    KZCameraNode *camera = view->camera();
    const QPoint at = event->pos();
    KZPickStruct hit = KZToolUniv::freshPick();
    // The views share one handle, so it is prepared for this view before it is tested.
    prepareHandle(view);
    // The handle is tested before the bones, so a handle part lying over a joint takes the press.
    if (m_handle->isVisible() && m_handle->hitTest(float(at.x()), float(at.y()), hit)) {
        buildRecords(container, camera);
        m_dragBase = at;
        m_armed = true;
        m_dragging = false;
        m_snapped = false;
        m_startPoint = camera->screenToPlane(at.x(), at.y(), camera->target());
        m_handlePick = hit;
        setEditing(true);
        return true;
    }

    const KZBonePick pick = container->hitBone(float(at.x()), float(at.y()), false);
    m_startPoint = camera->screenToPlane(at.x(), at.y(), camera->target());
    // Empty space starts a region selection instead of a drag.
    if (!pick.bone)
        return startRegion(event, view, container);
    // Grabbing a joint acts like grabbing the handle's centre: a free move without axis limits.
    m_handlePick = KZToolUniv::freshPick();
    m_handlePick.handlePart = KZToolHandle::PartCentre;
    // Starts from the joint and not from the plane point under the cursor; the target then moves
    // to the joint so that later points are taken at its depth.
    m_startPoint = pick.position;
    camera->setTarget(pick.part == KZBonePick::Tail ? pick.bone->tailPosition() : pick.bone->headPosition());
    m_armed = true;
    m_dragging = false;
    m_snapped = false;
    m_dragBase = at;
    // Shift wins over Ctrl when both are held. The click comes before buildRecords, so the records
    // are built after the selection has changed.
    kzedit::clickSelectBone(container, pick, KZKeyboard::isShiftHeld(), !KZKeyboard::isShiftHeld() && KZKeyboard::isCtrlHeld());
    buildRecords(container, camera);
    return false;
}

void KZToolBone::buildRecords(KZBoneContainer *container, const KZCameraNode *camera)
{
    m_records = kzedit::buildBoneEditRecords(container, camera, m_following);
}

bool KZToolBone::startRegion(KZMouseEvent *event, KZOpenGLWidget *view, KZBoneContainer *container)
{
    if (!m_region.press(view, container, boneToolShape(), true))
        return false;
    m_dragBase = event->pos();  // the radius drag
    return true;
}

// --- Move -----------------------------------------------------------------------------------------

bool KZToolBone::viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    const QPoint at = event->pos();
    m_lastPoint = at;
    // The value -1 means no radius change; the signal goes out only if moveShape has written a
    // radius of 0 or more.
    float radius = -1.0f;
    // Comes first because, unlike the brush and the drags, it needs neither a container nor a
    // camera.
    if (m_region.moveShape(at, &radius)) {
        if (radius >= 0.0f)
            emit onRadiusChanged(radius);
        return true;
    }
    KZBoneContainer *container = currentContainer();
    if (!container || !view || !view->camera())
        return false;
    KZCameraNode *camera = view->camera();
    if (m_region.moveBrush(at, container, camera))
        return true;
    if (m_armed) {
        if (m_dragging) {
            m_currentPoint = camera->screenToPlane(at.x(), at.y(), camera->target());
            // Creation moves only the preview; the skeleton stays untouched until the release.
            if (m_mode == 1) {
                placePreview(camera, container);
                return true;
            }
            if (m_snapHighlight) {
                m_snapHighlight->clear();
            }
            const bool wantsSnap = event->buttons().testFlag(Qt::RightButton) || KZKeyboard::isCtrlHeld();
            const quint32 part = m_handlePick.handlePart;
            // Only a free move, or a pick without a part, can snap; a drag along an axis stays on
            // its axis.
            if (wantsSnap && (part == 0 || part == KZToolHandle::PartCentre) && trySnap(view, container, at))
                return true;
            // Measured from the press and not from the previous move, so each step carries the
            // whole drag and the records must not be rebuilt in between.
            Vector3 drag = m_currentPoint - m_startPoint;
            // Other parts need the drag along the handle's own axes, so its orientation is taken
            // out; with an unrotated handle nothing changes.
            if (part != KZToolHandle::PartCentre)
                drag = drag * m_handle->orientation().conjugate();
            dragStep(view, container, m_handlePick, drag, float(at.x() - m_dragBase.x()), false);
            return true;
        }
        // Until the margin is passed the press stays a click. The crossing move starts the drag,
        // and in mode 1 it also builds the preview; bones are edited from the next move on.
        if ((at - m_dragBase).manhattanLength() >= int(operationMargin())) {
            if (m_mode == 1) {
                const bool mirrored = boneToolSymmetry();
                m_previewPoints.clear();
                m_preview->clear();
                // A flat index list, three per face, so 18 entries would give 6 faces. The
                // vertices, five or ten with the mirrored bone, are appended first because the
                // faces refer to them.
                const QVector<int> triangles = kzedit::bonePreviewTriangles(mirrored);
                for (int i = 0; i < (mirrored ? 10 : 5); ++i)
                    m_preview->appendVertex(Vector3());
                for (int t = 0; t + 2 < triangles.size(); t += 3) {
                    const qint32 corners[3] = {triangles.at(t), triangles.at(t + 1), triangles.at(t + 2)};
                    const int f = m_preview->appendFace(3, corners);
                    if (KZFace *face = m_preview->faceAt(f))
                        face->shaderIndex = -6;
                }
                m_preview->setVisible(true);
                m_preview->setDirty(0x7fff);
                m_currentPoint = camera->screenToPlane(at.x(), at.y(), camera->target());
                // Moves the vertices off the origin, where they were appended, within the same
                // event that shows the preview.
                placePreview(camera, container);
            }
            m_dragging = true;
            return true;
        }
        hover(event, view, container);
        return false;
    }
    if (m_dragging)
        return true;
    hover(event, view, container);
    return false;
}

void KZToolBone::hover(KZMouseEvent *event, KZOpenGLWidget *view, KZBoneContainer *container)
{
    if (event->buttons() != Qt::NoButton)
        return;
    const QPoint at = event->pos();
    KZPickStruct hit = KZToolUniv::freshPick();
    prepareHandle(view);
    if (m_handle->isVisible() && m_handle->hitTest(float(at.x()), float(at.y()), hit)) {
        // The handle would take a press here, so no bone may stay highlighted beneath it.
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
    // hitBone takes screen coordinates, so the skeleton is projected for this view first.
    projectSkeleton(container, view->camera());
    container->hitBone(float(at.x()), float(at.y()), false);
}

// Applies the drag according to the part's bits: 0x7 moves, 0x38 scales, 0x1c0 turns about a
// ring's axis and 0x200 turns in the view plane. With snapping set, drag is the target point
// instead of a distance.
void KZToolBone::dragStep(KZOpenGLWidget *view, KZBoneContainer *container, KZPickStruct &pick,
                          const Vector3 &drag, float dx, bool snapping)
{
    if (!m_handle || !view || !view->camera())
        return;
    // Shift turns the free move, all three bits of 0x7, into a scale on all three bits of 0x38.
    // The change is written to the caller's pick, so a view drag keeps scaling after Shift is let
    // go.
    if (KZKeyboard::isShiftHeld() && (pick.handlePart & 0x7) == 0x7)
        pick.handlePart = 0x38;
    const quint32 part = pick.handlePart;
    const kzedit::BoneMirror mirror = kzedit::boneMirror(container);
    kzedit::BoneDragHandle frame;
    frame.orientation = m_handle->orientation();
    frame.pivot = m_handle->basePosition();
    frame.handleScale = m_handle->handleScale();
    frame.zReversed = m_handle->isZReversed();
    const bool shift = KZKeyboard::isShiftHeld();
    if (part & 0x7) {
        // The records return the offset they really moved by, and the handle follows that rather
        // than the raw drag.
        const Vector3 offset = kzedit::translateBoneRecords(m_records, mirror, frame, int(part), drag, snapping, &m_readout);
        m_handle->setOffset(view, offset);
    } else if (part & 0x38) {
        kzedit::scaleBoneRecords(m_records, mirror, frame, int(part), drag, dx, &m_readout);
    } else if (part & 0x1c0) {
        Vector3 axis;
        const float angle = kzedit::boneRingAngle(int(part), dx, frame, shift, &axis);
        // Radians become degrees for the readout: 0.5 shows as 28.65.
        m_readout = QString::asprintf("%.2f", double(angle * 57.29577951308232f));
        kzedit::rotateBoneRecords(m_records, mirror, frame, axis, angle);
        Quaternion turn;
        turn.setRotate(axis, angle);
        // The handle turns by the same axis and angle as the bones, so both stay aligned.
        m_handle->setDragRotation(turn);
    } else if (part == 0x200) {
        KZCameraNode *camera = view->camera();
        // The angle is measured on screen, between the press point and the cursor as seen from the
        // handle.
        const Vector3 h = camera->project(m_handle->position());
        const Vector3 b(float(m_dragBase.x()) - h.x, float(m_dragBase.y()) - h.y, 0.0f);
        const Vector3 c(float(m_lastPoint.x()) - h.x, float(m_lastPoint.y()) - h.y, 0.0f);
        const float lengths = b.length() * c.length();
        float angle = 0.0f;
        // Rounding can push the quotient just past 1, where acos gives no number, hence the bound.
        // If either point lies on the handle's centre the length is 0 and the angle stays 0.
        if (lengths != 0.0f)
            angle = std::acos(qBound(-1.0f, b.dot(c) / lengths, 1.0f));
        // acos gives no direction, so the sign comes from the side on which the cursor lies. With
        // the handle at (0, 0), the press at (10, 0) and the cursor at (0, 10), side is 100 and
        // the angle becomes -90 degrees.
        const float side = (float(m_lastPoint.y()) - h.y) * float(m_dragBase.x())
                           + (h.y - float(m_dragBase.y())) * float(m_lastPoint.x())
                           + (float(m_dragBase.y()) - float(m_lastPoint.y())) * h.x;
        if (side > 0.0f)
            angle = -angle;
        // Replaces the measured angle for dock turns: an offset of 100 to the right gives -0.5
        // radians.
        if (m_turnFromDx)
            angle = dx * -0.005f;
        if (shift)
            angle = snapAngle15(angle);
        m_readout = QString::asprintf("%.2f", double(angle * 57.29577951308232f));
        Quaternion viewRotation;
        viewRotation.setRotation(camera->view());
        // The view's z axis brought back into world space, so the bones turn in the plane of the
        // screen.
        const Vector3 axis = (Vector3(0.0f, 0.0f, 1.0f) * viewRotation.conjugate()).normalized();
        kzedit::rotateBoneRecords(m_records, mirror, frame, axis, angle);
        Quaternion turn;
        turn.setRotate(axis, angle);
        m_handle->setDragRotation(turn);
    }
    if (KZSolution *solution = boneToolSolution())
        solution->updateViews(31);
}

bool KZToolBone::trySnap(KZOpenGLWidget *view, KZBoneContainer *container, const QPoint &position)
{
    // Bone joints are tried first, then mesh elements. True means that the snapped step is already
    // done, so the caller must not add a free one.
    const quint32 word = boneToolSnapWord();
    KZCameraNode *camera = view->camera();
    m_handlePick.mesh = m_snapHighlight.get();
    Vector3 joint;
    if ((word & KZSolution::SnapVertex) && !m_records.isEmpty()
        && kzedit::findBoneSnapJoint(container, m_records, camera, float(position.x()), float(position.y()),
                                     boneToolSnapMargin(), &joint)) {
        qDebug() << "bHitBone";
        m_dragging = true;
        // From here on presses are swallowed, and the release commits through its own branch.
        m_snapped = true;
        // Disarming freezes the bones on the target: later moves no longer reach the drag, while
        // the release still commits because it tests m_snapped before m_armed.
        if (word & KZSolution::SnapStop)
            m_armed = false;
        // Passes the joint's position itself, not a distance, as the snapping argument announces.
        dragStep(view, container, m_handlePick, joint, 0.0f, true);
        m_snapHighlight->setVisible(false);
        return true;
    }
    if (!(word & KZSolution::SnapAll))
        return false;
    // The search runs on a copy, so m_handlePick keeps the grabbed part; the hit arrives in
    // m_snapPick.
    KZPickStruct request = m_handlePick;
    if (!pickMeshAt(camera, request, m_snapPick, float(position.x()), float(position.y()), word))
        return false;
    m_dragging = true;
    m_snapped = true;
    if (word & KZSolution::SnapStop)
        m_armed = false;
    dragStep(view, container, m_handlePick, m_snapPick.point, 0.0f, true);
    showSnapHighlight();
    return true;
}

// Copies the edge or face that was hit into the highlight mesh, so the mesh itself isn't marked.
void KZToolBone::showSnapHighlight()
{
    KZMeshNode *target = m_snapHighlight.get();
    KZMeshNode *mesh = m_snapPick.mesh;
    if (!target || !mesh)
        return;
    target->clear();
    // A vertex hit has no edge or face to draw, so the highlight stays hidden.
    if (m_snapPick.vertexIndex >= 0) {
        target->setDirty(0x7fff);
        target->setVisible(false);
        return;
    }
    if (m_snapPick.edge) {
        // An edge is drawn as a face with two corners.
        const qint32 ends[2] = {target->appendVertex(mesh->vertexPosition(int(m_snapPick.edge->lower))),
                                target->appendVertex(mesh->vertexPosition(int(m_snapPick.edge->higher)))};
        target->appendFace(2, ends);
    } else if (m_snapPick.faceIndex >= 0 && mesh->faceAt(m_snapPick.faceIndex)) {
        const KZFace *face = mesh->faceAt(m_snapPick.faceIndex);
        qint32 corners[4] = {0, 0, 0, 0};
        // corners has four slots, so the count is held between 1 and 4; a triangle keeps its 3.
        const int n = qBound(1, int(face->cornerCount), 4);
        for (int k = 0; k < n; ++k)
            corners[k] = target->appendVertex(mesh->vertexPosition(face->vertexIndices[k]));
        target->appendFace(n, corners);
    }
    target->setDirty(0x7fff);
    target->setVisible(true);
}

// --- Release --------------------------------------------------------------------------------------

bool KZToolBone::viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    KZBoneContainer *container = currentContainer();
    if (boneToolLocked(container))
        return false;
    // Tested before m_armed, which a stopping snap has already cleared.
    if (m_snapped) {
        // Left and right may both be down in a snapped drag; the commit waits until neither is.
        if (event->buttons() & (Qt::LeftButton | Qt::RightButton))
            return true;
        commit(container, view);
        m_dragging = m_snapped = m_armed = false;
        // Drops the pointers into the mesh that was hit.
        m_snapPick = KZToolUniv::freshPick();
        if (m_snapHighlight)
            m_snapHighlight->setVisible(false);
        setEditing(false);
        return true;
    }
    if (event->buttons() == Qt::NoButton && m_armed) {
        if (m_mode == 1) {
            // Read before the flags are reset: a click without a drag creates nothing.
            const bool create = m_dragging;
            m_armed = m_dragging = false;
            if (create)
                createFromPreview(container);
            m_snapped = false;
            // The parents belong to one creation only; the next press looks them up again.
            m_createParent = m_createMirrorParent = nullptr;
        } else if (m_mode == 0) {
            // A plain click has done its selecting at the press and has nothing to commit.
            if (m_dragging)
                commit(container, view);
            m_armed = m_dragging = m_snapped = false;
        } else {
            return false;
        }
        setEditing(false);
        return true;
    }
    return endRegion(event, view, container);
}

void KZToolBone::commit(KZBoneContainer *container, KZOpenGLWidget *view)
{
    kzedit::commitBoneEdit(boneToolSolution(), container, m_records);
    if (!m_handle)
        return;
    // The drag has moved the handle, so the target follows it and the next drag is measured at the
    // new depth.
    if (view && view->camera())
        view->camera()->setTarget(m_handle->position());
    m_handle->setPosition(view, m_handle->position());
    // The handle goes back to the edited joint (also when nothing was pushed).
    onUndoIndexChanged(0);
}

bool KZToolBone::endRegion(KZMouseEvent *event, KZOpenGLWidget *view, KZBoneContainer *container)
{
    // The left button is still down, so the region goes on.
    if (event->buttons() == Qt::LeftButton)
        return false;
    if (!m_region.release(view, container, event->pos(), KZKeyboard::isShiftHeld(), KZKeyboard::isCtrlHeld()))
        return false;
    setEditing(false);
    return true;
}

// --- Creation -------------------------------------------------------------------------------------

void KZToolBone::pressCreate(KZOpenGLWidget *view, KZBoneContainer *container)
{
    KZCameraNode *camera = view->camera();
    const KZBonePick pick = container->hitBone(float(m_pressPoint.x()), float(m_pressPoint.y()), false);
    m_startPoint = camera->screenToPlane(m_pressPoint.x(), m_pressPoint.y(), camera->target());
    m_createParent = m_createMirrorParent = nullptr;
    // Only a tail takes a child: the new bone then starts exactly on that joint. Any other press
    // starts a bone without a parent at the plane point under the cursor.
    if (pick.bone && pick.part == KZBonePick::Tail) {
        m_startPoint = pick.position;
        camera->setTarget(pick.position);
        m_createParent = pick.bone;
        // The bone opposite the parent, to which the mirrored new bone is attached.
        m_createMirrorParent = container->findMirrorHit(camera, pick).bone;
    }
    // Left empty until the drag passes the margin, so nothing of an earlier creation can show or
    // be used.
    m_preview->clear();
    m_preview->setDirty(0x7fff);
    m_previewPoints.clear();
    m_dragBase = m_pressPoint;
    m_armed = true;
    m_dragging = false;
}

void KZToolBone::placePreview(KZCameraNode *camera, KZBoneContainer *container)
{
    Q_UNUSED(camera)
    const bool mirrored = m_preview->vertexCount() >= 10;
    // Mirroring is judged by the ten vertices made at the start of the drag, so switching symmetry
    // midway can't leave points and vertices out of step.
    const kzedit::BoneMirror mirror = kzedit::boneMirror(container);
    m_previewPoints = kzedit::bonePreviewPoints(m_startPoint, m_currentPoint, mirrored ? &mirror : nullptr);
    for (int i = 0; i < m_previewPoints.size() && i < m_preview->vertexCount(); ++i)
        m_preview->setVertexPosition(i, m_previewPoints.at(i));
    m_preview->setDirty(1);
}

void KZToolBone::createFromPreview(KZBoneContainer *container)
{
    // Without points or vertices no drag took place, so no bone is made.
    if (m_previewPoints.isEmpty() || !m_preview || m_preview->vertexCount() == 0)
        return;
    // The bones come from the stored points; the preview mesh is only their picture and is emptied
    // afterwards.
    kzedit::createBonesFromPreview(boneToolSolution(), container, m_previewPoints, m_createParent,
                                   m_createMirrorParent);
    m_preview->setVisible(false);
    m_preview->clear();
    m_previewPoints.clear();
}

// --- Navigation dock --------------------------------------------------------------------------------

bool KZToolBone::navigationPressEvent(Qt::MouseButton button, const QPoint &position, int part, int reserved,
                                      QString *statusText)
{
    Q_UNUSED(button)
    Q_UNUSED(part)
    Q_UNUSED(reserved)
    Q_UNUSED(statusText)
    setHandleDragging(false);
    KZBoneContainer *container = currentContainer();
    const KZSolution *solution = boneToolSolution();
    KZOpenGLWidget *view = solution ? solution->currentView() : nullptr;
    if (boneToolLocked(container) || !view || !view->camera())
        return false;
    KZCameraNode *camera = view->camera();
    buildRecords(container, camera);
    // Without records editing isn't switched on, so the dock's moves and release do nothing.
    if (m_records.isEmpty())
        return false;
    m_dragBase = position;
    // The dock has no cursor in the view, so the view's centre serves as the start. In a view of
    // 800 by 600 that is (400, 300), and a dock offset of (30, -10) is then read at (430, 290).
    m_startPoint = camera->screenToPlane(int(camera->width()) / 2, int(camera->height()) / 2, camera->target());
    setEditing(true);
    return false;
}

bool KZToolBone::navigationMoveEvent(Qt::MouseButton button, const QPoint &position, int part, int reserved,
                                     QString *statusText)
{
    Q_UNUSED(button)
    Q_UNUSED(reserved)
    const KZSolution *solution = boneToolSolution();
    KZOpenGLWidget *view = solution ? solution->currentView() : nullptr;
    if (!isEditing() || !view || !view->camera() || !m_handle)
        return false;
    KZCameraNode *camera = view->camera();
    // Once set, this holds until the next press, so coming back inside the margin doesn't stop the
    // drag.
    if ((position - m_dragBase).manhattanLength() >= int(operationMargin()))
        setHandleDragging(true);
    const QPoint offset = position - m_dragBase;
    m_lastPoint = offset;
    m_currentPoint = camera->screenToPlane(int(camera->width()) / 2 + offset.x(),
                                           int(camera->height()) / 2 + offset.y(), camera->target());
    Vector3 drag = m_currentPoint - m_startPoint;
    KZPickStruct pick = KZToolUniv::freshPick();
    const quint32 bits = quint32(part) & 0x1ff;
    // All three ring bits together mean the rotate circle; a single one, such as 0x40, stays an
    // ordinary ring.
    pick.handlePart = (bits & 0x1c0) == 0x1c0 ? quint32(KZToolHandle::PartRotateCircle) : bits;
    if (pick.handlePart != KZToolHandle::PartCentre)
        drag = drag * m_handle->orientation().conjugate();
    KZBoneContainer *container = currentContainer();
    if (boneToolLocked(container))
        return false;
    if (isHandleDragging()) {
        // The dock turns by its horizontal offset unless it moves freely.
        m_turnFromDx = (bits & 0x3) != 0x3;
        dragStep(view, container, pick, drag, float(offset.x()), false);
        // Reset at once, so that drags in a view go on measuring the angle at the cursor.
        m_turnFromDx = false;
    }
    if (statusText) {
        statusText->clear();
        *statusText = m_readout;
    }
    return false;
}

bool KZToolBone::navigationReleaseEvent(Qt::MouseButton button, const QPoint &position, int part, int reserved,
                                        QString *statusText)
{
    Q_UNUSED(button)
    Q_UNUSED(position)
    Q_UNUSED(part)
    Q_UNUSED(reserved)
    Q_UNUSED(statusText)
    KZBoneContainer *container = currentContainer();
    if (boneToolLocked(container) || !isEditing())
        return false;
    // A dock press that never passed the margin changed nothing and is not committed.
    if (isHandleDragging())
        kzedit::commitBoneEdit(boneToolSolution(), container, m_records);
    setEditing(false);
    // Places the handle on the bones as they are after the commit.
    onUndoIndexChanged(0);
    return false;
}
