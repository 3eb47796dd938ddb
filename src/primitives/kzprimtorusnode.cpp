/*
 * Sweeps a circle around the local y axis and joins the points into a closed grid of quads in the
 * result mesh. Positions wrap around in both directions by index, while the texture coordinates
 * run on to 1 at each seam. Values are checked before they are stored or built, so a refused call
 * changes neither fields nor mesh.
 */
#include "primitives/kzprimtorusnode.h"

#include "mesh/kzmeshnode.h"
#include "scene/kznodetype.h"

#include <QVector>

#include <cmath>

KZPrimTorusNode::KZPrimTorusNode()
{
    setNodeType(N_TORUS);
    setName(tr("Torus"));
    setVisible(true);
    setLocked(false);
    setOutputMesh(new KZMeshNode);
    regenerate();
}

KZPrimTorusNode::~KZPrimTorusNode() = default;

bool KZPrimTorusNode::acceptsParameters(float radius, float tubeRadius, int rings, int tubeRings)
{
    // The radii only have to be finite; their sign and their relation to each other are not
    // checked.
    return std::isfinite(radius) && std::isfinite(tubeRadius) && rings >= MinRings && rings <= MaxRings
           && tubeRings >= MinRings && tubeRings <= MaxRings;
}

void KZPrimTorusNode::buildMesh(float radius, float tubeRadius, int P, int Q)
{
    KZMeshNode *mesh = outputMesh();
    if (!mesh || !acceptsParameters(radius, tubeRadius, P, Q))
        return;
    mesh->clear();

    const float alphaStep = float(2.0 * M_PI / P);
    const float betaStep = float(2.0 * M_PI / Q);
    const float inv2Pi = float(1.0 / (2.0 * M_PI));
    // UVs of grid rows 0..P (row P only supplies UVs and lies on row 0).
    QVector<zvm::Vector2> uv((P + 1) * Q);
    for (int i = 0; i <= P; ++i) {
        // alpha starts at local +z and turns towards +x; beta starts on the outer side of the
        // tube. With radii 50 and 15, ring is 65 at beta = 0 and 35 at half a turn.
        const float alpha = i * alphaStep;
        for (int j = 0; j < Q; ++j) {
            const float beta = j * betaStep;
            uv[i * Q + j] = zvm::Vector2(alpha * inv2Pi, beta * inv2Pi);
            if (i == P)
                continue;
            const float ring = radius + tubeRadius * std::cos(beta);
            mesh->appendVertex(placeVertex(
                zvm::Vector3(ring * std::sin(alpha), tubeRadius * std::sin(beta), ring * std::cos(alpha))));
        }
    }
    for (int i = 0; i < P; ++i) {
        const int i1 = i + 1 == P ? 0 : i + 1;
        for (int j = 0; j < Q; ++j) {
            const int j1 = (j + 1) % Q;
            // The last row and column join back to the first. With P = 32 and Q = 12, the face i =
            // 31, j = 11 has the corners 383, 372, 0 and 11, but takes its UVs from entries 383,
            // 372, 384 and 395.
            const qint32 corners[4] = {i * Q + j, i * Q + j1, i1 * Q + j1, i1 * Q + j};
            const int f = mesh->appendFace(4, corners);
            zvm::Vector2 uvs[4] = {uv.at(i * Q + j), uv.at(i * Q + j1), uv.at((i + 1) * Q + j1),
                                   uv.at((i + 1) * Q + j)};
            if (j == Q - 1) {
                // j1 has wrapped to 0 here, so the stored v is 0; without this the last strip
                // would run the texture backwards from 11/12 to 0 when Q = 12.
                uvs[1].y = 1.0f;
                uvs[2].y = 1.0f;
            }
            mesh->setFaceUVs(f, uvs);
            mesh->setFaceShaderIndex(f, shaderIndex());
        }
    }
}

void KZPrimTorusNode::regenerate()
{
    buildMesh(m_radius, m_tubeRadius, m_rings, m_tubeRings);
}

bool KZPrimTorusNode::setParameters(float radius, float tubeRadius, int rings, int tubeRings)
{
    if (!acceptsParameters(radius, tubeRadius, rings, tubeRings))
        return false;
    m_radius = radius;
    m_tubeRadius = tubeRadius;
    m_rings = rings;
    m_tubeRings = tubeRings;
    regenerate();
    return true;
}

std::unique_ptr<KZPrimitiveNode> KZPrimTorusNode::clone() const
{
    auto copy = std::make_unique<KZPrimTorusNode>();
    copy->m_radius = m_radius;
    copy->m_tubeRadius = m_tubeRadius;
    copy->m_rings = m_rings;
    copy->m_tubeRings = m_tubeRings;
    finishClone(copy.get());
    return copy;
}
