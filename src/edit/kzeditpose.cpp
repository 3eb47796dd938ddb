/*
 * Poses a skeleton interactively and turns the result into undoable keys. Work starts from a chain
 * made by buildBonePoseChain, the driven bone first and its ancestors after it. Turns and moves
 * are computed from the keys recorded in that chain, while the IK walk changes the bones' current
 * key SRTs step by step. These previews write to the bones directly; writePoseKeys then reads the
 * poses back into key commands. Selection and key edits go through KZSolution commands grouped in
 * a macro. Quaternion products here apply the right factor first, and vectors stand to the left of
 * the quaternion or matrix that transforms them.
 */
#include "edit/kzeditpose.h"

#include "mesh/kzmeshnode.h"
#include "rig/kzbone.h"
#include "rig/kzboneanimation.h"
#include "rig/kzbonecontainer.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "undo/kzbonecommands.h"
#include "undo/kzbonekeycommands.h"
#include "undo/kzundomacro.h"

#include <QObject>

#include <cmath>

using zvm::Matrix4;
using zvm::Quaternion;
using zvm::Vector3;

namespace {

// Limits part flags to the low three bits, so any other bits in partFlags or a pick never reach
// the selection masks.
constexpr int kPoseParts = 0x07;
// Distance between end tail and target below which an IK step counts as arrived and ends the walk.
constexpr float kPoseConverged = 1e-6f;
// Walks up the chain per ikPoseChain call. One walk rarely reaches the target, because each joint
// is aimed on its own and later joints move the tail again.
constexpr int kPosePasses = 4;

// A bone that still belongs to the skeleton and is not deleted. The pointer is compared before it
// is read, so a bone freed since it was recorded is never touched.
bool poseBoneLive(const KZBoneContainer *container, KZBone *bone)
{
    return container && bone && container->containsBone(bone) && !bone->isDeleted();
}

KZBone *poseParentOf(const KZBone *bone)
{
    return bone ? qobject_cast<KZBone *>(bone->ctrlParent()) : nullptr;
}

bool poseFinite(const Quaternion &q)
{
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

bool poseFinite(const Vector3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Quaternion poseNormalized(const Quaternion &q)
{
    // A zero, NaN or overflowed length would spread through every later product, so such input
    // gives a default quaternion instead.
    const float length = q.length();
    return length > 0.0f && std::isfinite(length) ? q / length : Quaternion();
}

Matrix4 poseRotationMatrix(const Quaternion &q)
{
    Matrix4 m;
    m.setRotation(q);
    return m;
}

Matrix4 poseTranslationMatrix(const Vector3 &t)
{
    Matrix4 m;
    m.setTranslation(t);
    return m;
}

// The unit turn about an axis, or false for a zero or non-finite axis.
bool poseAxisTurn(const Vector3 &axis, float angle, Quaternion *turn)
{
    if (!poseFinite(axis) || !std::isfinite(angle) || axis.length() <= 0.0f)
        return false;
    // Normalizing is possible only after the length test above. The half angle goes into the
    // quaternion: a 90 degree turn about z gives w = cos 45 = 0.707 and z = 0.707.
    const Vector3 n = axis.normalized();
    const float s = std::sin(angle * 0.5f);
    *turn = Quaternion(std::cos(angle * 0.5f), n.x * s, n.y * s, n.z * s);
    return true;
}

// The shortest turn taking direction a to direction b, from the half-angle form (|a||b| + a.b, a x b)
// in double precision, so that the tiny last turns of a converging IK walk are not lost the way an
// arc cosine in floats loses them. False for a zero, opposite or non-finite pair (no axis).
bool poseShortestArc(const Vector3 &a, const Vector3 &b, Quaternion *turn)
{
    const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
    const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    // For a = (1,0,0) and b = (0,1,0) the cross product is (0,0,1) and w = 1 + 0 = 1. Dividing by
    // the length 1.414 gives (0.707, 0, 0, 0.707), a quarter turn about z, without any
    // trigonometry.
    const double w = std::sqrt((ax * ax + ay * ay + az * az) * (bx * bx + by * by + bz * bz)) + ax * bx + ay * by + az * bz;
    const double length = std::sqrt(w * w + cx * cx + cy * cy + cz * cz);
    // Parallel vectors also end here, since their cross product is zero although the length is
    // not. Callers therefore read false as "nothing to turn" as well as "no axis".
    if (!std::isfinite(length) || length <= 0.0 || cx * cx + cy * cy + cz * cz <= 0.0)
        return false;
    *turn = Quaternion(float(w / length), float(cx / length), float(cy / length), float(cz / length));
    return true;
}

void markPoseSkinnedMeshes()
{
    KZProject *project = KZProject::instance();
    if (!project)
        return;
    // Only meshes carrying the bone weight tag are marked; the others do not follow the skeleton
    // and keep their geometry state.
    for (KZMeshNode *mesh : project->meshes()) {
        if (mesh && mesh->findTag(N_TAGBONEWEIGHT))
            mesh->setDirty(KZMeshNode::DirtyGeometry);
    }
}

QString poseText(const char *text)
{
    return QObject::tr(text);
}

// The opening and closing brackets of a key edit: undo and redo both end with the skeleton posed at
// the project's frame from the keys then in effect.
void openKeyEdit(KZSolution *solution, KZBoneContainer *container)
{
    // The two brackets mirror each other because undo runs a macro's commands backwards. Redo
    // finishes with the closing build and frame move, undo with the opening pair, so changing the
    // order in one bracket means changing it in the other.
    solution->pushCommand(new animationFrameMoveCommand(container, true));
    solution->pushCommand(new animationBuildBoneCommand(container));
}

void closeKeyEdit(KZSolution *solution, KZBoneContainer *container)
{
    solution->pushCommand(new animationBuildBoneCommand(container));
    solution->pushCommand(new animationFrameMoveCommand(container, false));
}

} // namespace

namespace kzedit {

// --- Chain ---------------------------------------------------------------------------------------

KZBone *firstPoseBone(const KZBoneContainer *container)
{
    if (!container)
        return nullptr;
    // With several bones selected, only the first one in hierarchy order that is live and visible
    // drives the pose.
    for (KZBone *bone : container->hierarchy()) {
        if (bone && !bone->isDeleted() && bone->isVisible() && bone->isSelected())
            return bone;
    }
    return nullptr;
}

// Takes a snapshot of the bone so that later drag steps can start from the recorded key rather
// than from their own last result. A null bone gives a record with default fields.
KZBoneChainRecord makeBoneChainRecord(KZBone *bone)
{
    KZBoneChainRecord record;
    record.bone = bone;
    if (!bone)
        return record;
    record.partMask = bone->partFlags & kPoseParts;
    record.local = KZTransformSRT{bone->scale, bone->rotation, bone->translation};
    record.key = bone->keySRT();
    record.head = bone->headPosition();
    record.tail = bone->tailPosition();
    return record;
}

KZBonePoseChain buildBonePoseChain(KZBoneContainer *container)
{
    KZBonePoseChain chain;
    KZBone *bone = firstPoseBone(container);
    if (!bone)
        return chain;
    chain.records.append(makeBoneChainRecord(bone));
    // The test looks at the current bone before climbing, so the floating or ViewPoint bone that
    // stops the climb is itself the last record. The resulting child-to-parent order is what
    // refreshChainPose relies on when it runs backwards.
    while (!bone->floating && poseParentOf(bone) && bone->viewType() != KZBone::ViewPoint) {
        bone = poseParentOf(bone);
        chain.records.append(makeBoneChainRecord(bone));
    }
    // The subtree is taken from the topmost bone reached, not from the driven one, so branches
    // beside the chain are refreshed too when an ancestor turns.
    for (KZBone *member : container->subtreeBones(bone)) {
        if (member)
            chain.refresh.append(member);
    }
    return chain;
}

void pruneBonePoseChain(const KZBoneContainer *container, KZBonePoseChain &chain)
{
    // Runs backwards so that a removal does not shift the entries still to be tested.
    for (int i = chain.records.size() - 1; i >= 0; --i) {
        if (!poseBoneLive(container, chain.records.at(i).bone))
            chain.records.removeAt(i);
    }
    for (int i = chain.refresh.size() - 1; i >= 0; --i) {
        if (!poseBoneLive(container, chain.refresh.at(i)))
            chain.refresh.removeAt(i);
    }
}

Quaternion bonePoseFrame(const KZBone *bone)
{
    // The rest rotation is applied first and the pose rotation after it, which gives the bone's
    // posed axes.
    return bone ? bone->poseSRT().rotation * bone->rotation : Quaternion();
}

// --- Selection -----------------------------------------------------------------------------------

bool clickSelectPoseBone(KZBoneContainer *container, const KZBonePick &pick, bool shift, bool ctrl)
{
    KZBone *bone = pick.bone;
    KZSolution *solution = KZSolution::instance();
    if (!solution || !poseBoneLive(container, bone))
        return false;
    const int part = pick.part & kPoseParts;
    // The stored mask is kept apart from the clicked part: a plain click replaces the mask, while
    // shift and ctrl combine the two.
    const int mask = bone->partFlags & kPoseParts;
    const bool headOrBody = part & (KZBonePick::Head | KZBonePick::Body);
    int newMask = mask;
    bool changed = false;
    if (!bone->isSelected()) {
        // A plain click on an unselected bone stores 5 for the head or body and 2 for anything
        // else. The next two branches make the same switch when the bone is selected but lacks the
        // clicked end.
        newMask = headOrBody ? 5 : 2;
        changed = true;
    } else if (!(mask & KZBonePick::Head) && headOrBody) {
        newMask = 5;
        changed = true;
    } else if (!(mask & KZBonePick::Tail) && (part & KZBonePick::Tail)) {
        newMask = 2;
        changed = true;
    }
    // The parts a modifier click names: a head brings the body with it.
    const int m = (part & KZBonePick::Head) ? part | KZBonePick::Body : part;
    // Shift only adds. A mask of 5 with m = 2 becomes 7, but any overlap between m and the mask
    // refuses the click, and other bones keep their selection.
    if (shift) {
        if (m & mask)
            return false;
        KZUndoMacro macro(solution, poseText("Select Bone"));
        solution->pushCommand(new selectBoneCommand(container, bone, true, mask | m));
        return true;
    }
    if (ctrl) {
        // Ctrl takes parts away: a mask of 7 with m = 5 leaves 2, and a mask of 5 with m = 5
        // leaves 0, which unselects the bone. If nothing was removed the click is refused before a
        // macro is opened.
        const int rest = mask & ~m;
        if (rest == 0 && bone->isSelected()) {
            KZUndoMacro macro(solution, poseText("Unselect Bone"));
            solution->pushCommand(new selectBoneCommand(container, bone, false, 0));
            return true;
        }
        if (rest == mask)
            return false;
        KZUndoMacro macro(solution, poseText("Select Bone"));
        solution->pushCommand(new selectBoneCommand(container, bone, true, rest));
        return true;
    }
    // A plain click on a part that is already selected changes nothing, so other selected bones
    // stay selected as well.
    if (!changed)
        return false;
    KZUndoMacro macro(solution, poseText("Select Bone"));
    solution->pushCommand(new selectBoneCommand(container, bone, true, newMask));
    // The clicked bone becomes the sole selection. The unselect commands share its macro, so one
    // undo brings the former selection back.
    for (KZBone *other : container->hierarchy()) {
        if (other != bone && poseBoneLive(container, other) && other->isSelected())
            solution->pushCommand(new selectBoneCommand(container, other, false, 0));
    }
    return true;
}

// --- Turns ---------------------------------------------------------------------------------------

float snapPoseAngle(float angle)
{
    // Both the conversion to int and the division by 15 cut towards zero. An angle of 0.8 is 45.8
    // degrees and gives 45; -0.5 is -28.6 degrees and gives -15. Anything under 15 degrees either
    // way gives 0.
    const int degrees = int(angle * 57.29577951308232f);
    return float((degrees / 15) * 15) * 0.0055555557f * float(M_PI);
}

// The size comes from the arc cosine and the sign from the side on which the cursor lies. With the
// centre at (0,0), press at (1,0) and cursor at (0,1), the cosine is 0 and s is 1, so the result
// is minus a quarter turn. The result stays within half a turn either way, so a longer sweep wraps
// round.
float sweptPoseAngle(const QPointF &centre, const QPointF &press, const QPointF &cursor)
{
    const double ax = press.x() - centre.x(), ay = press.y() - centre.y();
    const double bx = cursor.x() - centre.x(), by = cursor.y() - centre.y();
    const double lengths = std::hypot(ax, ay) * std::hypot(bx, by);
    double angle = 0.0;
    // A press or cursor exactly on the centre has no direction, and the angle stays 0.
    if (lengths != 0.0) {
        const double c = (ax * bx + ay * by) / lengths;
        // Rounding can push the cosine slightly past 1 or -1, where acos would return NaN.
        angle = c >= 1.0 ? 0.0 : c <= -1.0 ? M_PI : std::acos(c);
    }
    // Twice the signed area of press, cursor and centre.
    const double s = press.x() * (cursor.y() - centre.y()) + cursor.x() * (centre.y() - press.y())
                     + centre.x() * (press.y() - cursor.y());
    return float(s > 0.0 ? -angle : angle);
}

// Drops the previous preview by copying each live bone's key over its pose. Turns and moves call
// this first and finish with updateAllPoses, which brings the poses up to date again.
void resetPosesToKeys(KZBoneContainer *container)
{
    if (!container)
        return;
    for (KZBone *bone : container->hierarchy()) {
        if (bone && !bone->isDeleted())
            bone->setPoseSRT(bone->keySRT());
    }
}

// The angle is the whole turn since the chain was recorded, not a step: the recorded key is the
// base each time, so calls with 10 and then 15 degrees end at 15, not 25.
void turnPoseBone(KZBoneContainer *container, const KZBonePoseChain &chain, const Vector3 &axis, float angle,
                  bool byDeform)
{
    if (!container || chain.records.isEmpty() || !poseBoneLive(container, chain.records.first().bone))
        return;
    resetPosesToKeys(container);
    const KZBoneChainRecord &record = chain.records.first();
    KZBone *bone = record.bone;
    KZTransformSRT key = record.key;
    Vector3 local = axis;
    if (KZBone *parent = poseParentOf(bone)) {
        Quaternion frame;
        if (byDeform)
            frame.setRotation(parent->deformMatrix());
        else
            frame = parent->worldPoseSRT().rotation;
        // Keys are relative to the parent, so the world axis is carried into the parent's frame by
        // the conjugate of its rotation. A root bone uses the axis as given.
        local = local * frame.conjugate();
    }
    Quaternion turn;
    // An unusable axis leaves the bone's key SRT alone, but the poses are still refreshed below
    // because the reset has already overwritten them.
    if (poseAxisTurn(local, angle, &turn)) {
        key.rotation = poseNormalized(turn * key.rotation);
        bone->setPoseSRT(key);
        bone->setKeySRT(key);
    }
    if (KZBoneAnimation *store = container->animation())
        store->updateAllPoses();
}

// --- Translation ---------------------------------------------------------------------------------

bool movesDirectly(const KZBonePoseChain &chain)
{
    if (chain.records.isEmpty())
        return false;
    // The part mask is the one recorded with the chain, so a selection change afterwards does not
    // switch between moving and IK.
    const KZBoneChainRecord &record = chain.records.first();
    return record.bone && record.bone->movable && (record.partMask & KZBonePick::Head);
}

void translatePoseBone(KZBoneContainer *container, KZBonePoseChain &chain, const Vector3 &delta)
{
    if (!container || chain.records.isEmpty() || !poseBoneLive(container, chain.records.first().bone)
        || !poseFinite(delta))
        return;
    resetPosesToKeys(container);
    KZBoneChainRecord &record = chain.records.first();
    KZBone *bone = record.bone;
    KZTransformSRT key = record.key;
    Vector3 local = delta;
    if (KZBone *parent = poseParentOf(bone))
        local = local * parent->worldPoseSRT().rotation.conjugate();
    // The offset is kept in the record in the parent's frame. It is replaced on each call, because
    // delta counts from the recorded key and does not add up.
    record.offset.translation = local;
    key.translation += local;
    // Only the pose receives the moved key; unlike in turnPoseBone, the bone's key SRT is left as
    // it was.
    bone->setPoseSRT(key);
    if (KZBoneAnimation *store = container->animation())
        store->updateAllPoses();
}

// --- Inverse kinematics --------------------------------------------------------------------------

namespace {

// The joint step with the end bone's tail given: the tail moves with the turned joint, so that a walk
// up the chain needs no pose refresh between its steps (every bone below the joint turns rigidly
// about the joint's head, and the joints above keep their heads).
KZBone *ikTurnJoint(KZBone *joint, Vector3 *endTail, const Vector3 &target)
{
    if (!joint || !endTail)
        return nullptr;
    const Vector3 h = joint->headPosition();
    const Vector3 e = *endTail;
    // Returning null ends the caller's whole walk, so joints further up are not turned once the
    // tail has arrived.
    if ((e - target).length() < kPoseConverged)
        return nullptr;
    KZBone *parent = poseParentOf(joint);
    Vector3 a = e - h;
    Vector3 b = target - h;
    if (parent) {
        // Both directions go into the parent's frame, because the arc found from them is applied
        // to a key rotation relative to the parent.
        const Quaternion back = parent->poseSRT().rotation.conjugate();
        a = a * back;
        b = b * back;
    }
    Quaternion r;
    KZTransformSRT k = joint->keySRT();
    // A step without a usable axis leaves the joint as it is.
    if (poseShortestArc(a, b, &r)) {
        k.rotation = poseNormalized(r * k.rotation);
        if (joint->limitEnabled()) {
            const KZBoneLimitHPB limit = joint->limitHPB();
            const Quaternion rest = joint->rotation;
            // Expresses the key in the bone's rest axes, since the limits apply to angles about
            // those axes. The product with rest and its conjugate swapped, after the clamp,
            // carries it back.
            const Quaternion q = rest.conjugate() * k.rotation * rest;
            Vector3 euler = q.toEulerZYX();
            // Each axis has its upper limit first and its lower limit second. With limits 0.5 and
            // -0.2, an angle of 0.8 becomes 0.5 and -0.4 becomes -0.2.
            euler.x = qMax(qMin(euler.x, limit.limits[0]), limit.limits[1]);
            euler.y = qMax(qMin(euler.y, limit.limits[2]), limit.limits[3]);
            euler.z = qMax(qMin(euler.z, limit.limits[4]), limit.limits[5]);
            Quaternion clamped;
            clamped.setEulerZYX(euler);
            k.rotation = poseNormalized(rest * clamped * rest.conjugate());
        }
        // A non-finite result is dropped: the joint keeps its old key, the tail stays put, and the
        // walk goes on to the parent.
        if (poseFinite(k.rotation)) {
            // The joint's world turn: parent x new key x (parent x old key)*.
            const Quaternion parentRotation = parent ? parent->poseSRT().rotation : Quaternion();
            // Must be computed before setKeySRT, as it needs the old key. With an unrotated parent
            // and a key going from 10 to 30 degrees about one axis, the turn is 20 degrees. The
            // parent's pose is still valid here because the walk goes upwards and has not turned
            // it yet.
            const Quaternion turn = parentRotation * k.rotation * joint->keySRT().rotation.conjugate()
                                    * parentRotation.conjugate();
            *endTail = h + (e - h) * turn;
            joint->setKeySRT(k);
        }
    }
    // The walk ends after a root or a floating joint, which has itself been turned by then.
    return parent && !joint->floating ? parent : nullptr;
}

} // namespace

KZBone *ikStep(KZBone *endBone, KZBone *joint, const Vector3 &target)
{
    if (!endBone || !joint)
        return nullptr;
    // The tail is a local copy, so its moved position is lost on return. A caller stepping joint
    // by joint has to refresh the poses before the next call, or tailPosition still gives the old
    // place.
    Vector3 tail = endBone->tailPosition();
    return ikTurnJoint(joint, &tail, target);
}

void refreshChainPose(const KZBonePoseChain &chain)
{
    // Goes from the topmost record down to the driven bone, since each bone reads its parent's
    // global matrix and pose, which must already be up to date.
    for (int i = chain.records.size() - 1; i >= 0; --i) {
        KZBone *bone = chain.records.at(i).bone;
        if (!bone || bone->isDeleted())
            continue;
        const KZTransformSRT k = bone->keySRT();
        const Vector3 rest = bone->translation;
        Matrix4 m;
        Quaternion rotation;
        if (KZBone *parent = poseParentOf(bone)) {
            // The key translation of a bone with a parent counts only if the bone is movable. A
            // root uses its key translation regardless.
            const Vector3 moved = bone->movable ? k.translation : Vector3();
            // Rest translations share one space, so their difference is the offset from the
            // parent: rests at (0,1,0) and (0,3,0) give (0,2,0). If the parent's head is now at
            // (1,1,0) without rotation, this head lands at (1,3,0).
            m = poseRotationMatrix(k.rotation) * poseTranslationMatrix(rest - parent->translation + moved)
                * parent->globalMatrix();
            rotation = poseNormalized(parent->poseSRT().rotation * k.rotation);
        } else {
            m = poseRotationMatrix(k.rotation) * poseTranslationMatrix(k.translation + rest);
            rotation = k.rotation;
        }
        bone->setGlobalMatrix(m);
        // The pose translation is the head's displacement from rest; in the example above, (1,3,0)
        // less (0,3,0) gives (1,0,0). Scale is passed on from the key and does not enter the
        // matrix.
        const KZTransformSRT pose{k.scale, rotation, m.translation() - rest};
        bone->setPoseSRT(pose);
        bone->setWorldPoseSRT(pose);
        bone->updateShapeFromPose();
    }
}

void ikPoseChain(KZBoneContainer *container, const KZBonePoseChain &chain, const Vector3 &target)
{
    if (!container || chain.records.isEmpty() || !poseFinite(target))
        return;
    KZBone *end = chain.records.first().bone;
    if (!poseBoneLive(container, end))
        return;
    // Each pass walks up from the dragged bone carrying the end's tail along, then poses the chain
    // once: the same poses as a refresh after every joint step, without its quadratic cost.
    for (int pass = 0; pass < kPosePasses; ++pass) {
        // Read afresh in each pass, after the previous refresh, so errors of the carried tail do
        // not build up from pass to pass.
        Vector3 tail = end->tailPosition();
        for (KZBone *joint = end; joint;)
            joint = ikTurnJoint(joint, &tail, target);
        refreshChainPose(chain);
    }
    KZBoneAnimation *store = container->animation();
    // The passes pose the chain's own bones only. This loop brings the new keys to the recorded
    // subtree, including side branches, and rebuilds the shapes.
    for (KZBone *bone : chain.refresh) {
        if (!poseBoneLive(container, bone))
            continue;
        bone->setPoseSRT(bone->keySRT());
        if (store)
            store->updateBonePose(bone);
        bone->updateShape();
    }
    // Comes last, so that the meshes are marked once the final poses are in place.
    markPoseSkinnedMeshes();
}

// --- Keys ----------------------------------------------------------------------------------------

KZBoneKey poseKeyOf(const KZBone *bone, int frame)
{
    KZBoneKey key;
    if (!bone)
        return key;
    key.name = bone->name();
    // Negative frames are stored as frame 0, since the frame number is unsigned.
    key.frameno = quint32(qMax(0, frame));
    key.spare = Vector3(1.0f, 0.0f, 0.0f);
    const KZTransformSRT &p = bone->poseSRT();
    KZBone *parent = poseParentOf(bone);
    if (!parent) {
        // Without a parent, pose and key are in the same frame, so the values are taken over
        // unchanged.
        key.position = p.translation;
        key.rotation = p.rotation;
        return key;
    }
    // Relative to the parent: its world rotation taken back out of the rotation and of the head's
    // offset from where the rest head sits under the parent's pose.
    const Quaternion back = parent->poseSRT().rotation.conjugate();
    // Inverts the product in refreshChainPose: there the pose rotation is parent times key, so the
    // parent's conjugate in front leaves the key.
    key.rotation = poseNormalized(back * p.rotation);
    // This is where the head would sit if the bone simply followed its parent. A bone that was not
    // moved by itself therefore gets a position near zero, whatever its ancestors do.
    const Vector3 restHead = bone->translation * parent->deformMatrix();
    key.position = (bone->headPosition() - restHead) * back;
    return key;
}

bool writePoseKeys(KZSolution *solution, KZBoneContainer *container, const KZBonePoseChain &chain, int frame)
{
    if (!solution || !container)
        return false;
    // The live bones are gathered before the macro opens, so a chain with none left returns false
    // without touching the undo stack.
    QList<KZBone *> bones;
    for (const KZBoneChainRecord &record : chain.records) {
        if (poseBoneLive(container, record.bone))
            bones.append(record.bone);
    }
    if (bones.isEmpty())
        return false;
    KZUndoMacro macro(solution, poseText("Edit BoneKey"));
    openKeyEdit(solution, container);
    // Ancestors get keys as well as the driven bone, because IK may have turned them. Each key is
    // read from the bone's pose at the moment its command is made.
    for (KZBone *bone : qAsConst(bones))
        solution->pushCommand(new addBoneKeyCommand(container, poseKeyOf(bone, frame)));
    closeKeyEdit(solution, container);
    return true;
}

bool erasePoseKeys(KZSolution *solution, KZBoneContainer *container, bool selectedOnly, int frame)
{
    if (!solution || !container)
        return false;
    QList<KZBone *> bones;
    // Without selectedOnly, this takes every live bone of the skeleton, but still at the one given
    // frame only.
    for (KZBone *bone : container->hierarchy()) {
        if (poseBoneLive(container, bone) && (!selectedOnly || bone->isSelected()))
            bones.append(bone);
    }
    if (bones.isEmpty())
        return false;
    KZUndoMacro macro(solution, poseText("Edit Bonekey"));
    openKeyEdit(solution, container);
    for (KZBone *bone : qAsConst(bones)) {
        // The probe carries just the bone's name and the frame. A removal is pushed for each
        // gathered bone without first checking that a key exists there.
        KZBoneKey probe;
        probe.name = bone->name();
        probe.frameno = quint32(qMax(0, frame));
        solution->pushCommand(new removeBoneKeyCommand(container, probe));
        if (selectedOnly) {
            // Meshes made from the bone are marked only in the selected-bones case.
            for (KZMeshNode *mesh : bone->madeMeshes()) {
                if (mesh)
                    mesh->setDirty(KZMeshNode::DirtyGeometry);
            }
        }
    }
    closeKeyEdit(solution, container);
    return true;
}

bool clearPoseKeys(KZSolution *solution, KZBoneContainer *container)
{
    KZBoneAnimation *store = container ? container->animation() : nullptr;
    if (!solution || !store)
        return false;
    // Keys are copied out of the tracks first, because the removal commands work on the same store
    // and must not change a track while it is being iterated.
    QList<KZBoneKey> keys;
    for (const KZBoneKeyTrack *track : store->tracks()) {
        for (const KZBoneKey &key : track->keys())
            keys.append(key);
    }
    if (keys.isEmpty())
        return false;
    KZUndoMacro macro(solution, poseText("Clear BoneKey"));
    openKeyEdit(solution, container);
    for (const KZBoneKey &key : qAsConst(keys))
        solution->pushCommand(new removeBoneKeyCommand(container, key));
    closeKeyEdit(solution, container);
    return true;
}

} // namespace kzedit
