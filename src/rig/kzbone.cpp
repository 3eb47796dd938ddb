/*
 * Builds the display meshes of a bone and keeps them in step with its transform, pose and view
 * type. buildShapes() decides which vertices and faces exist, and updateShape() then places them,
 * so a change of topology has to run them in that order. The body mesh exists from construction,
 * while the head and tail markers are made on first request. Callers asking for the bone's ends
 * get them from the body's first two vertices, with the rest positions kept separately.
 */
#include "rig/kzbone.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "scene/kzcameranode.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kztagbase.h"
#include "scene/kzvariantnode.h"

#include <cstring>

namespace {

// The bone at unit scale, lying along -Z with a length of 100. Vertex 0 is the head and 1 the
// tail, and headPosition() and tailPosition() rely on that order. Vertices 2 to 4 form a triangle
// around the axis near the head; 5 is the tip of a fin on the +Y side that shows the roll.
const zvm::Vector3 kBody[6] = {
    {0.0f, 0.0f, 0.0f},          {0.0f, 0.0f, -100.0f},      {0.0f, 10.0283f, -10.0f},
    {-8.6891f, -5.0217f, -10.0f}, {8.6891f, -5.0217f, -10.0f}, {0.0f, 15.0f, -10.0f},
};

// A line is stored as a face with two corners.
void appendSegment(KZMeshNode *mesh, qint32 a, qint32 b)
{
    const qint32 corners[2] = {a, b};
    mesh->appendFace(2, corners);
}

KZTransformSRT restBlock()
{
    return KZTransformSRT{};
}

} // namespace

bool KZBoneLimitHPB::operator==(const KZBoneLimitHPB &o) const
{
    // The limits are compared byte by byte, not value by value.
    return std::memcmp(limits, o.limits, sizeof(limits)) == 0 && enabled == o.enabled;
}

KZBone::KZBone()
{
    setNodeType(N_BONE);
    const QString boneName = tr("Bone");  // one shared text for the bone and its shapes
    setName(boneName);
    addNodePort(visibleNode(), QStringLiteral("visible"));
    addNodePort(lockNode(), QStringLiteral("locked"));
    scale = zvm::Vector3(1.0f, 1.0f, 1.0f);
    rotation.setIdentity();
    translation = zvm::Vector3();

    m_body = new KZMeshNode(KZMeshNode::DisplayShape);
    m_body->setOwner(this);
    m_body->setName(boneName);
    addShapeMesh(m_body);

    setVisible(true);
    setDeleted(false);
    buildShapes();
    updateShape();
    // Without a project the bone keeps its initial id, and the destructor gives back only ids that
    // are not negative.
    if (KZProject *project = KZProject::instance())
        setNodeId(project->newNodeId());
}

KZBone::~KZBone()
{
    delete m_body;
    delete m_headMarker;
    delete m_tailMarker;
    if (KZProject *project = KZProject::instance(); project && nodeId() >= 0)
        project->releaseNodeId(nodeId());
}

// The copy is a new bone with its own id and meshes. Pose blocks and matrices are not carried
// over.
KZBone *KZBone::clone(bool withTags) const
{
    auto *copy = new KZBone;
    copy->setName(name());
    copy->setVisible(isVisible());
    copy->setLocked(isLocked());
    copy->scale = scale;
    copy->rotation = rotation;
    copy->translation = translation;
    copy->lengthScale = lengthScale;
    copy->setViewType(m_viewType);
    copy->floating = floating;
    copy->m_limit = m_limit;
    if (withTags)
        cloneTags(copy);
    // Needed even after setViewType(), which returns early for an equal type and otherwise ran
    // before the tags were cloned.
    copy->updateShape();
    return copy;
}

void KZBone::setViewType(int type)
{
    if (type == m_viewType)
        return;
    m_viewType = type;
    buildShapes();
    updateShape();
}

KZMeshNode *KZBone::headMarker() const
{
    makeMarkers();
    return m_headMarker;
}

KZMeshNode *KZBone::tailMarker() const
{
    makeMarkers();
    return m_tailMarker;
}

