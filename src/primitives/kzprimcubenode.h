#pragma once

#include "primitives/kzprimitivenode.h"

// A box centred on the node's origin: 8 shared vertices and 6 quads, each quad with the full UV
// square. Sizes may be 0 (coincident vertices) or negative (mirrored, faces turned the other way).
class KZPrimCubeNode : public KZPrimitiveNode
{
    Q_OBJECT
public:
    KZPrimCubeNode();
    ~KZPrimCubeNode() override;

    void regenerate() override;
    std::unique_ptr<KZPrimitiveNode> clone() const override;

    // Rebuilds the result mesh from these sizes without storing them; rejects non-finite sizes.
    void buildMesh(float x, float y, float z);
    static bool acceptsParameters(float x, float y, float z);

    zvm::Vector3 size() const { return m_size; }
    // Stores the sizes and rebuilds; false (nothing changed) when they are rejected.
    bool setSize(const zvm::Vector3 &size);

private:
    zvm::Vector3 m_size{50.0f, 50.0f, 50.0f};
};
