#pragma once

#include "math/zvm.h"
#include "rig/kzbonepick.h"
#include "scene/kztransformsrt.h"

#include <QList>
#include <QPointF>

class KZBone;
class KZBoneContainer;
struct KZBoneKey;
class KZSolution;

// One bone of a posing drag with its state when the drag began: every rotation step starts again
// from the captured key, so a drag never accumulates.
struct KZBoneChainRecord
{
    KZBone *bone = nullptr;
    int partMask = 0;          // the bone's part mask when captured (1 head, 2 tail, 4 body)
    KZTransformSRT local;      // the bone's rest transform
    KZTransformSRT key;        // the bone's key transform when captured
    KZTransformSRT offset;     // a direct translation keeps its last delta in the translation
    zvm::Vector3 head;
    zvm::Vector3 tail;
    float extra[9] = {};       // the body-drag record keeps the body hit point in 6..8
    zvm::Quaternion turn;
};

// The bones a posing drag works on: the dragged bone first, then its ancestors up to a floating
// bone, a point bone or the root; and the bones whose pose follows (the top of the chain and its
// subtree, pre-order).
struct KZBonePoseChain
{
    QList<KZBoneChainRecord> records;
    QList<KZBone *> refresh;
};

// The posing edits of the animation tool, below the tool: the drag chain, the selection rules of
// a click, the rotation, translation and inverse-kinematics steps that pose the chain, and the
// key steps that make a pose permanent. Every command names live bones only; each operation that
// changes the document pushes one undo macro.
namespace kzedit {

// The first live, visible, selected bone in hierarchy order, or null.
KZBone *firstPoseBone(const KZBoneContainer *container);
KZBoneChainRecord makeBoneChainRecord(KZBone *bone);
// The chain of the first posed bone; empty without a selected visible bone.
KZBonePoseChain buildBonePoseChain(KZBoneContainer *container);
// Drops the records and refresh entries of bones that left the skeleton or were deleted.
void pruneBonePoseChain(const KZBoneContainer *container, KZBonePoseChain &chain);

// The handle frame of a posed bone in local space: its pose rotation times its rest rotation.
zvm::Quaternion bonePoseFrame(const KZBone *bone);

// A click on a picked bone part: plain selects the bone (head and body for a head or body pick,
// the tail for a tail pick) and deselects the others, Shift adds the part, Ctrl clears it and
// deselects a bone left with no part. True when a step was pushed.
bool clickSelectPoseBone(KZBoneContainer *container, const KZBonePick &pick, bool shift, bool ctrl);

// The Shift snap of the posing turns: whole degrees truncated to a multiple of 15 toward zero.
float snapPoseAngle(float angle);
// The signed screen angle swept around centre from press to cursor (a view-axis turn).
float sweptPoseAngle(const QPointF &centre, const QPointF &press, const QPointF &cursor);

// Every bone of the skeleton takes its key transform as its pose.
void resetPosesToKeys(KZBoneContainer *container);
// Turns the chain's dragged bone by angle radians about the world axis, starting again from the
// captured key; the axis is taken into the parent's frame by its world pose rotation, or by its
// deform matrix with byDeform (the view-axis turn). Poses every bone after.
void turnPoseBone(KZBoneContainer *container, const KZBonePoseChain &chain, const zvm::Vector3 &axis,
                  float angle, bool byDeform);
// A movable bone picked at its head moves by the world delta alone (its key stays the captured
// one; the pose carries the move until the keys are written).
bool movesDirectly(const KZBonePoseChain &chain);
void translatePoseBone(KZBoneContainer *container, KZBonePoseChain &chain, const zvm::Vector3 &delta);

// One joint step of cyclic coordinate descent: turns the joint so that the end bone's tail points
// at the target, within the joint's rotation limits. Returns the next joint up (null at a floating
// bone, the root, or when the tail is already within 1e-6 of the target).
KZBone *ikStep(KZBone *endBone, KZBone *joint, const zvm::Vector3 &target);
// Recomputes the chain's poses from their keys, top bone first, and places their shapes.
void refreshChainPose(const KZBonePoseChain &chain);
// Four passes of joint steps from the dragged bone toward the target, then the refresh set is
// posed from its keys and the skinned meshes are marked for a geometry update.
void ikPoseChain(KZBoneContainer *container, const KZBonePoseChain &chain, const zvm::Vector3 &target);

// The key of a bone's current pose at a frame.
KZBoneKey poseKeyOf(const KZBone *bone, int frame);
// "Edit BoneKey": one key per live chain bone at the frame, bracketed so that undo and redo re-pose
// the skeleton from the keys then in effect. False (nothing pushed) for an empty chain.
bool writePoseKeys(KZSolution *solution, KZBoneContainer *container, const KZBonePoseChain &chain, int frame);
// "Edit Bonekey": removes the keys at the frame of the selected bones (selectedOnly) or of every
// bone. False (nothing pushed) without such a bone.
bool erasePoseKeys(KZSolution *solution, KZBoneContainer *container, bool selectedOnly, int frame);
// "Clear BoneKey": removes every key of the skeleton in one step. False without a key.
bool clearPoseKeys(KZSolution *solution, KZBoneContainer *container);

} // namespace kzedit
