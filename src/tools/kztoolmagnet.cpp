/*
 * Pulls vertices of the selected meshes along with a picked vertex, with a falloff over a radius
 * that an Alt drag sets. A press picks a vertex or handle part, and beginDrag fills m_targets with
 * vertex lists, weights and markers. Moves beyond the margin then place vertices at stored
 * position plus weighted displacement, so nothing accumulates between events. The release passes
 * old and new positions to moveVertex in one undo macro and puts the handle on the vertex. With
 * symmetry on, a mirrored pull runs beside the direct one. The picked mesh and vertex outlive the
 * drag, so onUndoIndexChanged checks them again.
 */
#include "tools/kztoolmagnet.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshslots.h"
#include "mesh/kzpickstruct.h"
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
#include "widgets/kzspinbox.h"

#include <QColor>
#include <QSet>

#include <algorithm>
#include <cmath>

using zvm::Quaternion;
using zvm::Vector3;
using zvm::Vector4;

namespace {

constexpr int kSelFrameColor = 30;  // display colour "DP_SEL_FRAME"
// Lower bound of a dragged radius; it stays above zero because weight() divides by the radius.
constexpr float kMinimumRadius = 0.01f;
// Shared by the building and the refitting of the circles: the update loops write vertex 0 to 31
// of meshes that circleOverlay made with the same count.
constexpr int kCirclePoints = 32;

// Read from the settings when the overlays are built; without settings the colour falls back to an
// opaque orange.
Vector4 selFrameColor()
{
    const KZSettings *settings = KZSettings::instance();
    if (!settings)
        return {1.0f, 0.5f, 0.0f, 1.0f};
    const QColor c = settings->displayColor(kSelFrameColor);
    return {float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF())};
}

// The unit circle of the overlays: 32 points from (0, -1) turning towards +x.
Vector3 unitCircle(int k)
{
    // Point 8 of 32 gives a quarter turn, so sin = 1 and cos = 0 and the point is (1, 0, 0).
    const float a = 2.0f * float(M_PI) * float(k) / float(kCirclePoints);
    return {std::sin(a), -std::cos(a), 0.0f};
}

// A hidden line overlay of 32 vertices joined in a ring.
std::unique_ptr<KZMeshNode> circleOverlay(const Vector4 &color)
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (int k = 0; k < kCirclePoints; ++k)
        mesh->appendVertex(unitCircle(k));
    for (int k = 0; k < kCirclePoints; ++k) {
        // The modulo closes the ring: the last segment joins vertex 31 to vertex 0.
        const qint32 segment[2] = {k, (k + 1) % kCirclePoints};
        mesh->appendFace(2, segment);
    }
    mesh->setOverlayDrawMask(0x2);
    mesh->setOverrideColor(KZToolMesh::EdgeColorOverride, color);
    mesh->setDirty(KZMeshNode::DirtyAll);
    mesh->setVisible(false);
    return mesh;
}

// The vertex of a selected mesh under the cursor, marked hot (earlier marks cleared).
KZPickStruct pickVertexAt(KZCameraNode *camera, const QPoint &pixel)
{
    KZPickStruct pick;
    pick.pickVertices = true;
    pick.allElementKinds = true;
    pick.clearHot = true;
    pick.selectedOnly = true;
    pick.radius = kzlive::vertexClickMargin();
    pickHotElement(camera, float(pixel.x()), float(pixel.y()), pick);
    return pick;
}

// The mirror plane's normal of a mesh node: its rotation applied to (-1, 0, 0).
Vector3 mirrorNormal(const KZMeshNode *mesh)
{
    return Vector3(-1.0f, 0.0f, 0.0f) * mesh->rotation;
}

} // namespace

KZToolMagnet::KZToolMagnet(QWidget *parent)
    : KZTool(parent)
{
    setToolId(11);
}

KZToolMagnet::~KZToolMagnet() = default;

void KZToolMagnet::setup()
{
    setupFromEntry();
}

// --- Overlays --------------------------------------------------------------------------------------

