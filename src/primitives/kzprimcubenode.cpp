/*
 * Builds a box mesh by scaling a shared table of corners and faces to the stored size. The
 * constructor, setSize and regenerate all go through buildMesh, which bakes the node's transform
 * into the vertices, so a changed transform shows in the mesh only after another regenerate.
 */
#include "primitives/kzprimcubenode.h"

#include "math/kzunitbox.h"
#include "mesh/kzmeshnode.h"
#include "scene/kznodetype.h"

#include <cmath>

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
    // Halving the size puts a table coordinate of 1 at 25 for a size of 50, before placeVertex
    // applies the transform.
    for (const auto &d : kzunitbox::kCorners)
        mesh->appendVertex(placeVertex(zvm::Vector3(d[0] * x / 2.0f, d[1] * y / 2.0f, d[2] * z / 2.0f)));
    const zvm::Vector2 uvs[4] = {{1.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    for (const auto &corners : kzunitbox::kFaces) {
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
    // Checked before storing, because buildMesh returns silently on a bad size and m_size would no
    // longer match the mesh.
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
