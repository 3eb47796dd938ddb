#pragma once

#include "undo/kzmeshcommand.h"
#include "undo/kzvaluecommand.h"

#include <QHash>

class KZEdge;

// Undoable changes of the edge table of one mesh. Edges are addressed by their vertex pair, since
// the table's records are replaced whenever it is rebuilt.

// "Build Edge": rebuilds the edge table from the faces (flags and weights of surviving edges kept)
// on redo and undo alike; operations that change faces put it in their macro.
class buildEdgeCommand : public KZMeshStepCommand
{
public:
    explicit buildEdgeCommand(KZMeshNode *mesh);

private:
    void step(KZMeshNode &mesh, bool forward) override;
};

// "Set Edge Weight": one edge's weight; nothing when the pair has no edge any more.
class setEdgeWeightCommand : public KZValueCommand<float, KZMeshCommand>
{
public:
    setEdgeWeightCommand(KZMeshNode *mesh, const KZEdge *edge, float oldWeight, float newWeight);

private:
    void apply(const float &value) override;

    qint32 m_lower;
    qint32 m_higher;
};

// "Memory Edge Weight": a snapshot of the non-zero edge weights, written back after an edge
// rebuild on redo and undo alike. Sets no change bits.
class memoryEdgeWeightCommand : public KZMeshStepCommand
{
public:
    explicit memoryEdgeWeightCommand(KZMeshNode *mesh);

private:
    void step(KZMeshNode &mesh, bool forward) override;

    QHash<quint64, float> m_weights;
};
