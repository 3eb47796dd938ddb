/*
 * Turns the corner normals of selected vertices and faces, in unlocked meshes that carry a normal
 * tag. prepareDrag fills m_editRecords with one entry per editable corner, holding its normal and
 * a copy of its face's tag record from before the drag. dragStep measures the whole movement since
 * the press, and applyDrag makes it a rotation or a tilt that turnCorner writes into the tag.
 * Since steps start from the recorded normals, a later step replaces an earlier one. commitDrag
 * then pairs the saved copies with the current tag records as undo commands. The corner marks are
 * separate state, rebuilt from the selection.
 */
#include "tools/kztoolnormal.h"

#include "app/kzkeyboard.h"
#include "math/kzangles.h"
#include "mesh/kzmeshcommit.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshslots.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzlivereads.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "tools/kzmouseevent.h"
#include "tools/kztoolhandle.h"
#include "tools/kztoolmesh.h"
#include "undo/kztagcommands.h"
#include "undo/kzundomacro.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using zvm::Quaternion;
using zvm::Vector3;

namespace {

// Value of a marked corner in cornerSelected; an unmarked corner holds 0.
constexpr quint8 kCornerMark = 8;
// Move arrows, rotation spheres and the enabled bit.
constexpr quint32 kHandleNormal = 19;

// Unlocked meshes of the project that carry a normal tag.
template <class Fn>
void forEachTaggedMesh(Fn fn)
{
    const KZProject *project = KZProject::instance();
    if (!project)
        return;
    for (KZMeshNode *mesh : project->meshes()) {
        if (mesh->isLocked())
            continue;
        if (KZTagNormal *tag = KZTagNormal::of(mesh))
            fn(mesh, tag);
    }
}

// Faces of one or two corners have no normals.
const KZFace *normalFace(const KZMeshNode *mesh, int f)
{
    const KZFace *face = mesh->faceAt(f);
    // A missing face gives null as well, so callers need a single test.
    return face && face->cornerCount >= 3 ? face : nullptr;
}

bool isFinite(const Vector3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

KZToolNormal::KZToolNormal(QWidget *parent)
    : KZToolUniv(parent)
{
    setToolId(19);
}

KZToolNormal::~KZToolNormal() = default;

void KZToolNormal::setup()
{
    setupFromEntry();
}

void KZToolNormal::createGizmos()
{
    // An existing handle is kept, so a second call neither builds the gizmos again nor resets the
    // handle's flags.
    if (handle())
        return;
    KZToolUniv::createGizmos();
    setHandleFlags(kHandleNormal);
}

void KZToolNormal::updateOverlay(KZOpenGLWidget *view)
{
    KZToolUniv::updateOverlay(view);
    // The tool edits no positions: the mirror plane has nothing to say here.
    if (m_symmetryGrid)
        m_symmetryGrid->mesh()->setVisible(false);
}

// --- Corner marks ---------------------------------------------------------------------------------

void KZToolNormal::clearNormalMarks()
{
    forEachTaggedMesh([](KZMeshNode *, KZTagNormal *tag) {
        for (KZFaceNormalData &record : tag->faceRecords())
            std::fill(std::begin(record.cornerSelected), std::end(record.cornerSelected), quint8(0));
    });
}

// Rebuilds the marks from nothing, so corners that left the selection lose theirs. A selected
// vertex marks just its own corner in each face around it, a selected face all its corners. In a
// quad of vertices 5, 6, 7, 8, selecting vertex 7 marks corner 2; selecting the quad marks all
// four.
void KZToolNormal::updateCornerMarks(KZMeshNode *mesh)
{
    KZTagNormal *tag = KZTagNormal::of(mesh);
    if (!tag)
        return;
    for (KZFaceNormalData &record : tag->faceRecords())
        std::fill(std::begin(record.cornerSelected), std::end(record.cornerSelected), quint8(0));
    const QVector<KZVertex *> &vertices = mesh->vertices();
    for (int v = 0; v < vertices.size(); ++v) {
        const KZVertex *vertex = vertices.at(v);
        if (!vertex || !(vertex->flags & KZVertex::Selected))
            continue;
        for (qint32 f : vertex->faces) {
            const KZFace *face = normalFace(mesh, f);
            KZFaceNormalData *record = face ? tag->faceNormal(f) : nullptr;
            // The loop condition also covers a missing tag record or a face without normals: no
            // corner is visited.
            for (int c = 0; record && c < kzmeshslots::cornersOf(*face); ++c) {
                if (face->vertexIndices[c] == v)
                    record->cornerSelected[c] = kCornerMark;
            }
        }
    }
    const QVector<KZFace *> &faces = mesh->faces();
    for (int f = 0; f < faces.size(); ++f) {
        const KZFace *face = normalFace(mesh, f);
        if (!face || !(face->flags & KZFace::Selected))
            continue;
        if (KZFaceNormalData *record = tag->faceNormal(f)) {
            for (int c = 0; c < kzmeshslots::cornersOf(*face); ++c)
                record->cornerSelected[c] = kCornerMark;
        }
    }
}

void KZToolNormal::placementVisits(KZMeshNode *mesh)
{
    updateCornerMarks(mesh);
}

KZPickStruct KZToolNormal::hoverPick() const
{
    KZPickStruct pick = elementPick();
    pick.skipAuxiliaryMeshes = true;
    return pick;
}

void KZToolNormal::selectionCleared()
{
    clearNormalMarks();
}

// --- Collecting -----------------------------------------------------------------------------------

void KZToolNormal::collectVertexCorners(KZMeshNode *mesh, KZTagNormal *tag, int vertex)
{
    const KZVertex *record = mesh->vertexAt(vertex);
    if (!record)
        return;
    for (qint32 f : record->faces) {
        const KZFace *face = normalFace(mesh, f);
        const KZFaceNormalData *data = face ? tag->faceNormal(f) : nullptr;
        for (int c = 0; data && c < kzmeshslots::cornersOf(*face); ++c) {
            // Fixed corners never enter the edit list, so no drag step targets them.
            if (face->vertexIndices[c] != vertex || data->cornerMode[c] == KZFaceNormalData::Fixed)
                continue;
            // Keeps the normal as the starting point for the steps and a copy of the whole face
            // record as the undo state. Both must be taken before the first step changes the tag.
            m_editRecords.append({mesh, c, f, face->normals[c], *data});
        }
    }
}

// Gathers from scratch in two passes, selected vertices first and then selected faces. Null vertex
// entries are skipped.
void KZToolNormal::collectNormals()
{
    m_editRecords.clear();
    forEachTaggedMesh([this](KZMeshNode *mesh, KZTagNormal *tag) {
        const QVector<KZVertex *> &vertices = mesh->vertices();
        for (int v = 0; v < vertices.size(); ++v) {
            if (vertices.at(v) && (vertices.at(v)->flags & KZVertex::Selected))
                collectVertexCorners(mesh, tag, v);
        }
        const QVector<KZFace *> &faces = mesh->faces();
        for (int f = 0; f < faces.size(); ++f) {
            const KZFace *face = normalFace(mesh, f);
            const KZFaceNormalData *data
                = face && (face->flags & KZFace::Selected) ? tag->faceNormal(f) : nullptr;
            for (int c = 0; data && c < kzmeshslots::cornersOf(*face); ++c) {
                if (data->cornerMode[c] == KZFaceNormalData::Fixed)
                    continue;
                // A corner may already be listed through its selected vertex. For a selected quad
                // with one selected vertex, the first pass gives one record and this one adds the
                // other three.
                const bool known = std::any_of(m_editRecords.cbegin(), m_editRecords.cend(),
                                               [&](const KZNormalEditRecord &r) {
                                                   return r.mesh == mesh && r.corner == c && r.face == f;
                                               });
                if (!known)
                    m_editRecords.append({mesh, c, f, face->normals[c], *data});
            }
        }
    });
    // An empty list does not stop the drag itself; dragStep and commitNormals both return early on
    // it.
    if (m_editRecords.isEmpty())
        kzlive::showMessage(tr("Normal Selection not found."), 4);
}

void KZToolNormal::prepareDrag(const KZCameraNode *camera)
{
    Q_UNUSED(camera)
    collectNormals();
    gatherSelections();
}

// --- Editing --------------------------------------------------------------------------------------

void KZToolNormal::turnCorner(const KZNormalEditRecord &record, const Vector3 &to)
{
    KZMeshNode *mesh = record.mesh;
    KZTagNormal *tag = KZTagNormal::of(mesh);
    const KZFace *face = mesh && tag ? normalFace(mesh, record.face) : nullptr;
    if (!face)
        return;
    // The tag and its face record are looked up afresh on each call, and a corner whose face or
    // record is gone is skipped.
    KZFaceNormalData *data = tag->faceNormal(record.face);
    if (!data)
        return;
    data->rotateCornerTo(record.corner, to, mesh->rotation.conjugate(), *face);
    mesh->setDirty(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyNormals);
}

int KZToolNormal::rotateNormals(const Vector3 &axis, float angle)
{
    // The negated comparison below also rejects a NaN length, which a plain test for zero would
    // let through.
    const float length = axis.length();
    // No single axis (or no number): nothing to turn about.
    if (!(length > 0.0f) || !isFinite(axis) || !std::isfinite(angle))
        return 1;
    Quaternion q;
    q.setRotate(axis / length, angle);
    // The angle is the total since the drag began. Steps of 0.1 and then 0.15 radians leave the
    // normals turned by 0.15, not 0.25.
    for (const KZNormalEditRecord &record : qAsConst(m_editRecords))
        turnCorner(record, record.normal * q);
    return 1;
}

int KZToolNormal::tiltNormals(const Vector3 &vector)
{
    if (!isFinite(vector))
        return 1;
    // The vector, at a tenth of its length, is added to the starting normal. A normal of (0, 0, 1)
    // dragged by (2, 0, 0) gets the target (0.2, 0, 1), a tilt of about 11 degrees.
    for (const KZNormalEditRecord &record : qAsConst(m_editRecords))
        turnCorner(record, record.normal + vector * 0.1f);
    return 1;
}

void KZToolNormal::commitNormals()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || m_editRecords.isEmpty())
        return;
    KZUndoMacro macro(solution, tr("Edit Normal"));
    // One command per collected corner, each carrying the record of the whole face. Four corners
    // of one quad give four commands with the same before and after states, so their order does
    // not matter.
    for (const KZNormalEditRecord &record : qAsConst(m_editRecords)) {
        KZTagNormal *tag = KZTagNormal::of(record.mesh);
        const KZFaceNormalData *now = tag ? tag->faceNormal(record.face) : nullptr;
        if (!now)
            continue;
        KZFaceNormalData before = record.savedRecord;
        KZFaceNormalData after = *now;
        // Both copies take the face index of the edit record, whatever index the tag data held.
        before.faceIndex = record.face;
        after.faceIndex = record.face;
        solution->pushCommand(new editNormalCommand(record.mesh, tag, before, after));
    }
}

