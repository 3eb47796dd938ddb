// The universal tool's drags: arming on the handle, the drag steps with their part rules,
// snapping, mirror partners, the commit at the release, the navigation dock and the numeric
// transforms of the coordinate panel.
#include "math/kzangles.h"
#include "scene/kzlivereads.h"
#include "tools/kztooluniv.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshcommit.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshqueries.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshtransform.h"
#include "modifiers/kzmodifiernode.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzproject.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kzmouseevent.h"
#include "tools/kztoolhandle.h"
#include "tools/kztoolmesh.h"

#include <QSet>

#include <algorithm>
#include <cmath>

using zvm::Quaternion;
using zvm::Vector3;

namespace {


// Without a solution the default snap options apply, so a snap attempt can still run.
quint32 snapOptions()
{
    const KZSolution *solution = KZSolution::instance();
    return solution ? solution->snapOptions() : quint32(KZSolution::DefaultSnapOptions);
}

// The centre of a numeric rotate or scale: the handle while it is shown, else the origin.
Vector3 numericCentre(const KZToolHandle *handle)
{
    // The conditional covers the whole && test, so a null handle and a handle with the Enabled bit
    // cleared both give the default vector.
    return handle && (handle->flags() & KZToolHandle::Enabled) ? handle->position() : Vector3();
}


// Gives null when there is no solution, no current view or no camera on it, so callers must cope
// with a null camera, as buildSymmetryPairs does by falling back to a zero margin.
KZCameraNode *currentCamera()
{
    const KZSolution *solution = KZSolution::instance();
    KZOpenGLWidget *view = solution ? solution->currentView() : nullptr;
    return view ? view->camera() : nullptr;
}

} // namespace

// --- Arming and steps ---------------------------------------------------------------------------

void KZToolUniv::prepareDrag(const KZCameraNode *camera)
{
    // The order matters: buildSymmetryPairs reads the selected vertex set and the count of
    // gathered positions, then adds the partners' positions to them.
    gatherSelections();
    buildSymmetryPairs(camera);
}

void KZToolUniv::commitDrag(int mode)
{
    // Uses the pairs built when the drag was armed. Rebuilding or clearing them during a drag
    // would commit different partners from those the steps moved.
    transformSelection(mode, m_symmetryPairs);
}

void KZToolUniv::armHandleDrag(KZOpenGLWidget *view, const KZPickStruct &pick,
                               const QPoint &position)
{
    KZCameraNode *camera = view->camera();
    m_dragOrigin = position;
    m_dragging = true;
    m_dragMoved = false;
    m_snapping = false;
    m_fromNavigation = false;
    // Remembered because trySnap measures its move from the handle's place at the press, not from
    // where the last step left it.
    m_handleStart = m_handle->position();
    // The press point on the plane through the camera target. dragStep projects the pointer onto
    // the plane through the same target, so the difference of the two points is the drag's world
    // motion.
    m_dragPlanePoint = camera->screenToPlane(position.x(), position.y(), camera->target());
    m_handleShown = true;
    showHandle();

    prepareDrag(camera);
    // Copied before the search below, which may replace the mesh and vertex index but leaves the
    // handle part of the hit as it was.
    m_dragPick = pick;

    // Only a drag of a single gathered vertex can snap.
    int found = 0;
    if (const KZProject *project = KZProject::instance()) {
        for (KZMeshNode *mesh : project->meshes()) {
            if (mesh->isDeleted() || !mesh->isVisible() || !mesh->isSelected()
                || mesh->selectedVertexSet().size() != 1)
                continue;
            // The last match is kept in the pick, and the count tells afterwards whether it was
            // the only one.
            ++found;
            m_dragPick.mesh = mesh;
            m_dragPick.vertexIndex = *mesh->selectedVertexSet().cbegin();
        }
    }
    // With one selected vertex in each of two meshes there is no single vertex to snap, so the
    // pick is emptied and dragStep's test of mesh and vertexIndex turns snapping off.
    if (found > 1) {
        m_dragPick.mesh = nullptr;
        m_dragPick.vertexIndex = -1;
    }
    m_view = view;
    setEditing(true);
}