void KZToolMagnet::createGizmos()
{
    // The handle stands for the whole set. Building again would replace meshes whose raw pointers
    // were already passed to addGuide and addGizmo, while the tool itself owns them.
    if (m_handle)
        return;
    m_radiusCircle = circleOverlay(selFrameColor());
    addGuide(m_radiusCircle.get());
    for (auto &circle : m_sphere) {
        circle = circleOverlay({1.0f, 1.0f, 1.0f, 0.5f});
        addGuide(circle.get());
    }
    m_symmetryGrid = std::make_unique<KZToolSymmetryGrid>();
    addGuide(m_symmetryGrid->mesh());
    m_handle = std::make_unique<KZToolHandle>();
    for (KZMeshNode *part : m_handle->parts())
        addGizmo(part);
    m_handle->setFlags(KZToolHandle::MoveArrows | KZToolHandle::Enabled);
    // Runs only after the handle exists, since it writes the handle's flags. The stored option is
    // applied here because it can be set before there are any gizmos.
    setShowRotateCircle(m_handleOption);
    setHandleShown(false);
    m_markers = std::make_unique<KZMeshNode>();
    m_markers->setOverlayDrawMask(0x1);
    m_markers->setDirty(KZMeshNode::DirtyAll);
    m_markers->setVisible(false);
    addPointGizmo(m_markers.get());
}

// Resetting the handle also reopens createGizmos, which returns early while one exists. The other
// methods test these pointers, so they may be called between the two.
void KZToolMagnet::deleteGizmos()
{
    m_radiusCircle.reset();
    m_symmetryGrid.reset();
    m_handle.reset();
    for (auto &circle : m_sphere)
        circle.reset();
    m_markers.reset();
}

void KZToolMagnet::activate()
{
    if (m_radiusCircle)
        m_radiusCircle->setVisible(false);
}

void KZToolMagnet::deactivate()
{
    if (m_radiusCircle)
        m_radiusCircle->setVisible(false);
    setHandleShown(false);
}

void KZToolMagnet::setHandleShown(bool shown)
{
    // The request is stored apart from the option. If the option is off when the handle is asked
    // for, nothing shows, but setShowRotateCircle can bring it up later from this value.
    m_handleShown = shown;
    const bool visible = m_handleOption && shown;
    if (m_handle)
        m_handle->setVisible(visible);
    for (auto &circle : m_sphere) {
        if (circle)
            circle->setVisible(visible);
    }
    updateSphere();
}

void KZToolMagnet::updateSphere()
{
    // Testing the first ring is enough, because createGizmos and deleteGizmos build and drop all
    // three together.
    if (!m_handle || !m_sphere[0])
        return;
    const Vector3 at = m_handle->position();
    const Quaternion turn = m_handle->orientation();
    const Quaternion drag = m_handle->dragRotation();
    for (int k = 0; k < kCirclePoints; ++k) {
        const Vector3 u = unitCircle(k) * m_radius;
        // One circle point gives a point on each ring, in the XY, XZ and YZ planes of the handle's
        // frame. With radius 2, point 8 is (2, 0, 0) on the first two rings and (0, 0, 2) on the
        // third.
        const Vector3 inPlane[3] = {{u.x, u.y, 0.0f}, {u.x, 0.0f, u.y}, {0.0f, u.y, u.x}};
        // Orientation first, then drag rotation, then the move to the handle's place: the same
        // order in which the handle turns its own parts, so rings and arrows stay aligned.
        for (int i = 0; i < 3; ++i)
            m_sphere[i]->setVertexPosition(k, inPlane[i] * turn * drag + at);
    }
    for (auto &circle : m_sphere)
        circle->setDirty(KZMeshNode::DirtyGeometry);
}

void KZToolMagnet::updateRadiusCircle(const KZCameraNode *camera)
{
    if (!m_radiusCircle || !camera)
        return;
    // The camera's right and up directions at the press point, so that the circle faces it.
    const Vector3 s = camera->project(m_pressPoint);
    // The 100 pixel steps below only yield directions, as normalising removes their length. Screen
    // y grows downwards, so up is the step with y reduced.
    const Vector3 origin = camera->screenToPlane(int(s.x), int(s.y), m_pressPoint);
    const Vector3 right = (camera->screenToPlane(int(s.x) + 100, int(s.y), m_pressPoint) - origin).normalized();
    const Vector3 up = (camera->screenToPlane(int(s.x), int(s.y) - 100, m_pressPoint) - origin).normalized();
    for (int k = 0; k < kCirclePoints; ++k) {
        const Vector3 u = unitCircle(k) * m_radius;
        m_radiusCircle->setVertexPosition(k, right * u.x + up * u.y + m_pressPoint);
    }
    m_radiusCircle->setDirty(KZMeshNode::DirtyGeometry);
}

