/*
 * Builds a transform handle from small meshes, keeps it at a steady size on screen and finds which
 * part the cursor hits. The constructor makes every part once and keeps its unit vertices; each
 * fit computes the mesh positions afresh from those, so repeated fits add up no error. The setters
 * store position and rotation and refit when they are given a view. prepareForView must run before
 * hitTest, because it produces the screen positions the test reads. The visibility flags also
 * decide how far out the boxes and spheres sit, and the order of the part numbers is used in
 * arithmetic throughout.
 */
#include "tools/kztoolhandle.h"

#include "math/kzangles.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzpickstruct.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzsettings.h"

#include <cfloat>
#include <cmath>

using zvm::Quaternion;
using zvm::Vector3;
using zvm::Vector4;

namespace {

// Cone sizes are in unit space; placePart multiplies them by the handle scale.
constexpr float kConeRadius = 0.7563f;
constexpr float kConeLength = 3.0f;
constexpr int kConeSegments = 10;

// Face shader indices the renderer colours the parts by: centre, then X, Y, Z.
constexpr int kCentreShader = -2;
constexpr int kAxisShader[3] = {-3, -4, -5};

const Vector3 kHandleAxes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

// The triangle indices count from the first entry of vertices, so the mesh must be empty when this
// is called.
void appendTriangles(KZMeshNode *mesh, const QVector<Vector3> &vertices, const qint32 (*triangles)[3],
                     int count)
{
    for (const Vector3 &v : vertices)
        mesh->appendVertex(v);
    for (int i = 0; i < count; ++i)
        mesh->appendFace(3, triangles[i]);
}

// The octahedron of the centre.
void buildCentre(KZMeshNode *mesh, QVector<Vector3> &unit)
{
    unit = {{0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 0, -1}};
    static const qint32 triangles[8][3] = {{0, 3, 2}, {0, 5, 3}, {0, 2, 4}, {0, 4, 5},
                                           {1, 2, 3}, {1, 3, 5}, {1, 4, 2}, {1, 5, 4}};
    appendTriangles(mesh, unit, triangles, 8);
}

// A cone along the axis: base ring at the origin, apex at kConeLength, and a base disc fanned
// from a centre vertex over a second copy of the ring.
void buildCone(KZMeshNode *mesh, QVector<Vector3> &unit, int axis)
{
    const Vector3 along = kHandleAxes[axis];
    // Taking the next two axes in cyclic order keeps u, w and the axis right-handed, so one index
    // pattern winds all three cones alike. For axis 1 (Y), u is Z and w is X.
    const Vector3 u = kHandleAxes[(axis + 1) % 3];
    const Vector3 w = kHandleAxes[(axis + 2) % 3];
    QVector<Vector3> ring;
    for (int k = 0; k < kConeSegments; ++k) {
        const float angle = 2.0f * kzangles::kPiF * float(k) / float(kConeSegments);
        ring.append((u * std::cos(angle) + w * std::sin(angle)) * kConeRadius);
    }
    unit = ring;
    // With ten segments the ring takes indices 0 to 9, the apex 10, the disc centre 11 and the
    // second ring 12 to 21. Sides and disc thus share no vertex.
    const qint32 apex = unit.size();
    unit.append(along * kConeLength);
    const qint32 centre = unit.size();
    unit.append(Vector3());
    const qint32 copy = unit.size();
    unit += ring;
    for (const Vector3 &v : qAsConst(unit))
        mesh->appendVertex(v);
    for (int k = 0; k < kConeSegments; ++k) {
        // The modulo closes the ring: segment 9 joins back to 0.
        const qint32 next = (k + 1) % kConeSegments;
        const qint32 side[3] = {k, apex, next};
        mesh->appendFace(3, side);
    }
    for (int k = 0; k < kConeSegments; ++k) {
        const qint32 next = (k + 1) % kConeSegments;
        const qint32 disc[3] = {centre, copy + k, copy + next};
        mesh->appendFace(3, disc);
    }
}

// Every part winds its triangles as the centre's octahedron does (the picking and the
// renderer's facing test rely on one winding).
void buildBox(KZMeshNode *mesh, QVector<Vector3> &unit)
{
    unit = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
            {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    static const qint32 triangles[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6},
                                            {0, 5, 1}, {0, 4, 5}, {3, 6, 7}, {3, 2, 6},
                                            {0, 7, 4}, {0, 3, 7}, {1, 6, 2}, {1, 5, 6}};
    appendTriangles(mesh, unit, triangles, 12);
}

// Two poles and five rings of eight points at heights 0.866, 0.5, 0, -0.5, -0.866.
void buildSphere(KZMeshNode *mesh, QVector<Vector3> &unit)
{
    constexpr int ringPoints = 8;
    const float heights[5] = {0.866f, 0.5f, 0.0f, -0.5f, -0.866f};
    unit.clear();
    unit.append(Vector3(0.0f, 1.0f, 0.0f));
    for (float h : heights) {
        // The radius follows from the unit sphere: height 0.866 gives about 0.5, and height 0
        // gives 1.
        const float r = std::sqrt(std::max(0.0f, 1.0f - h * h));
        for (int k = 0; k < ringPoints; ++k) {
            const float angle = 2.0f * kzangles::kPiF * float(k) / float(ringPoints);
            unit.append(Vector3(r * std::cos(angle), h, r * std::sin(angle)));
        }
    }
    unit.append(Vector3(0.0f, -1.0f, 0.0f));
    for (const Vector3 &v : qAsConst(unit))
        mesh->appendVertex(v);
    const qint32 top = 0;
    const qint32 bottom = unit.size() - 1;
    // Index 0 is the top pole, so ring points start at 1. The modulo lets callers pass k + 1
    // freely: ring(2, 8) is 17, the same as ring(2, 0). The bottom pole is 41.
    const auto ring = [](int r, int k) { return qint32(1 + r * ringPoints + (k % ringPoints)); };
    for (int k = 0; k < ringPoints; ++k) {
        const qint32 cap[3] = {top, ring(0, k), ring(0, k + 1)};
        mesh->appendFace(3, cap);
    }
    // Five rings leave four bands; each of their quads is split along the diagonal from (r, k) to
    // (r + 1, k + 1).
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < ringPoints; ++k) {
            const qint32 a[3] = {ring(r, k), ring(r + 1, k + 1), ring(r, k + 1)};
            const qint32 b[3] = {ring(r, k), ring(r + 1, k), ring(r + 1, k + 1)};
            mesh->appendFace(3, a);
            mesh->appendFace(3, b);
        }
    }
    for (int k = 0; k < ringPoints; ++k) {
        // The ring points run the other way round than in the top cap, which keeps the winding the
        // same at the opposite pole.
        const qint32 cap[3] = {bottom, ring(4, k + 1), ring(4, k)};
        mesh->appendFace(3, cap);
    }
}

