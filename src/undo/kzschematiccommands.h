#pragma once

#include "scene/kzundocommand.h"

#include <QByteArray>
#include <QPointF>
#include <QPointer>

class KZGraphicsScene;
class QNEBlock;
class QNEConnection;

// The steps of the schematic. Nodes are kept as registry handles and resolved each time a command
// runs; items are found again through their node (every snapshot load makes new items). The two
// block commands keep whole-schematic snapshots. A command whose scene is gone does nothing; a
// move, port or connection command whose node has no block does nothing and logs one line.

// "Add Block": a block for the node at a scene position: its name port shown, an input and an
// output port per value port of the node, hidden.
class addBlockCommand : public KZUndoCommand
{
public:
    addBlockCommand(KZGraphicsScene *scene, KZNode *node, const QPointF &position);
    ~addBlockCommand() override;
    void redo() override;
    void undo() override;

private:
    QPointer<KZGraphicsScene> m_scene;
    quint64 m_node = 0;
    QPointF m_position;
    QByteArray m_before;
};

// "Delete Block": every block of the node (or the given block when it has none), with their
// connections; undo restores the schematic as it was and makes the node's block current.
class deleteBlockCommand : public KZUndoCommand
{
public:
    deleteBlockCommand(KZGraphicsScene *scene, QNEBlock *block);
    deleteBlockCommand(KZGraphicsScene *scene, KZNode *node);
    ~deleteBlockCommand() override;
    void redo() override;
    void undo() override;

private:
    QPointer<KZGraphicsScene> m_scene;
    QNEBlock *m_block = nullptr;  // only for a block without a node, and only before the first redo
    quint64 m_node = 0;
    QByteArray m_before;
    QByteArray m_after;
    bool m_afterTaken = false;
};

// "Move Block": the node's block from one position to another.
class moveBlockNodeCommand : public KZUndoCommand
{
public:
    moveBlockNodeCommand(KZGraphicsScene *scene, KZNode *node, const QPointF &oldPos, const QPointF &newPos);
    ~moveBlockNodeCommand() override;
    void redo() override;
    void undo() override;

private:
    void apply(const QPointF &position);
    QPointer<KZGraphicsScene> m_scene;
    quint64 m_node = 0;
    QPointF m_old;
    QPointF m_new;
};

// "Add Port" / "Delete Port": shows or hides one port of the node's block.
class addPortNodeCommand : public KZUndoCommand
{
public:
    addPortNodeCommand(KZGraphicsScene *scene, KZNode *node, int port);
    ~addPortNodeCommand() override;
    void redo() override;
    void undo() override;

protected:
    addPortNodeCommand(KZGraphicsScene *scene, KZNode *node, int port, const QString &text, bool shows);
    void apply(bool shown);
    QPointer<KZGraphicsScene> m_scene;
    quint64 m_node = 0;
    int m_port = 0;
    bool m_shows = true;
};

class deletePortNodeCommand : public addPortNodeCommand
{
public:
    deletePortNodeCommand(KZGraphicsScene *scene, KZNode *node, int port);
    ~deletePortNodeCommand() override;
};

// The same three steps on the scene's block at an index of its block list instead of the node's
// block. An index with no block does nothing and logs one line.
class moveBlockCommand : public KZUndoCommand
{
public:
    moveBlockCommand(KZGraphicsScene *scene, int block, const QPointF &oldPos, const QPointF &newPos);
    ~moveBlockCommand() override;
    void redo() override;
    void undo() override;

private:
    void apply(const QPointF &position);
    QPointer<KZGraphicsScene> m_scene;
    int m_block = 0;
    QPointF m_old;
    QPointF m_new;
};

class addPortCommand : public KZUndoCommand
{
public:
    addPortCommand(KZGraphicsScene *scene, int block, int port);
    ~addPortCommand() override;
    void redo() override;
    void undo() override;

protected:
    addPortCommand(KZGraphicsScene *scene, int block, int port, const QString &text, bool shows);
    void apply(bool shown);
    QPointer<KZGraphicsScene> m_scene;
    int m_block = 0;
    int m_port = 0;
    bool m_shows = true;
};

class deletePortCommand : public addPortCommand
{
public:
    deletePortCommand(KZGraphicsScene *scene, int block, int port);
    ~deletePortCommand() override;
};

// The two connection commands share the make and break steps: a connection from port index
// startIndex of the start node's block to endIndex of the end node's block.
class KZSchematicConnectionStep : public KZUndoCommand
{
public:
    KZSchematicConnectionStep(KZGraphicsScene *scene, QNEConnection *connection);
    ~KZSchematicConnectionStep() override;

protected:
    void make();
    void breakLink();
    QPointer<KZGraphicsScene> m_scene;
    quint64 m_startNode = 0;
    quint64 m_endNode = 0;
    int m_startIndex = -1;
    int m_endIndex = -1;
    QPointF m_startPos;
    QPointF m_endPos;
};

// "Add Connection".
class addConnectionCommand : public KZSchematicConnectionStep
{
public:
    addConnectionCommand(KZGraphicsScene *scene, QNEConnection *connection);
    ~addConnectionCommand() override;
    void redo() override;
    void undo() override;
};

// "Delete Connection".
class deleteConnectionCommand : public KZSchematicConnectionStep
{
public:
    deleteConnectionCommand(KZGraphicsScene *scene, QNEConnection *connection);
    ~deleteConnectionCommand() override;
    void redo() override;
    void undo() override;
};

// The whole schematic as a snapshot (double precision) and back.
QByteArray schematicSnapshot(KZGraphicsScene *scene);
void restoreSchematicSnapshot(KZGraphicsScene *scene, const QByteArray &snapshot);

class KZTagBase;

// The block steps of deletions elsewhere: each pushes "Delete Block" for a node that has a block in
// the project's schematic (nothing without a schematic or a block).
void pushSchematicBlockRemoval(KZNode *node);
// The block step a node deletion always takes: "Delete Block" for the node, which removes its
// blocks when it has any (nothing without a solution).
void pushSchematicBlockStep(KZNode *node);
// The morphs of a morph tag (any other tag: nothing).
void pushSchematicMorphRemoval(KZTagBase *tag);
// The morphs of every morph tag of a node.
void pushSchematicNodeMorphRemoval(KZNode *node);
