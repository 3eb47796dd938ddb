#pragma once

#include "math/zvm.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"

class KZBoneContainer;

// The record edits of the rigid body and joint pages (KZAttributePhysicsPage).
namespace kzphysicsedit {

float &component(zvm::Vector3 &v, int i);
float componentOf(const zvm::Vector3 &v, int i);
// The rotation with the angle of one axis taken from another rotation's Euler angles.
zvm::Quaternion withAxisAngle(const zvm::Quaternion &own, int axis, float angle);
// One "Edit RigidBody" or "Edit Joint" macro: every other selected tag of the kind whose value of
// the change bit differs gets it, then the shown tag gets a command with the page's old record.
void editTagRigidBody(KZBoneContainer *container, KZTagRigidBody *tag, const KZRigidBodyData &old, int bit);
void editTagJoint(KZBoneContainer *container, KZTagJoint *tag, const KZJointData &old, int bit);

} // namespace kzphysicsedit
