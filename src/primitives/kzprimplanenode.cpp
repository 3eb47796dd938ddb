/*
 * Turns a size and two division counts into a flat grid of quads in the result mesh. The
 * constructor, setParameters and clone all lead to buildMesh, which takes its values as arguments
 * so that a caller can also try values that are not stored. Size and counts come from those
 * arguments, while transform and shader index are read from the node itself.
 */
#include "primitives/kzprimplanenode.h"

#include "mesh/kzmeshnode.h"
#include "scene/kznodetype.h"

#include <QVector>

#include <cmath>

KZPrimPlaneNode::KZPrimPlaneNode()
{
    setNodeType(N_PLANE);
    setName(tr("Plane"));
    setVisible(true);
    setLocked(false);
    // buildMesh returns at once when there is no mesh, so this has to come first.
    setOutputMesh(new KZMeshNode);
    buildMesh(m_size, m_uDivisions, m_vDivisions);
}

KZPrimPlaneNode::~KZPrimPlaneNode() = default;

bool KZPrimPlaneNode::acceptsParameters(const zvm::Vector2 &size, int uDivisions, int vDivisions)
{
    // Counts of at least 1 also keep the divisions by nu and nv defined. The size only has to be
    // finite, so zero and negative values pass.
    return uDivisions >= MinDivisions && uDivisions <= MaxDivisions && vDivisions >= MinDivisions
           && vDivisions <= MaxDivisions && std::isfinite(size.x) && std::isfinite(size.y);
}

void KZPrimPlaneNode::buildMesh(const zvm::Vector2 &size, int nu, int nv)
{
    KZMeshNode *mesh = outputMesh();
    if (!mesh || !acceptsParameters(size, nu, nv))
        return;
    mesh->clear();

    // Origin at the (-x, +z) corner; A and B are directions only, so they are not translated.
    const zvm::Vector3 origin = placeVertex(zvm::Vector3(-0.5f * size.x, 0.0f, 0.5f * size.y));
    zvm::Vector3 a(size.x * scale.x, 0.0f, 0.0f);
    a.mul(rotation);
    zvm::Vector3 b(0.0f, 0.0f, -size.y * scale.z);
    b.mul(rotation);

    QVector<zvm::Vector2> uv;
    uv.reserve((nu + 1) * (nv + 1));
    for (int i = 0; i <= nu; ++i) {
        for (int j = 0; j <= nv; ++j) {
            const float u = float(double(i) / double(nu));
            const float v = float(double(j) * (1.0 / double(nv)));
            mesh->appendVertex(origin + a * u + b * v);
            uv.append(zvm::Vector2(u, v));
        }
    }
    for (int i = 0; i < nu; ++i) {
        for (int j = 0; j < nv; ++j) {
            // Each step of i holds nv + 1 vertices. With nu = 2 and nv = 3, cell i = 1, j = 2 has
            // k = 6 and the corners 6, 7, 11 and 10.
            const qint32 k = i * (nv + 1) + j;
            const qint32 corners[4] = {k, k + 1, k + nv + 2, k + nv + 1};
            const int f = mesh->appendFace(4, corners);
            const zvm::Vector2 uvs[4] = {uv.at(corners[0]), uv.at(corners[1]), uv.at(corners[2]),
                                         uv.at(corners[3])};
            mesh->setFaceUVs(f, uvs);
            mesh->setFaceShaderIndex(f, shaderIndex());
        }
    }
    mesh->setDirty(KZMeshNode::DirtyAll);
}

void KZPrimPlaneNode::regenerate()
{
    buildMesh(m_size, m_uDivisions, m_vDivisions);
}

bool KZPrimPlaneNode::setParameters(const zvm::Vector2 &size, int uDivisions, int vDivisions)
{
    if (!acceptsParameters(size, uDivisions, vDivisions))
        return false;
    m_size = size;
    m_uDivisions = uDivisions;
    m_vDivisions = vDivisions;
    regenerate();
    return true;
}

std::unique_ptr<KZPrimitiveNode> KZPrimPlaneNode::clone() const
{
    auto copy = std::make_unique<KZPrimPlaneNode>();
    copy->m_size = m_size;
    copy->m_uDivisions = m_uDivisions;
    copy->m_vDivisions = m_vDivisions;
    // Has to follow the copies: it regenerates the clone, whose constructor built a mesh from the
    // default values.
    finishClone(copy.get());
    return copy;
}
