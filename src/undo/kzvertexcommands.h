#pragma once

#include "math/zvm.h"
#include "mesh/kzmeshrecords.h"
#include "undo/kzcommandpool.h"
#include "undo/kzmeshcommand.h"
#include "undo/kzvaluecommand.h"

#include <QVector>

// Undoable changes of the vertices of one mesh, addressed by slot index. Positions are written
// without any check of the slot beyond its being occupied; the commands never free or create a
// mesh, only vertex records inside it.

// "Move Vertex": one vertex between two positions.
class moveVertexCommand : public KZValueCommand<zvm::Vector3, KZMeshCommand>
{
public:
    moveVertexCommand(KZMeshNode *mesh, int index, const zvm::Vector3 &oldPosition,
                      const zvm::Vector3 &newPosition);

private:
    void apply(const zvm::Vector3 &value) override;

    qint32 m_index;
};

// "Move Vertex": a list of vertices, each with its old and new position (the commit of a drag).
class moveVertexArrayCommand : public KZMeshStepCommand
{
public:
    moveVertexArrayCommand(KZMeshNode *mesh, const QVector<KZVertexMoveRecord> &moves);

    const QVector<KZVertexMoveRecord> &moves() const { return m_moves; }

private:
    void step(KZMeshNode &mesh, bool forward) override;

    QVector<KZVertexMoveRecord> m_moves;
};

// "Memory Vertex": a snapshot of every vertex position, written back on redo and undo alike. Slots
// beyond those held (or beyond the mesh's current count) are left alone. Sets no change bits.
class memoryVertexCommand : public KZMeshStepCommand
{
public:
    explicit memoryVertexCommand(KZMeshNode *mesh);

private:
    void step(KZMeshNode &mesh, bool forward) override;

    QVector<zvm::Vector3> m_positions;
};

// "Edit All Vertex": commits positions a tool changed directly. The constructor takes each vertex's
// offset from its stored position and puts the vertex back there; redo adds the offsets, undo
// subtracts them (only for the slots held and still present).
class editAllVertexCommand : public KZMeshStepCommand
{
public:
    explicit editAllVertexCommand(KZMeshNode *mesh);

private:
    void step(KZMeshNode &mesh, bool forward) override;

    QVector<zvm::Vector3> m_offsets;
};

// "Add Vertex": the constructor appends the vertex; undo empties its slot, redo refills it.
class addVertexCommand : public KZMeshCommand
{
public:
    // Pushed once per face or vertex by cuts over whole meshes: kept in the command pool.
    static void *operator new(std::size_t size) { return KZCommandPool::allocate(size); }
    static void operator delete(void *block, std::size_t size) { KZCommandPool::release(block, size); }
    addVertexCommand(KZMeshNode *mesh, const zvm::Vector3 &position);
    void redo() override;
    void undo() override;

    int index() const { return m_index; }

private:
    KZVertex m_copy;
    qint32 m_index = -1;
};

// "Delete Vertex": empties a vertex slot; the faces that use the vertex are left to their own
// commands. A command built on an empty slot only counts.
class deleteVertexCommand : public KZMeshCommand
{
public:
    deleteVertexCommand(KZMeshNode *mesh, int index);
    void redo() override;
    void undo() override;

    int index() const { return m_index; }

private:
    KZVertex m_copy;
    qint32 m_index;
    bool m_empty = false;
};

// "Edit Vertex Topology": replaces a vertex record in place (position, flags, weight and face list).
class editVertexTopologyCommand : public KZValueCommand<KZVertex, KZMeshCommand>
{
public:
    editVertexTopologyCommand(KZMeshNode *mesh, int index, const KZVertex &record);

private:
    void apply(const KZVertex &record) override;

    qint32 m_index;
};

// "Set Vertex Weight": one vertex's weight; an empty slot is skipped.
class setVertexWeightCommand : public KZValueCommand<float, KZMeshCommand>
{
public:
    setVertexWeightCommand(KZMeshNode *mesh, int index, float oldWeight, float newWeight);

private:
    void apply(const float &value) override;

    qint32 m_index;
};
