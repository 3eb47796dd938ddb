#pragma once

#include "rig/kztagconstraint.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "scene/kzundocommand.h"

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

// "Add Tag": the tag, already in the bone's list, enters the scene, selected and current.
class addTagBoneContainerCommand : public KZUndoCommand
{
public:
    addTagBoneContainerCommand(KZBoneContainer *container, KZBone *bone, KZTagBase *tag);
    ~addTagBoneContainerCommand() override;
    void redo() override;
    void undo() override;

private:
    quint64 m_container = 0;
    quint64 m_bone = 0;
    quint64 m_tag = 0;
    bool m_applied = false;
};

// "Delete Tag": the tag leaves the scene and stays in the bone's list, flagged deleted.
class deleteTagBoneContainerCommand : public KZUndoCommand
{
public:
    deleteTagBoneContainerCommand(KZBoneContainer *container, KZBone *bone, KZTagBase *tag);
    ~deleteTagBoneContainerCommand() override;
    void redo() override;
    void undo() override;

private:
    quint64 m_container = 0;
    quint64 m_bone = 0;
    quint64 m_tag = 0;
    bool m_applied = false;
};

// "Edit RigidBody": redo and undo write the after and before settings and rebuild the shape.
class editTagRigidBodyCommand : public KZUndoCommand
{
public:
    editTagRigidBodyCommand(KZContainerNode *owner, KZTagRigidBody *tag, const KZRigidBodyData &before);
    void redo() override;
    void undo() override;

private:
    void apply(const KZRigidBodyData &data);

    quint64 m_tag = 0;
    KZRigidBodyData m_before;
    KZRigidBodyData m_after;
};

// "Edit Joint": redo and undo write the after and before settings and refresh the display.
class editTagJointCommand : public KZUndoCommand
{
public:
    editTagJointCommand(KZContainerNode *owner, KZTagJoint *tag, const KZJointData &before);
    void redo() override;
    void undo() override;

private:
    // The record with its connections as handles.
    struct Record
    {
        KZJointData data;  // connections cleared
        quint64 connectionA = 0;
        quint64 connectionB = 0;
    };
    static Record capture(const KZJointData &data);
    void apply(const Record &record);

    quint64 m_tag = 0;
    Record m_before;
    Record m_after;
};

// "Edit Constraint": redo and undo write the after and before settings.
class editTagConstraintCommand : public KZUndoCommand
{
public:
    editTagConstraintCommand(KZContainerNode *owner, KZTagConstraint *tag, const KZConstraintData &before);
    void redo() override;
    void undo() override;

private:
    struct Record
    {
        KZConstraintData data;  // target cleared
        quint64 target = 0;
    };
    static Record capture(const KZConstraintData &data);
    void apply(const Record &record);

    quint64 m_tag = 0;
    Record m_before;
    Record m_after;
};
