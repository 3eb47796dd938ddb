#pragma once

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

} // namespace kzmodtags