void KZToolNormal::commitDrag(int mode)
{
    Q_UNUSED(mode)
    // A view drag commits only after a step; a dock drag whose steps named no single axis
    // changed nothing and leaves no history entry.
    if (m_dragMoved)
        commitNormals();
}

bool KZToolNormal::viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    // Worked out before the base handler runs, since that may change the flow state. While the
    // left button alone is still down, the flow has not ended.
    const bool flowEnds = m_flowSelecting && event->buttons() != Qt::LeftButton;
    const bool consumed = KZToolUniv::viewMouseReleaseEvent(event, view);
    // The select commands' placement showed it again.
    if (flowEnds && m_handle)
        m_handle->setVisible(false);
    return consumed;
}

bool KZToolNormal::navigationPressEvent(Qt::MouseButton button, const QPoint &position, int part,
                                        int reserved, QString *statusText)
{
    // Cleared before the base starts the drag; a value left from an earlier drag would let
    // commitDrag record a drag that made no step.
    m_dragMoved = false;
    return KZToolUniv::navigationPressEvent(button, position, part, reserved, statusText);
}

void KZToolNormal::dragStep(KZOpenGLWidget *view, KZMouseEvent *event)
{
    KZCameraNode *camera = view->camera();
    const QPoint position = event->pos();
    // The margin only holds back the first step. Once the drag has moved, positions close to the
    // origin count too, so the user can return to the start. With a margin of 4, an offset of (2,
    // 1) is ignored.
    if (!m_dragMoved && (position - m_dragOrigin).manhattanLength() < int(operationMargin()))
        return;
    Vector3 delta = camera->screenToPlane(position.x(), position.y(), camera->target())
                    - m_dragPlanePoint;
    // applyDrag picks out one component per arrow and turns the result back by the handle's
    // orientation, so an arrow's delta must arrive in the handle's frame. The centre's delta is
    // used as it is and stays unturned.
    if (m_dragPick.handlePart != KZToolHandle::PartCentre)
        delta.mul(m_handle->orientation().conjugate());
    if (m_editRecords.isEmpty())
        return;
    applyDrag(view, m_dragPick, delta, float(position.x() - m_dragOrigin.x()));
}