// Both markers at once, so that the joint meshes stay head then tail. They take the body's
// colours and the selection of their parts, as if they had been there since the bone was added.
void KZBone::makeMarkers() const
{
    // Both markers are created together, so the head pointer answers for the two.
    if (m_headMarker)
        return;
    auto *self = const_cast<KZBone *>(this);
    m_headMarker = new KZMeshNode(KZMeshNode::DisplayShape);
    m_tailMarker = new KZMeshNode(KZMeshNode::DisplayShape);
    for (KZMeshNode *mesh : {m_headMarker, m_tailMarker}) {
        mesh->setOwner(self);
        mesh->setName(m_body->name());
        for (int i = 0; i < 4; ++i)
            mesh->setOverrideColor(i, m_body->overrideColor(i));
    }
    self->addJointMesh(m_headMarker);
    self->addJointMesh(m_tailMarker);
    buildMarkers();
    // With their edge tables at once: the asker may flag the edges (picked, hot, selected).
    const quint8 parts[2] = {0x01, 0x02};
    KZMeshNode *meshes[2] = {m_headMarker, m_tailMarker};
    for (int i = 0; i < 2; ++i) {
        meshes[i]->update(meshes[i]->dirty());
        // Bit 0x01 belongs to the head and 0x02 to the tail: a selected bone with partFlags 0x02
        // gets only the tail's edges marked.
        if (!isSelected() || !(partFlags & parts[i]))
            continue;
        for (KZEdge *edge : meshes[i]->edges())
            meshes[i]->setEdgeFlags(edge, KZEdge::Selected);
    }
}

// The index must be 0 to 5; it is not checked.
zvm::Vector3 KZBone::bodyVertex(int i)
{
    return kBody[i];
}

zvm::Vector3 KZBone::headPosition() const
{
    // The rest position stands in while the body mesh has no vertices.
    return m_body->vertexCount() > 0 ? m_body->vertexPosition(0) : m_restHead;
}

zvm::Vector3 KZBone::tailPosition() const
{
    if (m_viewType == ViewPoint || m_body->vertexCount() < 2)
        return headPosition();
    return m_body->vertexPosition(1);
}

void KZBone::setPoseSRT(const KZTransformSRT &block)
{
    m_pose = block;
    updateDeformMatrix();
}

void KZBone::setWorldPoseSRT(const KZTransformSRT &block)
{
    m_worldPose = block;
    updateDeformMatrix();
}

// Combines a shift that takes the rest head to the origin with the global matrix: for a head at
// (0, 50, 0) the shift is (0, -50, 0). It reads m_globalMatrix as it stands, so that matrix has to
// be current when a pose setter calls this.
void KZBone::updateDeformMatrix()
{
    zvm::Matrix4 toHead;
    toHead.setTranslation(-translation);
    m_deformMatrix = zvm::Matrix4::mul(toHead, m_globalMatrix);
}

void KZBone::resetPose()
{
    m_pose = restBlock();
    m_key = restBlock();
    m_worldPose = restBlock();
    m_globalMatrix.setIdentity();
    // Set directly, because updateDeformMatrix() with an identity global matrix would leave the
    // shift by -translation in it. The mesh keeps its shape until updateShape() runs.
    m_deformMatrix.setIdentity();
}

// Replaces the body's vertices and faces for the current view type, at unit scale and unplaced;
// updateShape() has to follow.
void KZBone::buildShapes()
{
    m_body->clear();
    // Each shape is reserved to its size: a skeleton has up to three small meshes a bone.
    m_body->reserveRecords(m_viewType == ViewPolygon ? 6 : 2, m_viewType == ViewPolygon ? 8 : 1);
    if (m_viewType == ViewPolygon) {
        for (const zvm::Vector3 &v : kBody)
            m_body->appendVertex(v);
        // Three faces join the head to the triangle and three join the tail to it. The last two
        // are the fin, the same triangle in both windings, so it shows from either side.
        static const qint32 kFaces[8][3] = {{4, 0, 2}, {2, 0, 3}, {3, 0, 4}, {2, 1, 4},
                                            {3, 1, 2}, {4, 1, 3}, {2, 5, 0}, {2, 0, 5}};
        for (const auto &face : kFaces) {
            const int f = m_body->appendFace(3, face);
            m_body->setFaceShaderIndex(f, -6);
        }
    } else {
        m_body->appendVertex(kBody[0]);
        // The point view puts both ends at the head, which keeps the two vertices that the other
        // methods index.
        m_body->appendVertex(m_viewType == ViewLine ? kBody[1] : kBody[0]);
        appendSegment(m_body, 0, 1);
    }
    m_body->setSmoothAngle(0.0f);
    m_body->setDirty(KZMeshNode::DirtyAll);
    if (m_headMarker)
        buildMarkers();
}

