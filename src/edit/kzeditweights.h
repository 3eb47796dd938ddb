#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

class KZBone;
class KZMeshNode;
class KZSolution;
class KZTagBoneWeight;

// The skin-weight operations of the BoneWeight menu: each works on the weighted meshes it is given
// (see weightedMeshes) and, when it changes something, pushes its undo commands inside one macro
// titled with the text. Each returns true when it made that step and false when there was nothing
// to do; then it opened no macro. Entries whose vertex lies outside the mesh are skipped, and only
// live bones are written into the steps.
namespace kzedit {

struct WeightedMesh
{
    KZMeshNode *mesh = nullptr;
    KZTagBoneWeight *tag = nullptr;
};

// The meshes of the node tree, in tree order, that are selected, not locked and carry a live
// bone-weight tag (the first one), each with that tag.
QVector<WeightedMesh> weightedMeshes();
bool isLiveBone(const KZBone *bone);
// Whether a mesh's selected vertex carries an entry (of any bone).
bool hasSelectedWeightedVertex(const QVector<WeightedMesh> &meshes);
// Whether a mesh has a selected vertex.
bool hasSelectedVertex(const QVector<WeightedMesh> &meshes);
// Whether a mesh has a vertex, that is a record with a vertex once its records are rebuilt.
bool hasVertexRecords(const QVector<WeightedMesh> &meshes);

// Smooths the weights of the bones: each vertex a bone weights takes the average of its weight
// and the bone's weights on its one-ring (a neighbour without the bone counts as 0). Unless
// limitArea, the bones then spread to the neighbours outside their area whose average is above
// threshold, with that average.
bool blurWeights(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes,
                 const QList<KZBone *> &bones, bool limitArea, float threshold);
// The live bones' weights of each selected vertex scaled to sum to 1 (all equal when they sum
// to 0); entries of other bones keep their weights.
bool normalizeSelectedWeights(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes);
// On each selected vertex the bone gets 1 minus its live children's weights (the entry goes when
// that is 0, and is added when missing).
bool fitWeightsToChildren(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes,
                          KZBone *bone);
// Removes the entries of weight 0 or without a live bone, then every repeat of a (vertex, bone)
// pair after its first remaining entry.
bool removeInvalidWeights(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes);
// Removes every entry (with a bone) of the selected vertices.
bool eraseSelectedWeights(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes);
// Mirrors the weights of the selected vertices across each mesh's plane (through its translation,
// normal its rotated x axis) onto the vertices whose squared distance to the mirror image is below
// margin, each bone replaced by its symmetric partner (as last linked); bones without a live
// partner are skipped.
bool mirrorSelectedWeights(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes,
                           float margin);
// Copies the weights of from on the selected vertices to to: an existing entry of to takes the
// weight, a new one is added unless the weight is 0.
bool copyWeightsToBone(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes,
                       KZBone *from, KZBone *to);

// The selections only add to the selection.
// Vertices with at least count entries of live bones.
bool selectVerticesByBoneCount(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes,
                               int count);
// Vertices without any entry.
bool selectUnweightedVertices(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes);
// Vertices with an entry of one of the bones (visited in the list's order).
bool selectVerticesOfBones(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes,
                           const QList<KZBone *> &bones);
// Selects the live bones with entries on the selected vertices; names gets their names, once
// each, in the order met. Requires a selected vertex.
bool selectAffectedBones(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes,
                         QStringList *names);
// Vertices of the SDEF set.
bool selectSdefVertices(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes);
// Adds the selected vertices to the SDEF set (set) or takes them out of it.
bool setSdefFlags(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes, bool set);
// Shows (visible) or hides every bone-deform modifier of the node tree that is not so yet, then
// rebuilds the changed modifier stacks.
bool setBoneDeformModifiersVisible(KZSolution *solution, const QString &text, bool visible);

} // namespace kzedit
