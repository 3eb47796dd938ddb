/*
 * Carries out two whole-mesh commands: one writes a stored smooth angle, the other repeats a
 * refresh. The angle command resolves the mesh itself and stops when there is none, while the
 * refresh relies on its base class for that and ignores the direction, having no state to put
 * back.
 */
#include "undo/kzmeshcommands.h"

#include "mesh/kzmeshnode.h"

#include <QObject>

// --- editMeshNodeCommand ----------------------------------------------------------------------

editMeshNodeCommand::editMeshNodeCommand(KZMeshNode *mesh, float previousAngle)
    : KZValueCommand(mesh, previousAngle, mesh->smoothAngle())
{
    setText(QObject::tr("Edit MeshNode"));
}

void editMeshNodeCommand::apply(const float &angle)
{
    KZMeshNode *mesh = this->mesh();
    if (!mesh)
        return;
    mesh->setSmoothAngle(angle);
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// --- forceMeshUpdateCommand -------------------------------------------------------------------

forceMeshUpdateCommand::forceMeshUpdateCommand(KZMeshNode *mesh)
    : KZMeshStepCommand(mesh)
{
    setText(QObject::tr("Force Update"));
}

void forceMeshUpdateCommand::step(KZMeshNode &mesh, bool)
{
    mesh.update(KZMeshNode::DirtyShaders);
    mesh.setDirty(KZMeshNode::DirtyAll);
}
