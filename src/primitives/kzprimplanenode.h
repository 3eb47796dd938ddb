#pragma once

#include "primitives/kzprimitivenode.h"

// A flat rectangle in the node's local XZ plane, facing +y, divided into a grid of quads: U runs
// along local +x, V along local -z.
class KZPrimPlaneNode : public KZPrimitiveNode
{
    Q_OBJECT
public:
    KZPrimPlaneNode();
    ~KZPrimPlaneNode() override;

    void regenerate() override;
    std::unique_ptr<KZPrimitiveNode> clone() const override;

    // The division counts the attribute page offers ("U AxisDiv", "V AxisDiv"); a native file's
    // counts outside them are damage.
    static constexpr int MinDivisions = 1, MaxDivisions = 99;

    // Rebuilds the result mesh from these values without storing them. Rejected (the previous mesh
    // stays): a division count outside the range above or a non-finite size.
    void buildMesh(const zvm::Vector2 &size, int uDivisions, int vDivisions);
    static bool acceptsParameters(const zvm::Vector2 &size, int uDivisions, int vDivisions);

    zvm::Vector2 size() const { return m_size; }
    int uDivisions() const { return m_uDivisions; }
    int vDivisions() const { return m_vDivisions; }
    // Stores the values and rebuilds; false (nothing changed) when they are rejected.
    bool setParameters(const zvm::Vector2 &size, int uDivisions, int vDivisions);

private:
    zvm::Vector2 m_size{100.0f, 100.0f};
    qint32 m_uDivisions = 1;
    qint32 m_vDivisions = 1;
};