void KZToolMagnet::updateOverlay(KZOpenGLWidget *view)
{
    const KZCameraNode *camera = view ? view->camera() : nullptr;
    if (!m_handle || !camera)
        return;
    // Refitted at each overlay update, so the circle keeps facing the camera when the view turns
    // while it is shown.
    updateRadiusCircle(camera);
    // The mirror plane of the current mesh.
    const KZSolution *solution = KZSolution::instance();
    KZNode *current = solution ? solution->currentNode() : nullptr;
    KZMeshNode *grid = m_symmetryGrid->mesh();
    if (auto *mesh = current && current->nodeType() == N_MESH ? qobject_cast<KZMeshNode *>(current) : nullptr) {
        const KZTransformSRT srt = mesh->localSRT();
        // The rotation goes in with w first, between scale and translation.
        const float frame[10] = {srt.scale.x,       srt.scale.y,       srt.scale.z,      srt.rotation.w,
                                 srt.rotation.x,    srt.rotation.y,    srt.rotation.z,   srt.translation.x,
                                 srt.translation.y, srt.translation.z};
        m_symmetryGrid->setTransform(frame);
        grid->setVisible(kzlive::symmetryOn());
    } else {
        grid->setVisible(false);
    }
    m_symmetryGrid->updateGeometry(view);
    // The handle keeps its size on screen; its parts are projected for the hit test.
    m_handle->updateGeometry(view);
    if (m_handle->isVisible()) {
        for (KZMeshNode *part : m_handle->parts()) {
            // The update comes before the projection, so that the screen positions that hitTest
            // reads belong to the size and place just fitted above.
            part->update(part->dirty());
            part->projectVertices(camera);
        }
    }
}

// --- Options ---------------------------------------------------------------------------------------

void KZToolMagnet::setRadius(float radius)
{
    m_radius = radius;
    updateSphere();
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
}

void KZToolMagnet::setRadiusSpinBox(KZDoubleSpinBox *spin)
{
    m_radiusSpin = spin;
}

void KZToolMagnet::showRadiusInBox()
{
    if (m_radiusSpin)
        m_radiusSpin->setValueSilently(double(m_radius));
}

Quaternion KZToolMagnet::handleFrame() const
{
    // The condition groups as (world space or no picked mesh): either one gives the identity
    // rotation, otherwise the handle takes the mesh's own axes.
    return m_worldSpace || !m_pickedMesh ? Quaternion() : m_pickedMesh->rotation;
}

void KZToolMagnet::setWorldSpace(bool world)
{
    m_worldSpace = world;
    if (m_handle && m_handle->isVisible() && m_pickedMesh) {
        // No view is at hand here, so the handle is only turned; its size on screen is refitted by
        // updateOverlay.
        m_handle->setRotation(nullptr, handleFrame());
        updateSphere();
    }
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
}

// Works on the handle's Enabled bit and the stored option together. The flags must be written
// before setHandleShown, because setFlags only stores them and the parts react at the next
// setVisible.
void KZToolMagnet::setShowRotateCircle(bool show)
{
    if (m_handle) {
        const quint32 flags = m_handle->flags();
        m_handle->setFlags(show ? flags | KZToolHandle::Enabled : flags & ~quint32(KZToolHandle::Enabled));
    }
    m_handleOption = show;
    setHandleShown(m_handleShown);
}

void KZToolMagnet::setFalloffCurve(const QPointF &p1, const QPointF &p2)
{
    m_curve.setEditorPoints(float(p1.x()), float(p1.y()), float(p2.x()), float(p2.y()));
}

// --- Picked vertex and undo ------------------------------------------------------------------------

