/*
 * Builds and places the display mesh of a collision body. Three unit shapes of radius or
 * half-width 100 are made once and shared by all tags; buildShape copies one into the tag's own
 * mesh, and updateMesh then scales it by the settings and carries it into the owner bone's pose.
 * The two are tied by vertex order, since updateMesh writes positions by the unit shape's index,
 * so a new shape type needs buildShape first. The setters change only the stored settings; the
 * mesh follows at the next updateMesh.
 */
#include "rig/kztagrigidbody.h"

#include "math/kzangles.h"
#include "mesh/kzmeshnode.h"
#include "rig/kzbone.h"
#include "scene/kzcontainernode.h"
#include "scene/kznodetype.h"

#include <QVector>

#include <cmath>
#include <cstring>

namespace {

using zvm::Vector3;

constexpr int kRing = 10;

// A ring vertex at azimuth step j (36 degrees each) and polar angle theta on a sphere of radius 100.
Vector3 ringVertex(float theta, int j)
{
    // Step 0 points along negative y: at theta 90 degrees it gives about (0, -100, 0).
    const float r = 100.0f * std::sin(theta);
    const float a = float(j) * 36.0f * kzangles::kPiF / 180.0f;
    return Vector3(r * std::sin(a), -r * std::cos(a), 100.0f * std::cos(theta));
}

struct UnitShape
{
    // Each face lists three or four indices into vertices.
    QVector<Vector3> vertices;
    QVector<QVector<qint32>> faces;
    int upperCount = 0;  // capsule: the vertices of the upper half come first
};

void appendTriangle(UnitShape &s, qint32 a, qint32 b, qint32 c)
{
    s.faces.append({a, b, c});
}

void appendQuad(UnitShape &s, qint32 a, qint32 b, qint32 c, qint32 d)
{
    s.faces.append({a, b, c, d});
}

// Ten quads between two rings of ten that start at the given vertex numbers.
void appendBand(UnitShape &s, int upper, int lower)
{
    // The modulo closes the ring: with rings starting at 1 and 11, the last quad is 10, 1, 11, 20.
    for (int j = 0; j < kRing; ++j) {
        const int n = (j + 1) % kRing;
        appendQuad(s, upper + j, upper + n, lower + n, lower + j);
    }
}

// Ten triangles fanning from a pole to a ring; top poles wind the other way round.
void appendCap(UnitShape &s, int pole, int ring, bool top)
{
    // Around a top pole the ring runs the opposite way to a bottom one when seen from outside, so
    // the swapped order makes caps and bands face the same way.
    for (int j = 0; j < kRing; ++j) {
        const int n = (j + 1) % kRing;
        if (top)
            appendTriangle(s, pole, ring + n, ring + j);
        else
            appendTriangle(s, ring + j, ring + n, pole);
    }
}

UnitShape makeSphere()
{
    // The 62 vertices are the top pole 0, six rings starting at 1, 11, 21, 31, 41 and 51, and the
    // bottom pole 61. The pole and ring numbers in the calls below depend on this order.
    UnitShape s;
    s.vertices.append(Vector3(0.0f, 0.0f, 100.0f));
    for (int k = 1; k <= 6; ++k) {
        for (int j = 0; j < kRing; ++j)
            s.vertices.append(ringVertex(float(k) * kzangles::kPiF / 7.0f, j));
    }
    s.vertices.append(Vector3(0.0f, 0.0f, -100.0f));
    appendCap(s, 0, 1, true);
    for (int k = 0; k < 5; ++k)
        appendBand(s, 1 + k * kRing, 1 + (k + 1) * kRing);
    appendCap(s, 61, 51, false);
    return s;
}

// Radius 100 in 30-degree polar steps, the equator ring twice: the upper half (pole, 30, 60 and 90
// degrees) is vertices 0..30, the lower half (120, 150, the pole and the second equator) 31..61.
UnitShape makeCapsule()
{
    UnitShape s;
    s.vertices.append(Vector3(0.0f, 0.0f, 100.0f));
    // The rings start at 1, 11, 21, 31 and 41; the third, 21 to 30, is the upper equator. The
    // bottom pole follows as 51 and the second equator as 52 to 61.
    for (int k = 1; k <= 5; ++k) {
        for (int j = 0; j < kRing; ++j)
            s.vertices.append(ringVertex(float(k) * kzangles::kPiF / 6.0f, j));
    }
    s.vertices.append(Vector3(0.0f, 0.0f, -100.0f));
    for (int j = 0; j < kRing; ++j)
        s.vertices.append(ringVertex(kzangles::kPiF / 2.0f, j));
    s.upperCount = 31;
    appendCap(s, 0, 1, true);
    appendBand(s, 1, 11);
    appendBand(s, 11, 21);
    appendBand(s, 52, 31);
    appendBand(s, 31, 41);
    appendCap(s, 51, 41, false);
    // This band joins the two equators and becomes the cylinder wall. Both rings coincide in the
    // unit shape, so it has no height until updateMesh moves the halves apart.
    appendBand(s, 21, 52);
    return s;
}

// The indices fit the corner order in makeBox, where 2k and 2k + 1 differ only in the sign of z.
// appendBoxFaces uses the same table, so changing either order affects its callers too.
const qint32 kBoxQuads[6][4] = {{0, 2, 3, 1}, {2, 4, 5, 3}, {4, 6, 7, 5},
                                {6, 0, 1, 7}, {6, 4, 2, 0}, {1, 3, 5, 7}};

UnitShape makeBox()
{
    UnitShape s;
    const float signs[8][3] = {{-1, 1, -1}, {-1, 1, 1}, {1, 1, -1}, {1, 1, 1},
                               {1, -1, -1}, {1, -1, 1}, {-1, -1, -1}, {-1, -1, 1}};
    for (const auto &p : signs)
        s.vertices.append(Vector3(p[0], p[1], p[2]) * 100.0f);
    for (const auto &q : kBoxQuads)
        appendQuad(s, q[0], q[1], q[2], q[3]);
    return s;
}

const UnitShape &unitShape(qint32 type)
{
    // Each shape is built on the first call and lives until the program ends, so the returned
    // reference stays valid. An unknown type gets the sphere, matching the default case in
    // updateMesh.
    static const UnitShape sphere = makeSphere();
    static const UnitShape box = makeBox();
    static const UnitShape capsule = makeCapsule();
    switch (type) {
    case KZRigidBodyData::Box: return box;
    case KZRigidBodyData::Capsule: return capsule;
    default: return sphere;
    }
}

// The 16 collision group colours (8-bit r, g, b; alpha 224).
const quint8 kGroupColors[16][3] = {
    {255, 212, 127}, {212, 255, 127}, {127, 255, 127}, {127, 255, 212}, {127, 212, 255}, {127, 127, 255},
    {212, 127, 255}, {255, 64, 0},    {255, 255, 0},   {0, 255, 85},    {0, 255, 255},   {0, 85, 255},
    {84, 0, 255},    {255, 0, 255},   {255, 0, 84},    {127, 127, 0},
};

} // namespace

