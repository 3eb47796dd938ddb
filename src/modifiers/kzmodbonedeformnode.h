#pragma once

#include "modifiers/kzmappedmodifiernode.h"

#include <QVector>

struct KZMergeMap;

// Skins its input with the bones of the scene: the result is an element-for-element copy of the
// input whose vertices are moved by the current pose of the bones they are weighted to, read from
// the per-vertex records of the input's bone-weight tag (the source mesh's own, or one an earlier
// modifier such as the anchor produced). Plain vertices use linear blend skinning with the weights
// as stored; SDEF vertices a two-bone spherical blend about their centre. A vertex without a record
// stays in place. The result carries an empty, live bone-weight tag.
class KZModBoneDeformNode : public KZMappedModifierNode
{
    Q_OBJECT
public:
    KZModBoneDeformNode();
    ~KZModBoneDeformNode() override;

    void rebuild() override;
    bool modify() override;
    std::unique_ptr<KZModifierNode> clone() const override;
};

// Fills the bone deform modifier's own bone-weight tag from its input's through its vertex image:
// SDEF vertices, weight entries, per-vertex records and settings. The map (may be null) receives
// the vertex pairs used. Freezing a chain that ends in a bone deform calls it, so that the frozen
// mesh carries the weights the skinning read.
void copyBoneDeformWeights(KZMergeMap *map, KZModBoneDeformNode *modifier);
