/*
 * Rebuilds the edge table of a mesh and sets edge weights in it. The rebuild and the weight
 * snapshot do the same work on redo and undo, while setEdgeWeightCommand writes an old or a new
 * value. Edges are looked up afresh at each step, and one that is missing is passed over.
 */
#include "undo/kzedgecommands.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"

#include <QObject>

// --- buildEdgeCommand -------------------------------------------------------------------------

buildEdgeCommand::buildEdgeCommand(KZMeshNode *mesh)
    : KZMeshStepCommand(mesh)
{
    setText(QObject::tr("Build Edge"));
}

void buildEdgeCommand::step(KZMeshNode &mesh, bool)
{
    mesh.rebuildEdges();
    mesh.setDirty(KZMeshNode::DirtyAll);
}

// --- setEdgeWeightCommand ---------------------------------------------------------------------

setEdgeWeightCommand::setEdgeWeightCommand(KZMeshNode *mesh, const KZEdge *edge, float oldWeight,
                                           float newWeight)
    : KZValueCommand(mesh, oldWeight, newWeight)
    , m_lower(edge ? qint32(edge->lower) : -1)
    , m_higher(edge ? qint32(edge->higher) : -1)
{
    setText(QObject::tr("Set Edge Weight"));
}

void setEdgeWeightCommand::apply(const float &weight)
{
    KZMeshNode *mesh = this->mesh();
    if (!mesh)
        return;
    // A command made without an edge holds -1 here; it skips the lookup and just sets the dirty
    // flag.
    if (KZEdge *edge = m_lower >= 0 ? mesh->findEdge(m_lower, m_higher) : nullptr)
        mesh->storeEdgeWeight(edge, weight);
    mesh->setDirty(KZMeshNode::DirtyAttributes);
}

// --- memoryEdgeWeightCommand ------------------------------------------------------------------

memoryEdgeWeightCommand::memoryEdgeWeightCommand(KZMeshNode *mesh)
    : KZMeshStepCommand(mesh)
{
    setText(QObject::tr("Memory Edge Weight"));
    for (auto it = mesh->edges().cbegin(); it != mesh->edges().cend(); ++it) {
        const float weight = mesh->edgeWeight(it.value());
        // Edges of weight zero are not recorded, so step leaves them with whatever the rebuild
        // gave them.
        if (weight != 0.0f)
            m_weights.insert(it.key(), weight);
    }
}

void memoryEdgeWeightCommand::step(KZMeshNode &mesh, bool)
{
    // The rebuild has to come first: weights written before it would go to records that it
    // replaces.
    mesh.rebuildEdges();
    for (auto it = m_weights.cbegin(); it != m_weights.cend(); ++it) {
        if (KZEdge *edge = mesh.findEdgeByKey(it.key()))
            mesh.storeEdgeWeight(edge, it.value());
    }
}
