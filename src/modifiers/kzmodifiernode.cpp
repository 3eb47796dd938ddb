#include "modifiers/kzmodifiernode.h"

#include "mesh/kzmeshnode.h"
#include "scene/kznodetype.h"

KZModifierNode::KZModifierNode()
{
    setNodeType(N_MODIFIER);
}

KZModifierNode::~KZModifierNode() = default;

void KZModifierNode::setInput(KZMeshNode *source, KZModifierNode *previous)
{
    m_source = source;
    m_previous = previous;
}

void KZModifierNode::invalidate()
{
    if (KZMeshNode *result = outputMesh())
        result->clear();
}