// Works on the faces present now, so it has to follow the building of the part.
void setShader(KZMeshNode *mesh, int shader)
{
    for (int f = 0; f < mesh->faceCount(); ++f)
        mesh->setFaceShaderIndex(f, shader);
}

void tint(KZMeshNode *mesh, const Vector4 &color)
{
    for (int f = 0; f < mesh->faceCount(); ++f)
        mesh->fillFaceColor(f, color);
    mesh->setChanged(KZMeshNode::RenderVertexData);
}

} // namespace

KZToolHandle::KZToolHandle()
{
    // A mesh's place in m_parts must equal its PartMesh value, since at() and indexOf() are used
    // with part numbers. The list holds plain pointers; m_mesh and m_ownedParts keep the
    // ownership.
    m_parts.append(m_mesh.get());
    for (auto &owned : m_ownedParts) {
        owned = std::make_unique<KZMeshNode>();
        m_parts.append(owned.get());
    }

    buildCentre(part(CentreMesh), m_unitVertices[CentreMesh]);
    setShader(part(CentreMesh), kCentreShader);
    finishOverlayMesh(part(CentreMesh), 0x4, Vector4(-1.0f, -1.0f, -1.0f, -1.0f));

    KZMeshNode *axisLines = part(AxisMesh);
    // Vertex 0 is the shared origin and 1 to 3 are the axis ends; hitTest reads them by these
    // indices.
    m_unitVertices[AxisMesh] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    for (const Vector3 &v : qAsConst(m_unitVertices[AxisMesh]))
        axisLines->appendVertex(v);
    for (qint32 end = 1; end <= 3; ++end) {
        const qint32 line[2] = {0, end};
        axisLines->appendFace(2, line);
    }
    finishOverlayMesh(axisLines, 0x2, Vector4(0.3f, 0.3f, 0.3f, 0.4f));

    for (int axis = 0; axis < 3; ++axis) {
        // The sum needs the X, Y and Z parts of a kind to have consecutive numbers.
        const PartMesh arrow = PartMesh(ArrowXMesh + axis);
        buildCone(part(arrow), m_unitVertices[arrow], axis);
        part(arrow)->setSmoothAngle(180.0f);
        const PartMesh box = PartMesh(BoxXMesh + axis);
        buildBox(part(box), m_unitVertices[box]);
        const PartMesh sphere = PartMesh(SphereXMesh + axis);
        buildSphere(part(sphere), m_unitVertices[sphere]);
        for (PartMesh which : {arrow, box, sphere}) {
            setShader(part(which), kAxisShader[axis]);
            finishOverlayMesh(part(which), 0x4, Vector4(-1.0f, -1.0f, -1.0f, -1.0f));
        }
    }

    appendCircle(part(CircleMesh));
    for (int i = 0; i < CirclePoints; ++i)
        m_unitVertices[CircleMesh].append(unitCirclePoint(i));
    finishOverlayMesh(part(CircleMesh), 0x2, circleColor());

    // The current setting is read once and then followed by signal; without settings m_zRev keeps
    // its initial value.
    if (KZSettings *settings = KZSettings::instance()) {
        m_zRev = settings->handleZRev;
        connect(settings, &KZSettings::OPHandleZRevCHanged, this, &KZToolHandle::onZRevChanged);
    }
}

