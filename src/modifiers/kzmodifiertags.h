#pragma once

#include <QVector>

#include <functional>

class KZBone;
class KZMeshNode;
class KZTagBoneWeight;
class KZTagNormal;

// The internal tags a modifier keeps on its result mesh: a bone-weight tag and a normal tag,
// hidden (flagged deleted) while they carry nothing of the input.
namespace kzmodtags {

// The mesh's bone-weight tag when it has a live one.
KZTagBoneWeight *liveBoneWeights(const KZMeshNode *mesh);
// Empties entries, records and the SDEF set.
void emptyBoneWeights(KZTagBoneWeight *tag);
// Creates both tags hidden and appends them to the result (bone weights first).
void attach(KZMeshNode *result, KZTagBoneWeight **weights, KZTagNormal **normals);
// The own normal tag follows the input: emptied, rebuilt and shown while the input carries a live
// normal tag, hidden otherwise.
void followNormals(const KZMeshNode *input, KZTagNormal *own);
// Starts a rebuild of the own weights from the input's: empties the own tag and shows it when the
// input has a live bone-weight tag (returned), hides it and returns null otherwise.
KZTagBoneWeight *beginWeightCopy(const KZMeshNode *input, KZTagBoneWeight *own);
// Carries the input tag's entries and SDEF vertices over to the own tag through the result vertices
// imagesOf gives for an input vertex (none for a vertex slot that is empty or left out), then its
// settings, and lets the own tag recompute its records.
void copyWeightsThrough(const KZTagBoneWeight *source, KZTagBoneWeight *own,
                        const std::function<void(qint32 input, QVector<qint32> &images)> &imagesOf);

} // namespace kzmodtags
