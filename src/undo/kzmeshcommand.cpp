/*
 * Ties an undo command to its mesh through a registry handle rather than a pointer. The
 * constructor stores the handle, mesh() looks it up again at each run, and the step commands pass
 * the mesh found to step() with a direction flag. The slot helpers and markMoved take a mesh that
 * is already resolved and do not test it for null.
 */
#include "undo/kzmeshcommand.h"

#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodifiernode.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetype.h"

KZMeshCommand::KZMeshCommand(KZMeshNode *mesh)
    : m_mesh(mesh ? mesh->handle() : 0)
{
    setTargetNode(mesh);
}

KZMeshCommand::~KZMeshCommand() = default;

KZMeshNode *KZMeshCommand::mesh() const
{
    return m_mesh ? qobject_cast<KZMeshNode *>(KZNodeRegistry::resolve(m_mesh)) : nullptr;
}

void KZMeshStepCommand::redo()
{
    // The count goes up even when the mesh is gone; only the step is left out.
    countRedo();
    if (KZMeshNode *mesh = this->mesh())
        step(*mesh, true);
}

void KZMeshStepCommand::undo()
{
    countUndo();
    if (KZMeshNode *mesh = this->mesh())
        step(*mesh, false);
}

KZVertex *KZMeshCommand::vertexSlot(const KZMeshNode *mesh, int index)
{
    return index >= 0 && index < mesh->vertexCount() ? mesh->vertexAt(index) : nullptr;
}

KZFace *KZMeshCommand::faceSlot(const KZMeshNode *mesh, int index)
{
    return index >= 0 && index < mesh->faceCount() ? mesh->faceAt(index) : nullptr;
}

void KZMeshCommand::markMoved(KZMeshNode *mesh, bool markSource)
{
    KZNode *owner = mesh->owner();
    if (owner && isModifier(owner->nodeType())) {
        if (markSource) {
            auto *modifier = qobject_cast<KZModifierNode *>(owner);
            if (KZMeshNode *source = modifier ? modifier->sourceMesh() : nullptr)
                source->setDirty(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData);
        }
        mesh->setDirty(KZMeshNode::DirtyOwner);
    }
    mesh->setDirty(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData);
}
