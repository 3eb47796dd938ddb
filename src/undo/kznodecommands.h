#pragma once

#include "scene/kzblueprint.h"
#include "scene/kzundocommand.h"
#include "undo/kzpresencecommand.h"
#include "undo/kzvaluecommand.h"

#include <QList>
#include <QString>

class KZBoolNodeContainer;
class KZFloatNodeContainer;
class KZIntNodeContainer;
class KZProject;
class QTreeWidgetItem;

// The commands that make the structure and the common flags of the scene undoable. The scene's
// hierarchy is the item hierarchy of the node tree, so these commands work on tree items as much
// as on nodes:
// - a node's item is never shared: a command that moves or brings back a subtree works on a fresh
//   clone, stores each clone item in its node and deletes the item it replaces;
// - commands never keep a node's item across steps; they ask the node for it each time;
// - nodes are kept as registry handles and resolved when a step runs, so a command never touches
//   a node that is gone;
// - after every structural change the project's lists in tree order are rebuilt.
//
// Ownership: an add or insert command owns its node while undone, a delete command owns the
// removed subtree (nodes and cloned items) while applied, a change command owns the node that is
// out of the scene. Their destructors hand the freeing to releaseLater, which frees only nodes
// that still exist and are still out of the scene.

namespace kznode {

// Adding a node ("Add Node"): redo puts the node's item in the tree (enter), undo flags the node
// deleted and deletes its item. The command owns the node while undone.
class AddCommand : public KZPresenceCommand
{
protected:
    explicit AddCommand(KZNode *node);

    // Puts the live node's fresh item in the tree, selected and current.
    virtual void enter(KZContainerNode *node) = 0;
    // Run after an undo took the node out, before the selection is collected again.
    virtual void left() {}

private:
    void setPresent(bool present) override;

    quint64 m_node = 0;
};

} // namespace kznode

// Adds a node as the last top-level item of the node tree ("Add Node").
class addNodeCommand : public kznode::AddCommand
{
public:
    explicit addNodeCommand(KZNode *node);

private:
    void enter(KZContainerNode *node) override;
    void left() override;
};

// Adds a node as the last child of a parent item ("Add Node"); the item is hidden when shown is
// false. Without a parent item in the tree the node becomes a top-level item, so that it never
// ends up outside the tree.
class insertNodeCommand : public kznode::AddCommand
{
public:
    insertNodeCommand(QTreeWidgetItem *parentItem, KZNode *node, bool shown);

private:
    void enter(KZContainerNode *node) override;

    quint64 m_parent = 0;  // the parent item's node
    bool m_shown = true;
};

// Takes a node out with everything below it in the node tree ("Delete Node"); undo puts the
// subtree back at its place with each item's expanded and hidden state.
class deleteNodeCommand : public KZUndoCommand
{
public:
    explicit deleteNodeCommand(KZNode *node);
    ~deleteNodeCommand() override;
    void redo() override;
    void undo() override;

private:
    quint64 m_node = 0;
    QTreeWidgetItem *m_heldItem = nullptr;  // owned while applied
    quint64 m_oldParent = 0;
    int m_oldIndex = 0;
    bool m_applied = false;
    QList<bool> m_expanded;
    QList<bool> m_hidden;
};

// Moves a node's item with its subtree ("Move Node"). Modes: 0 last top-level item; 1 last child
// of the reference node's item; 2 top-level item before the reference item (a top-level item);
// 3 sibling before the reference item (an item with a parent). The moved item's hidden flag
// becomes the hidden argument; undo restores the old place and every item's old state.
class moveNodeCommand : public KZUndoCommand
{
public:
    moveNodeCommand(int mode, KZNode *reference, KZNode *moved, bool hidden);
    ~moveNodeCommand() override;
    void redo() override;
    void undo() override;

