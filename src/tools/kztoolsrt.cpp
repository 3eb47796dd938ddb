/*
 * Moves, turns and scales the current node, and on request what lies below it, by a handle in the
 * view or by drags on the navigation dock. Both inputs collect targets with their starting
 * transforms and store vertex positions; each step of dragHandle then previews from those stored
 * values, so steps do not add up. The handle keeps the total scale, rotation and offset, and the
 * release hands them to applySRT as one undo macro. applyChange sends a finished change the same
 * way without a handle. The first target acts as the pivot, so the order of collection matters.
 */
#include "tools/kztoolsrt.h"

#include "app/kzkeyboard.h"
#include "math/kzangles.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodifiernode.h"
#include "primitives/kzprimitivenode.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzlivereads.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kznullnode.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "tools/kzmouseevent.h"
#include "tools/kztoolhandle.h"
#include "tools/kztooluniv.h"
#include "undo/kzmeshedit.h"
#include "undo/kzundomacro.h"

#include <QTreeWidgetItem>

#include <cmath>

using zvm::Quaternion;
using zvm::Vector3;

namespace {



Vector3 times(const Vector3 &a, const Vector3 &b)
{
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

void showInCoordinatePanel(const KZTransformSRT &transform)
{
    const KZSolution *solution = KZSolution::instance();
    if (KZSolutionHost *host = solution ? solution->host() : nullptr)
        host->showCoordinates(transform);
}

KZModifierNode *modifierOf(KZNode *node)
{
    return node && isModifier(node->nodeType()) ? qobject_cast<KZModifierNode *>(node) : nullptr;
}

} // namespace

KZToolSRT::KZToolSRT(QWidget *parent)
    : KZTool(parent)
{
    setToolId(8);
    m_pick = KZToolUniv::freshPick();
}

KZToolSRT::~KZToolSRT()
{
    clearTargets();
}

void KZToolSRT::setup()
{
    setupFromEntry();
}

void KZToolSRT::createGizmos()
{
    if (m_handle)
        return;
    m_handle = std::make_unique<KZToolHandle>();
    for (KZMeshNode *part : m_handle->parts())
        addGizmo(part);
    m_handle->setFlags(KZToolHandle::Enabled | KZToolHandle::MoveArrows | KZToolHandle::RotateSpheres
                       | KZToolHandle::ScaleBoxes | KZToolHandle::RotateCircle);
    m_handle->setVisible(false);
}

void KZToolSRT::deleteGizmos()
{
    m_handle.reset();
}

// --- Placement ------------------------------------------------------------------------------------

void KZToolSRT::hideHandle()
{
    m_handleShown = false;
    if (m_handle)
        m_handle->setVisible(false);
}

void KZToolSRT::placeOn(KZNode *node)
{
    if (!m_handle)
        return;
    // Bones are left out even if they carry a transform. A node that is null, hidden or without a
    // transform hides the handle and leaves m_targetNode and m_pivotFrame as they were.
    auto *frame = node && hasTransform(node->nodeType()) && node->nodeType() != N_BONE
                      ? qobject_cast<KZNullNode *>(node)
                      : nullptr;
    if (!frame || !frame->isVisible()) {
        hideHandle();
        return;
    }
    // Shown and enabled are kept apart: the first says that a node is there to carry the handle,
    // the second follows the Enabled flag, and the handle is visible when both hold.
    m_handleShown = true;
    m_handle->setVisible(m_handleEnabled);
    m_targetNode = node;
    m_pivotFrame = frame->localSRT();
    const KZSolution *solution = KZSolution::instance();
    KZOpenGLWidget *view = solution ? solution->currentView() : nullptr;
    m_handle->setTransform(view, m_pivotFrame.floats());
    // The drags measure cursor travel with screenToPlane at the camera's target, so moving the
    // target to the pivot puts that measurement at the node's depth.
    if (view && view->camera())
        view->camera()->setTarget(m_pivotFrame.translation);
}

void KZToolSRT::activate()
{
    const KZSolution *solution = KZSolution::instance();
    KZNode *current = solution ? solution->currentNode() : nullptr;
    if (!current || !m_handle)
        return;
    for (KZMeshNode *part : m_handle->parts())
        part->setDirty(KZMeshNode::DirtyAll);
    placeOn(current);
}

void KZToolSRT::deactivate()
{
    hideHandle();
}

void KZToolSRT::onCurrentNodeChanged(KZNode *node)
{
    if (!node) {
        hideHandle();
        return;
    }
    placeOn(node);
}

// Undo and redo change the node's transform behind the handle, so it is placed anew from the
// current node. The index plays no part, which lets the release handler call this with 0.
void KZToolSRT::onUndoIndexChanged(int index)
{
    Q_UNUSED(index)
    const KZSolution *solution = KZSolution::instance();
    if (KZNode *current = solution ? solution->currentNode() : nullptr)
        placeOn(current);
}

void KZToolSRT::updateOverlay(KZOpenGLWidget *view)
{
    if (!m_handle || !view || !view->camera() || !m_handle->isVisible())
        return;
    // The order counts: projection needs the vertices that updateGeometry and update have just
    // produced. The mouse handlers call this right before hitTest, so the test meets the handle as
    // it is currently seen.
    m_handle->updateGeometry(view);
    for (KZMeshNode *part : m_handle->parts()) {
        part->update(part->dirty());
        part->projectVertices(view->camera());
    }
}

void KZToolSRT::setHandleFlags(quint32 flags)
{
    if (!m_handle)
        return;
    m_handle->setFlags(flags);
    m_handleEnabled = (flags & KZToolHandle::Enabled) != 0;
    m_handle->setVisible(m_handleEnabled && m_handleShown);
    const KZSolution *solution = KZSolution::instance();
    if (KZOpenGLWidget *view = solution ? solution->currentView() : nullptr)
        m_handle->updateGeometry(view);
}

// --- Targets --------------------------------------------------------------------------------------

void KZToolSRT::clearTargets()
{
    qDeleteAll(m_targets);
    m_targets.clear();
}

// Builds the list that a drag or a change works on, one record per node with a transform plus one
// per mesh attached to a modifier. The transforms are taken now, as the preview overwrites those
// in the nodes.
void KZToolSRT::collectTargets(KZNode *node)
{
    clearTargets();
    auto *container = qobject_cast<KZContainerNode *>(node);
    QTreeWidgetItem *item = container ? container->item() : nullptr;
    if (!item)
        return;
    QList<QTreeWidgetItem *> walk;
    if (m_children)
        appendTreeItems(walk, item);
    else
        walk.append(item);

    for (QTreeWidgetItem *entry : qAsConst(walk)) {
        KZNode *found = nodeFromItem(entry);
        auto *each = qobject_cast<KZContainerNode *>(found);
        if (!each)
            continue;
        // A locked node ends the walk: it and everything after it stay as they are.
        if (each->isLocked())
            break;
        const quint32 type = each->nodeType();
        auto *frame = hasTransform(type) ? qobject_cast<KZNullNode *>(each) : nullptr;
        if (!frame)
            continue;
        auto *target = new KZSRTTarget;
        target->node = frame;
        target->before = frame->localSRT();
        // A mesh node's vertices follow only with m_geometry set; otherwise just its frame
        // changes. A primitive's output mesh is taken along in either case.
        if (type == N_MESH) {
            if (m_geometry)
                target->mesh = qobject_cast<KZMeshNode *>(frame);
        } else if (isPrimitive(type)) {
            if (auto *primitive = qobject_cast<KZPrimitiveNode *>(frame))
                target->mesh = primitive->outputMesh();
        }
        m_targets.append(target);
        if (KZModifierNode *modifier = modifierOf(frame)) {
            for (int i = 0; i < modifier->attachedMeshCount(); ++i) {
                KZMeshNode *mesh = modifier->attachedMesh(i);
                if (!mesh)
                    continue;
                // The extra record carries a mesh, not a second edit of the node: a modifier with
                // two attached meshes yields three records, and the attached flag keeps the last
                // two from writing the node's transform again.
                auto *attached = new KZSRTTarget;
                attached->node = frame;
                attached->mesh = mesh;
                attached->before = frame->localSRT();
                attached->attached = true;
                m_targets.append(attached);
            }
        }
    }
}

// Stores the positions that each drag step starts from, so it has to run after collectTargets and
// before the first step. A modifier's source mesh is looked up separately, as collectTargets adds
// only the attached meshes for it.
void KZToolSRT::refreshTargets()
{
    if (m_targets.isEmpty())
        return;
    if (KZModifierNode *modifier = modifierOf(m_targets.first()->node)) {
        if (KZMeshNode *source = modifier->sourceMesh())
            source->storePositions(false);
    }
    for (KZSRTTarget *target : qAsConst(m_targets)) {
        if (target->mesh)
            target->mesh->storePositions(false);
    }
}

// Works from the saved transform, never from the node's present values, so calling it again with a
// larger delta replaces the earlier result. Index 0 is the pivot and gets the plain change; later
// targets also move around it.
KZTransformSRT KZToolSRT::transformed(const KZSRTTarget &target, int index,
                                      const KZTransformSRT &delta) const
{
    KZTransformSRT after;
    after.scale = times(delta.scale, target.before.scale);
    after.rotation = delta.rotation * target.before.rotation;
    after.translation = target.before.translation + delta.translation;
    if (index > 0) {
        // Children scale along the pivot's axes and turn about the pivot point.
        const Vector3 pivot = m_pivotFrame.translation;
        const Quaternion axes = m_pivotFrame.rotation;
        // The offset from the pivot is turned into the pivot's axes, scaled there, turned back and
        // then rotated. With an unrotated pivot at (10, 0, 0), a child at (12, 0, 0) and an x
        // scale of 2, the offset 2 becomes 4 and the child lands at (14, 0, 0).
        Vector3 t = after.translation - pivot;
        t = t * axes.conjugate();
        t = times(t, delta.scale);
        t = t * axes;
        t = t * delta.rotation;
        after.translation = t + pivot;
    }
    return after;
}

void KZToolSRT::applySRT(const KZTransformSRT &delta, bool showInPanel)
{
    KZSolution *solution = KZSolution::instance();
    if (m_targets.isEmpty() || !solution)
        return;
    KZUndoMacro macro(solution, tr("Edit SRT"));
    if (KZModifierNode *modifier = modifierOf(m_targets.first()->node)) {
        if (KZMeshNode *source = modifier->sourceMesh()) {
            source->editAllVertex();
            source->setDirty(KZMeshNode::DirtyAll);
        }
    }
    for (int i = 0; i < m_targets.size(); ++i) {
        KZSRTTarget *target = m_targets.at(i);
        target->after = transformed(*target, i, delta);
        // Attached meshes share their node with an earlier record, so they are only marked dirty;
        // the node's edit is done once.
        if (target->attached) {
            if (target->mesh)
                target->mesh->setDirty(KZMeshNode::DirtyAll);
            continue;
        }
        // Both transforms are passed in because a preview has already written new values into the
        // node, which can no longer supply the old ones for undo.
        editSRT(target->node, target->before, target->after);
    }
    for (KZSRTTarget *target : qAsConst(m_targets)) {
        if (!target->mesh)
            continue;
        // Mesh nodes carry a mesh here only with m_geometry set, so this test decides about
        // primitive outputs and attached meshes: without m_geometry, only those that have no owner
        // are recorded.
        if (m_geometry || !target->mesh->owner())
            target->mesh->editAllVertex();
    }
    macro.end();
    if (showInPanel)
        showInCoordinatePanel(m_targets.first()->after);
}

// The counterpart of transformed for the pivot: it finds the change that leads from one transform
// to the other. Scale is a ratio, and a zero component gives 0 instead of a division: from (2, 1,
// 0) to (3, 1, 5) yields (1.5, 1, 0).
KZTransformSRT KZToolSRT::changeBetween(const KZTransformSRT &from, const KZTransformSRT &to)
{
    const auto ratio = [](float a, float b) { return b == 0.0f ? 0.0f : a / b; };
    KZTransformSRT change;
    change.translation = to.translation - from.translation;
    change.rotation = to.rotation * from.rotation.conjugate();
    change.scale = Vector3(ratio(to.scale.x, from.scale.x), ratio(to.scale.y, from.scale.y),
                           ratio(to.scale.z, from.scale.z));
    return change;
}

void KZToolSRT::applyChange(KZNullNode *node, const KZTransformSRT &change)
{
    if (!node || !hasTransform(node->nodeType()))
        return;
    const KZTransformSRT current = node->localSRT();
    // A temporary tool without a handle does the work; its options come from KZSettings if there
    // is one, and its destructor frees the targets.
    KZToolSRT tool;
    if (const KZSettings *settings = KZSettings::instance()) {
        tool.setGeometry(settings->srtGeometry);
        tool.setChildren(settings->srtChildren);
    }
    tool.collectTargets(node);
    tool.refreshTargets();
    // placeOn never ran for this tool, so the pivot has to be set by hand before transformed reads
    // it.
    tool.setPivotFrame(current);
    for (KZSRTTarget *target : tool.targets()) {
        if (target->mesh)
            target->mesh->transformStoredVertices(current, change);
    }
    tool.applySRT(change, true);
}

// --- View input -----------------------------------------------------------------------------------

bool KZToolSRT::viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!m_handle || !view || !view->camera())
        return false;
    KZCameraNode *camera = view->camera();
    const QPoint position = event->pos();
    m_lastPos = position;
    if (m_dragging)
        return true;
    if (event->buttons() != Qt::LeftButton)
        return false;
    const float x = float(position.x());
    const float y = float(position.y());

    KZPickStruct hit = KZToolUniv::freshPick();
    updateOverlay(view);
    if (m_handle->hitTest(x, y, hit)) {
        m_pressPos = position;
        m_dragging = true;
        m_moved = false;
        m_startPoint = camera->screenToPlane(position.x(), position.y(), camera->target());
        m_pick = hit;
        m_fromNavigation = false;
        setEditing(true);
        return true;
    }

    // Elsewhere the press makes the node under the cursor current and leaves the camera its press.
    KZPickStruct pick = KZToolUniv::freshPick();
    pickHotElement(camera, x, y, pick);
    if (pick.mesh) {
        pick.mesh->clearAllEdgeFlags(KZEdge::Hot);
        pick.mesh->clearAllFaceFlags(KZFace::Hot);
        makeMeshNodeCurrent(pick.mesh);
    }
    return false;
}

