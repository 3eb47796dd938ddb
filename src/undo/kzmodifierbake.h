#pragma once

#include <QString>
#include <QVector>

class KZMeshNode;
class KZModifierNode;
class KZTagBase;
class KZTagGroup;
class KZTagText;
struct KZMergeMap;

// A morph the bake left out, with the result's vertex slot counts at rest and with the morph on
// (equal when the morph emptied or filled a slot rather than changing the count).
struct KZDroppedMorph
{
    QString name;
    int restSlots = 0;
    int morphSlots = 0;
};

// Freezing a modifier chain into a plain mesh and merging one mesh into another.

// The bake step of "Freeze Modifiier" (see setModifierBake): the mesh's chain evaluated on copies
// (a deep copy of the mesh with clones of its modifiers), the mesh's morphs carried through the
// chain as morphs of the frozen mesh (a morph that changes the result's vertex slots is dropped;
// a morph's links to the chain's modifiers and to other morphs hold between the copies, so a
// morph that drives a modifier's parameter bakes that part of its shape too),
// the tags the chain produced (the last bone deform's input weights included). The frozen mesh
// keeps the mesh's name and transform; the caller owns it. Null when a modifier of the chain makes
// no copy (the base class). Nothing is pushed on the undo stack; the caller carries the text and group tags
// (carryFrozenTags) inside its own macro. The morphs left out are added to dropped when given.
// A modifier for which skip returns true is left out of the chain (an export that keeps the
// subdivision live); null when every modifier is left out.
// A skinned mesh's weights go down the whole chain, not only into a bone deform at its end: a bone
// deform inside the chain hands them on to the modifiers after it, and each subdivision subdivides
// them (as with its "subdivide tags" on), so that every vertex of the frozen mesh keeps its skin
// where the modifiers carry weights (bakeLostSkin tells when they did not).
KZMeshNode *bakeModifierChain(KZMergeMap &map, KZMeshNode *mesh, QVector<KZDroppedMorph> *dropped = nullptr,
                              bool (*skip)(const KZModifierNode *) = nullptr);
// Whether the mesh held a skin (a live bone-weight tag with an entry) that its frozen mesh lost: a
// modifier of its chain carries no bone weights.
bool bakeLostSkin(const KZMeshNode *mesh, const KZMeshNode *frozen);
// Installs bakeModifierChain as the bake step of freezeModifierStack.
void installModifierBake();
// The text and group tags of the mesh as new tags of the frozen mesh, one "Add Tag" each, not
// selected.
void carryFrozenTags(KZMergeMap &map, KZMeshNode *frozen, const KZMeshNode *mesh);

// Appends the source's vertices, faces, edge weights and tags (selection, text, morph, normal, bone
// weight, group) to the destination, entirely through undo commands; to be run inside the caller's
// macro. The map records where each source element went.
void mergeMesh(KZMergeMap &map, KZMeshNode *destination, const KZMeshNode *source);

// The tag carriers of a merge. A carrier that needs a destination tag of its kind takes the
// destination's live one or adds one ("Add Tag") named like the source tag; the text, group and
// selection carriers always add a new tag. Records naming a vertex or face missing from the map
// are dropped.
KZTagText *carryTextTag(KZMergeMap &map, KZMeshNode *destination, const KZMeshNode *source, const KZTagText *tag);
KZTagGroup *carryGroupTag(KZMergeMap &map, KZMeshNode *destination, const KZMeshNode *source,
                          const KZTagGroup *tag);
void carrySelectionTag(KZMergeMap &map, KZMeshNode *destination, const KZMeshNode *source, const KZTagBase *tag);
void carryMorphTag(KZMergeMap &map, KZMeshNode *destination, const KZMeshNode *source, const KZTagBase *tag);
void carryNormalTag(KZMergeMap &map, KZMeshNode *destination, const KZMeshNode *source, const KZTagBase *tag);
void carryBoneWeightTag(KZMergeMap &map, KZMeshNode *destination, const KZMeshNode *source,
                        const KZTagBase *tag);
