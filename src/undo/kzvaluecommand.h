#pragma once

#include "scene/kzundocommand.h"
#include "undo/kzhandles.h"

#include <QString>

#include <utility>

class KZMeshNode;

namespace kzvalue {

// The plain base of a value command: the node the value lives on, kept as a handle, and the node
// the command holds (usually the same).
class TargetCommand : public KZUndoCommand
{
protected:
    TargetCommand(const QString &text, KZNode *target, KZNode *held)
        : m_target(kzundo::handleOf(target))
    {
        setText(text);
        setTargetNode(held);
    }

    // The live target as N; null once it is gone or for another kind of node.
    template <typename N = KZContainerNode>
    N *target() const
    {
        return kzundo::resolve<N>(m_target);
    }
    quint64 targetHandle() const { return m_target; }

private:
    quint64 m_target = 0;
};

} // namespace kzvalue

// The shape of most commands: one target, the value it had and the value asked for. The
// constructor sets the text and the target, and keeps the old value (read by the subclass from
// the target as it is now) and the new one; redo counts and applies the new value, undo counts and
// applies the old one. A subclass implements apply() only, which resolves the target again (it may
// be gone) and writes the value with whatever shows it. Like every command it never merges.
// The target is a node kept as a handle; a mesh element's value command is made on the mesh
// command base instead (Base = KZMeshCommand or KZPooledMeshCommand), its element its own field.
//
// Adding a value command: derive from KZValueCommand<T>, pass text, target, old and new value to
// the constructor, and implement apply(const T &).
template <typename T, typename Base = kzvalue::TargetCommand>
class KZValueCommand : public Base
{
public:
    void redo() override
    {
        Base::countRedo();
        m_applied = true;
        apply(m_new);
    }
    void undo() override
    {
        Base::countUndo();
        m_applied = false;
        apply(m_old);
    }

    const T &oldValue() const { return m_old; }
    const T &newValue() const { return m_new; }
    // The value the command left last: the new one while applied, else (also before the first
    // redo) the old one.
    const T &currentValue() const { return m_applied ? m_new : m_old; }

protected:
    KZValueCommand(const QString &text, KZNode *target, T oldValue, T newValue)
        : KZValueCommand(text, target, target, std::move(oldValue), std::move(newValue))
    {
    }
    // For a value that lives on one node (target) while the command holds another (held: the
    // mesh or owner whose slots must stay put while the command lives).
    KZValueCommand(const QString &text, KZNode *target, KZNode *held, T oldValue, T newValue)
        : Base(text, target, held)
        , m_old(std::move(oldValue))
        , m_new(std::move(newValue))
    {
    }
    // On a mesh command base; the subclass sets the text.
    KZValueCommand(KZMeshNode *mesh, T oldValue, T newValue)
        : Base(mesh)
        , m_old(std::move(oldValue))
        , m_new(std::move(newValue))
    {
    }

    // Writes the value into the target (resolved again: a null target is gone).
    virtual void apply(const T &value) = 0;

    // For an old value read in steps the initialiser cannot take (a slot looked up first).
    void setOldValue(T value) { m_old = std::move(value); }
    // For a new value worked out from the old one in the constructor's body.
    void setNewValue(T value) { m_new = std::move(value); }

    // Whether the running apply() is an undo (a few commands show the old value differently).
    bool isUndoing() const { return !m_applied; }

private:
    T m_old;
    T m_new;
    bool m_applied = false;  // redone last
};
