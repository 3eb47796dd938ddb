#pragma once

#include "undo/kzcommandpool.h"
#include "undo/kzmeshcommand.h"
#include "undo/kzvaluecommand.h"

#include <vector>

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
class setSelectVertexCommand : public KZValueCommand<bool, KZPooledMeshCommand>
{
public:
    setSelectVertexCommand(KZMeshNode *mesh, int index, bool select);

private:
    void apply(const bool &value) override;

    qint32 m_index;
};

// "Select Edge": edge bit Selected. The edge is found again by its vertex pair each time; nothing
// happens when the pair has no edge any more.
class setSelectEdgeCommand : public KZValueCommand<bool, KZPooledMeshCommand>
{
public:
    setSelectEdgeCommand(KZMeshNode *mesh, const KZEdge *edge, bool select);

private:
    void apply(const bool &value) override;

    qint32 m_lower;
    qint32 m_higher;
};

// "Select Face": face bit Selected. The slot is expected to be occupied.
class setSelectFaceCommand : public KZValueCommand<bool, KZPooledMeshCommand>
{
public:
    setSelectFaceCommand(KZMeshNode *mesh, int index, bool select);

private:
    void apply(const bool &value) override;

    qint32 m_index;
};

// One region select's element commands as one command: each element the region changes is a select
// command of its own (vertex, edge or face, as above), held in the step's own list instead of as a
// child QUndoCommand each, which would cost two heap blocks per element of a million-element
// region. The elements run as they are added, as a macro's children run as they are pushed, so
// the push finds them done; redo runs them in order and undo in reverse, each counting one change
// as a child command would. The command holds every mesh it has elements of.
class KZRegionSelectCommand : public KZUndoCommand
{
public:
    explicit KZRegionSelectCommand(const QString &text);

    // For the elements about to be added: room for count more, so the list grows once.
    void reserve(std::size_t count);
    // Adds and runs one element's select command: what setSelectVertexCommand,
    // setSelectEdgeCommand and KZMeshNode::selectFace would do.
    void selectVertex(KZMeshNode *mesh, int index, bool select);
    void selectEdge(KZMeshNode *mesh, KZEdge *edge, bool select);
    void selectFace(KZMeshNode *mesh, int index, bool select);
    int elementCount() const { return int(m_elements.size()); }

    void redo() override;
    void undo() override;

private:
    enum Kind : quint8 { Vertex, Edge, Face };
    // A vertex or face slot in a (b unused), or an edge's vertex pair in a and b.
    struct Element
    {
        qint32 a;
        qint32 b;
        Kind kind;
        bool old;
        bool requested;
    };
    // The elements from first on belong to the mesh of this handle.
    struct Run
    {
        quint64 mesh;
        std::size_t first;
    };

    void beginRun(KZMeshNode *mesh);
    static void apply(KZMeshNode *mesh, const Element &element, bool on);

    std::vector<Element> m_elements;
    std::vector<Run> m_runs;
    KZMeshNode *m_lastMesh = nullptr;  // the mesh of the last run while elements are added
    bool m_ran = true;                 // the elements ran as they were added
};

// Select All and Unselect All as one command: every element the step changes goes the same way
// (selected, or unselected), so the step keeps, per mesh, one bit per vertex and face slot telling
// whether it changed and the keys of the edges that changed, instead of a command per element
// (which cost several hundred bytes each on a million-face mesh). Redo brings the changed
// elements to the requested state and undo back, each element counting one change as its own
// command would; the first redo is the run at addMesh. The bits are written in one pass per kind
// and the mesh's change bits raised once, as the flag setters would raise them. Elements gone
// since (an empty slot, a pair without an edge) are passed over. The command holds every mesh it
// has elements of.
class KZBulkSelectCommand : public KZUndoCommand
{
public:
    KZBulkSelectCommand(const QString &text, bool select);

    // Changes the mesh now and records what changed. Selecting takes the unselected vertices that
    // a face uses, the unselected faces that are not hidden and the unselected edges; unselecting
    // takes every selected one. Each kind only when asked for.
    void addMesh(KZMeshNode *mesh, bool vertices, bool edges, bool faces);
    // The elements changed over all meshes.
    qint64 elementCount() const { return m_count; }

    void redo() override;
    void undo() override;

private:
    struct MeshChange
    {
        quint64 mesh = 0;                    // registry handle
        std::vector<quint64> vertexBits;     // bit v: vertex slot v changed
        std::vector<quint64> faceBits;       // bit f: face slot f changed
        std::vector<quint64> edgeKeys;       // the changed edges
        qint64 count = 0;
    };
    // The recorded elements to the state on, as far as they still exist.
    static void apply(KZMeshNode *mesh, const MeshChange &change, bool on);
    static void applyEdges(KZMeshNode *mesh, const std::vector<quint64> &keys, bool on);
    // The change bits the mesh's flag setters raise for a changed selected bit.
    static void markChanged(KZMeshNode *mesh, bool vertexOrEdge, bool face);

    std::vector<MeshChange> m_meshes;
    qint64 m_count = 0;
    bool m_select;
    bool m_ran = true;  // the elements ran as the meshes were added
};

// "Hide Face": face bit Hidden; marks the whole mesh changed.
class setHideFaceCommand : public KZValueCommand<bool, KZMeshCommand>
{
public:
    setHideFaceCommand(KZMeshNode *mesh, int index, bool hide);

private:
    void apply(const bool &value) override;

    qint32 m_index;
};

// A bit of one face corner's flags; nothing happens while the face slot is empty.
class KZCornerFlagCommand : public KZValueCommand<bool, KZMeshCommand>
{
public:
protected:
    KZCornerFlagCommand(KZMeshNode *mesh, int index, int corner, quint8 bit, bool on);

private:
    void apply(const bool &value) override;

    qint32 m_index;
    qint32 m_corner;
    quint8 m_bit;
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