bool KZToolMagnet::pickedVertexExists() const
{
    return kzmeshslots::vertexOf(m_pickedMesh, m_pickedVertex) != nullptr;
}

// The caller must have checked pickedVertexExists, as the mesh is used here without a test.
// setPosition also zeroes the offset left by a handle drag; otherwise the handle would stand away
// from the vertex by the whole displacement.
void KZToolMagnet::placeHandleOnVertex(KZOpenGLWidget *view)
{
    if (!m_handle)
        return;
    m_handle->setRotation(view, handleFrame());
    m_handle->setPosition(view, m_pickedMesh->vertexPosition(m_pickedVertex));
    updateSphere();
}

// A change of current node may come with a changed selection, so the pick goes through the same
// check as after an undo step. The index passed is not read.
void KZToolMagnet::onCurrentNodeChanged(KZNode *node)
{
    Q_UNUSED(node)
    onUndoIndexChanged(0);
}

// Keeps the pick only while its mesh is in the project's tree, not deleted and selected, and the
// vertex still exists. The handle then follows the vertex to where the undo step put it; otherwise
// the pick is dropped and the handle hidden.
void KZToolMagnet::onUndoIndexChanged(int index)
{
    Q_UNUSED(index)
    const KZProject *project = KZProject::instance();
    KZMeshNode *mesh = m_pickedMesh;
    const bool listed = mesh && project && !mesh->isDeleted() && project->treeMeshes().contains(mesh);
    if (listed && mesh->isSelected() && pickedVertexExists()) {
        if (m_handle) {
            m_handle->setPosition(nullptr, mesh->vertexPosition(m_pickedVertex));
            updateSphere();
        }
        return;
    }
    // Has to be asked before the mesh pointer is cleared, because the lookup goes through it.
    if (!pickedVertexExists())
        m_pickedVertex = -1;
    m_pickedMesh = nullptr;
    setHandleShown(false);
}

// --- The drag's steps ------------------------------------------------------------------------------

float KZToolMagnet::weight(const Vector3 &position, const Vector3 &centre) const
{
    // Falls linearly from 1 at the centre to 0 at the radius, and the curve then shapes it. With
    // radius 2 and a vertex 0.5 away, t = 1 - 0.25 = 0.75. The radius must not be zero.
    const float t = 1.0f - (position - centre).length() * (1.0f / m_radius);
    return m_curve.evaluate(t);
}

// Reflects across the plane through the mesh's translation. For an unrotated mesh at the origin n
// = (-1, 0, 0) and d = 0, so p = (3, 1, 2) has n.p = -3 and comes out as (-3, 1, 2).
Vector3 KZToolMagnet::mirrorPoint(const KZMeshNode *mesh, const Vector3 &p)
{
    const Vector3 n = mirrorNormal(mesh);
    const float d = n.dot(mesh->translation);
    return p - n * (2.0f * (n.dot(p) - d));
}

Vector3 KZToolMagnet::mirrorDirection(const KZMeshNode *mesh, const Vector3 &d)
{
    // A displacement has no position: only the mirror's linear part applies.
    const Vector3 n = mirrorNormal(mesh);
    return d - n * (2.0f * n.dot(d));
}

// Starts each drag from an empty target list and collects from meshes that are selected, unlocked
// and not deleted. It must run before gatherMirrorVertices, which only extends the targets found
// here.
void KZToolMagnet::gatherVertices(const Vector3 &centre, float radius)
{
    m_targets.clear();
    const KZProject *project = KZProject::instance();
    if (!project)
        return;
    // Squared lengths are compared, which spares a root per vertex. A vertex exactly on the radius
    // stays out, as do empty slots and vertices without faces.
    const float limit = radius * radius;
    for (KZMeshNode *mesh : project->treeMeshes()) {
        if (!mesh->isSelected() || mesh->isLocked() || mesh->isDeleted())
            continue;
        KZMagnetTarget target;
        target.mesh = mesh;
        bool inside = false;
        for (int i = 0; i < mesh->vertexCount(); ++i) {
            const KZVertex *vertex = mesh->vertexAt(i);
            if (!vertex || vertex->faces.isEmpty() || (vertex->position - centre).lengthSquared() >= limit)
                continue;
            inside = true;
            if (!m_selectOnly || (vertex->flags & KZVertex::Selected))
                target.direct.append(i);
        }
        // A mesh with a vertex inside takes part even when Select Only left its lists empty.
        if (inside) {
            // The stored positions are the fixed base of the whole drag: weights, moves and the
            // undo step all read them, so they are taken before any vertex is moved.
            mesh->storePositions(false);
            m_targets.append(target);
        }
    }
}