void KZToolUniv::dragStep(KZOpenGLWidget *view, KZMouseEvent *event)
{
    KZCameraNode *camera = view->camera();
    const QPoint position = event->pos();
    // The threshold holds until a step has really changed something, so a shaky click doesn't move
    // the selection. The distance is the sum of both offsets: 3 pixels across and 2 down count as
    // 5.
    if (!m_dragMoved) {
        const int distance = (position - m_dragOrigin).manhattanLength();
        if (distance < int(operationMargin()))
            return;
    }
    const Vector3 w = camera->screenToPlane(position.x(), position.y(), camera->target());
    // The whole motion since the press, not the change since the last event. It must stay a total,
    // because each step starts again from the gathered positions.
    Vector3 delta = w - m_dragPlanePoint;
    const float dx = float(position.x() - m_dragOrigin.x());

    if (m_dragMoved) {
        // The right button, pressed in addition during the drag, or Ctrl asks for a snap. This is
        // tested only after a first ordinary step has moved something.
        const bool wantsSnap = event->buttons().testFlag(Qt::RightButton)
                               || KZKeyboard::modifiers().testFlag(Qt::ControlModifier);
        const quint32 part = m_dragPick.handlePart;
        if (wantsSnap && m_dragPick.mesh && m_dragPick.vertexIndex >= 0
            && (part == 0 || part == KZToolHandle::PartCentre) && trySnap(view, position))
            return;
    }
    // Single axes are picked from delta by component, so it is turned from world into handle axes
    // first. The centre moves freely and keeps the world vector.
    if (m_dragPick.handlePart != KZToolHandle::PartCentre)
        delta.mul(m_handle->orientation().conjugate());
    // Reached when this step didn't snap: the face or edge highlighted by an earlier snap must not
    // stay on screen.
    if (m_dragMoved)
        m_snapTarget->setVisible(false);
    applyDrag(view, m_dragPick, delta, dx);
}

void KZToolUniv::applyDrag(KZOpenGLWidget *view, KZPickStruct &pick, const Vector3 &delta, float dx)
{
    if (!m_handle || !view)
        return;
    KZCameraNode *camera = view->camera();
    const quint32 flags = m_handle->flags();
    quint32 c = pick.handlePart;
    // A part from the navigation dock is taken literally. Only its marker bit is removed, and the
    // remapping by handle flags and Shift below is skipped.
    if (c & KZToolHandle::PartNavigation) {
        c &= ~quint32(KZToolHandle::PartNavigation);
    } else {
        // When only bit 0x4 of the three low flags is set, a pick of the centre (0x7) becomes a
        // uniform scale (0x38). When only 0x2 is set, it becomes a free rotation (0x1C0).
        if ((flags & 0x7) == 0x4 && (c & 0x7) == 0x7)
            c = 0x38;
        if ((flags & 0x7) == 0x2 && (c & 0x7) == 0x7)
            c = 0x1C0;
        // Shift turns a centre move into a uniform scale. A part already remapped above has no low
        // bits left, so Shift doesn't change it again.
        if (KZKeyboard::isShiftHeld() && pick.handleHit && (c & 0x7) == 0x7)
            c = 0x38;
        // Written back into the caller's pick so that releaseDrag derives the commit mode from the
        // part really used. It also makes the choice stick: once 0x38 is stored, letting go of
        // Shift doesn't return to moving.
        pick.handlePart = c;
    }
    const Quaternion q = m_handle->orientation();
    const bool shift = KZKeyboard::isShiftHeld();
    // The groups are tested in order, move before scale before rotate, so a part with bits of
    // several groups is handled by the first. The screen circle must match 0x200 exactly.
    if (c & 0x7) {
        dragMove(view, c, delta, q);
    } else if (c & 0x38) {
        dragScale(camera, c, delta, dx, q, shift);
    } else if (c & 0x1C0) {
        dragRotate(camera, c, dx, q, shift);
    } else if (c == 0x200) {
        Vector3 axis;
        const float angle = screenCircleTurn(camera, dx, axis);
        turnSelection(camera, axis, angle);
    }
}

