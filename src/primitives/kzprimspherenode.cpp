/*
 * Describes a sphere as a function from grid row and column to a local position and leaves the
 * building of vertices and faces to the base class's buildLathe. Construction, setParameters and
 * clone reach it through regenerate with stored values.
 */
#include "primitives/kzprimspherenode.h"

#include "mesh/kzmeshnode.h"
#include "scene/kznodetype.h"

#include <cmath>

KZPrimSphereNode::KZPrimSphereNode()
{
    setNodeType(N_SPHERE);
    setName(tr("Sphere"));
    setVisible(true);
    setLocked(false);
    setOutputMesh(new KZMeshNode);
    regenerate();
}

KZPrimSphereNode::~KZPrimSphereNode() = default;

bool KZPrimSphereNode::acceptsParameters(float radius, int rows, int columns)
{
    // A NaN radius already fails the first comparison; a radius of 0 passes.
    return radius >= 0.0f && std::isfinite(radius) && rows >= MinRows && rows <= MaxRows && columns >= MinColumns
           && columns <= MaxColumns;
}

void KZPrimSphereNode::buildMesh(float radius, int rows, int columns)
{
    if (!acceptsParameters(radius, rows, columns))
        return;
    const float angleStep = 1.0f / float(columns - 1);
    const float rowStep = 1.0f / float(rows - 1);
    buildLathe(rows, columns, 180.0f, [&](int i, int j) {
        // The steps divide by columns - 1 and rows - 1 because both ends of the grid are counted.
        // With 15 rows and 25 columns, row 7 gives phi = 90 degrees, the equator, and column 24
        // gives theta = 360 degrees, the seam.
        const double theta = j * 2.0 * M_PI * double(angleStep);
        const double phi = i * double(rowStep) * M_PI;
        const double ring = std::sin(phi) * radius;
        return zvm::Vector3(float(std::cos(theta) * ring), float(std::sin(phi - M_PI / 2.0) * radius),
                            float(std::sin(theta) * ring));
    });
}

void KZPrimSphereNode::regenerate()
{
    buildMesh(m_radius, m_rows, m_columns);
}

bool KZPrimSphereNode::setParameters(float radius, int rows, int columns)
{
    if (!acceptsParameters(radius, rows, columns))
        return false;
    m_radius = radius;
    m_rows = rows;
    m_columns = columns;
    regenerate();
    return true;
}

std::unique_ptr<KZPrimitiveNode> KZPrimSphereNode::clone() const
{
    auto copy = std::make_unique<KZPrimSphereNode>();
    copy->m_radius = m_radius;
    copy->m_rows = m_rows;
    copy->m_columns = m_columns;
    finishClone(copy.get());
    return copy;
}
