/*
 * Moves each weighted vertex by the pose of its bones, recomputing from the input's positions on
 * every run. rebuild first makes the result and its vertex map, which modify then relies on to
 * find where each input vertex ended up. modify reads the input tag's per-vertex records and picks
 * linear blending or sdefPosition for each one. copyBoneDeformWeights is a separate path that goes
 * through the same vertex image but carries weights instead of positions.
 */
#include "modifiers/kzmodbonedeformnode.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmergemap.h"
#include "modifiers/kzmodifiertags.h"
#include "rig/kzbone.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagnormal.h"
#include "scene/kznodetype.h"

namespace {

// Takes the vector by value because mul rotates it in place; the caller's vector stays as it was.
zvm::Vector3 rotated(zvm::Vector3 v, const zvm::Quaternion &q)
{
    return v.mul(q);
}

// Normalised linear interpolation from the identity towards q by t, q taken on the identity's side.
zvm::Quaternion nlerpFromIdentity(zvm::Quaternion q, float t)
{
    // q and -q are the same rotation; the one with w >= 0 lies nearer the identity, so the blend
    // takes the short way round.
    if (q.w < 0.0f)
        q = -q;
    zvm::Quaternion r;
    r.lerp(q, t);
    const float length = r.length();
    return length > 0.0f ? r / length : zvm::Quaternion();
}

// The caller must have checked that the record holds two non-null bones and two weights, since the
// entries are read here without a test.
zvm::Vector3 sdefPosition(const zvm::Vector3 &p, const KZVertexWeight &record)
{
    const KZBone *b0 = record.bones.at(0);
    const KZBone *b1 = record.bones.at(1);
    const float w0 = record.weights.at(0), w1 = record.weights.at(1);
    const bool unrelated = record.unrelatedPair == 1;
    const zvm::Quaternion q0 = b0->worldPoseSRT().rotation;
    zvm::Quaternion q1 = b1->worldPoseSRT().rotation;
    if (unrelated)
        q1 = q0.conjugate() * q1;
    const zvm::Vector3 r0 = rotated(record.r0, q0);
    const zvm::Vector3 r1 = rotated(record.r1, q1);
    const zvm::Vector3 c = record.c;
    const zvm::Vector3 p0 = c * b0->deformMatrix();
    const zvm::Vector3 p1 = c * b1->deformMatrix();
    // The centre moves by the weighted sum of both bones' displacements. If the bones shift it by
    // 4 and 8 along x with weights 0.25 and 0.75, x lies 1 + 6 = 7 further on.
    const zvm::Vector3 x = c + (p0 - c) * w0 + (p1 - c) * w1;
    zvm::Quaternion qk = b1->keySRT().rotation;
    if (unrelated)
        qk = qk * q0.conjugate();
    // With w1 = 0 this is the first bone's rotation alone; a growing w1 adds more of qk on top of
    // it.
    const zvm::Quaternion q = q0 * nlerpFromIdentity(qk, w1);
    return rotated(p - c, q) + x + (r0 * w0 + r1 * w1) * 0.5f;
}

} // namespace

KZModBoneDeformNode::KZModBoneDeformNode()
{
    setNodeType(N_MODBONE);
    setName(tr("BoneDeform"));
    m_weights->setDeleted(false);
}

KZModBoneDeformNode::~KZModBoneDeformNode() = default;

void KZModBoneDeformNode::rebuild()
{
    if (!sourceMesh() && !previousModifier())
        return;
    // Only a later modifier reads the result's edges before the result's own full update.
    buildResult(nextModifier() != nullptr);
    modify();
    outputMesh()->setDirty(KZMeshNode::DirtyAll);
}

bool KZModBoneDeformNode::modify()
{
    KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    if (!sourceMesh() || !input)
        return false;
    // Resets all positions first, so vertices without a usable record rest at the input and
    // repeated calls do not add up.
    copyInputPositions();
    const QVector<qint32> &map = m_map.vertexMap();
    const int slotCount = qMin(input->vertexCount(), map.size());
    KZTagBoneWeight *sourceTag = kzmodtags::liveBoneWeights(sourceMesh());
    KZTagBoneWeight *inputTag = kzmodtags::liveBoneWeights(input);
    if (sourceTag && inputTag) {
        if (!previousModifier() && inputTag->vertexRecords().isEmpty())
            inputTag->onMeshChanged(0);
        const QVector<KZVertexWeight> records = inputTag->vertexRecords();
        for (const KZVertexWeight &record : records) {
            const qint32 v = record.index;
            // The input may have changed since the map was built, so both the slot and its image
            // are checked before use.
            if (v < 0 || v >= slotCount || !input->vertexAt(v) || map.at(v) < 0 || map.at(v) >= result->vertexCount())
                continue;
            const zvm::Vector3 p = input->vertexAt(v)->position;
            zvm::Vector3 moved = p;
            const bool sdef = record.sdef && record.unrelatedPair <= 1 && record.bones.size() >= 2
                              && record.weights.size() >= 2 && record.bones.at(0) && record.bones.at(1);
            if (sdef) {
                moved = sdefPosition(p, record);
            } else {
                // Each displacement is measured from p, so bone order does not matter. A bone
                // taking p from x = 10 to 14 at weight 0.5 gives 12; a deleted bone adds nothing
                // and its share is not passed to the others.
                const int n = qMin(record.bones.size(), record.weights.size());
                for (int k = 0; k < n; ++k) {
                    const KZBone *bone = record.bones.at(k);
                    if (bone && !bone->isDeleted())
                        moved += ((p * bone->deformMatrix()) - p) * record.weights.at(k);
                }
            }
            result->vertexAt(map.at(v))->position = moved;
        }
    }
    return false;
}

std::unique_ptr<KZModifierNode> KZModBoneDeformNode::clone() const
{
    auto copy = std::make_unique<KZModBoneDeformNode>();
    copyNodeStateTo(*copy);
    cloneTags(copy.get());
    return copy;
}

void copyBoneDeformWeights(KZMergeMap *map, KZModBoneDeformNode *modifier)
{
    KZTagBoneWeight *own = modifier ? modifier->ownBoneWeights() : nullptr;
    if (!own)
        return;
    // Emptied before the source is looked up, so an input without weights leaves no old ones
    // behind.
    kzmodtags::emptyBoneWeights(own);
    KZMeshNode *input = modifier->inputMesh();
    KZTagBoneWeight *source = kzmodtags::liveBoneWeights(input);
    if (!source)
        return;
    const QVector<qint32> &image = modifier->vertexImage();
    const auto imageOf = [&](qint32 v) {
        return v >= 0 && v < image.size() && v < input->vertexCount() && input->vertexAt(v) ? image.at(v) : -1;
    };
    if (map) {
        for (int v = 0; v < image.size(); ++v)
            if (imageOf(v) >= 0)
                map->vertices.insert(v, image.at(v));
    }
    for (const qint32 v : source->sdefVertices())
        if (imageOf(v) >= 0)
            own->insertSdefVertex(imageOf(v));
    for (int i = 0; i < source->entryCount(); ++i) {
        const KZBoneWeightEntry &entry = source->entryAt(i);
        if (imageOf(entry.index) >= 0)
            own->addWeight({imageOf(entry.index), entry.weight, entry.bone});
    }
    own->setSettings(source->settings());
    for (const KZVertexWeight &record : source->vertexRecords()) {
        if (imageOf(record.index) < 0)
            continue;
        // Only the index changes; bones, weights and SDEF points carry over as stored.
        KZVertexWeight copy = record;
        copy.index = imageOf(record.index);
        own->appendVertexWeights(copy);
    }
}