bool KZToolSRT::viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!m_handle || !view || !view->camera())
        return false;
    KZCameraNode *camera = view->camera();
    const QPoint position = event->pos();
    m_lastPos = position;
    if (!m_dragging) {
        if (event->buttons() == Qt::NoButton) {
            KZPickStruct hit = KZToolUniv::freshPick();
            updateOverlay(view);
            m_handle->hitTest(float(position.x()), float(position.y()), hit);
        }
        return false;
    }
    // Nothing is collected until the cursor has left the margin, so a plain click makes no undo
    // step. The drag methods set m_moved, after which the margin no longer applies, even if the
    // cursor comes back.
    if (!m_moved) {
        if ((position - m_pressPos).manhattanLength() < int(operationMargin()))
            return true;
        collectTargets(m_targetNode);
        refreshTargets();
    }
    Vector3 delta = camera->screenToPlane(position.x(), position.y(), camera->target()) - m_startPoint;
    const float pixelDx = float(position.x() - m_pressPos.x());
    // Axis parts need the movement in the handle's own axes; the centre keeps it in world axes.
    if (m_pick.handlePart != KZToolHandle::PartCentre)
        delta = delta * m_handle->orientation().conjugate();
    dragHandle(view, m_pick, delta, pixelDx);
    return true;
}