// Finds the picked vertex's partner and collects around it, in the meshes already targeted.
// Without symmetry, a camera or a partner the mirror and overlap lists stay empty and only the
// direct pull acts.
void KZToolMagnet::gatherMirrorVertices(const KZCameraNode *camera)
{
    if (!kzlive::symmetryOn() || !camera || !pickedVertexExists())
        return;
    const int partner = m_pickedMesh->findCloseVertex(camera, m_pickedVertex, false);
    if (!kzmeshslots::vertexOf(m_pickedMesh, partner))
        return;
    const Vector3 q = m_pickedMesh->vertexPosition(partner);
    const float limit = m_radius * m_radius;
    for (KZMagnetTarget &target : m_targets) {
        KZMeshNode *mesh = target.mesh;
        if (!mesh)
            continue;
        // A set, because each vertex near the partner is looked up in the direct list.
        const QSet<qint32> direct(target.direct.cbegin(), target.direct.cend());
        for (int i = 0; i < mesh->vertexCount(); ++i) {
            const KZVertex *vertex = mesh->vertexAt(i);
            if (!vertex || (vertex->position - q).lengthSquared() >= limit)
                continue;
            if (!m_selectOnly || (vertex->flags & KZVertex::Selected))
                target.mirror.append(i);
            if (direct.contains(i))
                target.overlap.append(i);
        }
        // Vertices reached by both pulls leave the two single lists, so every index ends up in one
        // list only. With direct {4, 7} and {7, 9} near the partner, the result is direct {4},
        // mirror {9} and overlap {7}.
        const QSet<qint32> both(target.overlap.cbegin(), target.overlap.cend());
        const auto inBoth = [&](qint32 i) { return both.contains(i); };
        target.direct.erase(std::remove_if(target.direct.begin(), target.direct.end(), inBoth), target.direct.end());
        target.mirror.erase(std::remove_if(target.mirror.begin(), target.mirror.end(), inBoth), target.mirror.end());
    }
}

// Runs from blue at weight 0 over green to red at weight 1. Alpha is twice the weight, so a marker
// is fully opaque from 0.5 on and fades out only in the weak half: weight 0.25 gives alpha 0.5.
Vector4 KZToolMagnet::markerColor(float w)
{
    const QColor c = QColor::fromHsvF(qBound(0.0, double((1.0f - w) * 0.6666667f), 1.0), 1.0, 1.0);
    return {float(c.redF()), float(c.greenF()), float(c.blueF()), qBound(0.0f, 2.0f * w, 1.0f)};
}

