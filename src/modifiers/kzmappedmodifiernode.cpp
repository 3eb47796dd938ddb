/*
 * Holds what modifiers with a one-to-one result have in common. The constructor creates the result
 * mesh and attaches the two tags to it; buildResult fills the mesh and the slot maps in m_map. The
 * copy hooks then translate through those maps, so they rely on a build made from the input they
 * read.
 */
#include "modifiers/kzmappedmodifiernode.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodifiertags.h"
#include "rig/kztagnormal.h"

KZMappedModifierNode::KZMappedModifierNode()
{
    auto *result = new KZMeshNode;
    setOutputMesh(result);
    kzmodtags::attach(result, &m_weights, &m_normals);
}

KZMappedModifierNode::~KZMappedModifierNode() = default;

void KZMappedModifierNode::setInput(KZMeshNode *source, KZModifierNode *previous)
{
    KZModifierNode::setInput(source, previous);
    kzmodtags::followNormals(inputMesh(), m_normals);
}

void KZMappedModifierNode::reset()
{
    // Calls the base version directly, which leaves out the followNormals step of the override
    // above.
    KZModifierNode::setInput(nullptr, nullptr);
    outputMesh()->clear();
    kzmodtags::emptyBoneWeights(m_weights);
    m_normals->clear();
}

void KZMappedModifierNode::copyFaceFlags()
{
    m_map.copyFaceFlags(inputMesh(), outputMesh());
}

bool KZMappedModifierNode::copyNormals()
{
    return sourceMesh() && m_map.copyNormals(inputMesh(), outputMesh(), m_normals);
}

bool KZMappedModifierNode::copyVertexAttributes()
{
    return m_map.copyVertexAttributes(inputMesh(), outputMesh());
}

bool KZMappedModifierNode::copyUVs()
{
    return m_map.copyUVs(inputMesh(), outputMesh());
}

void KZMappedModifierNode::buildResult(bool edgesRead)
{
    m_map.build(inputMesh(), outputMesh(), m_normals, edgesRead);
}

void KZMappedModifierNode::copyInputPositions()
{
    const KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    if (!input)
        return;
    const QVector<qint32> &map = m_map.vertexMap();
    // The map dates from the last build, so an input that has grown since is read only as far as
    // the map reaches.
    for (int v = 0; v < qMin(input->vertexCount(), map.size()); ++v) {
        const qint32 image = map.at(v);
        if (input->vertexAt(v) && image >= 0 && image < result->vertexCount())
            result->vertexAt(image)->position = input->vertexAt(v)->position;
    }
    result->setSmoothAngle(input->smoothAngle());
    result->setDirty(KZMeshNode::DirtyGeometry);
}