KZToolHandle::~KZToolHandle() = default;

// Without a view a setter only stores its value, which then shows at the next fit.
void KZToolHandle::refitIfGiven(KZOpenGLWidget *view)
{
    if (view)
        updateGeometry(view);
}

void KZToolHandle::setPosition(KZOpenGLWidget *view, const Vector3 &point)
{
    m_position = point;
    // A new base position drops the offset left by a drag, as setRotation does with the drag
    // rotation.
    m_offset = Vector3();
    refitIfGiven(view);
}

void KZToolHandle::setOffset(KZOpenGLWidget *view, const Vector3 &offset)
{
    m_offset = offset;
    refitIfGiven(view);
}

void KZToolHandle::setRotation(KZOpenGLWidget *view, const Quaternion &rotation)
{
    m_orientation = rotation;
    m_dragRotation = Quaternion();
    refitIfGiven(view);
}

void KZToolHandle::setTransform(KZOpenGLWidget *view, const float srt[10])
{
    // Entries 0 to 2 hold the scale and are not read, so the handle doesn't take on the object's
    // scale. The rotation starts at 3 with w, the translation at 7.
    m_position = Vector3(srt[7], srt[8], srt[9]);
    m_offset = Vector3();
    m_orientation = Quaternion(srt[3], srt[4], srt[5], srt[6]);
    m_dragRotation = Quaternion();
    m_dragScale = Vector3(1.0f, 1.0f, 1.0f);
    refitIfGiven(view);
}