// Computes the weights once per drag, from the stored positions, and makes one marker per listed
// vertex. The weights run parallel to the index lists, so the lists must not change until the drag
// has ended.
void KZToolMagnet::buildMarkers()
{
    struct Marker
    {
        const KZVertex *record;
        Vector3 position;
        float weight;
    };
    QVector<Marker> markers;
    const bool mirrored = kzlive::symmetryOn();
    for (KZMagnetTarget &target : m_targets) {
        KZMeshNode *mesh = target.mesh;
        if (!mesh)
            continue;
        const auto add = [&](qint32 i, float w) { markers.append({mesh->vertexAt(i), mesh->vertexPosition(i), w}); };
        target.directWeights.clear();
        target.mirrorWeights.clear();
        target.overlapWeights.clear();
        for (qint32 i : qAsConst(target.direct)) {
            target.directWeights.append(weight(mesh->storedPosition(i), m_centre));
            add(i, target.directWeights.last());
        }
        if (mirrored) {
            // Each mesh reflects the centre across its own plane, so meshes with different
            // transforms get different mirror centres.
            const Vector3 mirrorCentre = mirrorPoint(mesh, m_centre);
            for (qint32 i : qAsConst(target.mirror)) {
                target.mirrorWeights.append(weight(mesh->storedPosition(i), mirrorCentre));
                add(i, target.mirrorWeights.last());
            }
            for (qint32 i : qAsConst(target.overlap)) {
                const float w1 = weight(mesh->storedPosition(i), m_centre);
                const float w2 = weight(mesh->storedPosition(i), mirrorCentre);
                // Stored in pairs: the direct weight of overlap entry k is at 2k and its mirrored
                // weight at 2k + 1, as moveVertices reads them.
                target.overlapWeights << w1 << w2;
                // An overlap marker shows the stronger of its two pulls.
                add(i, std::max(w1, w2));
            }
        }
        mesh->setDirty(KZMeshNode::DirtyAll);
    }
    // Maps a vertex record to its marker, so that moveVertices can carry the marker along
    // whichever list the vertex came from. Without a marker mesh the map stays empty and vertices
    // still move.
    m_markerMap.clear();
    if (!m_markers)
        return;
    m_markers->clear();
    // Sized once: the points keep pointers to their colours.
    m_markerColors.resize(markers.size());
    for (int k = 0; k < markers.size(); ++k) {
        m_markerColors[k] = markerColor(markers.at(k).weight);
        const int point = m_markers->appendVertex(markers.at(k).position);
        m_markers->setPointColor(point, m_markerColors.constData() + k);
        m_markerMap.insert(markers.at(k).record, point);
    }
    m_markers->setDirty(KZMeshNode::DirtyAll);
}

// Takes the full displacement since the press, not the step since the last event. Positions are
// written straight into the vertices; the undo step follows in applyMagnet.
void KZToolMagnet::moveVertices(const Vector3 &displacement)
{
    if (m_markers)
        m_markers->setVisible(true);
    const bool mirrored = kzlive::symmetryOn();
    const auto place = [this](KZMeshNode *mesh, qint32 i, const Vector3 &position) {
        KZVertex *vertex = mesh->vertexAt(i);
        if (!vertex)
            return;
        vertex->position = position;
        const int point = m_markerMap.value(vertex, -1);
        if (m_markers && point >= 0 && point < m_markers->vertexCount())
            m_markers->vertexAt(point)->position = position;
    };
    for (const KZMagnetTarget &target : qAsConst(m_targets)) {
        KZMeshNode *mesh = target.mesh;
        if (!mesh)
            continue;
        for (int k = 0; k < target.direct.size() && k < target.directWeights.size(); ++k) {
            const qint32 i = target.direct.at(k);
            place(mesh, i, mesh->storedPosition(i) + displacement * target.directWeights.at(k));
        }
        if (mirrored) {
            const Vector3 reflected = mirrorDirection(mesh, displacement);
            for (int k = 0; k < target.mirror.size() && k < target.mirrorWeights.size(); ++k) {
                const qint32 i = target.mirror.at(k);
                place(mesh, i, mesh->storedPosition(i) + reflected * target.mirrorWeights.at(k));
            }
            for (int k = 0; k < target.overlap.size() && 2 * k + 1 < target.overlapWeights.size(); ++k) {
                const qint32 i = target.overlap.at(k);
                const Vector3 s = mesh->storedPosition(i);
                const Vector3 a = s + displacement * target.overlapWeights.at(2 * k);
                const Vector3 b = s + reflected * target.overlapWeights.at(2 * k + 1);
                // Blend the two pulls by their lengths; without any pull the vertex stays.
                const float la = (a - s).length();
                const float lb = (b - s).length();
                // The longer pull dominates. With pulls of (3, 0, 0) and (-1, 0, 0), la = 3 and lb
                // = 1, so f = 0.75 and the vertex moves by 2.25 - 0.25 = 2 along x.
                const float f = la + lb > 0.0f ? la / (la + lb) : 0.0f;
                place(mesh, i, la + lb > 0.0f ? a * f + b * (1.0f - f) : s);
            }
        }
        mesh->setDirty(KZMeshNode::DirtyGeometry);
    }
    if (m_markers)
        m_markers->setDirty(KZMeshNode::DirtyGeometry);
    if (KZSolution *solution = KZSolution::instance())
        solution->message(QString::asprintf("X:%.3f    Y:%.3f    Z:%.3f ", double(displacement.x),
                                            double(displacement.y), double(displacement.z)),
                          0);
}

