#pragma once

#include "rig/kzboneanimation.h"
#include "scene/kzundocommand.h"
#include "undo/kzvaluecommand.h"

class KZBoneContainer;

// The commands that edit a skeleton's keys. Keys are copied by value and found by bone name and
// frame; no command holds a pointer into the key store. Callers bracket each key edit in one
// macro: animationFrameMoveCommand(true), animationBuildBoneCommand, the key commands,
// animationBuildBoneCommand, animationFrameMoveCommand(false), so that both redo and undo end
// with the bones posed at the project's frame from the keys then in effect.

// What a skeleton's key store holds for one bone and frame: the key, or none (present false; the
// key then only names the bone and frame).
struct KZBoneKeySlot
{
    bool present = false;
    KZBoneKey key;
};

namespace kzbonekey {

// A key edit is a value command on one slot of the store: apply stores the key (inserting it or
// replacing the stored one) or removes the stored one.
class SlotCommand : public KZValueCommand<KZBoneKeySlot>
{
protected:
    SlotCommand(const QString &text, KZBoneContainer *container, const KZBoneKey &key, bool sets);

private:
    void apply(const KZBoneKeySlot &slot) override;
};

} // namespace kzbonekey

// Sets one key, inserting it or replacing the key stored for its bone and frame ("Edit BoneKey").
class addBoneKeyCommand : public kzbonekey::SlotCommand
{
public:
    addBoneKeyCommand(KZBoneContainer *container, const KZBoneKey &key);
};

// Removes the key stored for a key's bone and frame ("Remove BoneKey"); undo puts the stored key
// back when there was one.
class removeBoneKeyCommand : public kzbonekey::SlotCommand
{
public:
    removeBoneKeyCommand(KZBoneContainer *container, const KZBoneKey &key);
};

// Rebinds the key store's tracks to the skeleton's bones by name, both ways.
class animationBuildBoneCommand : public KZUndoCommand
{
public:
    explicit animationBuildBoneCommand(KZBoneContainer *container);
    void redo() override;
    void undo() override;

private:
    quint64 m_container = 0;
};

// Poses the skeleton at the project's animation frame: in undo when it opens a key-edit macro
// (opening true), in redo when it closes one.
class animationFrameMoveCommand : public KZUndoCommand
{
public:
    animationFrameMoveCommand(KZBoneContainer *container, bool opening);
    void redo() override;
    void undo() override;

private:
    void pose() const;

    quint64 m_container = 0;
    bool m_opening = false;
};