void KZToolHandle::setDragRotation(const Quaternion &rotation)
{
    // No view is at hand here, so the vertices turn at the next fit, which multiplies by
    // m_dragRotation.
    m_dragRotation = rotation;
    for (int which = ArrowXMesh; which <= SphereZMesh; ++which)
        m_parts.at(which)->setDirty(KZMeshNode::DirtyGeometry);
}

void KZToolHandle::markPartsDirty()
{
    for (KZMeshNode *mesh : qAsConst(m_parts))
        mesh->setDirty(KZMeshNode::DirtyGeometry);
}

void KZToolHandle::setVisible(bool visible)
{
    m_visible = visible;
    const auto show = [this, visible](PartMesh which, quint32 bits) {
        // The qualified name calls the container's version directly and bypasses virtual dispatch.
        m_parts.at(which)->KZContainerNode::setVisible(visible && (m_flags & bits));
    };
    for (int axis = 0; axis < 3; ++axis) {
        show(PartMesh(ArrowXMesh + axis), MoveArrows);
        show(PartMesh(BoxXMesh + axis), ScaleBoxes);
        show(PartMesh(SphereXMesh + axis), RotateSpheres);
    }
    show(CircleMesh, RotateCircle);
    // The centre and the axis lines go with arrows, spheres and boxes; the rotation circle alone
    // doesn't bring them up.
    show(CentreMesh, MoveArrows | RotateSpheres | ScaleBoxes);
    show(AxisMesh, MoveArrows | RotateSpheres | ScaleBoxes);
    if (visible)
        markPartsDirty();
}

void KZToolHandle::onZRevChanged(bool reversed)
{
    m_zRev = reversed;
    markPartsDirty();
}

void KZToolHandle::prepareForView(KZOpenGLWidget *view)
{
    if (!view || !view->camera() || !isVisible())
        return;
    // The order matters: the fit writes world positions, update works off the dirty flags and the
    // projection yields the screen positions. Projecting earlier would leave hitTest with the
    // places of an earlier view.
    updateGeometry(view);
    for (KZMeshNode *part : m_parts) {
        part->update(part->dirty());
        part->projectVertices(view->camera());
        // The line parts, meaning the axis lines and the circle, get their edges marked as front
        // after the projection.
        if (part->overlayDrawMask() & 0x2) {
            for (KZEdge *edge : part->edges())
                edge->front = 1;
        }
    }
}

void KZToolHandle::updateGeometry(KZOpenGLWidget *view)
{
    if (view && view->camera())
        fitToCamera(view->camera(), view->rect().center());
}

void KZToolHandle::placePart(PartMesh which, float size, const Vector3 &shift, bool flipZ,
                             const Vector3 &p)
{
    KZMeshNode *mesh = m_parts.at(which);
    const QVector<Vector3> &unit = m_unitVertices[which];
    for (int i = 0; i < unit.size(); ++i) {
        // The flip below negates y together with z, which is a rotation and not a mirroring, so
        // the winding survives.
        Vector3 v = unit.at(i);
        // The Z parts are built along +Z; pointing them along -Z is a half turn about X.
        if (flipZ)
            v = Vector3(v.x, -v.y, -v.z);
        // Size and shift come before the rotations, so a part's distance along its axis turns with
        // the handle, while p is added last and stays unrotated. With size 0.6 and shift (7.5, 0,
        // 0), corner (1, 1, 1) becomes (8.1, 0.6, 0.6) before it is turned.
        v = v * size + shift;
        mesh->setVertexPosition(i, v * m_orientation * m_dragRotation + p);
    }
    mesh->setDirty(KZMeshNode::DirtyGeometry);
}

