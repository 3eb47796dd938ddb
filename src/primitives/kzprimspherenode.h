#pragma once

#include "primitives/kzprimitivenode.h"

// A UV sphere around the node's local y axis: two polar fans of triangles and R - 3 rings of
// quads, S - 1 faces around.
class KZPrimSphereNode : public KZPrimitiveNode
{
    Q_OBJECT
public:
    KZPrimSphereNode();
    ~KZPrimSphereNode() override;

    void regenerate() override;
    std::unique_ptr<KZPrimitiveNode> clone() const override;

    // The counts the attribute page offers (R as "Rings", S - 1 as "Sectors"); a native file's
    // counts outside them are damage.
    static constexpr int MinRows = 3, MaxRows = 100, MinColumns = 4, MaxColumns = 101;

    // Rebuilds the result mesh from these values without storing them. Rejected (the previous mesh
    // stays): a radius below 0 or not finite, a count outside the ranges above.
    void buildMesh(float radius, int rows, int columns);
    static bool acceptsParameters(float radius, int rows, int columns);

    float radius() const { return m_radius; }
    // R: grid rows including both poles; S: grid columns including the seam column.
    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    // Stores the values and rebuilds; false (nothing changed) when they are rejected.
    bool setParameters(float radius, int rows, int columns);

private:
    float m_radius = 25.0f;
    qint32 m_rows = 15;
    qint32 m_columns = 25;
};