void KZToolUniv::dragMove(KZOpenGLWidget *view, quint32 c, const Vector3 &delta, const Quaternion &q)
{
    // Move: an arrow keeps its own component of the handle-axis delta.
    Vector3 d = delta;
    // For the 0x2 arrow a delta of (3, 5, 1) becomes (0, 5, 0), which q then turns from handle
    // axes back to world axes for the move.
    if (c == 0x1 || c == 0x2 || c == 0x4) {
        d = Vector3(c == 0x1 ? delta.x : 0.0f, c == 0x2 ? delta.y : 0.0f, c == 0x4 ? delta.z : 0.0f);
        d.mul(q);
    }
    // A step that changes no element leaves m_dragMoved alone, so releaseDrag commits nothing if
    // no step had an effect.
    if (moveGatheredSelectionSymmetric(view->camera(), d, m_symmetryPairs) > 0)
        m_dragMoved = true;
    kzlive::showMessage(QString::asprintf("X:%.3f    Y:%.3f    Z:%.3f ", double(d.x), double(d.y), double(d.z)));
    m_statusText = QString::asprintf("%.2f", double(d.length()));
    // The handle gets the same total displacement as the selection, so the two stay together.
    m_handle->setOffset(view, d);
}

void KZToolUniv::dragScale(KZCameraNode *camera, quint32 c, const Vector3 &delta, float dx, const Quaternion &q,
                           bool shift)
{
    const float unit = m_handle->handleScale();
    // Dividing by the handle's scale makes the factor depend on the motion relative to the
    // handle's size. A zero scale is skipped to avoid dividing by zero.
    const Vector3 v = unit != 0.0f ? delta / unit : delta;
    // Motion of 0.4 handle units doubles the size, since 1 + 2.5 * 0.4 = 2. Motion of -0.4 brings
    // the factor to 0, and going further makes it negative, which mirrors.
    float fx = 1.0f + 2.5f * v.x;
    float fy = 1.0f + 2.5f * v.y;
    float fz = 1.0f + 2.5f * v.z;
    // Shift cuts each factor toward zero to a quarter: 1.9 * 4 = 7.6 becomes 7, giving 1.75.
    if (shift) {
        fx = float(int(fx * 4.0f)) / 4.0f;
        fy = float(int(fy * 4.0f)) / 4.0f;
        fz = float(int(fz * 4.0f)) / 4.0f;
    }
    // The uniform factor depends only on horizontal pixels: 50 to the right gives 1.5, 100 to the
    // left gives 0. Shift doesn't round it.
    const float u = 1.0f + 0.01f * dx;
    Vector3 factors;
    float shown = u;
    if (c == 0x38) {
        factors = Vector3(u, u, u);
    } else {
        // Axes whose bit isn't in the part keep the factor 1. With two axes, the short status text
        // shows the first one's factor.
        factors = Vector3((c & 0x8) ? fx : 1.0f, (c & 0x10) ? fy : 1.0f, (c & 0x20) ? fz : 1.0f);
        shown = (c & 0x8) ? fx : (c & 0x10) ? fy : fz;
    }
    kzlive::showMessage(QString::asprintf("X:%.3f    Y:%.3f    Z:%.3f ", double(factors.x), double(factors.y),
                                          double(factors.z)));
    m_statusText = QString::asprintf("%.2f", double(shown));
    if (scaleGatheredSelectionSymmetric(camera, m_handle->position(), factors, q, m_symmetryPairs) > 0)
        m_dragMoved = true;
}

