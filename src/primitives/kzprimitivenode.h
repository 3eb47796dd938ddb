#pragma once

#include "scene/kznullnode.h"

#include <memory>

class KZMeshNode;

// The base of the primitive nodes, which generate a result mesh from parameters. Only what the
// node cloning needs exists so far; no primitive kind is built yet.
class KZPrimitiveNode : public KZNullNode
{
    Q_OBJECT
public:
    KZPrimitiveNode();

    // The generated mesh; null before the first build (and always in the base).
    virtual KZMeshNode *outputMesh() const { return nullptr; }
    // A deep copy of the node, or null (the base is not cloned).
    virtual std::unique_ptr<KZPrimitiveNode> clone() const { return nullptr; }
};
