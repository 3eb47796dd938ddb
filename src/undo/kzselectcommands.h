#pragma once

#include "undo/kzcommandpool.h"
#include "undo/kzmeshcommand.h"

class KZEdge;

// Undoable flag bits of single mesh elements: selection of vertices, edges, faces and UV corners,
// hidden faces and pinned UVs. Each records the bit as it was and the requested state; redo sets or
// clears the bit for the requested state, undo for the recorded one, through the mesh's flag
// setters (which mark the render data, and the selection when the bit is the selected bit).
// The three select commands, pushed once per element by region selects, live in the command pool.

// The base of the pooled select commands: a mesh command whose storage comes from the command
// pool. A single line of bases keeps the type test of every push cheap.
class KZPooledMeshCommand : public KZMeshCommand
{
public:
    using KZMeshCommand::KZMeshCommand;
    static void *operator new(std::size_t size) { return KZCommandPool::allocate(size); }
    static void operator delete(void *block, std::size_t size) { KZCommandPool::release(block, size); }
};

// "Select Vertex": vertex bit Selected. The slot is expected to be occupied.
class setSelectVertexCommand : public KZPooledMeshCommand
{
public:
    setSelectVertexCommand(KZMeshNode *mesh, int index, bool select);
    void redo() override;
    void undo() override;

private:
    void apply(bool on);

    qint32 m_index;
    bool m_old = false;
    bool m_new;
};

// "Select Edge": edge bit Selected. The edge is found again by its vertex pair each time; nothing
// happens when the pair has no edge any more.
class setSelectEdgeCommand : public KZPooledMeshCommand
{
public:
    setSelectEdgeCommand(KZMeshNode *mesh, const KZEdge *edge, bool select);
    void redo() override;
    void undo() override;

private:
    void apply(bool on);

    qint32 m_lower;
    qint32 m_higher;
    bool m_old = false;
    bool m_new;
};

// "Select Face": face bit Selected. The slot is expected to be occupied.
class setSelectFaceCommand : public KZPooledMeshCommand
{
public:
    setSelectFaceCommand(KZMeshNode *mesh, int index, bool select);
    void redo() override;
    void undo() override;

private:
    void apply(bool on);

    qint32 m_index;
    bool m_old = false;
    bool m_new;
};

// "Hide Face": face bit Hidden; marks the whole mesh changed.
class setHideFaceCommand : public KZMeshCommand
{
public:
    setHideFaceCommand(KZMeshNode *mesh, int index, bool hide);
    void redo() override;
    void undo() override;

private:
    void apply(bool on);

    qint32 m_index;
    bool m_old = false;
    bool m_new;
};

// A bit of one face corner's flags; nothing happens while the face slot is empty.
class KZCornerFlagCommand : public KZMeshCommand
{
public:
    void redo() override;
    void undo() override;

protected:
    KZCornerFlagCommand(KZMeshNode *mesh, int index, int corner, quint8 bit, bool on);

private:
    void apply(bool on);

    qint32 m_index;
    qint32 m_corner;
    quint8 m_bit;
    bool m_old = false;
    bool m_new;
};

// "Set Select UV": corner bit CornerSelected.
class setSelectUVCommand : public KZCornerFlagCommand
{
public:
    setSelectUVCommand(KZMeshNode *mesh, int index, int corner, bool select);
};

// "Set Pinned UV": corner bit CornerLocked; sets no change bits.
class setLockUVCommand : public KZCornerFlagCommand
{
public:
    setLockUVCommand(KZMeshNode *mesh, int index, int corner, bool lock);
};
