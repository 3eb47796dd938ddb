// The record edits of the rigid body and joint pages: the one value a change bit names copied from
// the shown tag's record to the other selected tags of its kind, all in one macro.

#include "ui/kzattributephysicsedits.h"

#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodpipenode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzsolution.h"
#include "ui/kzattributepagehelpers.h"
#include "ui/kzattributephysicspage.h"
#include "undo/kzbonetagcommands.h"
#include "undo/kzundomacro.h"

namespace kzphysicsedit {

using kzattr::boneContainerOf;
using kzattr::copyIfDiffers;
using kzattr::differs;
using kzattr::otherSelected;

// Returns a reference into the vector, so callers can overwrite one axis in place. Index 0 is x
// and 1 is y; other indexes give z, so callers keep i within 0 to 2.
float &component(zvm::Vector3 &v, int i)
{
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

// Takes a const vector, so it can also read straight from a temporary such as the result of
// toEuler(), which component() cannot bind to.
float componentOf(const zvm::Vector3 &v, int i)
{
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

// The rotation with the angle of one axis taken from another rotation's Euler angles.
zvm::Quaternion withAxisAngle(const zvm::Quaternion &own, int axis, float angle)
{
    // The angle is in radians, like the result of toEuler(). The two other axes go through Euler
    // angles and back, which can shift the quaternion slightly even if the angle is the same, so
    // callers check for a real change first.
    zvm::Vector3 euler = own.toEuler();
    component(euler, axis) = angle;
    zvm::Quaternion q;
    q.setEuler(euler);
    return q;
}

// Gives the rotation the other's Euler angle about the axis when they differ; whether they did.
bool copyAxisAngle(zvm::Quaternion &to, const zvm::Quaternion &from, int axis)
{
    // Compares Euler angles rather than quaternions, because only the edited axis counts. If one
    // tag is turned about X and the shown tag is not, a Y edit still leaves the first tag its own
    // X and Z angles.
    const float angle = componentOf(from.toEuler(), axis);
    if (!differs(componentOf(to.toEuler(), axis), angle))
        return false;
    to = withAxisAngle(to, axis, angle);
    return true;
}

// The multi-tag commit of a record kind: every other selected tag whose value of the bit differs
// gets it and a command with its old record, then the shown tag gets one with the page's old record.
template <typename Tag, typename Data, typename Command>
void editRecordTags(KZBoneContainer *container, Tag *tag, const Data &old, int bit, const QString &title,
                    Data (Tag::*get)() const, void (Tag::*set)(const Data &, bool),
                    bool (*copy)(Data &, const Data &, int))
{
    // The macro object lives until the function returns, so the pushes in the loop and the final
    // one all fall inside it.
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, title);
    // The new value is read from the shown tag itself, not passed in. The caller must therefore
    // have written the edited record to the tag before calling this.
    const Data shown = (tag->*get)();
    for (Tag *other : otherSelected(tag)) {
        const Data before = (other->*get)();
        // Starting from the tag's own record means the copy changes just the field named by the
        // bit; the rest of that tag's settings stay as they were.
        Data after = before;
        if (!copy(after, shown, bit))
            continue;
        (other->*set)(after, false);
        // The tag already holds its new record here, so the command is handed the earlier one. The
        // container is looked up for each tag because selected tags may sit on bones of different
        // skeletons.
        solution->pushCommand(new Command(boneContainerOf(other), other, before));
    }
    // Pushed even when no other tag differed. The old record comes from the caller because the
    // tag's own record already has the edit, and maybe earlier previews, in it.
    solution->pushCommand(new Command(container, tag, old));
}

// Copies the value of the bit from the shown record into the other tag's record; whether it differed.
bool copyRigidValue(KZRigidBodyData &to, const KZRigidBodyData &from, int bit)
{
    // Expects a single change bit. A false result tells editRecordTags to leave the tag alone and
    // push no command for it; a bit that matches nothing, such as 0, ends the same way.
    switch (bit) {
    case KZAttributePhysicsPage::RbShape:
        if (to.shapeType == from.shapeType)
            return false;
        to.shapeType = from.shapeType;
        return true;
    case KZAttributePhysicsPage::RbRigid:
        if (to.rigidType == from.rigidType)
            return false;
        to.rigidType = from.rigidType;
        return true;
    case KZAttributePhysicsPage::RbGroup:
        if (to.group == from.group)
            return false;
        to.group = from.group;
        return true;
    // The mask travels as a whole: clicking one group box gives the other selected tags the shown
    // tag's complete mask, not just that one group.
    case KZAttributePhysicsPage::RbMask:
        if (to.collisionMask == from.collisionMask)
            return false;
        to.collisionMask = from.collisionMask;
        return true;
    case KZAttributePhysicsPage::RbLinearDamping: return copyIfDiffers(to.linearDamping, from.linearDamping);
    case KZAttributePhysicsPage::RbAngularDamping: return copyIfDiffers(to.angularDamping, from.angularDamping);
    case KZAttributePhysicsPage::RbFriction: return copyIfDiffers(to.friction, from.friction);
    case KZAttributePhysicsPage::RbRestitution: return copyIfDiffers(to.restitution, from.restitution);
    case KZAttributePhysicsPage::RbMass: return copyIfDiffers(to.mass, from.mass);
    default: break;
    }
    // The bits of a vector field must follow each other in X, Y, Z order, since the Y and Z bits
    // are found by shifting the X bit. RbPositionX << 2, for example, copies position.z.
    for (int i = 0; i < 3; ++i) {
        if (bit == KZAttributePhysicsPage::RbSizeX << i)
            return copyIfDiffers(component(to.size, i), componentOf(from.size, i));
        if (bit == KZAttributePhysicsPage::RbPositionX << i)
            return copyIfDiffers(component(to.position, i), componentOf(from.position, i));
        if (bit == KZAttributePhysicsPage::RbRotationX << i)
            return copyAxisAngle(to.rotation, from.rotation, i);
    }
    return false;
}

// Expects the tag to hold the edited record already, with old being the record from before the
// edit and its previews.
void editTagRigidBody(KZBoneContainer *container, KZTagRigidBody *tag, const KZRigidBodyData &old, int bit)
{
    editRecordTags<KZTagRigidBody, KZRigidBodyData, editTagRigidBodyCommand>(
        container, tag, old, bit, QObject::tr("Edit RigidBody"), &KZTagRigidBody::rigidBodyData,
        &KZTagRigidBody::setRigidBodyData, copyRigidValue);
}

bool copyJointValue(KZJointData &to, const KZJointData &from, int bit)
{
    if (bit == KZAttributePhysicsPage::JtConnectionA || bit == KZAttributePhysicsPage::JtConnectionB) {
        // The first name is a reference to the pointer inside the target record, so the assignment
        // below changes the record. The connections are compared by identity, not by the contents
        // of the bodies they point to.
        KZTagRigidBody *&a = bit == KZAttributePhysicsPage::JtConnectionA ? to.connectionA : to.connectionB;
        KZTagRigidBody *b = bit == KZAttributePhysicsPage::JtConnectionA ? from.connectionA : from.connectionB;
        if (a == b)
            return false;
        a = b;
        return true;
    }
    // Each limit array holds minimum and maximum pairs by axis: index 2 * axis is the minimum and
    // the next one the maximum. JtLinearLimit << 3 is thus the Y maximum, linearLimit[3].
    for (int i = 0; i < 6; ++i) {
        if (bit == KZAttributePhysicsPage::JtLinearLimit << i)
            return copyIfDiffers(to.linearLimit[i], from.linearLimit[i]);
        if (bit == KZAttributePhysicsPage::JtAngularLimit << i)
            return copyIfDiffers(to.angularLimit[i], from.angularLimit[i]);
    }
    for (int i = 0; i < 3; ++i) {
        if (bit == KZAttributePhysicsPage::JtPositionX << i)
            return copyIfDiffers(component(to.position, i), componentOf(from.position, i));
        if (bit == KZAttributePhysicsPage::JtLinearSpring << i)
            return copyIfDiffers(component(to.linearSpring, i), componentOf(from.linearSpring, i));
        if (bit == KZAttributePhysicsPage::JtAngularSpring << i)
            return copyIfDiffers(component(to.angularSpring, i), componentOf(from.angularSpring, i));
        if (bit == KZAttributePhysicsPage::JtRotationX << i)
            return copyAxisAngle(to.rotation, from.rotation, i);
    }
    return false;
}

// Works like editTagRigidBody and has the same precondition: the joint tag already carries the new
// record when this is called.
void editTagJoint(KZBoneContainer *container, KZTagJoint *tag, const KZJointData &old, int bit)
{
    editRecordTags<KZTagJoint, KZJointData, editTagJointCommand>(container, tag, old, bit, QObject::tr("Edit Joint"),
                                                                  &KZTagJoint::jointData, &KZTagJoint::setJointData,
                                                                  copyJointValue);
}

} // namespace kzphysicsedit
