#include "primitives/kzprimcubenode.h"

#include "mesh/kzmeshnode.h"
#include "scene/kznodetype.h"

#include <cmath>

namespace {

// Corner directions in vertex order; each component is scaled by half the size on its axis.
const float kCorners[8][3] = {
    {+1, +1, -1}, {+1, -1, -1}, {-1, +1, -1}, {-1, -1, -1},
    {-1, +1, +1}, {-1, -1, +1}, {+1, +1, +1}, {+1, -1, +1},
};

// Quads in face order (-z, -x, +z, +x, +y, -y); (c1 - c0) x (c2 - c1) points into the box.
const qint32 kFaces[6][4] = {
    {0, 2, 3, 1}, {2, 4, 5, 3}, {4, 6, 7, 5}, {6, 0, 1, 7}, {6, 4, 2, 0}, {1, 3, 5, 7},
};

} // namespace

KZPrimCubeNode::KZPrimCubeNode()
{
    setNodeType(N_CUBE);
    setName(tr("Cube"));
    setVisible(true);
    setLocked(false);
    setOutputMesh(new KZMeshNode);
    buildMesh(m_size.x, m_size.y, m_size.z);
}

KZPrimCubeNode::~KZPrimCubeNode() = default;

bool KZPrimCubeNode::acceptsParameters(float x, float y, float z)
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

void KZPrimCubeNode::buildMesh(float x, float y, float z)
{
    KZMeshNode *mesh = outputMesh();
    if (!mesh || !acceptsParameters(x, y, z))
        return;
    mesh->clear();
    for (const auto &d : kCorners)
        mesh->appendVertex(placeVertex(zvm::Vector3(d[0] * x / 2.0f, d[1] * y / 2.0f, d[2] * z / 2.0f)));
    const zvm::Vector2 uvs[4] = {{1.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    for (const auto &corners : kFaces) {
        const int f = mesh->appendFace(4, corners);
        mesh->setFaceUVs(f, uvs);
        mesh->setFaceShaderIndex(f, shaderIndex());
    }
    mesh->setDirty(KZMeshNode::DirtyAll);
}

void KZPrimCubeNode::regenerate()
{
    buildMesh(m_size.x, m_size.y, m_size.z);
}

bool KZPrimCubeNode::setSize(const zvm::Vector3 &size)
{
    if (!acceptsParameters(size.x, size.y, size.z))
        return false;
    m_size = size;
    regenerate();
    return true;
}

std::unique_ptr<KZPrimitiveNode> KZPrimCubeNode::clone() const
{
    auto copy = std::make_unique<KZPrimCubeNode>();
    copy->m_size = m_size;
    finishClone(copy.get());
    return copy;
}
