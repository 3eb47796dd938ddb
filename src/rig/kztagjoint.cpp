/*
 * Keeps a joint's settings and the cube that displays it. The constructor builds the cube's
 * corners and faces once; after that updateMesh only moves the corners, working from the settings
 * and the owning bone's rest and posed transforms. Changing a setting does not move the cube until
 * updateMesh runs again.
 */
#include "rig/kztagjoint.h"

#include "math/kzunitbox.h"
#include "mesh/kzmeshnode.h"
#include "rig/kzbone.h"
#include "rig/kztagrigidbody.h"
#include "scene/kzcontainernode.h"
#include "scene/kznodetype.h"
#include "scene/kzsettings.h"

#include <QColor>

#include <cstring>

namespace {

using zvm::Vector3;

// Display colour 29 of the settings ("Joint").
constexpr int kJointColor = 29;

zvm::Vector4 jointColor()
{
    const KZSettings *settings = KZSettings::instance();
    const QColor c = settings ? settings->displayColor(kJointColor) : QColor(Qt::white);
    return zvm::Vector4(float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF()));
}

} // namespace

// The limits and the rotation are compared bit by bit, so 0.0 and -0.0 count as different there.
bool KZJointData::operator==(const KZJointData &o) const
{
    return connectionA == o.connectionA && connectionB == o.connectionB
        && std::memcmp(linearLimit, o.linearLimit, sizeof(linearLimit)) == 0
        && std::memcmp(angularLimit, o.angularLimit, sizeof(angularLimit)) == 0
        && linearSpring == o.linearSpring && angularSpring == o.angularSpring && scale == o.scale
        && std::memcmp(&rotation, &o.rotation, sizeof(rotation)) == 0 && position == o.position;
}

KZTagJoint::KZTagJoint()
    : m_mesh(std::make_unique<KZMeshNode>())
{
    setNodeType(N_TAGJOINT);
    setName(tr("Joint"));
    m_mesh->setName(tr("Joint"));
    // The corners go in by their order in kCorners, which updateMesh relies on to match vertex i
    // with corner i.
    for (const auto &c : kzunitbox::kCorners)
        m_mesh->appendVertex(Vector3(c[0], c[1], c[2]));
    KZTagRigidBody::appendBoxFaces(m_mesh.get());
    m_color = jointColor();
    m_mesh->setOverrideColor(KZTagRigidBody::ColorSlot, m_color);
    m_mesh->setDirty(KZMeshNode::DirtyAll);
}

KZTagJoint::~KZTagJoint() = default;

void KZTagJoint::setJointData(const KZJointData &data, bool refresh)
{
    m_data = data;
    if (refresh)
        m_mesh->setDirty(KZMeshNode::DirtyGeometry);
}

void KZTagJoint::clearConnection(const KZTagRigidBody *body)
{
    if (!body)
        return;
    // The two ends are tested separately, so a joint that names the body twice loses both.
    if (m_data.connectionA == body)
        m_data.connectionA = nullptr;
    if (m_data.connectionB == body)
        m_data.connectionB = nullptr;
}

Vector3 KZTagJoint::worldPosition() const
{
    const auto *bone = qobject_cast<const KZBone *>(owner());
    return bone ? m_data.position + bone->translation : m_data.position;
}

void KZTagJoint::updateMesh(float size)
{
    const auto *bone = qobject_cast<const KZBone *>(owner());
    Vector3 centre = worldPosition();
    // Offsets simply add up: position (0,1,0), rest head (0,10,0) and pose translation (2,0,0)
    // give the centre (2,11,0).
    if (bone)
        centre += bone->worldPoseSRT().translation;
    for (int i = 0; i < 8 && i < m_mesh->vertexCount(); ++i) {
        // Starts from the unit corner each time, so size and rotation don't build up over repeated
        // calls.
        Vector3 v = Vector3(kzunitbox::kCorners[i][0], kzunitbox::kCorners[i][1], kzunitbox::kCorners[i][2]) * size;
        v.mul(m_data.rotation);
        if (bone) {
            v.mul(bone->rotation);
            v.mul(bone->worldPoseSRT().rotation);
        }
        m_mesh->setVertexPosition(i, v + centre);
    }
    m_mesh->setDirty(KZMeshNode::DirtyGeometry);
}

std::unique_ptr<KZTagBase> KZTagJoint::clone(KZContainerNode *target) const
{
    auto copy = std::make_unique<KZTagJoint>();
    copy->setName(name());
    copy->setOwner(target);
    // The colour is not copied; the clone has taken the current settings colour in its
    // constructor.
    copy->setJointData(m_data, true);
    return copy;
}