// Draws the head marker as a hexagon of radius 7 and the tail marker as a cross reaching 10.5 each
// way, both flat in the XY plane around the origin. The bone's position is not applied here.
void KZBone::buildMarkers() const
{
    m_headMarker->clear();
    m_headMarker->reserveRecords(6, 6);
    static const float kHexagon[6][2] = {{-1.0f, 0.0f}, {-0.5f, -0.866f}, {0.5f, -0.866f},
                                         {1.0f, 0.0f},  {0.5f, 0.866f},   {-0.5f, 0.866f}};
    for (const auto &p : kHexagon)
        m_headMarker->appendVertex(zvm::Vector3(p[0] * 7.0f, p[1] * 7.0f, 0.0f));
    static const qint32 kHexEdges[6][2] = {{0, 1}, {0, 5}, {1, 2}, {2, 3}, {3, 4}, {4, 5}};
    for (const auto &e : kHexEdges)
        appendSegment(m_headMarker, e[0], e[1]);
    m_headMarker->setDirty(KZMeshNode::DirtyAll);

    m_tailMarker->clear();
    m_tailMarker->reserveRecords(4, 2);
    static const float kCross[4][2] = {{0.0f, -1.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {-1.0f, 0.0f}};
    for (const auto &p : kCross)
        m_tailMarker->appendVertex(zvm::Vector3(p[0] * 10.5f, p[1] * 10.5f, 0.0f));
    appendSegment(m_tailMarker, 0, 2);
    appendSegment(m_tailMarker, 1, 3);
    m_tailMarker->setDirty(KZMeshNode::DirtyAll);
}

// Places each vertex by rest rotation, world pose rotation, length scale and then both
// translations. With no rotation, a translation of (0, 50, 0), a pose translation of (10, 0, 0)
// and a lengthScale of 0.5, the tail lands at (10, 50, -50). The scale applies to the whole body,
// so a shorter bone is also thinner.
void KZBone::updateShape()
{
    const int n = m_viewType == ViewPolygon ? 6 : 2;
    const zvm::Vector3 offset = translation + m_worldPose.translation;
    for (int i = 0; i < n && i < m_body->vertexCount(); ++i) {
        zvm::Vector3 v = kBody[i];
        v.mul(rotation);
        v.mul(m_worldPose.rotation);
        m_body->setVertexPosition(i, v * lengthScale + offset);
    }
    // The rest ends leave the pose out: in the same example the rest tail is (0, 50, -50).
    m_restHead = translation;
    if (m_viewType == ViewPoint) {
        m_restTail = m_restHead;
        // The loop above placed vertex 1 at the full bone length, so it is brought back onto the
        // head.
        if (m_body->vertexCount() > 1)
            m_body->setVertexPosition(1, m_body->vertexPosition(0));
    } else {
        zvm::Vector3 tail = kBody[1];
        tail.mul(rotation);
        m_restTail = m_restHead + tail * lengthScale;
    }
    // Rigid body meshes are refreshed last, once the body vertices and rest ends are final.
    for (KZTagBase *tag : tags()) {
        auto *body = qobject_cast<KZTagRigidBody *>(tag);
        if (body && !body->isDeleted())
            body->updateMesh();
    }
    m_body->setDirty(KZMeshNode::DirtyGeometry);
}

// Places head and tail from m_pose, where updateShape() uses m_worldPose. The other body vertices,
// the rest ends and the tags are left alone.
void KZBone::updateShapeFromPose()
{
    if (m_viewType == ViewPoint)
        return;
    const zvm::Vector3 offset = translation + m_pose.translation;
    for (int i = 0; i < 2 && i < m_body->vertexCount(); ++i) {
        zvm::Vector3 v = kBody[i];
        v.mul(rotation);
        v.mul(m_pose.rotation);
        m_body->setVertexPosition(i, v * lengthScale + offset);
    }
}

// Joints on other bones may refer to the body too, so the tags of all bones in the container are
// searched.
void KZBone::releaseRigidBody(const KZTagRigidBody *body)
{
    if (!body)
        return;
    QList<KZBone *> bones;
    if (auto *container = qobject_cast<KZBoneContainer *>(ctrlContainer()))
        bones = container->bones();
    // Covers a bone outside a container or not listed in it. The list is a local copy, so
    // appending does not change the container.
    if (!bones.contains(this))
        bones.append(this);
    for (KZBone *bone : qAsConst(bones)) {
        if (!bone)
            continue;
        for (KZTagBase *tag : bone->tags()) {
            if (auto *joint = qobject_cast<KZTagJoint *>(tag))
                joint->clearConnection(body);
        }
    }
}

void KZBone::projectHead(const KZCameraNode *camera)
{
    if (!camera || m_body->vertexCount() < 1)
        return;
    // Only the head vertex gets a screen position here.
    m_body->setVertexScreen(0, camera->project(m_body->vertexPosition(0)));
}