void KZToolUniv::dragRotate(KZCameraNode *camera, quint32 c, float dx, const Quaternion &q, bool shift)
{
    // 200 pixels make one radian, about 57.3 degrees.
    float angle = 0.005f * dx;
    Vector3 axis;
    if (c & 0x40)
        axis = Vector3(1.0f, 0.0f, 0.0f);
    else if (c & 0x80)
        axis = Vector3(0.0f, 1.0f, 0.0f);
    else
        axis = Vector3(0.0f, 0.0f, m_handle->isZReversed() ? 1.0f : -1.0f);
    // The axis was chosen in handle axes, while the rotation needs it in world axes.
    axis.mul(q);
    if (shift)
        angle = snapAngle15(angle);
    // Free rotation replaces both the axis and the angle computed above, so neither the Shift
    // snapping nor the handle's orientation affects it. Vertical motion turns about X and
    // horizontal motion about Y, and the product is reduced to one axis and angle.
    if ((c & 0x1C0) == 0x1C0) {
        const QPoint e = m_lastPoint - m_dragOrigin;
        Quaternion qx;
        qx.setRotate(1.0f, 0.0f, 0.0f, 0.005f * float(e.y()));
        Quaternion qy;
        qy.setRotate(0.0f, 1.0f, 0.0f, 0.005f * float(e.x()));
        (qx * qy).toAxisAngle(axis, angle);
    }
    const float degrees = angle * kzangles::kRadToDegF;
    kzlive::showMessage(QString::asprintf("Rotate:%.3f", double(degrees)));
    m_statusText = QString::asprintf("%.2f", double(degrees));
    turnSelection(camera, axis, angle);
}

void KZToolUniv::turnSelection(KZCameraNode *camera, const Vector3 &axis, float angle)
{
    // Rotates about the handle's position by the total angle since the press, and notes whether
    // anything changed so that the release knows to commit.
    if (rotateGatheredSelectionSymmetric(camera, m_handle->position(), axis, angle, m_symmetryPairs) > 0)
        m_dragMoved = true;
    Quaternion turn;
    turn.setRotate(axis.normalized(), angle);
    // Shows the same turn on the handle, so it follows the selection.
    m_handle->setDragRotation(turn);
}

float KZToolUniv::screenCircleTurn(const KZCameraNode *camera, float dx, Vector3 &axis) const
{
    // The angle at the handle's screen point between the press and the pointer, signed by the
    // turn direction on the screen.
    const Vector3 s = camera->project(m_handle->position());
    const Vector3 a(float(m_dragOrigin.x()), float(m_dragOrigin.y()), 0.0f);
    const Vector3 b(float(m_lastPoint.x()), float(m_lastPoint.y()), 0.0f);
    const Vector3 u = a - s;
    const Vector3 v = b - s;
    const float lengths = u.length() * v.length();
    float angle = 0.0f;
    // If the press or the pointer lies exactly on the handle's screen point there is no direction
    // to compare, and the angle stays 0.
    if (lengths != 0.0f) {
        const float cosine = u.dot(v) / lengths;
        // Rounding can push the cosine slightly past 1 or -1, where acos would return NaN, so both
        // ends are handled apart.
        angle = cosine >= 1.0f ? 0.0f : cosine <= -1.0f ? float(M_PI) : std::acos(cosine);
    }
    // acos gives no direction, so the sign of this cross product supplies it. With s at (0, 0), a
    // at (10, 0) and b at (0, 10), k is 100 and the angle becomes -90 degrees: clockwise on a
    // screen whose y runs down.
    const float k = (b.y - s.y) * a.x + (s.y - a.y) * b.x + (a.y - b.y) * s.x;
    if (k > 0.0f)
        angle = -angle;
    // Pointer positions in the dock have no relation to the handle's screen point, so the angle
    // comes from the horizontal offset instead: 100 pixels give -0.5 radians.
    if (m_fromNavigation)
        angle = -0.005f * dx;
    if (KZKeyboard::isShiftHeld())
        angle = snapAngle15(angle);
    kzlive::showMessage(QString::asprintf("Rotate:%.3f", double(angle * kzangles::kRadToDegF)));
    Quaternion viewRotation;
    // The inverse of the view rotation carries the camera's own Z axis into world space, which
    // gives the axis perpendicular to the screen.
    viewRotation.setRotation(camera->view());
    axis = Vector3(0.0f, 0.0f, 1.0f);
    axis.mul(viewRotation.conjugate());
    return angle;
}