void KZToolHandle::fitToCamera(const KZCameraNode *camera, const QPoint &centre)
{
    if (!camera)
        return;
    const Vector3 p = position();
    // Two screen points 200 pixels apart in x and y are projected onto the plane at the handle;
    // their world distance stands for about 283 pixels. At ratio 1, s is then about 7 pixels and
    // an axis line of 12 s about 85, however far away the camera is.
    const Vector3 a = camera->screenToPlane(centre.x(), centre.y(), p);
    const Vector3 b = camera->screenToPlane(centre.x() + 200, centre.y() + 200, p);
    m_handleScale = (b - a).length();
    const KZSettings *settings = KZSettings::instance();
    const float s = m_handleScale * 0.025f * (settings ? settings->handleRatio : 1.0f);

    // Sizes and distances along the axes depend on which kinds of parts show together.
    float boxSize = 0.6f * s;
    float boxDistance = 7.5f * s;
    float sphereSize = 0.8f * s;
    float sphereDistance = 10.0f * s;
    const quint32 f = m_flags;
    // Boxes alone move out to 12 s, the place of the arrows, and grow to 0.72 s.
    if (!(f & MoveArrows) && (f & 0x6) == ScaleBoxes) {
        boxSize = 0.6f * 1.2f * s;
        boxDistance = 12.0f * s;
    }
    // Spheres alone do the same, with a size of 0.96 s.
    if (!(f & (MoveArrows | ScaleBoxes)) && (f & RotateSpheres)) {
        sphereSize = 0.8f * 1.2f * s;
        sphereDistance = 12.0f * s;
    }
    // Arrows and boxes without spheres: the boxes take the free sphere place at 10 s instead of
    // 7.5 s.
    if ((f & 0x7) == (MoveArrows | ScaleBoxes))
        boxDistance = sphereDistance;
    // Boxes and spheres without arrows each move one place out, to 10 s and 12 s.
    if (!(f & MoveArrows) && (f & 0x6) == (RotateSpheres | ScaleBoxes)) {
        boxDistance = 10.0f * s;
        sphereDistance = 12.0f * s;
    }

    // zSign places the Z parts and flipZ turns them; both derive from m_zRev so that the arrow
    // points away from the centre on either side.
    const float zSign = m_zRev ? 1.0f : -1.0f;
    const Vector3 directions[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, zSign}};
    const bool flipZ = !m_zRev;

    placePart(CentreMesh, s, Vector3(), false, p);
    // Axis lines: the Z end's unit vertex is (0, 0, -1); zRev turns it to +Z.
    {
        KZMeshNode *lines = part(AxisMesh);
        const Vector3 ends[4] = {Vector3(), directions[0], directions[1], directions[2]};
        for (int i = 0; i < 4; ++i)
            lines->setVertexPosition(i, ends[i] * (12.0f * s) * m_orientation * m_dragRotation + p);
        lines->setDirty(KZMeshNode::DirtyGeometry);
    }
    for (int axis = 0; axis < 3; ++axis) {
        const bool flip = axis == 2 && flipZ;
        const Vector3 d = directions[axis];
        // A cone's base lies at its own origin, so it begins at 12 s, where the axis line ends,
        // and its tip reaches 15 s.
        placePart(PartMesh(ArrowXMesh + axis), s, d * (12.0f * s), flip, p);
        placePart(PartMesh(BoxXMesh + axis), boxSize, d * boxDistance, flip, p);
        placePart(PartMesh(SphereXMesh + axis), sphereSize, d * sphereDistance, flip, p);
    }

    // The rotation circle lies in the screen plane, whatever the handle's orientation.
    Quaternion viewRotation;
    viewRotation.setRotation(camera->view());
    // The conjugate undoes the camera's rotation and so carries the circle from view space to
    // world space. The handle's own rotations are left out on purpose of the screen-plane circle.
    const Quaternion toWorld = viewRotation.conjugate();
    KZMeshNode *circle = part(CircleMesh);
    for (int i = 0; i < CirclePoints; ++i)
        circle->setVertexPosition(i, unitCirclePoint(i) * (10.0f * s) * toWorld + p);
    circle->setDirty(KZMeshNode::DirtyGeometry);
}

