/*
 * Sets up the Null node's code and default name, and copies a node field by field.
 */
#include "scene/kznullnode.h"

#include "scene/kznodetype.h"

KZNullNode::KZNullNode()
{
    setNodeType(N_NULL);
    setName(tr("Null"));
}

std::unique_ptr<KZNullNode> KZNullNode::clone() const
{
    auto copy = std::make_unique<KZNullNode>();
    // Replaces the default name the constructor has just set.
    copy->setName(name());
    copy->setVisible(isVisible());
    copy->setLocked(isLocked());
    copy->scale = scale;
    copy->rotation = rotation;
    copy->translation = translation;
    cloneTags(copy.get());
    return copy;
}
