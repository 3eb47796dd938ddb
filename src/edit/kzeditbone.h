#pragma once

#include "math/zvm.h"
#include "rig/kzbonemirror.h"
#include "rig/kzbonepick.h"
#include "scene/kztransformsrt.h"

#include <QList>
#include <QString>
#include <QVector>

class KZBone;
class KZBoneContainer;
class KZCameraNode;
class KZSolution;

// One bone a skeleton edit moves, with its state when the edit began: every drag step recomputes
// the bone from this snapshot.
struct KZBoneEditRecord
{
    // What moves: head, tail (both: the whole bone), a parent whose tail follows its child's head, a
    // sibling and a follower whose head follows its parent's tail.
    enum Flag : int { Head = 1, Tail = 2, Parent = 8, Sibling = 0x10, Follower = 0x20 };

    KZBone *bone = nullptr;
    KZBone *child = nullptr;  // for a parent record: the child whose head its tail follows
    int flags = 0;
    KZTransformSRT rest;
    float lengthScale = 1.0f;
    zvm::Vector3 head;
    zvm::Vector3 tail;
    // On the other side of the skeleton's mirror plane than the edited bones: moves are mirrored.
    bool mirrored = false;
};

// The skeleton edits of the bone tool, below the tool: the selection rules, the edit records with
// their drag steps and commit, the joint snap and the creation of bones. The tool maps input onto
// them; each operation that changes the document pushes one undo macro, and every command names
// live bones only.
namespace kzedit {

// The skeleton's mirror the edits take their mirrored moves from.
using BoneMirror = KZBoneMirror;
BoneMirror boneMirror(const KZBoneContainer *container);

// --- Selection ---------------------------------------------------------------------------------
// A click on a picked bone part with the modifiers (Shift before Ctrl): plain selects the part and
// deselects the others ("Select Bone"), Shift adds it, Ctrl toggles it ("Unselect Bone" when
// nothing is left). True when a step was pushed.
bool clickSelectBone(KZBoneContainer *container, const KZBonePick &pick, bool shift, bool ctrl);
// The end of a rectangle or lasso: the hit parts replace (plain), join (Shift) or leave (Ctrl) the
// selection; no hits deselect every bone. Part masks go through the commands, so undo restores
// them. True when a step was pushed.
bool regionSelectBones(KZBoneContainer *container, const QList<KZBonePick> &hits, bool shift, bool ctrl);
// The end of a brush stroke over the hot bones (brushCount newly marked): plain makes the hot
// bones the selection as whole bones, Shift adds them, Ctrl removes them; a stroke that marked
// nothing deselects every bone. The hot marks are cleared. True when a step was pushed.
bool brushSelectBones(KZBoneContainer *container, int brushCount, bool shift, bool ctrl);

// --- Edit records ------------------------------------------------------------------------------
// The bones an edit of the selection moves: the selected live, visible bones with their selected
// ends, their mirror partners (relinked for the camera; only with symmetry on) and, with
// following, the connected neighbours that keep the joints attached. Parents come before children.
QList<KZBoneEditRecord> buildBoneEditRecords(KZBoneContainer *container, const KZCameraNode *camera,
                                             bool following);
// "Edit Bone": one geometry command per record of a live bone, the record's snapshot as the old
// state. False (nothing pushed) without such a record.
bool commitBoneEdit(KZSolution *solution, KZBoneContainer *container, const QList<KZBoneEditRecord> &records);
// Puts every recorded bone back to its snapshot (a drag that is dropped).
void restoreBoneRecords(const QList<KZBoneEditRecord> &records);

// The bone keeps its fixed end and turns the shortest way so that its moving end reaches the new
// point; the roll stays as in the snapshot. A point bone only moves its head.
void reaimBoneRecord(const KZBoneEditRecord &record, const zvm::Vector3 &fixed, const zvm::Vector3 &oldMoving,
                     const zvm::Vector3 &newMoving, bool movingHead);

// The handle of a drag: its orientation and base position (the pivot of turns and scales).
struct BoneDragHandle
{
    zvm::Quaternion orientation;
    zvm::Vector3 pivot;
    float handleScale = 1.0f;  // world length of the handle's size (scaling measures by it)
    bool zReversed = false;
};

// Translation by the handle part (1, 2, 4 along a handle axis, 7 free): v is the drag in handle
// axes (world axes for the free move); with snapping v is the absolute target of the head. Returns
// the world offset the handle takes and writes the readout.
zvm::Vector3 translateBoneRecords(const QList<KZBoneEditRecord> &records, const BoneMirror &mirror,
                                  const BoneDragHandle &handle, int part, const zvm::Vector3 &v,
                                  bool snapping, QString *readout);
// Turn about the world axis through the pivot by angle radians.
void rotateBoneRecords(const QList<KZBoneEditRecord> &records, const BoneMirror &mirror,
                       const BoneDragHandle &handle, const zvm::Vector3 &axis, float angle);
// The axis and angle of a ring drag (part 0x40, 0x80, 0x100) of dx pixels; Shift steps by 15 degrees.
float boneRingAngle(int part, float dx, const BoneDragHandle &handle, bool shift, zvm::Vector3 *axis);
// Scaling by the handle part (8, 0x10, 0x20 along an axis, 0x38 uniform from dx): v is the drag in
// handle axes. Writes the readout.
void scaleBoneRecords(const QList<KZBoneEditRecord> &records, const BoneMirror &mirror,
                      const BoneDragHandle &handle, int part, const zvm::Vector3 &v, float dx, QString *readout);

// The first joint (a head, then a tail; the head only of a point bone) of a live, visible bone
// without a record whose projection lies strictly within margin pixels of (x, y).
bool findBoneSnapJoint(const KZBoneContainer *container, const QList<KZBoneEditRecord> &records,
                       const KZCameraNode *camera, float x, float y, float margin, zvm::Vector3 *joint);

// --- Creation ------------------------------------------------------------------------------------
// The preview bone from start (head) to end (tail): the five template points (head, three fins,
// tail), and with a mirror five more, the mirror image.
QVector<zvm::Vector3> bonePreviewPoints(const zvm::Vector3 &start, const zvm::Vector3 &end, const BoneMirror *mirror);
// The preview's triangles (with a mirror copy: ten points, reversed winding for the copy).
QVector<int> bonePreviewTriangles(bool withMirror);
// The rest rotation of a bone drawn from head to tail, rolled so that its upper fin points at fin.
zvm::Quaternion boneRestRotation(const zvm::Vector3 &head, const zvm::Vector3 &tail, const zvm::Vector3 &fin);
// "Create Bone" from preview points (five, or ten with the mirror bone): the bone chained to
// parent (floating without), the mirror bone to mirrorParent. Returns the new bones (none when the
// preview is empty).
QList<KZBone *> createBonesFromPreview(KZSolution *solution, KZBoneContainer *container,
                                       const QVector<zvm::Vector3> &points, KZBone *parent, KZBone *mirrorParent);

} // namespace kzedit