bool KZToolSRT::viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    // While the left button alone is still down, another button was released and the drag goes on.
    if (!m_handle || !view || !m_dragging || event->buttons() == Qt::LeftButton)
        return false;
    if (m_moved) {
        applySRT({m_handle->dragScale(), m_handle->dragRotation(), m_handle->offset()}, true);
    }
    m_handle->setPosition(view, m_handle->position());
    clearTargets();
    m_dragging = false;
    m_moved = false;
    setEditing(false);
    // The pushed steps re-placed the handle already; place it again for a drag that pushed none.
    onUndoIndexChanged(0);
    return true;
}

// --- The drag -------------------------------------------------------------------------------------

void KZToolSRT::dragHandle(KZOpenGLWidget *view, KZPickStruct &pick, const Vector3 &delta,
                           float pixelDx)
{
    if (m_targets.isEmpty() || !m_handle || !view || !view->camera())
        return;
    KZCameraNode *camera = view->camera();
    const bool shift = KZKeyboard::isShiftHeld();
    const quint32 flags = m_handle->flags();
    // The part is a bit set: 0x7 moves, 0x38 scales, 0x1C0 rotates, and 0x200 turns about the
    // viewing axis. In the first three groups each bit is one axis.
    quint32 c = pick.handlePart;
    // A part with all three move bits takes on the one job the low flags leave: flags 20 have low
    // bits 4, so it scales evenly, and flags 26 have low bits 2, so it rotates freely.
    if ((flags & 0x7) == 0x4 && (c & 0x7) == 0x7)
        c = 0x38;
    if ((flags & 0x7) == 0x2 && (c & 0x7) == 0x7)
        c = 0x1C0;
    if (shift && (c & 0x7) == 0x7)
        c = 0x38;
    // Written back to the caller, so in a view drag, where pick is m_pick, a move turned into a
    // scale by Shift keeps scaling after Shift is released.
    pick.handlePart = c;
    const Quaternion q = m_handle->orientation();
    const Vector3 centre = m_handle->position();
    if (c & 0x7)
        dragTranslate(view, c, delta, q);
    else if (c & 0x38)
        dragScale(c, delta, pixelDx, q, centre);
    else if (c & 0x1C0)
        dragRotate(c, pixelDx, q, centre, shift);
    else if (c == 0x200)
        dragTurn(camera, pixelDx, centre, shift);
    previewTargets();
}