// The vertices already stand at their new places, so moveVertex gets the stored position as the
// old one and the current position as the new one. One macro spans all meshes, which makes the
// drag a single undo step.
void KZToolMagnet::applyMagnet()
{
    KZUndoMacro macro(tr("Magnet"));
    for (const KZMagnetTarget &target : qAsConst(m_targets)) {
        KZMeshNode *mesh = target.mesh;
        if (!mesh)
            continue;
        // The three lists share no index, so each vertex is passed on once.
        for (const QVector<qint32> *list : {&target.direct, &target.mirror, &target.overlap}) {
            for (qint32 i : *list) {
                if (kzmeshslots::vertexOf(mesh, i))
                    mesh->moveVertex(i, mesh->storedPosition(i), mesh->vertexPosition(i));
            }
        }
    }
    macro.end();
    m_targets.clear();
}

// --- Mouse -----------------------------------------------------------------------------------------

Vector3 KZToolMagnet::planePoint(const KZCameraNode *camera, const QPoint &pixel) const
{
    return camera->screenToPlane(pixel.x(), pixel.y(), camera->target());
}

// Needs m_centre and m_radius set by the caller. The order matters: the mirror pass splits the
// lists of the direct pass, and the markers need the final lists for their weights.
void KZToolMagnet::beginDrag(KZOpenGLWidget *view, const QPoint &pixel)
{
    gatherVertices(m_centre, m_radius);
    gatherMirrorVertices(view->camera());
    m_pressPosition = pixel;
    m_pressPoint = planePoint(view->camera(), pixel);
    m_dragging = true;
    m_moved = false;
    setEditing(true);
    buildMarkers();
}

bool KZToolMagnet::viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (event->buttons() != Qt::LeftButton || !view || !view->camera())
        return false;
    KZCameraNode *camera = view->camera();
    const QPoint pixel = event->pos();
    if (KZKeyboard::modifiers().testFlag(Qt::AltModifier)) {
        m_radiusDragging = true;
        m_pressPoint = planePoint(camera, pixel);
        // The radius restarts from its minimum and then grows with the cursor's distance from the
        // press point. No vertices are gathered in this mode.
        m_radius = kMinimumRadius;
        showRadiusInBox();
        updateRadiusCircle(camera);
        updateSphere();
        if (m_radiusCircle)
            m_radiusCircle->setVisible(true);
        setEditing(true);
        return true;
    }
    KZPickStruct handlePick;
    // The handle is tried before the model, so an arrow lying over a vertex wins the press. The
    // centre is read afresh from the mesh, as the vertex may have moved since it was picked.
    if (pickedVertexExists() && m_handle && m_handle->hitTest(float(pixel.x()), float(pixel.y()), handlePick)) {
        m_part = handlePick.handlePart;
        m_centre = m_pickedMesh->vertexPosition(m_pickedVertex);
        beginDrag(view, pixel);
        return true;
    }
    // Part 0 stands for a drag of the vertex itself. The old pick is forgotten even if the new one
    // misses.
    m_part = 0;
    m_pickedMesh = nullptr;
    m_pickedVertex = -1;
    KZPickStruct pick = pickVertexAt(camera, pixel);
    if (!pick.mesh || pick.vertexIndex < 0 || pick.mesh->isLocked()) {
        // A miss or a locked mesh only notes that the handle should go; the release hides it, and
        // the press is left to others by returning false.
        m_pendingDismiss = true;
        return false;
    }
    m_pickedMesh = pick.mesh;
    m_pickedVertex = pick.vertexIndex;
    // Set before beginDrag, so that the press point and all later cursor points lie in the plane
    // through the picked vertex.
    camera->setTarget(pick.point);
    m_centre = pick.point;
    beginDrag(view, pixel);
    setHandleShown(false);
    return true;
}