// --- Snapping -----------------------------------------------------------------------------------

bool KZToolUniv::trySnap(KZOpenGLWidget *view, const QPoint &position)
{
    const quint32 options = snapOptions();
    const KZPickStruct dragged = m_dragPick;
    // With no target under the pointer nothing has been moved, and dragStep goes on with an
    // ordinary step.
    if (!pickMeshAt(view->camera(), dragged, m_snapPick, float(position.x()), float(position.y()),
                    options))
        return false;
    moveGatheredSelection(m_handleStart, m_snapPick.point);
    m_dragMoved = true;
    m_snapping = true;
    // With this option the first hit ends the dragging state. m_snapping stays set, so the release
    // can still be completed by releaseSnap.
    if (options & KZSolution::SnapStop)
        m_dragging = false;
    // The offset counts from the handle's base position, so the base is subtracted from the picked
    // point to land the handle on it.
    m_handle->setOffset(view, m_snapPick.point - m_handle->basePosition());
    showSnapTarget();
    return true;
}

void KZToolUniv::showSnapTarget()
{
    KZMeshNode *target = m_snapTarget.get();
    KZMeshNode *mesh = m_snapPick.mesh;
    if (!mesh)
        return;
    // The highlight mesh is reused for each snap step, so the previous face or edge has to go
    // before a new one is appended.
    target->clear();
    // A vertex target gets no highlight; only a face or an edge is drawn.
    if (m_snapPick.vertexIndex >= 0) {
        target->setVisible(false);
        return;
    }
    if (m_snapPick.faceIndex >= 0 && mesh->faceAt(m_snapPick.faceIndex)) {
        const KZFace *face = mesh->faceAt(m_snapPick.faceIndex);
        qint32 corners[4] = {0, 0, 0, 0};
        // The bound keeps the copy within the four-element array whatever corner count the face
        // reports.
        const int n = qBound(1, int(face->cornerCount), 4);
        for (int k = 0; k < n; ++k)
            corners[k] = target->appendVertex(mesh->vertexPosition(face->vertexIndices[k]));
        target->appendFace(n, corners);
    } else if (m_snapPick.edge) {
        qint32 ends[2] = {target->appendVertex(mesh->vertexPosition(int(m_snapPick.edge->lower))),
                          target->appendVertex(mesh->vertexPosition(int(m_snapPick.edge->higher)))};
        // An edge is represented as a face with two corners, built from copies of its end
        // positions.
        target->appendFace(2, ends);
    }
    target->setDirty(KZMeshNode::DirtyAll);
    target->setVisible(true);
}

bool KZToolUniv::releaseSnap(KZMouseEvent *event)
{
    // The snap is completed only once both buttons are up, since it may be held with the right
    // button while the left one drags.
    if (event->buttons() & (Qt::LeftButton | Qt::RightButton))
        return false;
    // Must run before the picks are reset below, because it needs both the dragged vertex and the
    // target.
    snapVertex(m_dragPick, m_snapPick, m_symmetryPairs);
    m_snapping = false;
    m_dragging = false;
    // Clears the target so that no pointer to its mesh or edge is kept after the commit.
    m_snapPick.mesh = nullptr;
    m_snapPick.vertexIndex = -1;
    m_snapPick.faceIndex = -1;
    m_snapPick.edge = nullptr;
    m_snapTarget->setVisible(false);
    return true;
}

