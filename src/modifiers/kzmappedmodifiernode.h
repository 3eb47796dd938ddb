#pragma once

#include "modifiers/kzmappedresult.h"
#include "modifiers/kzmodifiernode.h"

#include <QVector>

class KZTagBoneWeight;
class KZTagNormal;

// The base of the modifiers whose result is an element-for-element copy of their input (anchor,
// bone deform): it owns the result with its own bone-weight and normal tags (hidden until they
// carry something of the input) and the slot maps, and carries face flags, custom normals, vertex
// and edge weights and texture coordinates over through the maps. A kind rebuilds the maps in its
// rebuild and writes the positions in its modify.
class KZMappedModifierNode : public KZModifierNode
{
    Q_OBJECT
public:
    KZMappedModifierNode();
    ~KZMappedModifierNode() override;

    // Input vertex slot -> result vertex, -1 for an empty slot.
    const QVector<qint32> &vertexImage() const { return m_map.vertexMap(); }
    KZTagBoneWeight *ownBoneWeights() const { return m_weights; }

    // The own normal tag follows the input's.
    void setInput(KZMeshNode *source, KZModifierNode *previous) override;
    // Unlinks, empties the result and both own tags.
    void reset() override;
    void copyFaceFlags() override;
    bool copyNormals() override;
    bool copyVertexAttributes() override;
    bool copyUVs() override;

protected:
    // Rebuilds the result and the maps from the input (edgesRead: see KZMappedResult::build).
    void buildResult(bool edgesRead = true);
    // Writes every live input vertex's position to its image and the input's smooth angle to the
    // result, which is marked for a geometry update.
    void copyInputPositions();

    KZMappedResult m_map;
    KZTagBoneWeight *m_weights = nullptr;  // owned by the result mesh
    KZTagNormal *m_normals = nullptr;      // owned by the result mesh
};
