/*
 * Describes a capped cylinder as a function from grid row and column to a local position, which
 * the inherited buildLathe turns into vertices and faces. The first and last rows are the cap
 * centres and the rows between are rings. setParameters stores only values that acceptsParameters
 * takes, and regenerate builds from the stored ones.
 */
#include "primitives/kzprimcylindernode.h"

#include "mesh/kzmeshnode.h"
#include "scene/kznodetype.h"

#include <cmath>

KZPrimCylinderNode::KZPrimCylinderNode()
{
    setNodeType(N_CYLINDER);
    setName(tr("Cylinder"));
    setVisible(true);
    setLocked(false);
    setOutputMesh(new KZMeshNode);
    regenerate();
}

KZPrimCylinderNode::~KZPrimCylinderNode() = default;

bool KZPrimCylinderNode::acceptsParameters(float height, float radius, int rows, int columns)
{
    return radius >= 0.0f && std::isfinite(radius) && std::isfinite(height) && rows >= MinRows && rows <= MaxRows
           && columns >= MinColumns && columns <= MaxColumns;
}

void KZPrimCylinderNode::buildMesh(float height, float radius, int rows, int columns)
{
    if (!acceptsParameters(height, radius, rows, columns))
        return;
    const float angleStep = 1.0f / float(columns - 1);
    // The rings are rows 1 to rows - 2, with rows - 3 gaps between them; MinRows keeps this
    // divisor at 1 or more.
    const float ringStep = 1.0f / float(rows - 3);
    buildLathe(rows, columns, 89.0f, [&](int i, int j) {
        if (i == 0)
            return zvm::Vector3(0.0f, -height / 2.0f, 0.0f);
        if (i == rows - 1)
            return zvm::Vector3(0.0f, height / 2.0f, 0.0f);
        // The last column makes a full turn back onto column 0; buildLathe gives it no vertex of
        // its own.
        const double theta = j * 2.0 * M_PI * double(angleStep);
        // With 4 rows and height 50, ringStep is 1, so row 1 lies at -25 and row 2 at 25.
        const float y = ((i - 1) * ringStep - 0.5f) * height;
        return zvm::Vector3(float(std::cos(theta) * radius), y, float(std::sin(theta) * radius));
    });
}

void KZPrimCylinderNode::regenerate()
{
    buildMesh(m_height, m_radius, m_rows, m_columns);
}

bool KZPrimCylinderNode::setParameters(float height, float radius, int rows, int columns)
{
    if (!acceptsParameters(height, radius, rows, columns))
        return false;
    m_height = height;
    m_radius = radius;
    m_rows = rows;
    m_columns = columns;
    regenerate();
    return true;
}

std::unique_ptr<KZPrimitiveNode> KZPrimCylinderNode::clone() const
{
    auto copy = std::make_unique<KZPrimCylinderNode>();
    copy->m_height = m_height;
    copy->m_radius = m_radius;
    copy->m_rows = m_rows;
    copy->m_columns = m_columns;
    finishClone(copy.get());
    return copy;
}
