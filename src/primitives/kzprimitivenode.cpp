/*
 * Holds what the primitive kinds share: the output mesh, the node's transform applied to vertices,
 * the common part of cloning, and a builder for closed shapes around an axis. A kind supplies
 * local positions, buildLathe lays them on a grid of rows and columns, and placeVertex moves each
 * into its final place. The transform is baked into the mesh, so it must be set before a rebuild.
 */
#include "primitives/kzprimitivenode.h"

#include "mesh/kzmeshnode.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "scene/kzvariantnode.h"

#include <QVector>

#include <limits>

KZPrimitiveNode::KZPrimitiveNode()
{
    setNodeType(N_PRIMITIVE);
    addNodePort(visibleNode(), QStringLiteral("visible"));
    addNodePort(lockNode(), QStringLiteral("locked"));
    setVisible(true);
    setLocked(false);
    if (KZSolution *solution = KZSolution::instance())
        solution->connectFlagPorts(this);
}

KZPrimitiveNode::~KZPrimitiveNode() = default;

// Takes ownership of the mesh and drops the one held before; with null the node has no mesh and
// buildLathe returns without building.
void KZPrimitiveNode::setOutputMesh(KZMeshNode *mesh)
{
    if (mesh)
        mesh->setOwner(this);
    m_outputMesh.reset(mesh);
}

zvm::Vector3 KZPrimitiveNode::placeVertex(const zvm::Vector3 &local) const
{
    // Scale comes first, along the local axes, then rotation, then translation; another order
    // would skew or displace the shape.
    zvm::Vector3 v(local.x * scale.x, local.y * scale.y, local.z * scale.z);
    v.mul(rotation);
    return v + translation;
}

// A kind's clone() copies its own parameters before calling this, because regenerate builds from
// them and from the transform set here.
void KZPrimitiveNode::finishClone(KZPrimitiveNode *copy) const
{
    copy->setName(name());
    copy->setVisible(isVisible());
    copy->setLocked(isLocked());
    copy->scale = scale;
    copy->rotation = rotation;
    copy->translation = translation;
    copy->regenerate();
    cloneTags(copy);
}

void KZPrimitiveNode::buildLathe(int rows, int columns, float smoothAngle,
                                 const std::function<zvm::Vector3(int, int)> &position)
{
    KZMeshNode *mesh = outputMesh();
    // The grid's arrays take the product of the counts: computed in 64 bits and refused beyond
    // what one array holds (the kinds' own ranges keep far below it).
    const qint64 cells = qint64(rows) * qint64(columns);
    // Three rows give two fans with no quads between; four columns give three faces around, as the
    // last column only repeats the first.
    if (!mesh || rows < 3 || columns < 4 || cells > qint64(std::numeric_limits<int>::max()))
        return;
    const int R = rows;
    const int S = columns;
    mesh->clear();

    // Grid of positions and raw UVs (v flipped afterwards, so the bottom pole row has v = 1).
    const float colStep = 1.0f / float(S - 1);
    const float rowStep = 1.0f / float(R - 1);
    QVector<zvm::Vector3> grid(R * S);
    QVector<zvm::Vector2> uv(R * S);
    for (int i = 0; i < R; ++i) {
        for (int j = 0; j < S; ++j) {
            const int g = i * S + j;
            grid[g] = position(i, j);
            float u;
            // A pole's u sits in the middle of its sector: with 13 columns, sector 0 gets 0.5 / 12
            // at both poles. The top row subtracts 1 because its triangles read column j + 1.
            if (i == 0)
                u = float((2 * j + 1) * double(colStep) * 0.5);
            else if (i == R - 1)
                u = float((2 * j - 1) * double(colStep) * 0.5);
            else
                u = j * colStep;
            uv[g] = zvm::Vector2(u, 1.0f - i * rowStep);
        }
    }

    // Vertices: the seam column and row 0 after its first column make none; once the expected
    // count is reached, the remaining top-row slots map to the top pole.
    const int expected = (R - 2) * (S - 1) + 2;
    // With R = 4 and S = 13, expected is 26: vertex 0 is the bottom pole, 1 to 24 are two rings of
    // 12, and 25 is the top pole.
    QVector<int> map(R * S, -1);
    for (int g = 0; g < R * S; ++g) {
        if ((g + 1) % S == 0 || (g > 0 && g < S))
            continue;
        if (mesh->vertexCount() >= expected)
            map[g] = expected - 1;
        else
            map[g] = mesh->appendVertex(placeVertex(grid.at(g)));
    }

    for (int i = 0; i <= R - 2; ++i) {
        for (int j = 0; j <= S - 2; ++j) {
            // UVs keep column j + 1 even at the seam, so the last face ends at u = 1 instead of
            // running back to 0.
            const int uvc[4] = {i * S + j, i * S + j + 1, (i + 1) * S + j + 1, (i + 1) * S + j};
            const int next = j == S - 2 ? 0 : j + 1;  // positions close the ring onto column 0
            const int pos[4] = {i * S + j, i * S + next, (i + 1) * S + next, (i + 1) * S + j};
            int f;
            if (i == 0) {
                // The bottom pole is written as 0, the first vertex appended, since the other
                // columns of row 0 map to -1.
                const qint32 corners[3] = {0, map.at(pos[2]), map.at(pos[3])};
                f = mesh->appendFace(3, corners);
                const zvm::Vector2 uvs[4] = {uv.at(uvc[0]), uv.at(uvc[2]), uv.at(uvc[3]), {}};
                mesh->setFaceUVs(f, uvs);
            } else if (i == R - 2) {
                const qint32 corners[3] = {map.at(pos[0]), map.at(pos[1]), expected - 1};
                f = mesh->appendFace(3, corners);
                const zvm::Vector2 uvs[4] = {uv.at(uvc[0]), uv.at(uvc[1]), uv.at(uvc[2]), {}};
                mesh->setFaceUVs(f, uvs);
            } else {
                const qint32 corners[4] = {map.at(pos[0]), map.at(pos[1]), map.at(pos[2]), map.at(pos[3])};
                f = mesh->appendFace(4, corners);
                const zvm::Vector2 uvs[4] = {uv.at(uvc[0]), uv.at(uvc[1]), uv.at(uvc[2]), uv.at(uvc[3])};
                mesh->setFaceUVs(f, uvs);
            }
            mesh->setFaceShaderIndex(f, shaderIndex());
        }
    }
    mesh->setSmoothAngle(smoothAngle);
    mesh->setDirty(KZMeshNode::DirtyAll);
}
