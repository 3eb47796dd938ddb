#pragma once

#include <memory>

class KZNode;

// A copy of a scene node, chosen by its type code: value containers, Null nodes, meshes,
// blueprints, primitives and modifiers through their own clone operations; null for every other kind and for
// a null node. The copy is in no project list and has no tree item.
std::unique_ptr<KZNode> cloneNode(const KZNode *node);