void KZToolUniv::releaseDrag(KZOpenGLWidget *view)
{
    if (m_dragMoved) {
        const quint32 c = m_dragPick.handlePart;
        // Maps the part to the commit mode in the same order as applyDrag: 0x2 gives 0 for a move,
        // 0x38 gives 1 for a scale, 0x200 gives 2 for a rotation.
        const int mode = (c & 0x7) ? 0 : (c & 0x38) ? 1 : 2;
        commitDrag(mode);
    }
    const Vector3 at = m_handle->position();
    m_handle->setPosition(view, at);
    // The drag plane passes through the camera target, so moving the target to the handle makes
    // the next drag measure its motion at the handle's depth.
    view->camera()->setTarget(at);
    m_view = view;
    m_dragging = false;
}

// --- Mirror partners ----------------------------------------------------------------------------

void KZToolUniv::buildSymmetryPairs(const KZCameraNode *camera)
{
    // Cleared before the mode is checked, so that after symmetry is switched off no old pairs
    // reach a later transform.
    m_symmetryPairs.clear();
    const KZSolution *solution = KZSolution::instance();
    const KZSelectionModes *modes = solution ? solution->editFilter() : nullptr;
    if (!modes || !modes->symmetry)
        return;
    if (!camera)
        camera = currentCamera();
    const KZSettings *settings = KZSettings::instance();
    // The setting is in pixels and is converted to a world distance with the camera. Without a
    // camera the margin is 0, and since the test below is strictly less, no pairs are made.
    const float margin = camera ? camera->pixelScale(settings ? settings->symmetryMargin : 4.0f)
                                : 0.0f;
    for (KZMeshNode *mesh : candidateMeshes()) {
        // A copy of the set, so storing partner positions inside the loop can't disturb the
        // iteration.
        const QVector<qint32> sources = mesh->selectedVertexSet();
        QSet<qint32> partners;
        // Limits the candidates to indices that exist both as vertices and among the gathered
        // positions.
        const int count = std::min(mesh->vertexCount(), mesh->selectedPositionCount());
        for (qint32 s : qAsConst(sources)) {
            if (s < 0 || s >= mesh->vertexCount() || !mesh->vertexAt(s))
                continue;
            const Vector3 p = mirrorPointAcrossNode(mesh, mesh->vertexPosition(s));
            for (int j = 0; j < count; ++j) {
                // A vertex on the mirror plane maps onto itself and must not become its own
                // partner. A vertex already taken is skipped as well, so each target follows one
                // source, the first that matched.
                if (j == s || !mesh->vertexAt(j) || partners.contains(j))
                    continue;
                // Compares each source with all candidates, so the cost is their product: 100
                // sources on 10,000 vertices take a million distance tests each time a drag is
                // armed.
                if ((p - mesh->vertexPosition(j)).length() < margin) {
                    partners.insert(j);
                    // The partner isn't necessarily selected, so its starting position is stored
                    // here for the transforms to work from.
                    mesh->storeSelectedPosition(j);
                    KZSelectionPair pair;
                    pair.mesh = mesh;
                    pair.target = j;
                    pair.source = s;
                    m_symmetryPairs.append(pair);
                }
            }
        }
    }
}

// --- Options ------------------------------------------------------------------------------------

void KZToolUniv::setHandleFlags(quint32 flags)
{
    if (!m_handle)
        return;
    m_handle->setFlags(flags);
    if (flags & KZToolHandle::Enabled) {
        m_handleEnabled = true;
        // Enabling doesn't force the handle onto the screen: m_handleShown survives while it is
        // disabled and decides here whether it reappears.
        m_handle->setVisible(m_handleShown);
    } else {
        m_handleEnabled = false;
        m_handle->setVisible(false);
    }
    // m_view is a QPointer and becomes null when the view is destroyed, so the test also covers a
    // closed view.
    if (m_view)
        m_handle->updateGeometry(m_view);
}

