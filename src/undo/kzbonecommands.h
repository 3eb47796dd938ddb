#pragma once

#include "rig/kzbone.h"
#include "undo/kzundocommand.h"

#include <QList>

class KZBoneContainer;
class QTreeWidgetItem;

// The commands that add, delete and flag bones. A bone's place in its skeleton is its item in the
// container's bone tree; the commands keep bones and containers as registry handles and resolve
// them when a step runs.
//
// Ownership: an add command owns its bone while undone, a delete command owns the removed bones
// (and the detached item copy) while applied. Freeing goes through releaseLater, in this order per
// bone: the container forgets it (releaseBone), the project purges its references, the container
// removes it, it is deleted; then the container rebuilds its hierarchy.

// Frees a bone of a container for good (see above); nothing when either is gone.
void releaseBoneForGood(quint64 container, quint64 bone);

// Adds a bone as the last child of a parent bone, or as a root ("Add Bone"). The constructor adds
// the bone to the container's bone list.
class addBoneCommand : public KZUndoCommand
{
public:
    addBoneCommand(KZBoneContainer *container, KZBone *bone, KZBone *parent);
    ~addBoneCommand() override;
    void redo() override;
    void undo() override;

private:
    quint64 m_container = 0;
    quint64 m_bone = 0;
    quint64 m_parent = 0;
    bool m_applied = false;
};

// Takes a bone out with every bone below it ("Delete Bone"); undo puts the subtree back at its
// place with each item's expanded state, selected and current.
class deleteBoneCommand : public KZUndoCommand
{
public:
    deleteBoneCommand(KZBoneContainer *container, KZBone *bone);
    ~deleteBoneCommand() override;
    void redo() override;
    void undo() override;

private:
    quint64 m_container = 0;
    quint64 m_bone = 0;
    QTreeWidgetItem *m_copy = nullptr;  // owned while applied
    quint64 m_oldParent = 0;
    int m_oldIndex = 0;
    QList<bool> m_expanded;
    QList<quint64> m_subtree;  // the removed bones, pre-order (while applied)
    bool m_applied = false;
};

// Writes a bone's float flag ("Set Float").
class setFloatBoneCommand : public KZUndoCommand
{
public:
    setFloatBoneCommand(KZNode *target, KZBone *bone, bool flag);
    void redo() override;
    void undo() override;

private:
    quint64 m_bone = 0;
    bool m_old = false;
    bool m_new = false;
};

// Writes a bone's movable flag ("Set Movable").
class setMovableBoneCommand : public KZUndoCommand
{
public:
    setMovableBoneCommand(KZNode *target, KZBone *bone, bool flag);
    void redo() override;
    void undo() override;

private:
    quint64 m_bone = 0;
    bool m_old = false;
    bool m_new = false;
};

// Sets a bone's view type, rebuilding its shape when the type changes ("Edit Bone").
class editBoneViewTypeCommand : public KZUndoCommand
{
public:
    editBoneViewTypeCommand(KZNode *target, KZBone *bone, int viewType);
    void redo() override;
    void undo() override;

private:
    quint64 m_bone = 0;
    int m_old = 0;
    int m_new = 0;
};

// Sets a bone's rotation limits with their enable flag ("Edit Bone").
class editBoneLimitHPBCommand : public KZUndoCommand
{
public:
    editBoneLimitHPBCommand(KZNode *target, KZBone *bone, const KZBoneLimitHPB &limit);
    void redo() override;
    void undo() override;

private:
    quint64 m_bone = 0;
    KZBoneLimitHPB m_old;
    KZBoneLimitHPB m_new;
};