void KZToolSRT::dragTranslate(KZOpenGLWidget *view, quint32 c, const Vector3 &delta, const Quaternion &q)
{
    Vector3 d = delta;
    // A single arrow keeps one component in the handle's axes, then q turns it back to world axes:
    // part 0x2 makes (0, 5, 0) of (3, 5, 1) before the turn.
    if (c == 0x1 || c == 0x2 || c == 0x4) {
        d = Vector3(c == 0x1 ? delta.x : 0.0f, c == 0x2 ? delta.y : 0.0f, c == 0x4 ? delta.z : 0.0f);
        d = d * q;
    }
    for (KZSRTTarget *target : qAsConst(m_targets)) {
        if (target->mesh)
            target->mesh->translateStored(d);
    }
    kzlive::showMessage(QString::asprintf("X:%.3f    Y:%.3f    Z:%.3f ", double(d.x), double(d.y), double(d.z)));
    m_displayText = QString::asprintf("%.2f", double(d.length()));
    m_moved = true;
    m_handle->setOffset(view, d);
}

void KZToolSRT::dragScale(quint32 c, const Vector3 &delta, float pixelDx, const Quaternion &q, const Vector3 &centre)
{
    const float unit = m_handle->handleScale();
    // Dividing by the handle's scale makes the factor depend on the drag relative to the handle's
    // size. With a scale of 2, a delta of 0.8 gives 0.4 and a factor of 1 + 2.5 * 0.4 = 2. A zero
    // scale skips the division.
    const Vector3 d = unit != 0.0f ? delta / unit : delta;
    const Vector3 s(1.0f + 2.5f * d.x, 1.0f + 2.5f * d.y, 1.0f + 2.5f * d.z);
    // Even scaling follows horizontal travel alone: 50 pixels to the right give 1.5.
    const float u = 1.0f + 0.01f * pixelDx;
    Vector3 factors;
    if (c == 0x8)
        factors = Vector3(s.x, 1.0f, 1.0f);
    else if (c == 0x10)
        factors = Vector3(1.0f, s.y, 1.0f);
    else if (c == 0x20)
        factors = Vector3(1.0f, 1.0f, s.z);
    else if (c == 0x38)
        factors = Vector3(u, u, u);
    else
        factors = s;
    kzlive::showMessage(QString::asprintf("X:%.3f    Y:%.3f    Z:%.3f ", double(factors.x),
                                  double(factors.y), double(factors.z)));
    if (c == 0x8 || c == 0x10 || c == 0x20 || c == 0x38) {
        const float shown = c == 0x8 ? factors.x : c == 0x10 ? factors.y : factors.z;
        m_displayText = QString::asprintf("%.2f", double(shown));
    }
    m_handle->setDragScale(factors);
    for (KZSRTTarget *target : qAsConst(m_targets)) {
        if (target->mesh)
            target->mesh->scaleFromStored(centre, factors, q);
    }
    m_moved = true;
}

