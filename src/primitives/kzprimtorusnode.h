#pragma once

#include "primitives/kzprimitivenode.h"

// A ring-shaped tube around the node's local y axis, all quads: P segments around the axis, Q
// around the tube. Every vertex is shared by four quads; the two UV seams close through separate
// UV values, not separate vertices.
class KZPrimTorusNode : public KZPrimitiveNode
{
    Q_OBJECT
public:
    KZPrimTorusNode();
    ~KZPrimTorusNode() override;

    void regenerate() override;
    std::unique_ptr<KZPrimitiveNode> clone() const override;

    // The counts the attribute page offers ("Torus Rings" P, "Outer Rings" Q); a native file's
    // counts outside them are damage.
    static constexpr int MinRings = 3, MaxRings = 99;

    // Rebuilds the result mesh from these values without storing them. Rejected (the previous mesh
    // stays): a count outside the range above or a non-finite radius.
    void buildMesh(float radius, float tubeRadius, int rings, int tubeRings);
    static bool acceptsParameters(float radius, float tubeRadius, int rings, int tubeRings);

    // Distance from the axis to the tube's centre line.
    float radius() const { return m_radius; }
    float tubeRadius() const { return m_tubeRadius; }
    int rings() const { return m_rings; }
    int tubeRings() const { return m_tubeRings; }
    // Stores the values and rebuilds; false (nothing changed) when they are rejected.
    bool setParameters(float radius, float tubeRadius, int rings, int tubeRings);

private:
    float m_radius = 50.0f;
    float m_tubeRadius = 15.0f;
    qint32 m_rings = 32;
    qint32 m_tubeRings = 12;
};
