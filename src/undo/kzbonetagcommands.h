#pragma once

#include "rig/kztagconstraint.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "scene/kzundocommand.h"
#include "undo/kzpresencecommand.h"
#include "undo/kzvaluecommand.h"

class KZBoneContainer;
class KZBone;
class KZContainerNode;
class KZTagBase;

// The commands for the tags of bones: adding and deleting them, and the edits of the rigid-body,
// joint and constraint settings.
//
// - Container, bone and tag are kept as registry handles and resolved at each step; a step whose
//   objects are gone does nothing.
// - Adding and deleting flip the tag's deleted flag. An undone add or an applied delete frees the
//   tag once the command is destroyed (through releaseLater), while the container still holds the
//   bone and the bone still lists the tag; a rigid body first loses every joint connection to it.
// - The settings edits are captured the caller-applies-first way: the caller reads the tag's
//   record, changes the tag, then pushes the command with the record it read. The tag's record at
//   construction is the after-state, so the first redo changes nothing. Links to bones and rigid
//   bodies in the records are kept as handles, so that a step never writes a freed object.

namespace kzbonetag {

// The add and the delete of a bone's tag: the tag enters or leaves the scene; the command frees it
// while it is out because of it.
class PresenceCommand : public KZPresenceCommand
{
protected:
    PresenceCommand(const QString &text, KZBoneContainer *container, KZBone *bone, KZTagBase *tag, bool adds);

private:
    void setPresent(bool present) override;

    quint64 m_container = 0;
    quint64 m_bone = 0;
    quint64 m_tag = 0;
};

} // namespace kzbonetag

// "Add Tag": the tag, already in the bone's list, enters the scene, selected and current.
class addTagBoneContainerCommand : public kzbonetag::PresenceCommand
{
public:
    addTagBoneContainerCommand(KZBoneContainer *container, KZBone *bone, KZTagBase *tag);
};

// "Delete Tag": the tag leaves the scene and stays in the bone's list, flagged deleted.
class deleteTagBoneContainerCommand : public kzbonetag::PresenceCommand
{
public:
    deleteTagBoneContainerCommand(KZBoneContainer *container, KZBone *bone, KZTagBase *tag);
};

// "Edit RigidBody": redo and undo write the after and before settings and rebuild the shape.
class editTagRigidBodyCommand : public KZValueCommand<KZRigidBodyData>
{
public:
    editTagRigidBodyCommand(KZContainerNode *owner, KZTagRigidBody *tag, const KZRigidBodyData &before);

private:
    void apply(const KZRigidBodyData &value) override;
};

// The records of the joint and constraint edits, their node links held as handles.
namespace kzbonetagrecords {

// The record with its connections as handles.
struct Joint
{
    KZJointData data;  // connections cleared
    quint64 connectionA = 0;
    quint64 connectionB = 0;
};

struct Constraint
{
    KZConstraintData data;  // target cleared
    quint64 target = 0;
};

} // namespace kzbonetagrecords

// "Edit Joint": redo and undo write the after and before settings and refresh the display.
class editTagJointCommand : public KZValueCommand<kzbonetagrecords::Joint>
{
public:
    editTagJointCommand(KZContainerNode *owner, KZTagJoint *tag, const KZJointData &before);

private:
    using Record = kzbonetagrecords::Joint;
    static Record capture(const KZJointData &data);
    void apply(const kzbonetagrecords::Joint &value) override;
};

// "Edit Constraint": redo and undo write the after and before settings.
class editTagConstraintCommand : public KZValueCommand<kzbonetagrecords::Constraint>
{
public:
    editTagConstraintCommand(KZContainerNode *owner, KZTagConstraint *tag, const KZConstraintData &before);

private:
    using Record = kzbonetagrecords::Constraint;
    static Record capture(const KZConstraintData &data);
    void apply(const kzbonetagrecords::Constraint &value) override;
};
