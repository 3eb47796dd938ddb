/*
 * Selects, drags and creates the bones of a skeleton. A drag starts from buildBoneEditRecords,
 * which snapshots the bones to be edited and those that must follow them. Translate, rotate and
 * scale then write straight into the bones, working from the snapshot rather than the last step,
 * so the drag amounts they take are totals since the start. commitBoneEdit turns the result into
 * undo commands, and restoreBoneRecords puts the snapshot back. The order of the records matters,
 * because a follower reads the current joint of a neighbour that has to be updated before it.
 * Selection and creation change the skeleton through commands grouped in an undo macro.
 */
#include "edit/kzeditbone.h"

#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzcameranode.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsolution.h"
#include "undo/kzbonecommands.h"
#include "undo/kzundomacro.h"

#include <QObject>
#include <QTreeWidgetItem>

#include <cmath>

using zvm::Matrix4;
using zvm::Quaternion;
using zvm::Vector3;

namespace {

// Compared with two different quantities in shortestBoneTurn: the squared length of the cross
// product and the angle in radians.
constexpr float kBoneEditEpsilon = 1.1920929e-7f;
// The selectable parts of a bone's partFlags. In the selection code below 5 stands for the head
// together with the body, 2 for the tail and 7 for the whole bone.
constexpr quint8 kBoneEditParts = 0x07;
// A temporary mark in partFlags, outside the selectable parts. brushSelectBones reads it to find
// the bones under the brush and clears it before returning.
constexpr quint8 kBoneEditHot = 0x40;

// A deleted bone can still be listed by its container, so pointers are tested here before they are
// used as selection, edit or snap targets.
bool boneEditLive(const KZBone *bone)
{
    return bone && !bone->isDeleted();
}

bool boneEditShown(const KZBone *bone)
{
    return boneEditLive(bone) && bone->isVisible();
}

// The text is looked up in the translation context of QObject, whichever function asks for it.
QString boneEditText(const char *text)
{
    return QObject::tr(text);
}

// The bone template of the creation preview: head, upper fin, two lower fins, tail (along -Z,
// 100 units).
const Vector3 kBoneTemplate[5] = {{0.0f, 0.0f, 0.0f},
                                  {0.0f, 10.0283f, -10.0f},
                                  {-8.6891f, -5.0217f, -10.0f},
                                  {8.6891f, -5.0217f, -10.0f},
                                  {0.0f, 0.0f, -100.0f}};
// Triangles as indices into kBoneTemplate: the first three join the head to the fins, the last
// three join the fins to the tail.
const int kBoneTemplateFaces[6][3] = {{1, 0, 2}, {2, 0, 3}, {3, 0, 1}, {2, 4, 1}, {3, 4, 2}, {1, 4, 3}};

// Takes the snapshot that all drag steps start from, so it has to run before the bone is changed.
// A bone counts as mirrored when it lies on the other side than the reference bone;
// buildBoneEditRecords later drops that mark when symmetry is off.
KZBoneEditRecord makeBoneEditRecord(KZBone *bone, int flags, bool referenceSide)
{
    KZBoneEditRecord record;
    record.bone = bone;
    record.flags = flags;
    record.rest = KZTransformSRT{bone->scale, bone->rotation, bone->translation};
    record.lengthScale = bone->lengthScale;
    record.head = bone->headPosition();
    record.tail = bone->tailPosition();
    record.mirrored = bone->mirrorSide != referenceSide;
    return record;
}

// Position of the bone's record, or -1. The record builder uses it to keep one record per bone.
int boneRecordIndex(const QList<KZBoneEditRecord> &records, const KZBone *bone)
{
    for (int i = 0; i < records.size(); ++i) {
        if (records.at(i).bone == bone)
            return i;
    }
    return -1;
}

// A record of a bone that still lives in its skeleton.
bool boneRecordLive(const KZBoneEditRecord &record)
{
    return boneEditLive(record.bone);
}

// Puts back the transform only; the callers run updateShape afterwards, once they have made their
// own changes on top.
void applyRestOf(KZBone *bone, const KZBoneEditRecord &record)
{
    bone->scale = record.rest.scale;
    bone->rotation = record.rest.rotation;
    bone->translation = record.rest.translation;
    bone->lengthScale = record.lengthScale;
}

// The shortest turn from a to b, or the identity when it is too small to tell.
bool shortestBoneTurn(const Vector3 &a, const Vector3 &b, Quaternion *turn)
{
    // When this returns false, *turn is left untouched and the caller keeps the rest rotation.
    // That happens for a zero-length vector, for parallel vectors and for exactly opposite ones,
    // whose cross product gives no axis to turn about.
    const Vector3 axis = a.cross(b);
    const float lengths = a.length() * b.length();
    float angle = 0.0f;
    if (lengths != 0.0f) {
        // Rounding can push the ratio slightly beyond 1 or -1, where acos would return NaN, so
        // both ends are handled without calling it.
        const float ratio = a.dot(b) / lengths;
        angle = ratio >= 1.0f ? 0.0f : ratio <= -1.0f ? float(M_PI) : std::acos(ratio);
    }
    if (std::fabs(axis.lengthSquared()) <= kBoneEditEpsilon || std::fabs(angle) <= kBoneEditEpsilon)
        return false;
    turn->setRotate(axis.normalized(), angle);
    return true;
}

// Re-aims the followers of a record set after their parents moved (translation and rotation
// alike): a follower's head stays on its parent's tail, a parent's tail on its child's head.
bool reaimFollower(const KZBoneEditRecord &record)
{
    // The neighbour's joint is read as it is now, not from its record, so the neighbour has to be
    // moved and reshaped first. A record with a Head or Tail flag is left alone, because the drag
    // itself places that bone.
    KZBone *bone = record.bone;
    if ((record.flags & KZBoneEditRecord::Follower) || (record.flags & KZBoneEditRecord::Sibling)) {
        if (record.flags & (KZBoneEditRecord::Head | KZBoneEditRecord::Tail))
            return false;
        // A floating bone is not attached to its parent's tail and keeps its place.
        if (!bone->floating && bone->ctrlParent()) {
            auto *parent = qobject_cast<KZBone *>(bone->ctrlParent());
            if (parent)
                kzedit::reaimBoneRecord(record, record.tail, record.head, parent->tailPosition(), true);
        }
        return true;
    }
    // The opposite case: the head stays fixed and the tail goes to the head of the child that
    // caused this record to be added.
    if (record.flags == KZBoneEditRecord::Parent) {
        if (boneEditLive(record.child))
            kzedit::reaimBoneRecord(record, record.head, record.tail, record.child->headPosition(), false);
        return true;
    }
    return false;
}

} // namespace