    // Whether the move can be made: the moved node has an item in the node tree and, for modes 1
    // to 3, the reference node has one that fits the mode and does not lie in the moved subtree
    // (the moved item may serve as its own reference for modes 2 and 3).
    static bool canMove(int mode, KZNode *reference, KZNode *moved);

private:
    int m_mode = 0;
    quint64 m_reference = 0;
    quint64 m_moved = 0;
    quint64 m_oldParent = 0;
    int m_oldIndex = 0;
    bool m_hidden = false;
    bool m_applied = false;
    bool m_oldItemHidden = false;
};

// Puts a new node in the old node's place in the tree ("Change Node"). The node that is out of
// the scene when the command is destroyed (the old one while applied, the new one while undone)
// belongs to the command.
class changeNodeCommand : public KZUndoCommand
{
public:
    changeNodeCommand(KZNode *oldNode, KZNode *newNode);
    ~changeNodeCommand() override;
    void redo() override;
    void undo() override;

private:
    void swap(KZNode *from, KZNode *to, bool restoring);

    quint64 m_oldNode = 0;
    quint64 m_newNode = 0;
    bool m_applied = false;
};

// Renames a node ("Rename Node"): its name, its tree item and the name editor it has now.
class renameNodeCommand : public KZValueCommand<QString>
{
public:
    renameNodeCommand(KZNode *node, const QString &name);

private:
    void apply(const QString &value) override;
};

// Sets one of the project's model texts ("Rename Node"): which 0 model name, 1 comment,
// 2 English model name, 3 English comment; any other value changes nothing.
class renameKZPNodeCommand : public KZValueCommand<QString>
{
public:
    renameKZPNodeCommand(KZProject *project, const QString &text, int which);

private:
    static QString textOf(const KZProject *project, int which);
    void apply(const QString &text) override;

    int m_which = 0;
};

// Sets the project's information text ("Edit Info").
class reinfoNodeCommand : public KZValueCommand<QString>
{
public:
    reinfoNodeCommand(KZProject *project, const QString &text);

private:
    void apply(const QString &value) override;
};

// Makes a node's item the node tree's current item ("Select Node"); undo makes the item that was
// current before current again.
class selectNodeCommand : public KZUndoCommand
{
public:
    explicit selectNodeCommand(KZNode *node);
    ~selectNodeCommand() override;
    void redo() override;
    void undo() override;

private:
    quint64 m_node = 0;
    quint64 m_previous = 0;
};

// Sets a node's visible flag ("Set Visible"), with its tree check box; a mesh gets a full update,
// a modifier's own meshes follow it.
class setVisibleCommand : public KZValueCommand<bool>
{
public:
    setVisibleCommand(KZNode *node, bool visible);

private:
    void apply(const bool &value) override;
};

// Sets a node's lock flag ("Set Lock"), with its tree check box.
class setLockedCommand : public KZValueCommand<bool>
{
public:
    setLockedCommand(KZNode *node, bool locked);

private:
    void apply(const bool &value) override;
};

// Value commands ("Set Bool", "Set Int", "Set Float"): write the value into the value node and
// show it in the editor the node has now. Signals that the editor emits meanwhile cannot start
// another command (KZSolution::isApplyingCommand).
class setBoolBoolCommand : public KZValueCommand<bool>
{
public:
    setBoolBoolCommand(KZBoolNodeContainer *node, bool value);

private:
    void apply(const bool &value) override;
};

class setIntIntCommand : public KZValueCommand<int>
{
public:
    setIntIntCommand(KZIntNodeContainer *node, int value);

private:
    // Redo shows the value through the spin box's ordinary setter, undo silently.
    void apply(const int &value) override;
};

class setFloatFloatCommand : public KZValueCommand<float>
{
public:
    setFloatFloatCommand(KZFloatNodeContainer *node, float value);

private:
    void apply(const float &value) override;
};

// Sets a blueprint's display settings (history text "Assign Texture"): texture index,
// projection, draw order, blend mode and opacity as one record.
class blueprintSetParamCommand : public KZValueCommand<KZBluePrintParam>
{
public:
    blueprintSetParamCommand(KZBluePrint *blueprint, const KZBluePrintParam &param);

private:
    void apply(const KZBluePrintParam &value) override;
};
