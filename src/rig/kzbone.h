#pragma once

#include "math/zvm.h"
#include "scene/kzctrlnode.h"
#include "scene/kztransformsrt.h"

#include <QList>

#include <array>

class KZCameraNode;
class KZMeshNode;
class KZTagBase;
class KZTagRigidBody;

// Rotation limits of a bone: (upper, lower) pairs in radians for the x, y and z angles of the ZYX
// Euler decomposition, and whether they apply.
struct KZBoneLimitHPB
{
    float limits[6] = {3.1415927f, -3.1415927f, 3.1415927f, -3.1415927f, 3.1415927f, -3.1415927f};
    bool enabled = false;

    bool operator==(const KZBoneLimitHPB &o) const;
    bool operator!=(const KZBoneLimitHPB &o) const { return !(*this == o); }
};

// One joint of a skeleton. Its local transform is its rest pose: the translation is the head, the
// rotation takes the local axis (0, 0, -1) to the direction from head to tail, and the tail lies
// 100 * lengthScale from the head. The pose blocks are written by the key store and the tools;
// the bone owns its body mesh in scene coordinates and, once something asks for them, the head
// and tail marker meshes (bone mode draws and picks them; most bones of a large model never need
// them).
class KZBone : public KZCtrlNode
{
    Q_OBJECT
public:
    // The view types: how the body is drawn.
    enum ViewType { ViewPolygon = 0, ViewPoint = 1, ViewLine = 2 };

    KZBone();
    ~KZBone() override;

    // A new bone with this bone's name, flags, rest transform, length, view type, float flag and
    // limits (and clones of its live tags when withTags); it is at rest and belongs to no container.
    KZBone *clone(bool withTags) const;

    quint8 partFlags = 0;  // 0x01 head, 0x02 tail, 0x04 body picked; 0x40 hot
    float lengthScale = 1.0f;
    KZBone *symmetricBone = nullptr;
    bool floating = false;
    bool movable = false;
    float markerSize = 7.0f;
    bool mirrorSide = false;
    qint32 index = -1;
    float largestWeightDistance = 0.0f;
    float smallestWeightDistance = 0.0f;
    qint32 depth = 0;
    qint32 containerPosition = -1;
    qint32 extremeVertex = -1;
    QList<KZBone *> children;

    int viewType() const { return m_viewType; }
    // Rebuilds and places the meshes only when the type changes.
    void setViewType(int type);

    KZMeshNode *bodyMesh() const { return m_body; }
    // The markers are made, with the bone's colours and selected parts, when first asked for.
    KZMeshNode *headMarker() const;
    KZMeshNode *tailMarker() const;
    bool hasMarkers() const { return m_headMarker != nullptr; }
    // The body, head and tail marker, the markers null while not made (for work that only
    // changes what a made mesh holds).
    std::array<KZMeshNode *, 3> madeMeshes() const { return {m_body, m_headMarker, m_tailMarker}; }

    zvm::Vector3 restHead() const { return m_restHead; }
    zvm::Vector3 restTail() const { return m_restTail; }
    // The posed head and tail: body vertices 0 and 1 (the head for a point bone).
    zvm::Vector3 headPosition() const;
    zvm::Vector3 tailPosition() const;

    const KZTransformSRT &poseSRT() const { return m_pose; }
    void setPoseSRT(const KZTransformSRT &block);
    const KZTransformSRT &keySRT() const { return m_key; }
    void setKeySRT(const KZTransformSRT &block) { m_key = block; }
    const KZTransformSRT &worldPoseSRT() const { return m_worldPose; }
    void setWorldPoseSRT(const KZTransformSRT &block);
    const KZTransformSRT &savedKeySRT() const { return m_savedKey; }
    void setSavedKeySRT(const KZTransformSRT &block) { m_savedKey = block; }
    const zvm::Matrix4 &globalMatrix() const { return m_globalMatrix; }
    void setGlobalMatrix(const zvm::Matrix4 &m) { m_globalMatrix = m; }
    const zvm::Matrix4 &deformMatrix() const { return m_deformMatrix; }
    // Pose, key and world pose back to rest; both matrices identity (the saved key stays).
    void resetPose();

    KZBoneLimitHPB limitHPB() const { return m_limit; }
    void setLimitHPB(const KZBoneLimitHPB &limit) { m_limit = limit; }
    bool limitEnabled() const { return m_limit.enabled; }

    // Rebuilds the body for the view type and the markers that are made.
    void buildShapes();
    // Places the body from the rest transform and the world pose, refreshes the rest head and tail
    // and the shapes of the rigid-body tags.
    void updateShape();
    // Places the body's head and tail from the rest transform and the pose block.
    void updateShapeFromPose();
    // A rigid body is about to be freed for good: every joint on the bones of this bone's skeleton
    // (on this bone alone without one) that connects to it loses that connection.
    void releaseRigidBody(const KZTagRigidBody *body);

    // Writes the screen position of the posed head into the body's vertex 0.
    void projectHead(const KZCameraNode *camera);

    // The static body table (vertex i of the octahedral body in the bone's local frame).
    static zvm::Vector3 bodyVertex(int i);

private:
    void updateDeformMatrix();
    void makeMarkers() const;
    void buildMarkers() const;

    KZMeshNode *m_body = nullptr;
    mutable KZMeshNode *m_headMarker = nullptr;
    mutable KZMeshNode *m_tailMarker = nullptr;
    int m_viewType = ViewPolygon;
    KZTransformSRT m_pose;
    KZTransformSRT m_key{{0.0f, 0.0f, 0.0f}, {}, {}};
    KZTransformSRT m_worldPose;
    KZTransformSRT m_savedKey{{0.0f, 0.0f, 0.0f}, {}, {}};
    zvm::Matrix4 m_globalMatrix;
    zvm::Matrix4 m_deformMatrix;
    zvm::Vector3 m_restHead;
    zvm::Vector3 m_restTail;
    KZBoneLimitHPB m_limit;
};
