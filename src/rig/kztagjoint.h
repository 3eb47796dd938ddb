#pragma once

#include "math/zvm.h"
#include "scene/kztagbase.h"

#include <memory>

class KZMeshNode;
class KZTagRigidBody;

// The settings of a joint between two rigid bodies, copied by value. Limits are (minimum,
// maximum) pairs for x, y and z: translation in scene units, rotation in degrees.
struct KZJointData
{
    KZTagRigidBody *connectionA = nullptr;  // not owned
    KZTagRigidBody *connectionB = nullptr;  // not owned
    float linearLimit[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float angularLimit[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    zvm::Vector3 linearSpring;
    zvm::Vector3 angularSpring;
    zvm::Vector3 scale{1.0f, 1.0f, 1.0f};  // carried and stored only
    zvm::Quaternion rotation;              // relative to the bone
    zvm::Vector3 position;                 // relative to the bone's head

    bool operator==(const KZJointData &o) const;
    bool operator!=(const KZJointData &o) const { return !(*this == o); }
};

// A joint between two rigid bodies, on a bone. Stored and shown, never simulated; its display
// mesh is a small cube that the renderer sizes to the view while drawing.
class KZTagJoint : public KZTagBase
{
    Q_OBJECT
public:
    KZTagJoint();
    ~KZTagJoint() override;

    KZJointData jointData() const { return m_data; }
    // Replaces every setting; with refresh the display mesh is marked for a geometry update.
    void setJointData(const KZJointData &data, bool refresh);

    KZTagRigidBody *connectionA() const { return m_data.connectionA; }
    KZTagRigidBody *connectionB() const { return m_data.connectionB; }
    void setConnectionA(KZTagRigidBody *body) { m_data.connectionA = body; }
    void setConnectionB(KZTagRigidBody *body) { m_data.connectionB = body; }
    // Clears connection A and B where they name the body.
    void clearConnection(const KZTagRigidBody *body);

    void setRotation(const zvm::Quaternion &rotation) { m_data.rotation = rotation; }
    void setPosition(const zvm::Vector3 &position) { m_data.position = position; }
    // The joint's place in the scene: its position plus the bone's rest head.
    zvm::Vector3 worldPosition() const;

    // Places the display cube with half-edge size, turned by the joint's and the bone's rotations
    // (rest, then world pose) and centred on the joint's place moved by the world pose.
    void updateMesh(float size);

    KZMeshNode *displayMesh() const { return m_mesh.get(); }
    // The tag's own colour (the settings' "Joint" display colour at construction).
    zvm::Vector4 color() const { return m_color; }

    // The name and every setting (the connections name the source's bodies), owned by the target.
    std::unique_ptr<KZTagBase> clone(KZContainerNode *target) const override;

private:
    KZJointData m_data;
    std::unique_ptr<KZMeshNode> m_mesh;
    zvm::Vector4 m_color;
};