// Chooses the edit from the part's bits once the navigation bit is removed: one sphere bit rotates
// about a handle axis, the circle rotates about the axis from screenCircleTurn, and the low three
// bits tilt. Other parts change nothing.
void KZToolNormal::applyDrag(KZOpenGLWidget *view, KZPickStruct &pick, const Vector3 &delta, float dx)
{
    if (!m_handle || !view || !view->camera())
        return;
    KZCameraNode *camera = view->camera();
    const quint32 p = pick.handlePart & ~quint32(KZToolHandle::PartNavigation);
    const Quaternion orientation = m_handle->orientation();
    const quint32 spheres = p & 0x1C0;
    // Exactly one sphere bit must be set; a combination names no single axis and falls through.
    const bool oneSphere = spheres == 0x40 || spheres == 0x80 || spheres == 0x100;

    if ((p & 0x7) == 0 && oneSphere) {
        Vector3 axis = spheres == 0x40   ? Vector3(1.0f, 0.0f, 0.0f)
                       : spheres == 0x80 ? Vector3(0.0f, 1.0f, 0.0f)
                                         : Vector3(0.0f, 0.0f, m_handle->isZReversed() ? 1.0f : -1.0f);
        axis.mul(orientation);
        // Half a radian per 100 pixels, about 28.65 degrees. Snapping with Shift comes before the
        // readout and the rotation, so both use the same angle.
        float angle = dx * 0.005f;
        if (KZKeyboard::isShiftHeld())
            angle = snapAngle15(angle);
        const float degrees = angle * kzangles::kRadToDegF;
        m_statusText = QString::asprintf("%.2f", double(degrees));
        kzlive::showMessage(QString::asprintf("Rotate:%.3f", double(degrees)), 0);
        rotateNormals(axis, angle);
        // Lifts the margin test for later steps and lets commitDrag record the change.
        m_dragMoved = true;
        Quaternion turn;
        turn.setRotate(axis, angle);
        // The handle also gets the total turn since the drag began, so it stays in step with the
        // normals.
        m_handle->setDragRotation(turn);
        return;
    }
    if (p == KZToolHandle::PartRotateCircle) {
        Vector3 axis;
        // The axis is handed over to be filled in, so this call must come before rotateNormals.
        const float angle = screenCircleTurn(camera, dx, axis);
        rotateNormals(axis, angle);
        m_dragMoved = true;
        Quaternion turn;
        turn.setRotate(axis, angle);
        m_handle->setDragRotation(turn);
        return;
    }
    if (p & 0x7) {
        Vector3 v = delta;
        // For a single arrow only its own component survives: on the x arrow, (3, 1, 2) becomes
        // (3, 0, 0) before it is turned by the handle's orientation.
        if (p == 0x1 || p == 0x2 || p == 0x4) {
            v = Vector3(p == 0x1 ? delta.x : 0.0f, p == 0x2 ? delta.y : 0.0f, p == 0x4 ? delta.z : 0.0f);
            v.mul(orientation);
        }
        tiltNormals(v);
        m_dragMoved = true;
        kzlive::showMessage(QString::asprintf("X:%.3f    Y:%.3f    Z:%.3f ", double(v.x), double(v.y),
                                      double(v.z)),
                    0);
        // The readout and the handle's offset use the full vector, not the tenth that tiltNormals
        // applies: a drag of length 5 shows 5.00 but adds 0.5 to the normal.
        m_statusText = QString::asprintf("%.2f", double(v.length()));
        m_handle->setOffset(view, v);
    }
}