void KZToolSRT::dragRotate(quint32 c, float pixelDx, const Quaternion &q, const Vector3 &centre, bool shift)
{
    Vector3 axis;
    // In radians: 100 pixels give 0.5, about 28.6 degrees.
    float angle = 0.005f * pixelDx;
    if (c & 0x40)
        axis = Vector3(1.0f, 0.0f, 0.0f);
    else if (c & 0x80)
        axis = Vector3(0.0f, 1.0f, 0.0f);
    else
        axis = Vector3(0.0f, 0.0f, m_handle->isZReversed() ? 1.0f : -1.0f);
    axis = axis * q;
    if (shift)
        angle = snapAngle15(angle);
    // With all three bits set, the axis and angle from above are replaced: vertical travel turns
    // about world X, horizontal about world Y, and the combined turn is not snapped.
    if ((c & 0x1C0) == 0x1C0) {
        Quaternion qx;
        qx.setRotate(1.0f, 0.0f, 0.0f, 0.005f * float(m_lastPos.y() - m_pressPos.y()));
        Quaternion qy;
        qy.setRotate(0.0f, 1.0f, 0.0f, 0.005f * float(m_lastPos.x() - m_pressPos.x()));
        (qx * qy).toAxisAngle(axis, angle);
    }
    applyRotation(axis, angle, centre);
}