bool KZRigidBodyData::operator==(const KZRigidBodyData &o) const
{
    // The rotation is compared byte by byte, so 0.0 and -0.0 in it count as different, while the
    // plain float settings treat them as equal.
    return shapeType == o.shapeType && rigidType == o.rigidType && size == o.size
        && linearDamping == o.linearDamping && angularDamping == o.angularDamping && friction == o.friction
        && restitution == o.restitution && mass == o.mass && spareFlag == o.spareFlag
        && collisionMask == o.collisionMask && group == o.group && scale == o.scale
        && std::memcmp(&rotation, &o.rotation, sizeof(rotation)) == 0 && position == o.position;
}

KZTagRigidBody::KZTagRigidBody()
    : m_mesh(std::make_unique<KZMeshNode>())
{
    setNodeType(N_TAGRIGID);
    setName(tr("RigidBody"));
    m_mesh->setName(tr("RigidBody"));
    buildShape();
    // At construction the sphere is sized without an owner's pose.
    const UnitShape &shape = unitShape(m_data.shapeType);
    // The factor turns the unit radius 100 into half the size: 100 * 10 * 0.005 = 5 for the
    // default size of 10, a sphere 10 across.
    for (int i = 0; i < shape.vertices.size(); ++i)
        m_mesh->setVertexPosition(i, shape.vertices.at(i) * (m_data.size.x * 0.005f));
}

