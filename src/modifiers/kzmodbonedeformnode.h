#pragma once

#include "modifiers/kzmappedresult.h"
#include "modifiers/kzmodifiernode.h"

#include <QVector>

class KZTagBoneWeight;
class KZTagNormal;
struct KZMergeMap;

// Skins its input with the bones of the scene: the result is an element-for-element copy of the
// input whose vertices are moved by the current pose of the bones they are weighted to, read from
// the per-vertex records of the input's bone-weight tag (the source mesh's own, or one an earlier
// modifier such as the anchor produced). Plain vertices use linear blend skinning with the weights
// as stored; SDEF vertices a two-bone spherical blend about their centre. A vertex without a record
// stays in place. The result carries an empty, live bone-weight tag.
class KZModBoneDeformNode : public KZModifierNode
{
    Q_OBJECT
public:
    KZModBoneDeformNode();
    ~KZModBoneDeformNode() override;

    // Input vertex slot -> result vertex, -1 for an empty slot.
    const QVector<qint32> &vertexImage() const { return m_map.vertexMap(); }
    KZTagBoneWeight *ownBoneWeights() const { return m_weights; }

    void setInput(KZMeshNode *source, KZModifierNode *previous) override;
    void reset() override;
    void rebuild() override;
    bool modify() override;
    void copyFaceFlags() override;
    bool copyNormals() override;
    bool copyVertexAttributes() override;
    bool copyUVs() override;
    std::unique_ptr<KZModifierNode> clone() const override;

private:
    KZMappedResult m_map;
    KZTagBoneWeight *m_weights = nullptr;  // owned by the result mesh
    KZTagNormal *m_normals = nullptr;      // owned by the result mesh
};

// Fills the bone deform modifier's own bone-weight tag from its input's through its vertex image:
// SDEF vertices, weight entries, per-vertex records and settings. The map (may be null) receives
// the vertex pairs used. Freezing a chain that ends in a bone deform calls it, so that the frozen
// mesh carries the weights the skinning read.
void copyBoneDeformWeights(KZMergeMap *map, KZModBoneDeformNode *modifier);
