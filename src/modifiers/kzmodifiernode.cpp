#include "modifiers/kzmodifiernode.h"

#include "mesh/kzmeshnode.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "scene/kzvariantnode.h"

KZModifierNode::KZModifierNode()
{
    setNodeType(N_MODIFIER);
    addNodePort(visibleNode(), QStringLiteral("visible"));
    addNodePort(lockNode(), QStringLiteral("locked"));
    setVisible(true);
    setLocked(false);
    if (KZSolution *solution = KZSolution::instance())
        solution->connectFlagPorts(this);
    connect(visibleNode(), &KZVariantNode::refresh, this, &KZModifierNode::refresh);
    connect(lockNode(), &KZVariantNode::refresh, this, &KZModifierNode::refresh);
}

KZModifierNode::~KZModifierNode()
{
    qDeleteAll(m_ownedMeshes);
}

void KZModifierNode::setInput(KZMeshNode *source, KZModifierNode *previous)
{
    m_source = source;
    m_previous = previous;
}

KZMeshNode *KZModifierNode::inputMesh() const
{
    return m_previous ? m_previous->outputMesh() : m_source;
}

void KZModifierNode::invalidate()
{
    if (KZMeshNode *result = outputMesh())
        result->clear();
}

KZMeshNode *KZModifierNode::attachedMesh(int index) const
{
    return index >= 0 && index < m_ownedMeshes.size() ? m_ownedMeshes.at(index) : nullptr;
}

void KZModifierNode::addOwnedMesh(KZMeshNode *mesh)
{
    if (!mesh)
        return;
    mesh->setOwner(this);
    m_ownedMeshes.append(mesh);
}

bool KZModifierNode::removeOwnedMesh(KZMeshNode *mesh)
{
    return m_ownedMeshes.removeOne(mesh);
}

void KZModifierNode::refresh(KZNode *node)
{
    Q_UNUSED(node)
    setChanged(true);
}

void KZModifierNode::setOutputMesh(KZMeshNode *mesh)
{
    if (mesh)
        mesh->setOwner(this);
    m_outputMesh.reset(mesh);
}

void KZModifierNode::copyNodeStateTo(KZModifierNode &copy) const
{
    copy.setName(name());
    copy.setVisible(isVisible());
    copy.setLocked(isLocked());
    copy.scale = scale;
    copy.rotation = rotation;
    copy.translation = translation;
}