void KZToolHandle::clearTints()
{
    for (int which = CentreMesh; which <= SphereZMesh; ++which) {
        // The axis lines are skipped because hitTest doesn't tint them. The circle shows its hot
        // state through an override colour, so that is put back separately.
        if (which != AxisMesh)
            tint(m_parts.at(which), Vector4(0.0f, 0.0f, 0.0f, 0.0f));
    }
    part(CircleMesh)->setOverrideColor(EdgeColorOverride, circleColor());
}

bool KZToolHandle::hitTest(float x, float y, KZPickStruct &pick)
{
    KZMeshNode *centre = part(CentreMesh);
    // While the centre is hidden, neither pick nor the tints are touched.
    if (!centre->isVisible())
        return false;
    // Results of earlier picks are wiped, so a scene element nearer to the camera can't keep a
    // handle part from being hit.
    pick.nearest = FLT_MAX;
    pick.mesh = nullptr;

    // Looking down an axis puts its end onto the centre on screen: then the centre alone is
    // tried first, so a click in the middle grabs the centre and not the arrow behind it.
    bool centreHit = false;
    KZMeshNode *lines = part(AxisMesh);
    if (lines->vertexCount() >= 4 && lines->vertexAt(0)) {
        const float margin = KZSettings::instance() ? KZSettings::instance()->vertexClickMargin : 12.0f;
        const Vector3 origin = lines->vertexAt(0)->screen;
        bool axisOnCentre = false;
        for (int end = 1; end <= 3; ++end) {
            const Vector3 e = lines->vertexAt(end)->screen;
            const float dx = e.x - origin.x;
            const float dy = e.y - origin.y;
            // Squared lengths are compared. With a margin of 12, an end at (8, 8) from the origin
            // gives 128 against 144 and counts as on the centre; (9, 9) gives 162 and doesn't.
            if (dx * dx + dy * dy < margin * margin)
                axisOnCentre = true;
        }
        if (axisOnCentre) {
            centre->pickFace(x, y, pick);
            centreHit = pick.mesh == centre;
        }
    }
    // All visible solid parts are tried with the same pick, so its nearest value carries over from
    // one part to the next.
    if (!centreHit) {
        for (int which = CentreMesh; which <= SphereZMesh; ++which) {
            KZMeshNode *mesh = m_parts.at(which);
            if (which != AxisMesh && mesh->isVisible())
                mesh->pickFace(x, y, pick);
        }
    }

    // Done whatever the outcome, so a miss leaves no part highlighted from the previous call.
    clearTints();

    const int hit = m_parts.indexOf(pick.mesh);
    if (pick.mesh && hit >= CentreMesh && hit <= SphereZMesh && hit != AxisMesh) {
        // The part's depth isn't left behind in nearest; the hit is reported through handleHit and
        // handlePart.
        pick.nearest = FLT_MAX;
        pick.handleHit = true;
        if (hit == CentreMesh) {
            pick.handlePart = PartCentre;
            tint(centre, hotCentreColor());
        } else {
            const int axis = (hit - ArrowXMesh) % 3;
            const int kind = (hit - ArrowXMesh) / 3;  // 0 arrow, 1 box, 2 sphere
            // Three bits per kind, X lowest. The Y box is 4 past ArrowXMesh, so axis is 1, kind is
            // 1 and the bit is 1 << 4, or 16. The part numbers must therefore run arrows, boxes,
            // spheres.
            pick.handlePart = quint32(1) << (3 * kind + axis);
            tint(pick.mesh, hotColor());
        }
        return true;
    }

    // The circle is tried last, so a solid part in front of or behind it wins. The edge is cleared
    // first so that one from an earlier pick can't pass for a hit.
    KZMeshNode *circle = part(CircleMesh);
    if (circle->isVisible()) {
        pick.edge = nullptr;
        pick.nearest = FLT_MAX;
        circle->pickEdge(x, y, pick);
        if (pick.edge && pick.mesh == circle) {
            circle->setOverrideColor(EdgeColorOverride, hotCircleColor());
            pick.handlePart = PartRotateCircle;
            return true;
        }
    }
    return false;
}