void KZToolUniv::setWorldSpace(bool world)
{
    // Stored even when there is no handle yet, because the numeric transforms read it too.
    m_worldSpace = world;
    if (!m_handle)
        return;
    updateHandle();
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
}

void KZToolUniv::setShowRotateCircle(bool show)
{
    if (!m_handle)
        return;
    const quint32 flags = m_handle->flags();
    // Changes just the Enabled bit and keeps the rest. Going through setHandleFlags keeps
    // m_handleEnabled and the visibility in step.
    setHandleFlags(show ? (flags | KZToolHandle::Enabled) : (flags & ~quint32(KZToolHandle::Enabled)));
}

// --- Navigation dock ----------------------------------------------------------------------------

KZMeshNode *KZToolUniv::numericPivot(bool acceptProducer) const
{
    const KZSolution *solution = KZSolution::instance();
    const KZProject *project = KZProject::instance();
    if (!solution || !project)
        return nullptr;
    const KZNode *current = solution->currentNode();
    int count = 0;
    KZMeshNode *pivot = nullptr;
    for (KZMeshNode *mesh : candidateMeshes()) {
        if (!mesh->isSelectedOrOwnerSelected() || !mesh->canEdit()
            || mesh->selectedVertexSet().isEmpty())
            continue;
        ++count;
        // The pivot must be the current node itself or, if acceptProducer is set, a mesh owned by
        // it. If several meshes qualify, the last one wins.
        if (mesh == current || (acceptProducer && mesh->owner() && mesh->owner() == current))
            pivot = mesh;
    }
    // Null also when editable selected meshes exist but none belongs to the current node, so
    // callers then do nothing.
    return count > 0 ? pivot : nullptr;
}

bool KZToolUniv::navigationPressEvent(Qt::MouseButton button, const QPoint &position, int part,
                                      int reserved, QString *statusText)
{
    Q_UNUSED(button)
    Q_UNUSED(part)
    Q_UNUSED(reserved)
    Q_UNUSED(statusText)
    const KZSolution *solution = KZSolution::instance();
    KZOpenGLWidget *view = solution ? solution->currentView() : nullptr;
    if (!view || !view->camera() || !m_handle)
        return false;
    setHandleDragging(false);
    if (!numericPivot(true))
        return false;
    KZCameraNode *camera = view->camera();
    prepareDrag(nullptr);
    m_dragOrigin = position;
    // The dock pointer has no place in the view, so the view's centre stands for the press, and
    // the move handler adds the pointer's offset to the same centre.
    m_dragPlanePoint = camera->screenToPlane(int(camera->width()) / 2, int(camera->height()) / 2,
                                             camera->target());
    // Marks the press as accepted; the move and release handlers do nothing unless this is set.
    setEditing(true);
    return false;
}

