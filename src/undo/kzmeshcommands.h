#pragma once

#include "undo/kzmeshcommand.h"
#include "undo/kzvaluecommand.h"

// Whole-mesh commands of the element edits.

// "Edit MeshNode": the smooth angle, as the attribute panel set it before pushing (the first redo
// writes the value the mesh already holds).
class editMeshNodeCommand : public KZValueCommand<float, KZMeshCommand>
{
public:
    editMeshNodeCommand(KZMeshNode *mesh, float previousAngle);

private:
    void apply(const float &value) override;
};

// "Force Update": runs the mesh's shader update at once and marks everything changed, in redo and
// undo alike.
class forceMeshUpdateCommand : public KZMeshStepCommand
{
public:
    explicit forceMeshUpdateCommand(KZMeshNode *mesh);

private:
    void step(KZMeshNode &mesh, bool forward) override;
};