bool KZToolMagnet::viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!view || !view->camera())
        return false;
    KZCameraNode *camera = view->camera();
    const QPoint pixel = event->pos();
    if (m_radiusDragging) {
        // The clamp holds when the cursor returns to the press point, where the distance would be
        // zero.
        m_radius = std::max((planePoint(camera, pixel) - m_pressPoint).length(), kMinimumRadius);
        showRadiusInBox();
        updateRadiusCircle(camera);
        updateSphere();
        return true;
    }
    if (m_dragging) {
        if (!m_moved) {
            // Below the margin a press counts as a click and moves nothing. The event that reaches
            // the margin only sets the flag; the next one moves the vertices, by the full distance
            // from the press point.
            if ((pixel - m_pressPosition).manhattanLength() >= int(operationMargin()))
                m_moved = true;
            return true;
        }
        Vector3 d = planePoint(camera, pixel) - m_pressPoint;
        if (m_part == 0) {
            moveVertices(d);
            return true;
        }
        if (m_part != KZToolHandle::PartCentre && m_handle) {
            // Only the components along the hit arrows, in the handle's frame, back in the world.
            const Quaternion q = m_handle->orientation();
            // The conjugate takes the displacement into the handle's axes and the orientation
            // takes it back. With the handle turned 90 degrees about Z its X axis points along
            // world Y, so d = (2, 3, 0) on the X arrow has local.x = 3 and becomes (0, 3, 0).
            const Vector3 local = d * q.conjugate();
            const Vector3 kept((m_part & KZToolHandle::PartX) ? local.x : 0.0f,
                               (m_part & KZToolHandle::PartY) ? local.y : 0.0f,
                               (m_part & KZToolHandle::PartZ) ? local.z : 0.0f);
            d = kept * q;
        }
        // True for the centre and for each single arrow, as the centre code 7 holds all three axis
        // bits. Scale and rotate codes have none of them and move nothing.
        if (m_part & KZToolHandle::PartCentre) {
            moveVertices(d);
            if (m_handle)
                m_handle->setOffset(view, d);
        }
        updateSphere();
        if (m_markers)
            m_markers->setVisible(true);
        return true;
    }
    KZPickStruct handlePick;
    if (m_handle && m_handle->hitTest(float(pixel.x()), float(pixel.y()), handlePick)) {
        // Over the handle nothing of the model is highlighted.
        if (const KZProject *project = KZProject::instance()) {
            for (KZMeshNode *mesh : project->treeMeshes()) {
                if (mesh->isVisible())
                    mesh->clearHotMarks();
            }
            for (KZModifierNode *modifier : project->treeModifiers()) {
                for (int i = 0; i < modifier->attachedMeshCount(); ++i) {
                    if (KZMeshNode *owned = modifier->attachedMesh(i))
                        owned->clearHotMarks();
                }
            }
        }
        return false;
    }
    // Called for its highlight alone; returning false leaves the hover event to others.
    pickVertexAt(camera, pixel);
    return false;
}

bool KZToolMagnet::viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    // With the left button still down the release belongs to another button, so the drag goes on.
    if (event->buttons() == Qt::LeftButton)
        return false;
    if (m_radiusDragging) {
        m_radiusDragging = false;
        if (m_radiusCircle)
            m_radiusCircle->setVisible(false);
        setEditing(false);
        return true;
    }
    if (m_pendingDismiss) {
        setHandleShown(false);
        m_pendingDismiss = false;
        return true;
    }
    if (!m_dragging)
        return false;
    if (m_moved)
        applyMagnet();
    // A click that never passed the margin skipped applyMagnet, so its targets are dropped here.
    m_targets.clear();
    if (m_markers)
        m_markers->setVisible(false);
    // Checked again after the undo step, before the mesh is used. The handle appears after a plain
    // click as well, which is how a vertex gets its handle without being moved.
    if (pickedVertexExists()) {
        placeHandleOnVertex(view);
        setHandleShown(true);
        if (view && view->camera())
            view->camera()->setTarget(m_pickedMesh->vertexPosition(m_pickedVertex));
    } else {
        setHandleShown(false);
    }
    m_dragging = false;
    setEditing(false);
    return true;
}