bool KZToolUniv::navigationMoveEvent(Qt::MouseButton button, const QPoint &position, int part,
                                     int reserved, QString *statusText)
{
    Q_UNUSED(button)
    Q_UNUSED(reserved)
    const KZSolution *solution = KZSolution::instance();
    KZOpenGLWidget *view = solution ? solution->currentView() : nullptr;
    if (!view || !view->camera() || !m_handle || !isEditing())
        return false;
    KZCameraNode *camera = view->camera();
    // Once the margin is passed the flag stays set, so moving back near the origin still updates
    // the transform.
    if ((position - m_dragOrigin).manhattanLength() >= int(operationMargin()))
        setHandleDragging(true);
    // Holds an offset from the press here, not a position as in a drag in a view.
    m_lastPoint = position - m_dragOrigin;
    const Vector3 w = camera->screenToPlane(int(camera->width()) / 2 + m_lastPoint.x(),
                                            int(camera->height()) / 2 + m_lastPoint.y(),
                                            camera->target());
    const Vector3 delta = w - m_dragPlanePoint;
    KZPickStruct pick = freshPick();
    const quint32 bits = quint32(part);
    // A part with all three rotation bits becomes the screen circle, so the dock doesn't reach the
    // free rotation in dragRotate.
    if ((bits & 0x1C0) == 0x1C0)
        pick.handlePart = KZToolHandle::PartNavigation | KZToolHandle::PartRotateCircle;
    else
        pick.handlePart = KZToolHandle::PartNavigation | (bits & 0x1FF);
    // False only if bits 0x1 and 0x2 are both set: part 0x3 gives false, 0x1 and 0x40 give true.
    // It is set just around applyDrag, where screenCircleTurn reads it, and reset afterwards so
    // that it can't leak into a view drag.
    m_fromNavigation = !((bits & 0x1) && (bits & 0x2));
    if (isHandleDragging())
        applyDrag(view, pick, delta, float(position.x() - m_dragOrigin.x()));
    m_fromNavigation = false;
    if (statusText)
        *statusText = m_statusText;
    return false;
}

bool KZToolUniv::navigationReleaseEvent(Qt::MouseButton button, const QPoint &position, int part,
                                        int reserved, QString *statusText)
{
    Q_UNUSED(button)
    Q_UNUSED(position)
    Q_UNUSED(part)
    Q_UNUSED(reserved)
    Q_UNUSED(statusText)
    if (!isEditing())
        return false;
    // A press and release within the margin changed nothing, so there is nothing to commit.
    if (isHandleDragging())
        commitDrag(0);
    setEditing(false);
    return false;
}

// --- Numeric transforms -------------------------------------------------------------------------

bool KZToolUniv::startNumeric()
{
    if (!numericPivot(false))
        return false;
    // Gathers and pairs directly rather than through the virtual prepareDrag, so overrides of that
    // method don't run for typed values.
    gatherSelections();
    buildSymmetryPairs(nullptr);
    return true;
}

void KZToolUniv::applyTypedTranslation(const Vector3 &vector)
{
    KZMeshNode *pivot = numericPivot(false);
    if (!pivot || !startNumeric())
        return;
    Vector3 v = vector;
    // With world axes off, the typed vector is read along the pivot's axes: an X entry moves along
    // the pivot's own X.
    if (!m_worldSpace)
        v.mul(pivot->rotation);
    // Moves the gathered vertices and their partners first; the next call then commits the result
    // as one step.
    moveGatheredSelectionSymmetric(currentCamera(), v, m_symmetryPairs);
    transformSelection(0, m_symmetryPairs);
}

void KZToolUniv::applyTypedRotation(const Vector3 &angles)
{
    KZMeshNode *pivot = numericPivot(false);
    if (!pivot || !startNumeric())
        return;
    const Vector3 centre = numericCentre(m_handle.get());
    // Typed angles turn about the world axes or the pivot's, depending on the mode the handle
    // uses.
    const Quaternion frame = m_worldSpace ? Quaternion() : pivot->rotation;
    Quaternion rotation;
    rotation.setEuler(angles.x, angles.y, angles.z);
    rotateGatheredSelectionInFrame(currentCamera(), centre, frame, rotation, m_symmetryPairs);
    transformSelection(2, m_symmetryPairs);
}

void KZToolUniv::applyTypedScale(const Vector3 &factors)
{
    KZMeshNode *pivot = numericPivot(false);
    if (!pivot || !startNumeric())
        return;
    const Vector3 centre = numericCentre(m_handle.get());
    const Quaternion frame = m_worldSpace ? Quaternion() : pivot->rotation;
    // Typed factors are used as given, without the quarter steps that Shift applies in a drag.
    scaleGatheredSelectionSymmetric(currentCamera(), centre, factors, frame, m_symmetryPairs);
    transformSelection(1, m_symmetryPairs);
}
