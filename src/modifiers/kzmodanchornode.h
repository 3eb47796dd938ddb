#pragma once

#include "math/zvm.h"
#include "modifiers/kzmappedmodifiernode.h"

#include <QHash>
#include <QList>

class KZBone;
struct KZVertexWeight;

// Binds vertices to bones by volume. For every bone added it owns an anchor mesh, a closed box
// around the bone the user may reshape; its result is an element-for-element copy of its input
// whose bone weights are recomputed: a vertex inside the anchor meshes of one or more bones is
// weighted to exactly those bones (blended by the distances to the far walls along the bones'
// axes; SDEF vertices get their centre and reference points from the boxes), every other vertex
// keeps its input weights. A later bone deform skins with these weights.
//
// The bones are held by handle through the node registry: a bone freed for good drops out of the
// list, and its anchor mesh loses its bone so that cleanUp deletes it. A removed bone's mesh stays
// (hidden, locked, deleted) so that undo revives it with its shape.
class KZModAnchorNode : public KZMappedModifierNode
{
    Q_OBJECT
public:
    KZModAnchorNode();
    ~KZModAnchorNode() override;

    // Appends the bone to the list and returns its anchor mesh: the existing one revived, or a new
    // box. With update, the anchors and weights are recomputed.
    KZMeshNode *addBone(KZBone *bone, bool update);
    // Removes every occurrence of the bone; its first anchor mesh is hidden, locked and deleted.
    void removeBone(KZBone *bone, bool update);
    // Moves the mesh's vertices back to its bone's box and copies the bone's transform.
    void resetAnchorMesh(KZMeshNode *mesh);
    // Rebuilds the bone -> anchor mesh table and recomputes the weights.
    void updateAnchors();
    bool hasBone(const KZNode *node) const;
    // The first owned mesh of a live bone of the list, or null.
    KZMeshNode *anchorMesh(const KZBone *bone) const;
    // The live bones of the list, in order (a bone may occur more than once).
    QList<KZBone *> bones() const;
    // An anchor mesh read from a file: owned and marked for a full update.
    void takeAnchorMesh(KZMeshNode *mesh);
    // Gives a mesh the look of an anchor mesh: the anchor flag, the anchor display colour as both
    // override colours and the box shader index on every face.
    static void markAnchorMesh(KZMeshNode *mesh);
    int storedInt() const { return m_storedInt; }
    void setStoredInt(int value) { m_storedInt = value; }
    bool storedFlag() const { return m_storedFlag; }
    void setStoredFlag(bool flag) { m_storedFlag = flag; }

    // The eight corners of a bone's box, in scene coordinates.
    static void boxCorners(const KZBone *bone, zvm::Vector3 out[8]);

    void rebuild() override;
    bool modify() override;
    bool copyBoneWeights() override;
    void cleanUp() override;
    void ownedMeshChanged(KZMeshNode *mesh) override;
    std::unique_ptr<KZModifierNode> clone() const override;

private:
    void computeAnchorWeights();
    // Step C: weights of a captured vertex from the distances to the far walls.
    void blendWeights(KZVertexWeight &record, const zvm::Vector3 &p) const;
    // Step D: the SDEF centre and reference points of a two-bone record.
    void computeSdef(KZVertexWeight &record, const zvm::Vector3 &p, int calcMethod) const;
    void dropPurgedBone(const KZNode *bone);

    QList<quint64> m_bones;  // handles, in the order added
    QHash<const KZBone *, KZMeshNode *> m_anchors;
    qint32 m_storedInt = 0;
    bool m_storedFlag = false;
};