// Defined here, where the mesh class is complete, as the unique_ptr must be able to delete it.
KZTagRigidBody::~KZTagRigidBody() = default;

zvm::Vector4 KZTagRigidBody::groupColor(quint32 group)
{
    // Group 17 wraps to colour 1, which gives about (0.83, 1.0, 0.50) with alpha 0.88.
    const quint8 *c = kGroupColors[group % 16];
    return zvm::Vector4(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 224.0f / 255.0f);
}

void KZTagRigidBody::setRigidBodyData(const KZRigidBodyData &data, bool rebuild)
{
    m_data = data;
    if (!rebuild)
        return;
    // The order matters: buildShape leaves the vertices at unit size, and updateMesh then gives
    // them their real size and place.
    buildShape();
    updateMesh();
}

void KZTagRigidBody::buildShape()
{
    const UnitShape &shape = unitShape(m_data.shapeType);
    // Clearing first keeps a repeated build from adding a second shape to the mesh.
    m_mesh->clear();
    for (const Vector3 &v : shape.vertices)
        m_mesh->appendVertex(v);
    for (const QVector<qint32> &face : shape.faces)
        m_mesh->appendFace(face.size(), face.constData());
    m_mesh->setDirty(KZMeshNode::DirtyAll);
    m_color = groupColor(m_data.group);
    m_mesh->setOverrideColor(ColorSlot, m_color);
}

void KZTagRigidBody::updateMesh()
{
    const UnitShape &shape = unitShape(m_data.shapeType);
    const Vector3 &size = m_data.size;
    const auto *bone = qobject_cast<const KZBone *>(owner());
    // The body's position is turned by the bone's rest rotation, then by its world pose rotation;
    // both translations are added afterwards, so neither rotation turns them. Without a bone as
    // owner the position is used as it stands.
    Vector3 offset = m_data.position;
    if (bone) {
        offset.mul(bone->rotation);
        offset.mul(bone->worldPoseSRT().rotation);
        offset += bone->translation + bone->worldPoseSRT().translation;
    }
    // If the shape type was set without a rebuild, the mesh can still hold another shape's
    // vertices; the smaller count keeps both accesses in range.
    const int n = qMin(shape.vertices.size(), m_mesh->vertexCount());
    for (int i = 0; i < n; ++i) {
        const Vector3 &u = shape.vertices.at(i);
        Vector3 v;
        switch (m_data.shapeType) {
        case KZRigidBodyData::Box:
            // The y and z sizes trade places: a size.z of 4 makes the box reach from -2 to 2 along
            // y.
            v = Vector3(u.x * size.x, u.y * size.z, u.z * size.y) * 0.005f;
            break;
        case KZRigidBodyData::Capsule:
            v = u * (size.x * 0.005f);
            // Each half moves along z by a quarter of size.y. For size.x 10 and size.y 20 the
            // radius is 5 and the halves shift by 5 each way, 20 from pole to pole.
            v.z += (i < shape.upperCount ? 0.25f : -0.25f) * size.y;
            break;
        default:
            v = u * (size.x * 0.005f);
            break;
        }
        // The body's own rotation comes first, while the vertex is still centred on the origin,
        // then the bone's two. Rotations do not commute, so another order would tilt the shape.
        v.mul(m_data.rotation);
        if (bone) {
            v.mul(bone->rotation);
            v.mul(bone->worldPoseSRT().rotation);
        }
        m_mesh->setVertexPosition(i, v + offset);
    }
    m_mesh->setDirty(KZMeshNode::DirtyGeometry);
}

std::unique_ptr<KZTagBase> KZTagRigidBody::clone(KZContainerNode *target) const
{
    auto copy = std::make_unique<KZTagRigidBody>();
    copy->setName(name());
    // The owner must be known before the settings go in, because the rebuild places the mesh in
    // that bone's pose. The export number is not copied and stays -1.
    copy->setOwner(target);
    copy->setRigidBodyData(m_data, true);
    return copy;
}

void KZTagRigidBody::appendBoxFaces(KZMeshNode *mesh)
{
    // The indices are absolute, so the box corners must be the mesh's vertices 0 to 7.
    for (const auto &q : kBoxQuads)
        mesh->appendFace(4, q);
}
