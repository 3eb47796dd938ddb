#pragma once

#include <QSet>
#include <QUndoCommand>

#include <functional>

class KZNode;
class KZSolution;

// Base of every undo command.
//
// Shape of a command:
// - The constructor sets the text (setText(QObject::tr("..."))), the target node and whatever it
//   needs to restore later. Nothing is read again at the first redo().
// - The first statement of every redo() is countRedo(), of every undo() countUndo(): the solution's
//   change counter tells from them whether the document is modified.
// - Commands never repaint, never change the current tool, never open macros, never push other
//   commands and never merge (id() stays -1).
// - Nodes enter and leave the scene only through their deleted flag; redo() and undo() never create
//   or free a node.
//
// Compaction protection: while a command is alive, neither its target node nor its held nodes are
// compacted, so the element slot indices it stores stay valid (the solution counts the holds of the
// live commands per node, KZSolution::nodesHeldByCommands, and consults them after every undo-index
// change).
//
// Ownership and destruction order (read this before writing a destructor):
// The undo stack destroys commands in an order no command controls. Clearing the history, the undo
// limit and a discarded macro destroy the OLDEST command first, so an older command's destructor runs
// before that of a newer command that depends on its objects (add a mesh, add a child under it, undo
// both, clear the history: the mesh's command dies first). Therefore:
// 1. A destructor never frees or touches a scene object itself; it hands that work to releaseLater().
// 2. The solution runs the handed-over releases once the undo stack has finished destroying
//    commands: newest command first (the order in which undo takes objects away), and within one
//    command in the order they were handed over.
// 3. A release resolves every node it touches through KZNodeRegistry (keep the node's handle, or
//    check KZNodeRegistry::isLive) and leaves alone what is gone: the scene may have freed it while
//    the command lived.
// 4. Without a solution (no document) a release runs at once.
// A destructor frees the command's own plain fields (copies, lists, strings) as usual.
class KZUndoCommand : public QUndoCommand
{
public:
    explicit KZUndoCommand(QUndoCommand *parent = nullptr);
    ~KZUndoCommand() override;

    KZUndoCommand(const KZUndoCommand &) = delete;
    KZUndoCommand &operator=(const KZUndoCommand &) = delete;

    // The node the command works on (not owned); null for commands without one.
    KZNode *targetNode() const { return m_targetNode; }
    // Further nodes whose element slots the command relies on besides its target.
    const QSet<KZNode *> &heldNodes() const;

    // Creation order of commands: a later command has a larger number.
    quint64 serial() const { return m_serial; }

protected:
    // While the command is live, these also update the solution's hold counts.
    void setTargetNode(KZNode *node);
    void addHeldNode(KZNode *node);
    void clearHeldNodes();

    // The first statements of redo() and undo(): count the change in the document's change counter.
    static void countRedo();
    static void countUndo();
    // An edit of the node was applied: once the step is done the attribute panel fills and shows
    // the node's page. Nothing without a window.
    static void showOnAttributePanel(KZNode *node);

    // Hands over the freeing of something this command owns (see the rules above). Call it from the
    // destructor.
    void releaseLater(std::function<void()> release);

private:
    friend class KZSolution;

    // Region selects make commands by the million: the base is kept small. The few commands
    // that hold further nodes keep them in a table beside the commands.
    KZNode *m_targetNode = nullptr;
    quint64 m_serial = 0;
    // Set by the solution when the command is pushed (see KZSolution::isLiveCommand).
    quint32 m_liveGeneration = 0;
    bool m_holdsNodes = false;  // the table has an entry for this command
};

// While a command shows a value in a panel widget, the widget's signals may reach panel slots that
// push commands; the solution refuses those pushes meanwhile.
class KZApplyingScope
{
public:
    KZApplyingScope();
    ~KZApplyingScope();
    KZApplyingScope(const KZApplyingScope &) = delete;
    KZApplyingScope &operator=(const KZApplyingScope &) = delete;

private:
    KZSolution *m_solution;
};
