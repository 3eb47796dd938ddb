#pragma once

#include "scene/kzundocommand.h"

#include <QtGlobal>

class KZFace;
class KZMeshNode;
class KZVertex;

// The base of the commands that edit the elements of one mesh. The mesh is the target node, so no
// compaction renumbers its slots while the command lives; the command keeps the mesh's registry
// handle and resolves it every time it runs, doing nothing once the mesh is gone.
class KZMeshCommand : public KZUndoCommand
{
public:
    explicit KZMeshCommand(KZMeshNode *mesh);
    ~KZMeshCommand() override;

protected:
    // The mesh, or null when it no longer exists.
    KZMeshNode *mesh() const;

    // The record in a slot, or null for an empty slot or an index past the slots.
    static KZVertex *vertexSlot(const KZMeshNode *mesh, int index);
    static KZFace *faceSlot(const KZMeshNode *mesh, int index);

    // Marks moved vertices: when the mesh belongs to a modifier, DirtyOwner on the mesh and, with
    // markSource, DirtyGeometry | DirtyVertexData on the modifier's source mesh; then DirtyGeometry
    // | DirtyVertexData on the mesh.
    static void markMoved(KZMeshNode *mesh, bool markSource);

private:
    quint64 m_mesh = 0;
};

// A mesh command whose undo runs its one step backwards: redo counts and runs step(mesh, true),
// undo counts and runs step(mesh, false), both only while the mesh lives. A step that reads the
// same both ways (a rebuild, a refresh, a stored state put back) ignores the direction.
class KZMeshStepCommand : public KZMeshCommand
{
public:
    void redo() override;
    void undo() override;

protected:
    using KZMeshCommand::KZMeshCommand;

    virtual void step(KZMeshNode &mesh, bool forward) = 0;
};
