#pragma once

#include "scene/kznode.h"
#include "scene/kznoderegistry.h"

class KZContainerNode;

// Undo commands keep handles, not pointers, to the nodes they touch: a node another command has
// freed is then simply not found.
namespace kzundo {

// The live node of a handle as T; null for 0, a freed node or a node of another kind.
template <typename T = KZContainerNode>
T *resolve(quint64 handle)
{
    return handle ? qobject_cast<T *>(KZNodeRegistry::resolve(handle)) : nullptr;
}

inline quint64 handleOf(const KZNode *node)
{
    return node ? node->handle() : 0;
}

} // namespace kzundo
