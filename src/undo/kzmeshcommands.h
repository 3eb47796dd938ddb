#pragma once

#include "undo/kzmeshcommand.h"

// Whole-mesh commands of the element edits.

// "Edit MeshNode": the smooth angle, as the attribute panel set it before pushing (the first redo
// writes the value the mesh already holds).
class editMeshNodeCommand : public KZMeshCommand
{
public:
    editMeshNodeCommand(KZMeshNode *mesh, float previousAngle);
    void redo() override;
    void undo() override;

private:
    void apply(float angle);

    float m_old;
    float m_new;
};

// "Force Update": runs the mesh's shader update at once and marks everything changed, in redo and
// undo alike.
class forceMeshUpdateCommand : public KZMeshCommand
{
public:
    explicit forceMeshUpdateCommand(KZMeshNode *mesh);
    void redo() override;
    void undo() override;

private:
    void refresh();
};