void KZToolSRT::dragTurn(const KZCameraNode *camera, float pixelDx, const Vector3 &centre, bool shift)
{
    const Vector3 s = camera->project(centre);
    const Vector3 a(float(m_pressPos.x()) - s.x, float(m_pressPos.y()) - s.y, 0.0f);
    const Vector3 b(float(m_lastPos.x()) - s.x, float(m_lastPos.y()) - s.y, 0.0f);
    const float lengths = a.length() * b.length();
    float angle = 0.0f;
    if (lengths != 0.0f) {
        const float cosine = a.dot(b) / lengths;
        // Rounding can push the cosine just past 1 or -1, where acos would return NaN.
        angle = cosine >= 1.0f ? 0.0f : cosine <= -1.0f ? float(M_PI) : std::acos(cosine);
    }
    // The turn's sense on screen: orientation of (last, centre, press).
    const float k = (float(m_pressPos.y()) - s.y) * float(m_lastPos.x())
                    + (float(m_lastPos.y()) - float(m_pressPos.y())) * s.x
                    + (s.y - float(m_lastPos.y())) * float(m_pressPos.x());
    // The arc cosine gives only the size. With centre (0, 0) and press (10, 0), a cursor at (0,
    // 10) gives k = -100 and +90 degrees, a cursor at (0, -10) gives k = 100 and -90 degrees.
    if (k > 0.0f)
        angle = -angle;
    // A dock drag has no cursor position around the centre, so horizontal travel replaces the
    // angle.
    if (m_fromNavigation)
        angle = -0.005f * pixelDx;
    if (shift)
        angle = snapAngle15(angle);
    Quaternion viewRotation;
    viewRotation.setRotation(camera->view());
    // The view's z axis, carried back into world space by the inverse of the view rotation.
    const Vector3 axis = (Vector3(0.0f, 0.0f, 1.0f) * viewRotation.conjugate()).normalized();
    applyRotation(axis, angle, centre);
}

void KZToolSRT::applyRotation(const Vector3 &axis, float angle, const Vector3 &centre)
{
    const float degrees = angle * kzangles::kRadToDegF;
    kzlive::showMessage(QString::asprintf("Rotate:%.3f", double(degrees)));
    m_displayText = QString::asprintf("%.2f", double(degrees));
    Quaternion turn;
    turn.setRotate(axis, angle);
    m_handle->setDragRotation(turn);
    for (KZSRTTarget *target : qAsConst(m_targets)) {
        if (target->mesh)
            target->mesh->rotateFromStored(centre, axis, angle);
    }
    m_moved = true;
}

