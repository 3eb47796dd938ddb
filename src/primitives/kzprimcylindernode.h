#pragma once

#include "primitives/kzprimitivenode.h"

// A capped cylinder around the node's local y axis: a bottom and a top fan of triangles and
// R - 3 rings of side quads, S - 1 faces around.
class KZPrimCylinderNode : public KZPrimitiveNode
{
    Q_OBJECT
public:
    KZPrimCylinderNode();
    ~KZPrimCylinderNode() override;

    void regenerate() override;
    std::unique_ptr<KZPrimitiveNode> clone() const override;

    // The counts the attribute page offers (R - 2 as "Rings", S - 1 as "Sectors"); a native file's
    // counts outside them are damage.
    static constexpr int MinRows = 4, MaxRows = 101, MinColumns = 4, MaxColumns = 100;

    // Rebuilds the result mesh from these values without storing them. Rejected (the previous mesh
    // stays): a radius below 0 or NaN, a count outside the ranges above, a non-finite radius or
    // height.
    void buildMesh(float height, float radius, int rows, int columns);
    static bool acceptsParameters(float height, float radius, int rows, int columns);

    float height() const { return m_height; }
    float radius() const { return m_radius; }
    // R: grid rows including the two cap centres; S: grid columns including the seam column.
    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    // Stores the values and rebuilds; false (nothing changed) when they are rejected.
    bool setParameters(float height, float radius, int rows, int columns);

private:
    float m_height = 50.0f;
    float m_radius = 25.0f;
    qint32 m_rows = 4;
    qint32 m_columns = 13;
};
