#pragma once

#include "rig/kzbone.h"
#include "scene/kzundocommand.h"
#include "undo/kzvaluecommand.h"

#include <QList>

class KZBoneContainer;
class KZCtrlNode;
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

// The marks around bones added in bulk (an import), pushed first and last in one macro: between
// them the container rebuilds its hierarchy once instead of once per bone
// (KZBoneContainer::holdHierarchy), on redo and on undo alike. No change of their own.
class holdBoneHierarchyCommand : public KZUndoCommand
{
public:
    holdBoneHierarchyCommand(KZBoneContainer *container, bool first);
    void redo() override;
    void undo() override;

private:
    quint64 m_container = 0;
    bool m_first = false;
};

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

// Moves a bone with the bones below it to another place of its own tree ("Move Node"). Drop modes:
// 0 the last top-level item; 1 the last child of the reference bone; 2 the top level before the
// reference (a top-level bone); 3 before the reference under the reference's parent. Each run
// replaces the bone's items by copies, keeping their expanded and hidden states.
class moveCtrlNodeCommand : public KZUndoCommand
{
public:
    moveCtrlNodeCommand(int mode, KZBone *reference, KZBone *bone);
    void redo() override;
    void undo() override;

    // Whether the move keeps the bone in its tree: a live bone with an item in its skeleton's tree
    // and, for modes 1 to 3, a live reference there (see isValidItemDrop). Callers push only when
    // it holds.
    static bool canMove(int mode, const KZBone *reference, const KZBone *bone);

private:
    int m_mode = 0;
    quint64 m_reference = 0;
    quint64 m_bone = 0;
    quint64 m_oldParent = 0;
    int m_oldIndex = 0;
    bool m_applied = false;
};

// Opens "Move Node" around a moveCtrlNodeCommand when the move is allowed (see canMove); false,
// and nothing pushed, otherwise.
bool pushMoveBone(int mode, KZBone *reference, KZBone *bone);

// Moves a bone into another skeleton ("Move Bone"): a copy of the bone (without tags) becomes a
// top-level bone of the target, and the bone itself stays in the source flagged deleted. The
// copy is made once, by the constructor; the command owns it while undone. A bone that is
// already deleted is not moved.
class moveBoneToOtherContainerCommand : public KZUndoCommand
{
public:
    moveBoneToOtherContainerCommand(KZBoneContainer *source, KZBoneContainer *target, KZBone *bone);
    ~moveBoneToOtherContainerCommand() override;
    void redo() override;
    void undo() override;

    // The bone the target receives (null when nothing is moved).
    KZBone *copy() const;

private:
    quint64 m_source = 0;
    quint64 m_target = 0;
    quint64 m_bone = 0;
    quint64 m_copy = 0;
    bool m_applied = false;
};

// Sets a control node's parent and moves it between the parents' child lists ("Set Parent").
namespace kzbonecommands {
// A bone's selected flag with its part mask.
struct Selection
{
    bool selected = false;
    int mask = 0;
};
// A bone's rest transform with its length.
struct Geometry
{
    KZTransformSRT rest;
    float length = 1.0f;
};
} // namespace kzbonecommands

class setCtrlParentCommand : public KZValueCommand<quint64>
{
public:
    setCtrlParentCommand(KZNode *target, KZCtrlNode *node, KZCtrlNode *newParent);

private:
    // The value is the parent's handle; the other value's parent gives the node up.
    void apply(const quint64 &parent) override;
};

// Selects or deselects a bone with its part mask (1 head, 2 tail, 4 body) and makes the
// skeleton's current bone the document's ("Select Bone").
class selectBoneCommand : public KZValueCommand<kzbonecommands::Selection>
{
public:
    selectBoneCommand(KZNode *target, KZBone *bone, bool selected, int mask);

private:
    void apply(const kzbonecommands::Selection &selection) override;
};

// Selects or deselects every live bone of a skeleton ("Select Bone"); undo gives each its mask
// and selected flag back.
class selectAllBoneCommand : public KZUndoCommand
{
public:
    selectAllBoneCommand(KZBoneContainer *container, bool select);
    void redo() override;
    void undo() override;

private:
    struct State
    {
        quint64 bone = 0;
        bool selected = false;
        int mask = 0;
    };
    void selectCurrent() const;

    quint64 m_container = 0;
    bool m_select = false;
    QList<State> m_states;
};

// Sets a control node's selected flag and nothing else ("Select Bone").
class selectCtrlChildCommand : public KZValueCommand<bool>
{
public:
    selectCtrlChildCommand(KZNode *target, KZCtrlNode *node, bool selected);

private:
    void apply(const bool &value) override;
};

// Shows or hides a control node, keeping its tree check box and the attribute page in step
// ("Show Bone").
class showCtrlChildCommand : public KZValueCommand<bool>
{
public:
    showCtrlChildCommand(KZNode *target, KZCtrlNode *node, bool visible);

private:
    void apply(const bool &value) override;
};

// A bone's rest transform and length, edited live by the caller before the command is made
// ("Edit Bone"): the constructor takes the values from before the edit and reads the values after
// it from the bone, so the first redo re-applies what the bone already holds.
class editBoneGeometryCommand : public KZValueCommand<kzbonecommands::Geometry>
{
public:
    editBoneGeometryCommand(KZBoneContainer *container, KZBone *bone, const KZTransformSRT &before,
                            float lengthBefore);

private:
    void apply(const kzbonecommands::Geometry &geometry) override;
};

// Writes a bone's float flag ("Set Float").
class setFloatBoneCommand : public KZValueCommand<bool>
{
public:
    setFloatBoneCommand(KZNode *target, KZBone *bone, bool flag);

private:
    void apply(const bool &value) override;
};

// Writes a bone's movable flag ("Set Movable").
class setMovableBoneCommand : public KZValueCommand<bool>
{
public:
    setMovableBoneCommand(KZNode *target, KZBone *bone, bool flag);

private:
    void apply(const bool &value) override;
};

// Sets a bone's view type, rebuilding its shape when the type changes ("Edit Bone").
class editBoneViewTypeCommand : public KZValueCommand<int>
{
public:
    editBoneViewTypeCommand(KZNode *target, KZBone *bone, int viewType);

private:
    void apply(const int &value) override;
};

// Sets a bone's rotation limits with their enable flag ("Edit Bone").
class editBoneLimitHPBCommand : public KZValueCommand<KZBoneLimitHPB>
{
public:
    editBoneLimitHPBCommand(KZNode *target, KZBone *bone, const KZBoneLimitHPB &limit);

private:
    void apply(const KZBoneLimitHPB &value) override;
};