void KZToolSRT::previewTargets()
{
    const KZTransformSRT delta{m_handle->dragScale(), m_handle->dragRotation(), m_handle->offset()};
    if (KZModifierNode *modifier = modifierOf(m_targets.first()->node)) {
        if (KZMeshNode *source = modifier->sourceMesh())
            source->setDirty(KZMeshNode::DirtyGeometry);
    }
    for (int i = 0; i < m_targets.size(); ++i) {
        KZSRTTarget *target = m_targets.at(i);
        target->after = transformed(*target, i, delta);
        if (target->attached)
            continue;
        target->node->scale = target->after.scale;
        target->node->rotation = target->after.rotation;
        target->node->translation = target->after.translation;
    }
    const KZSRTTarget *first = m_targets.first();
    showInCoordinatePanel({times(delta.scale, first->before.scale), delta.rotation * first->before.rotation,
                           delta.translation + first->before.translation});
}

// --- Navigation dock ------------------------------------------------------------------------------

bool KZToolSRT::navigationPressEvent(Qt::MouseButton button, const QPoint &position, int part,
                                     int reserved, QString *statusText)
{
    Q_UNUSED(button)
    Q_UNUSED(part)
    Q_UNUSED(reserved)
    Q_UNUSED(statusText)
    setHandleDragging(false);
    const KZSolution *solution = KZSolution::instance();
    KZOpenGLWidget *view = solution ? solution->currentView() : nullptr;
    KZNode *current = solution ? solution->currentNode() : nullptr;
    if (!view || !view->camera() || !m_handle || !current || !hasTransform(current->nodeType()))
        return false;
    KZCameraNode *camera = view->camera();
    m_pressPos = position;
    // The dock's cursor is not in the view, so the drag is treated as starting at the view's
    // middle.
    m_startPoint = camera->screenToPlane(int(camera->width()) / 2, int(camera->height()) / 2,
                                         camera->target());
    collectTargets(current);
    refreshTargets();
    setEditing(true);
    return false;
}

bool KZToolSRT::navigationMoveEvent(Qt::MouseButton button, const QPoint &position, int part,
                                    int reserved, QString *statusText)
{
    Q_UNUSED(button)
    Q_UNUSED(reserved)
    const KZSolution *solution = KZSolution::instance();
    KZOpenGLWidget *view = solution ? solution->currentView() : nullptr;
    KZNode *current = solution ? solution->currentNode() : nullptr;
    if (!isEditing() || !view || !view->camera() || !m_handle || !current
        || !hasTransform(current->nodeType()))
        return false;
    KZCameraNode *camera = view->camera();
    if ((position - m_pressPos).manhattanLength() >= int(operationMargin()))
        setHandleDragging(true);
    const QPoint offset = position - m_pressPos;
    m_lastPos = offset;
    Vector3 delta = camera->screenToPlane(int(camera->width()) / 2 + offset.x(),
                                          int(camera->height()) / 2 + offset.y(), camera->target())
                    - m_startPoint;
    KZPickStruct pick = KZToolUniv::freshPick();
    const quint32 bits = quint32(part) & 0x1FF;
    // All three rotation bits mean the circle here, whereas dragRotate would take them as free
    // rotation.
    pick.handlePart = (bits & 0x1C0) == 0x1C0 ? quint32(KZToolHandle::PartRotateCircle) : bits;
    if (pick.handlePart != KZToolHandle::PartCentre)
        delta = delta * m_handle->orientation().conjugate();
    if (isHandleDragging()) {
        m_fromNavigation = true;
        // lastPos holds the offset from the press here, so the free rotation measures from zero.
        const QPoint savedPress = m_pressPos;
        m_pressPos = QPoint();
        dragHandle(view, pick, delta, float(position.x() - savedPress.x()));
        // Put back because the next move measures its margin and offset from the real press.
        m_pressPos = savedPress;
        m_fromNavigation = false;
    }
    if (statusText)
        *statusText = m_displayText;
    return false;
}

bool KZToolSRT::navigationReleaseEvent(Qt::MouseButton button, const QPoint &position, int part,
                                       int reserved, QString *statusText)
{
    Q_UNUSED(button)
    Q_UNUSED(position)
    Q_UNUSED(part)
    Q_UNUSED(reserved)
    Q_UNUSED(statusText)
    if (!isEditing())
        return false;
    // Without a drag past the margin nothing is committed, but the records are still freed.
    if (isHandleDragging() && m_handle)
        applySRT({m_handle->dragScale(), m_handle->dragRotation(), m_handle->offset()}, true);
    clearTargets();
    setEditing(false);
    return false;
}