namespace kzedit {

// --- Mirror --------------------------------------------------------------------------------------

BoneMirror boneMirror(const KZBoneContainer *container)
{
    return BoneMirror(container);
}

// --- Selection -----------------------------------------------------------------------------------

bool clickSelectBone(KZBoneContainer *container, const KZBonePick &pick, bool shift, bool ctrl)
{
    // Returns true only when a command was pushed. A plain click on a part that is already
    // selected changes nothing and leaves the other selected bones selected too.
    KZBone *bone = pick.bone;
    if (!container || !boneEditLive(bone) || !container->containsBone(bone))
        return false;
    const int part = pick.part;
    const bool headOrBody = part == KZBonePick::Head || part == KZBonePick::Body;
    const int mask = bone->partFlags;
    // The mask for a plain click. It replaces the old parts instead of adding to them: a bone with
    // only its tail selected (2) that is hit on the body becomes 5.
    int newMask = mask & kBoneEditParts;
    bool changed = false;
    if (!bone->isSelected()) {
        newMask = headOrBody ? 5 : 2;
        changed = true;
    } else if (!(mask & KZBonePick::Head) && headOrBody) {
        newMask = 5;
        changed = true;
    } else if (!(mask & KZBonePick::Tail) && part == KZBonePick::Tail) {
        newMask = 2;
        changed = true;
    }

    // Shift adds parts. The head brings the body with it, so a head hit on a bone with mask 2
    // gives 2 | 5 = 7. If one of the parts to add is already selected, nothing happens.
    if (shift) {
        int m = part == KZBonePick::Body && !bone->isSelected() ? 5 : part;
        if (m & KZBonePick::Head)
            m |= KZBonePick::Body;
        if (m & mask)
            return false;
        KZUndoMacro macro(boneEditText("Select Bone"));
        KZSolution::instance()->pushCommand(new selectBoneCommand(container, bone, true, (mask | m) & kBoneEditParts));
        return true;
    }
    // Ctrl toggles the hit part. With mask 5 a tail hit gives 7; with mask 2 it gives 0 and the
    // bone is unselected. The body is never left selected alone but widened to 5, so taking the
    // head away from 5 gives 5 again and no command is pushed.
    if (ctrl) {
        int m = mask & kBoneEditParts;
        m ^= part & kBoneEditParts;
        const int toggled = m == KZBonePick::Body ? 5 : m;
        if (m == 0 && bone->isSelected()) {
            KZUndoMacro macro(boneEditText("Unselect Bone"));
            KZSolution::instance()->pushCommand(new selectBoneCommand(container, bone, false, 0));
            return true;
        }
        if (toggled == mask)
            return false;
        KZUndoMacro macro(boneEditText("Select Bone"));
        KZSolution::instance()->pushCommand(new selectBoneCommand(container, bone, true, toggled));
        return true;
    }
    if (!changed)
        return false;
    // The macro makes one undo step of selecting the clicked bone and unselecting the others.
    KZUndoMacro macro(boneEditText("Select Bone"));
    KZSolution *solution = KZSolution::instance();
    solution->pushCommand(new selectBoneCommand(container, bone, true, newMask));
    for (KZBone *other : container->hierarchy()) {
        if (other != bone && boneEditLive(other) && other->isSelected())
            solution->pushCommand(new selectBoneCommand(container, other, false, 0));
    }
    return true;
}

bool regionSelectBones(KZBoneContainer *container, const QList<KZBonePick> &hits, bool shift, bool ctrl)
{
    // Hits may name the same bone several times, once for each part in the region. A region
    // without usable hits unselects everything, whatever keys are held.
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return false;
    QList<KZBone *> selected;
    for (KZBone *bone : container->bones()) {
        if (boneEditLive(bone) && bone->isSelected())
            selected.append(bone);
    }
    QList<KZBonePick> live;
    for (const KZBonePick &hit : hits) {
        if (boneEditLive(hit.bone) && container->containsBone(hit.bone))
            live.append(hit);
    }
    if (live.isEmpty()) {
        if (selected.isEmpty())
            return false;
        KZUndoMacro macro(boneEditText("Unselect Bone"));
        for (KZBone *bone : qAsConst(selected))
            solution->pushCommand(new selectBoneCommand(container, bone, false, 0));
        return true;
    }
    // Ctrl alone unselects the hit bones as a whole, whichever part was hit. With Shift held as
    // well, Shift wins and the hits are added.
    if (ctrl && !shift) {
        KZUndoMacro macro(boneEditText("UnSelect Bone"));
        for (const KZBonePick &hit : qAsConst(live))
            solution->pushCommand(new selectBoneCommand(container, hit.bone, false, 0));
        return true;
    }
    KZUndoMacro macro(boneEditText("Select Bone"));
    // The final parts of each bone, gathered before a command is pushed. Without Shift the
    // selected bones start at 0 and keep only what the region hits; with Shift they start from
    // their present parts.
    QHash<KZBone *, int> masks;
    if (!shift) {
        for (KZBone *bone : qAsConst(selected))
            masks.insert(bone, 0);
    } else {
        for (KZBone *bone : qAsConst(selected))
            masks.insert(bone, bone->partFlags & kBoneEditParts);
    }
    // Several hits on one bone add up: hits with parts 5 and 2 give 7.
    for (const KZBonePick &hit : qAsConst(live))
        masks.insert(hit.bone, masks.value(hit.bone, 0) | (hit.part & kBoneEditParts));
    // Deselections first, then the hits, each bone once with its final mask.
    for (KZBone *bone : qAsConst(selected)) {
        if (masks.value(bone) == 0)
            solution->pushCommand(new selectBoneCommand(container, bone, false, 0));
    }
    for (const KZBonePick &hit : qAsConst(live)) {
        const int mask = masks.value(hit.bone);
        // The mask becomes -1 once its command is pushed, so later hits on the same bone are
        // skipped.
        if (mask >= 0) {
            solution->pushCommand(new selectBoneCommand(container, hit.bone, true, mask));
            masks.insert(hit.bone, -1);
        }
    }
    return true;
}

bool brushSelectBones(KZBoneContainer *container, int brushCount, bool shift, bool ctrl)
{
    // With a count below 1 the stroke touched nothing and the selection is cleared, provided there
    // is a current bone. Otherwise the hot marks decide: Shift adds the hot bones, Ctrl removes
    // them, and without either key the selection becomes exactly the hot bones. Brushed bones are
    // selected whole, with mask 7.
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return false;
    bool pushed = false;
    if (brushCount < 1) {
        if (container->currentBone()) {
            KZUndoMacro macro(boneEditText("Unselect Bone"));
            for (KZBone *bone : container->bones()) {
                if (boneEditLive(bone) && bone->isSelected())
                    solution->pushCommand(new selectBoneCommand(container, bone, false, 0));
            }
            pushed = true;
        }
    } else {
        KZUndoMacro macro(boneEditText("Select Bone"));
        for (KZBone *bone : container->hierarchy()) {
            if (!boneEditLive(bone))
                continue;
            const bool hot = bone->partFlags & kBoneEditHot;
            if (shift) {
                if (hot)
                    solution->pushCommand(new selectBoneCommand(container, bone, true, 7));
            } else if (ctrl) {
                if (hot)
                    solution->pushCommand(new selectBoneCommand(container, bone, false, 0));
            } else if (hot && !bone->isSelected()) {
                solution->pushCommand(new selectBoneCommand(container, bone, true, 7));
            } else if (!hot && bone->isSelected()) {
                solution->pushCommand(new selectBoneCommand(container, bone, false, 0));
            }
        }
        // Set for every stroke with a count of 1 or more, even if no bone changed its state.
        pushed = true;
    }
    // The marks are cleared only now because the loop above depends on them. Deleted bones are
    // included, so none keeps a mark for the next stroke.
    for (KZBone *bone : container->hierarchy()) {
        if (!bone)
            continue;
        KZBonePick all;
        all.bone = bone;
        all.part = KZBonePick::Head | KZBonePick::Tail | KZBonePick::Body;
        container->setPartFlags(all, kBoneEditHot, false);
    }
    return pushed;
}

// --- Edit records --------------------------------------------------------------------------------

QList<KZBoneEditRecord> buildBoneEditRecords(KZBoneContainer *container, const KZCameraNode *camera, bool following)
{
    // Records are appended in the order in which the drag functions must handle them: selected
    // bones and the followers below them, then parents, then the parents' other children, then the
    // children of those. Without following, only the selected bones and their symmetric partners
    // are recorded.
    QList<KZBoneEditRecord> records;
    if (!container)
        return records;
    const QList<KZBone *> hierarchy = container->hierarchy();
    // The first visible selected bone in hierarchy order decides which side is edited directly;
    // records on the other side get mirrored movement when symmetry is on.
    KZBone *reference = nullptr;
    for (KZBone *bone : hierarchy) {
        if (boneEditShown(bone) && bone->isSelected()) {
            reference = bone;
            break;
        }
    }
    if (!reference)
        return records;
    // The sides are read after the relink refreshed them: a side flag from before (a skeleton
    // never paired yet) would mirror the edited bone itself.
    container->linkSymmetricBones(camera, -1.0f);
    const KZSolution *solution = KZSolution::instance();
    const bool symmetry = solution && solution->editFilter() && solution->editFilter()->symmetry;
    const bool side = reference->mirrorSide;
    // The first record made for a bone wins. A selected bone that was already added as another
    // bone's partner keeps the flags it got then.
    const auto append = [&records, side, symmetry](KZBone *bone, int flags, KZBone *child) {
        if (boneRecordIndex(records, bone) >= 0)
            return;
        KZBoneEditRecord record = makeBoneEditRecord(bone, flags, side);
        record.mirrored = symmetry && record.mirrored;
        record.child = child;
        records.append(record);
    };

    for (KZBone *bone : hierarchy) {
        if (!boneEditShown(bone))
            continue;
        KZBone *partner = boneEditLive(bone->symmetricBone) ? bone->symmetricBone : nullptr;
        if (bone->isSelected()) {
            int flags = (bone->partFlags & KZBonePick::Head) ? KZBoneEditRecord::Head : 0;
            if (bone->partFlags & KZBonePick::Tail)
                flags |= KZBoneEditRecord::Tail;
            // A point bone is placed by its head alone, so it counts as head-selected whatever its
            // part flags say.
            if (bone->viewType() == KZBone::ViewPoint)
                flags |= KZBoneEditRecord::Head;
            append(bone, flags, nullptr);
            if (partner && partner->isVisible())
                append(partner, flags, nullptr);
            continue;
        }
        auto *parent = qobject_cast<KZBone *>(bone->ctrlParent());
        // The parent must already have a record, which relies on hierarchy() listing parents
        // before their children. A follower's own children find its record in turn, so the chain
        // below an edited bone is taken in as well.
        if (following && parent && parent->isVisible() && boneRecordIndex(records, parent) >= 0
            && bone->viewType() != KZBone::ViewPoint) {
            append(bone, KZBoneEditRecord::Follower, nullptr);
            if (partner)
                append(partner, KZBoneEditRecord::Follower, nullptr);
        }
    }
    if (!following)
        return records;

    // Parents whose tail follows an edited child.
    for (KZBone *bone : hierarchy) {
        // Only bones without a record are considered, so a selected parent is not also treated as
        // a following one. The first recorded child found becomes the one the tail is aimed at.
        if (!boneEditShown(bone) || bone->floating || boneRecordIndex(records, bone) >= 0)
            continue;
        for (KZBone *child : bone->children) {
            if (boneEditShown(child) && boneRecordIndex(records, child) >= 0) {
                append(bone, KZBoneEditRecord::Parent, child);
                break;
            }
        }
    }
    // Their other children follow the moved tail, and those children's children follow them.
    const QList<KZBoneEditRecord> afterParents = records;
    // Runs over a copy because append adds to records inside the loop; the loop over afterSiblings
    // does the same.
    for (const KZBoneEditRecord &record : afterParents) {
        if (record.flags != KZBoneEditRecord::Parent)
            continue;
        for (KZBone *child : record.bone->children) {
            if (boneEditShown(child) && !child->floating && boneRecordIndex(records, child) < 0)
                append(child, KZBoneEditRecord::Sibling, nullptr);
        }
    }
    const QList<KZBoneEditRecord> afterSiblings = records;
    for (const KZBoneEditRecord &record : afterSiblings) {
        if (record.flags != KZBoneEditRecord::Sibling || record.bone->floating)
            continue;
        for (KZBone *child : record.bone->children) {
            if (boneEditShown(child) && boneRecordIndex(records, child) < 0)
                append(child, KZBoneEditRecord::Follower, nullptr);
        }
    }
    // A parent with a floating child stays where it is.
    for (int i = records.size() - 1; i >= 0; --i) {
        const KZBoneEditRecord &record = records.at(i);
        if (record.flags != KZBoneEditRecord::Parent)
            continue;
        for (KZBone *child : record.bone->children) {
            if (child && child->floating) {
                records.removeAt(i);
                break;
            }
        }
    }
    return records;
}

bool commitBoneEdit(KZSolution *solution, KZBoneContainer *container, const QList<KZBoneEditRecord> &records)
{
    if (!solution || !container)
        return false;
    // These are pointers into records, so the list must stay unchanged until the commands are
    // pushed.
    QList<const KZBoneEditRecord *> live;
    for (const KZBoneEditRecord &record : records) {
        if (boneRecordLive(record) && container->containsBone(record.bone))
            live.append(&record);
    }
    if (live.isEmpty())
        return false;
    KZUndoMacro macro(solution, boneEditText("Edit Bone"));
    // The bones already carry their edited transforms; what is handed to the command is the state
    // from before the edit.
    for (const KZBoneEditRecord *record : qAsConst(live))
        solution->pushCommand(new editBoneGeometryCommand(container, record->bone, record->rest, record->lengthScale));
    return true;
}

void restoreBoneRecords(const QList<KZBoneEditRecord> &records)
{
    // Undoes a drag that is not to be committed, without an undo step. Bones deleted in the
    // meantime are skipped.
    for (const KZBoneEditRecord &record : records) {
        if (!boneRecordLive(record))
            continue;
        applyRestOf(record.bone, record);
        record.bone->updateShape();
    }
}

void reaimBoneRecord(const KZBoneEditRecord &record, const Vector3 &fixed, const Vector3 &oldMoving,
                     const Vector3 &newMoving, bool movingHead)
{
    // Keeps the fixed end in place while the other end goes to newMoving. The turn between the old
    // and the new direction is applied to the recorded rotation, never to the current one, so
    // repeated drag steps do not pile up.
    KZBone *bone = record.bone;
    if (bone->viewType() == KZBone::ViewPoint) {
        if (movingHead)
            bone->translation = newMoving;
        return;
    }
    Quaternion rotation = record.rest.rotation;
    Quaternion turn;
    if (shortestBoneTurn(fixed - oldMoving, fixed - newMoving, &turn))
        rotation = turn * record.rest.rotation;
    bone->rotation = rotation;
    // A length scale of 1 means 100 units, so ends 250 units apart give 2.5.
    bone->lengthScale = (fixed - newMoving).length() * 0.01f;
    // The translation is the head's position. It is written only when the head moves; for a moving
    // tail it has to stand at its rest value already.
    if (movingHead)
        bone->translation = newMoving;
}

Vector3 translateBoneRecords(const QList<KZBoneEditRecord> &records, const BoneMirror &mirror,
                             const BoneDragHandle &handle, int part, const Vector3 &drag, bool snapping,
                             QString *readout)
{
    // With snapping, drag is the target point itself. Without it, drag is an offset, and parts 1,
    // 2 and 4 keep a single axis of the handle: for part 1, (3, 4, 5) becomes (3, 0, 0) turned by
    // the handle's orientation. Other parts use the offset unchanged.
    Vector3 v = drag;
    if (!snapping) {
        if (part == 1)
            v = Vector3(drag.x, 0.0f, 0.0f) * handle.orientation;
        else if (part == 2)
            v = Vector3(0.0f, drag.y, 0.0f) * handle.orientation;
        else if (part == 4)
            v = Vector3(0.0f, 0.0f, drag.z) * handle.orientation;
    }
    for (const KZBoneEditRecord &record : records) {
        if (!boneRecordLive(record))
            continue;
        KZBone *bone = record.bone;
        // A snap target is a position and is mirrored as a point; an offset has no position and is
        // mirrored as a vector.
        const Vector3 d = !record.mirrored ? v : snapping ? mirror.point(v) : mirror.vector(v);
        const int ends = record.flags & (KZBoneEditRecord::Head | KZBoneEditRecord::Tail);
        // With both ends selected the bone moves without turning or stretching, and a snap puts
        // its head on the target. With one end selected the bone is re-aimed about the other end.
        if (ends == (KZBoneEditRecord::Head | KZBoneEditRecord::Tail)) {
            applyRestOf(bone, record);
            bone->translation = snapping ? d : record.rest.translation + d;
        } else if (ends == KZBoneEditRecord::Head) {
            reaimBoneRecord(record, record.tail, record.head, snapping ? d : record.head + d, true);
        } else if (ends == KZBoneEditRecord::Tail) {
            reaimBoneRecord(record, record.head, record.tail, snapping ? d : record.tail + d, false);
        } else {
            reaimFollower(record);
        }
        // Has to happen before the next record, which may read this bone's head or tail.
        bone->updateShape();
    }
    if (readout)
        *readout = QString::asprintf("%.2f", double(v.length()));
    // The caller gets an offset in both cases; for a snap it is measured from the handle's pivot.
    return snapping ? v - handle.pivot : v;
}

void rotateBoneRecords(const QList<KZBoneEditRecord> &records, const BoneMirror &mirror,
                       const BoneDragHandle &handle, const Vector3 &axis, float angle)
{
    // Head and Tail flags make no difference to a rotation: a bone with only one end selected
    // still turns as a whole about the pivot.
    Quaternion turn;
    turn.setRotate(axis.normalized(), angle);
    const Quaternion mirroredTurn = mirror.turn(turn);
    const Vector3 mirroredPivot = mirror.point(handle.pivot);
    for (const KZBoneEditRecord &record : records) {
        if (!boneRecordLive(record))
            continue;
        KZBone *bone = record.bone;
        // Attached followers and parents are re-aimed at their moved neighbours, while a floating
        // follower goes back to its rest state.
        const bool follower = (record.flags == KZBoneEditRecord::Follower && !bone->floating)
                              || record.flags == KZBoneEditRecord::Parent;
        if (follower) {
            reaimFollower(record);
        } else if (record.flags == KZBoneEditRecord::Follower) {
            applyRestOf(bone, record);
        } else {
            const Quaternion q = record.mirrored ? mirroredTurn : turn;
            const Vector3 pivot = record.mirrored ? mirroredPivot : handle.pivot;
            applyRestOf(bone, record);
            bone->rotation = q * record.rest.rotation;
            // Moves the head on a circle around the pivot; together with the turned rotation this
            // makes the bone rotate rigidly.
            bone->translation = pivot + (record.rest.translation - pivot) * q;
        }
        bone->updateShape();
    }
}

float boneRingAngle(int part, float dx, const BoneDragHandle &handle, bool shift, Vector3 *axis)
{
    // The ring's axis in the handle's frame: Y for part 0x80, Z for 0x100 with its sign taken from
    // zReversed, and X for anything else.
    Vector3 a(1.0f, 0.0f, 0.0f);
    if (part == 0x80)
        a = Vector3(0.0f, 1.0f, 0.0f);
    else if (part == 0x100)
        a = Vector3(0.0f, 0.0f, handle.zReversed ? 1.0f : -1.0f);
    if (axis)
        *axis = (a * handle.orientation).normalized();
    float angle = dx * 0.005f;
    // Shift cuts the angle down to a multiple of 15 degrees, toward zero. A dx of 100 gives 0.5
    // rad, or 28 whole degrees, which becomes 15 degrees (about 0.262 rad); a dx of -100 gives
    // -15.
    if (shift) {
        const int degrees = int(angle * 57.29577951308232f);
        angle = float(degrees / 15 * 15) * 0.0055555557f * float(M_PI);
    }
    return angle;
}

void scaleBoneRecords(const QList<KZBoneEditRecord> &records, const BoneMirror &mirror,
                      const BoneDragHandle &handle, int part, const Vector3 &drag, float dx, QString *readout)
{
    // Dividing by the handle's scale makes the factor independent of the handle's size. With a
    // handle scale of 2, a drag.x of 0.8 becomes 0.4 and the factor 0.4 * 2.5 + 1 = 2. A handle
    // scale of zero leaves the drag undivided.
    const Vector3 v = handle.handleScale != 0.0f ? drag * (1.0f / handle.handleScale) : drag;
    Vector3 s(v.x * 2.5f + 1.0f, v.y * 2.5f + 1.0f, v.z * 2.5f + 1.0f);
    const float u = dx * 0.01f + 1.0f;
    float shown = s.x;
    if (part == 0x8) {
        s = Vector3(s.x, 1.0f, 1.0f);
        shown = s.x;
    } else if (part == 0x10) {
        s = Vector3(1.0f, s.y, 1.0f);
        shown = s.y;
    } else if (part == 0x20) {
        s = Vector3(1.0f, 1.0f, s.z);
        shown = s.z;
    } else if (part == 0x38) {
        s = Vector3(u, u, u);
        shown = u;
    }
    const bool uniform = s.x == s.y && s.y == s.z;
    const Quaternion mirroredOrientation = mirror.orientation(handle.orientation);
    const Vector3 mirroredPivot = mirror.point(handle.pivot);
    for (const KZBoneEditRecord &record : records) {
        if (!boneRecordLive(record))
            continue;
        KZBone *bone = record.bone;
        if (record.flags == KZBoneEditRecord::Follower && !bone->floating) {
            reaimFollower(record);
            bone->updateShape();
            continue;
        }
        const Quaternion q = record.mirrored ? mirroredOrientation : handle.orientation;
        const Vector3 pivot = record.mirrored ? mirroredPivot : handle.pivot;
        Vector3 head = record.head;
        Vector3 tail = record.tail;
        // Only records with the Head flag are scaled, and then both of their ends move. For the
        // others head and tail stay as recorded, so the code below leads back to the rest pose.
        if (record.flags & KZBoneEditRecord::Head) {
            const auto scaled = [&](const Vector3 &p) {
                // The conjugate takes the point into the handle's frame, where the factors apply
                // to its axes, and q takes the result back.
                Vector3 local = (p - pivot) * q.conjugate();
                local = Vector3(local.x * s.x, local.y * s.y, local.z * s.z);
                return pivot + local * q;
            };
            head = scaled(head);
            tail = scaled(tail);
        }
        applyRestOf(bone, record);
        // Equal factors keep the bone on the same line, so a turn is needed only when the axes are
        // scaled differently.
        if (!uniform) {
            Quaternion turn;
            if (shortestBoneTurn(record.head - record.tail, head - tail, &turn))
                bone->rotation = turn * record.rest.rotation;
        }
        if (bone->viewType() != KZBone::ViewPoint)
            bone->lengthScale = (head - tail).length() * 0.01f;
        bone->translation = head;
        bone->updateShape();
    }
    if (readout)
        *readout = QString::asprintf("%.2f", double(shown));
}

bool findBoneSnapJoint(const KZBoneContainer *container, const QList<KZBoneEditRecord> &records,
                       const KZCameraNode *camera, float x, float y, float margin, Vector3 *joint)
{
    if (!container || !camera || records.isEmpty())
        return false;
    // Bones that have a record are no targets, since they move with the drag. The first joint
    // within the margin in hierarchy order is taken, not the nearest one, and a bone's head is
    // tried before its tail. *joint is written only on success.
    const KZBone *dragged = records.first().bone;
    // The distance is measured between projected positions in x and y; depth plays no part.
    const auto near = [&](const Vector3 &p) {
        const Vector3 s = camera->project(p);
        const float dx = s.x - x;
        const float dy = s.y - y;
        return std::sqrt(dx * dx + dy * dy) < margin;
    };
    for (KZBone *bone : container->hierarchy()) {
        // Deleted bones are never targets: an undone bone still sits in the bone list.
        if (bone == dragged || !boneEditShown(bone) || boneRecordIndex(records, bone) >= 0)
            continue;
        const Vector3 head = bone->headPosition();
        if (near(head)) {
            *joint = head;
            return true;
        }
        if (bone->viewType() == KZBone::ViewPoint)
            continue;
        const Vector3 tail = bone->tailPosition();
        if (near(tail)) {
            *joint = tail;
            return true;
        }
    }
    return false;
}

// --- Creation ------------------------------------------------------------------------------------

QVector<Vector3> bonePreviewPoints(const Vector3 &start, const Vector3 &end, const BoneMirror *mirror)
{
    // Gives five points in template order, so point 0 is the start and point 4 the end. With a
    // mirror the same five follow again for the other side, and createBonesFromPreview relies on
    // this layout.
    QVector<Vector3> points;
    const float length = (end - start).length();
    Matrix4 r;
    // The template's tail points along -Z, so its Z axis is aimed from the end back to the start.
    r.setDirection(start - end, Vector3(0.0f, 0.0f, -1.0f));
    for (const Vector3 &t : kBoneTemplate)
        points.append((t * r) * (length * 0.01f) + start);
    if (mirror) {
        const Vector3 mirroredStart = mirror->point(start);
        for (const Vector3 &t : kBoneTemplate)
            points.append(mirror->vector(t * r) * (length * 0.01f) + mirroredStart);
    }
    return points;
}

QVector<int> bonePreviewTriangles(bool withMirror)
{
    QVector<int> indices;
    for (const auto &face : kBoneTemplateFaces)
        indices << face[0] << face[1] << face[2];
    if (withMirror) {
        // Indices are shifted by 5 to the mirrored points. The last two are swapped because
        // mirroring reverses the winding: {1, 0, 2} becomes 6, 7, 5.
        for (const auto &face : kBoneTemplateFaces)
            indices << face[0] + 5 << face[2] + 5 << face[1] + 5;
    }
    return indices;
}

Quaternion boneRestRotation(const Vector3 &head, const Vector3 &tail, const Vector3 &fin)
{
    // The direction runs from tail to head, matching the template, and the fin fixes the roll
    // about it. The length checks keep zero vectors from being normalized when the fin lies on the
    // head or on the bone's line.
    const Vector3 d = (head - tail).normalized();
    Vector3 r = fin - head;
    if (r.lengthSquared() > 0.0f)
        r = r.normalized();
    Vector3 a = d.cross(r);
    if (a.lengthSquared() > 0.0f)
        a = a.normalized();
    // A quarter turn about the normal of the plane through bone and fin. Applied to d, it gives an
    // up vector in that plane at right angles to the bone.
    const Quaternion quarter(0.70710677f, a.x * 0.70710677f, a.y * 0.70710677f, a.z * 0.70710677f);
    const Vector3 up = d * quarter;
    Matrix4 m;
    m.setDirection(d, up);
    Quaternion q;
    q.setRotation(m);
    return q;
}

QList<KZBone *> createBonesFromPreview(KZSolution *solution, KZBoneContainer *container,
                                       const QVector<Vector3> &points, KZBone *parent, KZBone *mirrorParent)
{
    // Expects the layout of bonePreviewPoints: five points make one bone, ten make a second,
    // mirrored one, and fewer than five make none. The result lists the mirrored bone last.
    QList<KZBone *> created;
    if (!solution || !container || points.size() < 5)
        return created;
    // A parent that is deleted or belongs to another container is dropped, and the new bone is
    // then created floating.
    if (!boneEditLive(parent) || !container->containsBone(parent))
        parent = nullptr;
    if (!boneEditLive(mirrorParent) || !container->containsBone(mirrorParent))
        mirrorParent = nullptr;
    KZUndoMacro macro(solution, boneEditText("Create Bone"));
    // Reads head, upper fin and tail at base, base + 1 and base + 4. The bone is completely posed
    // before the command that adds it is pushed.
    const auto make = [&](int base, KZBone *chainedTo) {
        const Vector3 head = points.at(base);
        const Vector3 tail = points.at(base + 4);
        KZBone *bone = container->createBone();
        bone->rotation = boneRestRotation(head, tail, points.at(base + 1));
        bone->translation = head;
        bone->lengthScale = (tail - head).length() * 0.01f;
        bone->updateShape();
        bone->floating = chainedTo == nullptr;
        solution->pushCommand(new addBoneCommand(container, bone, chainedTo));
        created.append(bone);
        return bone;
    };
    make(0, parent);
    if (points.size() >= 10) {
        KZBone *mirrored = make(5, mirrorParent);
        // Opens the parent's row in the tree so that the mirrored bone can be seen there.
        if (QTreeWidgetItem *item = mirrored->item()) {
            if (item->parent())
                item->parent()->setExpanded(true);
        }
    }
    return created;
}

} // namespace kzedit
