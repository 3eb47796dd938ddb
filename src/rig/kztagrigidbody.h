#pragma once

#include "math/zvm.h"
#include "scene/kztagbase.h"

#include <memory>

class KZMeshNode;

// The settings of one collision body of a character, copied by value. Sizes are scene units: a
// sphere is size.x across; a capsule is size.x across with its hemisphere centres size.y / 2
// apart; a box measures size.x along its x axis, size.z along y and size.y along z.
struct KZRigidBodyData
{
    enum Shape { Sphere = 0, Box = 1, Capsule = 2 };
    enum Rigid { Kinematic = 0, Physics = 1, PhysFix = 2 };

    qint32 shapeType = Sphere;
    qint32 rigidType = Kinematic;
    zvm::Vector3 size{10.0f, 10.0f, 10.0f};
    float linearDamping = 0.9f;
    float angularDamping = 0.9f;
    float friction = 0.5f;
    float restitution = 0.0f;
    float mass = 1.0f;
    bool spareFlag = true;      // carried and stored only
    quint32 collisionMask = 0;  // bit i: collides with group i
    quint32 group = 0;          // 0..15, selects the display colour
    zvm::Vector3 scale{1.0f, 1.0f, 1.0f};  // carried and stored only
    zvm::Quaternion rotation;   // relative to the bone
    zvm::Vector3 position;      // relative to the bone

    bool operator==(const KZRigidBodyData &o) const;
    bool operator!=(const KZRigidBodyData &o) const { return !(*this == o); }
};

// A collision body on a bone. Nothing is simulated: the tag stores its settings and owns a display
// mesh (a sphere, box or capsule in the colour of its collision group) that follows the bone's
// rest transform and world pose.
class KZTagRigidBody : public KZTagBase
{
    Q_OBJECT
public:
    KZTagRigidBody();
    ~KZTagRigidBody() override;

    KZRigidBodyData rigidBodyData() const { return m_data; }
    // Replaces every setting; with rebuild the display shape is built for the shape type in the
    // group's colour and placed.
    void setRigidBodyData(const KZRigidBodyData &data, bool rebuild);

    void setSizeX(float x) { m_data.size.x = x; }
    void setSizeY(float y) { m_data.size.y = y; }
    void setSizeZ(float z) { m_data.size.z = z; }
    void setSize(float x, float y, float z) { m_data.size = zvm::Vector3(x, y, z); }
    void setRotation(const zvm::Quaternion &rotation) { m_data.rotation = rotation; }
    void setPosition(const zvm::Vector3 &position) { m_data.position = position; }
    // The shape and rigid type alone: no rebuild.
    qint32 shapeType() const { return m_data.shapeType; }
    void setShapeType(qint32 type) { m_data.shapeType = type; }
    qint32 rigidType() const { return m_data.rigidType; }
    void setRigidType(qint32 type) { m_data.rigidType = type; }

    // The number the PMX exporter gives the body (-1 until then).
    qint32 exportNumber() const { return m_exportNumber; }
    void setExportNumber(qint32 number) { m_exportNumber = number; }

    // Places the display mesh in the owner bone's current pose (rest transform, then world pose).
    void updateMesh();

    KZMeshNode *displayMesh() const { return m_mesh.get(); }
    // The tag's own colour: its group's, as of the last shape build.
    zvm::Vector4 color() const { return m_color; }
    // The colour of a collision group (0..15; others wrap).
    static zvm::Vector4 groupColor(quint32 group);
    // The mesh colour slot the display meshes of physics tags are drawn in (the edge colour).
    static constexpr int ColorSlot = 2;
    // Appends the six quads of an eight-vertex box laid out as the unit box.
    static void appendBoxFaces(KZMeshNode *mesh);

    // The name and every setting, owned by the target, with its shape built and placed.
    std::unique_ptr<KZTagBase> clone(KZContainerNode *target) const override;

private:
    void buildShape();

    std::unique_ptr<KZMeshNode> m_mesh;
    qint32 m_exportNumber = -1;
    KZRigidBodyData m_data;
    zvm::Vector4 m_color;
};
