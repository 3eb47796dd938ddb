/*
 * Implements bone menu actions that change the skeleton through undo commands. Each doCommand asks
 * targetContainer for the skeleton to work on, gathers the bones it needs with liveBones or
 * flaggedBones, and returns before opening its KZUndoMacro when there is nothing to do. The
 * changes then run while that macro, named after the action's text, is open. The placement helpers
 * turn a head and a tail point into a bone's rotation, translation and length, and hand the
 * earlier state to an undo command.
 */
#include "commands/kzbonecommand.h"

#include "commands/kzbonemmdtemplate.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "undo/kzbonecommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzsimpledialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QLabel>
#include <QTreeWidget>

#include <cmath>

using zvm::Quaternion;
using zvm::Vector3;

KZBoneCommand::KZBoneCommand(QObject *parent)
    : QAction(parent)
{
}

void KZBoneCommand::setUp(const char *name, const char *text)
{
    // The name is both the translation context and the object name, so renaming a command also
    // cuts its text off from existing translations.
    setText(QCoreApplication::translate(name, text));
    setObjectName(QLatin1String(name));
}

KZBoneContainer *KZBoneCommand::targetContainer()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return nullptr;
    // The bone panel's current page comes first.
    auto *container = qobject_cast<KZBoneContainer *>(solution->currentBoneContainer());
    // A deleted page is dropped here rather than returned, so the current bone and then the
    // current node still get their turn.
    if (container && container->isDeleted())
        container = nullptr;
    KZNode *bone = container ? nullptr : solution->currentBone();
    if (bone && bone->nodeType() == N_BONE) {
        if (auto *ctrl = qobject_cast<KZBone *>(bone))
            container = qobject_cast<KZBoneContainer *>(ctrl->ctrlContainer());
    }
    if (!container) {
        if (KZNode *node = solution->currentNode(); node && node->nodeType() == N_BONECONTAINER)
            container = qobject_cast<KZBoneContainer *>(node);
    }
    // The lock is tested after the choice is made: a locked skeleton ends the search with a
    // message and does not fall through to another candidate. When no skeleton was found at all,
    // null is returned without a message, so callers need only test the pointer.
    if (container && container->isLocked()) {
        solution->message(tr("RootBone Selection not found."), 4);
        return nullptr;
    }
    return container;
}

void KZBoneCommand::showBoneSelectionNotFound()
{
    if (KZSolution *solution = KZSolution::instance())
        solution->message(tr("Bone Selection not found."), 4);
}

KZBoneCommand::Placement KZBoneCommand::headTailPlacement(const Vector3 &head, const Vector3 &tail,
                                                          const Quaternion &keep)
{
    Placement placement;
    // The bone's direction runs from tail to head, and a length of 100 units is a lengthScale of
    // 1. Head (0, 10, 0) with tail (0, 0, 0) gives d = (0, 10, 0), length 10, lengthScale 0.1 and
    // the direction (0, 1, 0).
    const Vector3 d = head - tail;
    const float length = d.length();
    placement.translation = head;
    placement.lengthScale = length * 0.01f;
    placement.rotation = keep;
    // Coinciding points have no direction, and dividing by their zero length would spoil the
    // rotation; the caller's rotation in keep stands instead, while lengthScale becomes 0.
    if (length > 0.0f && std::isfinite(length)) {
        Quaternion r;
        r.setDirection(d * (1.0f / length), Vector3(0.0f, 0.0f, -1.0f));
        // One component that is not finite rejects the whole quaternion, since a partly usable
        // rotation would still distort the bone.
        if (std::isfinite(r.w) && std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z))
            placement.rotation = r;
    }
    return placement;
}

void KZBoneCommand::pushGeometry(KZSolution *solution, KZBoneContainer *container, KZBone *bone,
                                 const KZTransformSRT &before, float lengthBefore)
{
    solution->pushCommand(new editBoneGeometryCommand(container, bone, before, lengthBefore));
}

void KZBoneCommand::placeBone(KZSolution *solution, KZBoneContainer *container, KZBone *bone, const Vector3 &head,
                              const Vector3 &tail, bool resetScale)
{
    // The old transform and length must be copied before the fields are overwritten: the bone
    // already holds its new geometry when the command is built, and these copies are the only
    // record of the previous one.
    const KZTransformSRT before = bone->localSRT();
    const float lengthBefore = bone->lengthScale;
    // The current rotation goes in as the fallback, so a bone squeezed to zero length keeps the
    // way it was facing.
    const Placement placement = headTailPlacement(head, tail, bone->rotation);
    bone->rotation = placement.rotation;
    bone->translation = placement.translation;
    bone->lengthScale = placement.lengthScale;
    if (resetScale)
        bone->scale = Vector3(1.0f, 1.0f, 1.0f);
    pushGeometry(solution, container, bone, before, lengthBefore);
}

QList<KZBone *> KZBoneCommand::liveBones(const KZBoneContainer *container, bool selectedOnly)
{
    QList<KZBone *> bones;
    if (!container)
        return bones;
    // The result follows the hierarchy's order and is a list of its own, so callers can push
    // commands that change the skeleton while they walk it.
    const QList<KZBone *> order = container->hierarchy();
    for (KZBone *bone : order) {
        if (bone && !bone->isDeleted() && (!selectedOnly || bone->isSelected()))
            bones.append(bone);
    }
    return bones;
}

QList<KZBone *> KZBoneCommand::flaggedBones(const KZBoneContainer *container)
{
    // Deleted bones carry their flags too, but no step may name them: only live ones are
    // returned, and a selection that holds deleted bones alone counts as empty.
    return liveBones(container, true);
}

namespace {

// The document's window, the parent of the commands' dialogs.
QWidget *boneComDialogParent()
{
    // Null without a solution or a host; the dialog is then created without a parent.
    KZSolution *solution = KZSolution::instance();
    KZSolutionHost *host = solution ? solution->host() : nullptr;
    return host ? host->hostWidget() : nullptr;
}

int boneComExec(QDialog &dialog)
{
    // The dialog service, when there is one, decides how the dialog is run; otherwise the dialog
    // runs its own modal loop.
    KZDialogService *dialogs = KZDialogService::instance();
    return dialogs ? dialogs->exec(dialog) : dialog.exec();
}

} // namespace

// --- Select All Bone / UnSelect All Bone ---------------------------------------------------------

BoneComSelectAll::BoneComSelectAll(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComSelectAll", "Select All Bone");
}

void BoneComSelectAll::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return;
    // One unselected live bone is enough to go on. A skeleton whose live bones are all selected,
    // or that has none, gets the message and no undo step.
    bool unselected = false;
    for (const KZBone *bone : liveBones(container, false))
        unselected = unselected || !bone->isSelected();
    if (!unselected) {
        showBoneSelectionNotFound();
        return;
    }
    // Opened only after the checks above, so an early return leaves no empty macro behind.
    KZUndoMacro macro(solution, text());
    solution->pushCommand(new selectAllBoneCommand(container, true));
}

BoneComUnSelectAll::BoneComUnSelectAll(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComUnSelectAll", "UnSelect All Bone");
}

void BoneComUnSelectAll::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return;
    // Tested on live bones only: flags left on deleted bones do not make a step worth pushing.
    if (flaggedBones(container).isEmpty()) {
        showBoneSelectionNotFound();
        return;
    }
    KZUndoMacro macro(solution, text());
    solution->pushCommand(new selectAllBoneCommand(container, false));
}

// --- Insert Bone -----------------------------------------------------------------------------------

BoneComInsert::BoneComInsert(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComInsert", "Insert Bone");
}

void BoneComInsert::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return;
    KZUndoMacro macro(solution, text());
    // The null parent makes the new bone a root, whatever is selected.
    solution->pushCommand(new addBoneCommand(container, container->createBone(), nullptr));
}

// --- Clone -------------------------------------------------------------------------------------------

BoneComClone::BoneComClone(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComClone", "Clone");
}

void BoneComClone::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return;
    const QList<KZBone *> sources = liveBones(container, true);
    if (sources.isEmpty())
        return;
    KZUndoMacro macro(solution, text());

    // The copies with copies of their live tags; nothing is renamed.
    QHash<const KZBone *, KZBone *> boneMap;
    // Both maps lead from an original to its copy. They are filled completely before any link is
    // changed, because a joint or constraint may refer to a bone that comes later in the list.
    QHash<const KZTagBase *, KZTagBase *> tagMap;
    QList<KZBone *> copies;
    for (KZBone *source : sources) {
        KZBone *copy = source->clone(false);
        copy->movable = source->movable;
        boneMap.insert(source, copy);
        copies.append(copy);
        for (KZTagBase *tag : source->tags()) {
            if (!tag || tag->isDeleted())
                continue;
            std::unique_ptr<KZTagBase> tagCopy = tag->clone(copy);
            if (!tagCopy)
                continue;
            // Ownership leaves the unique_ptr here: the copied bone takes the raw pointer, and the
            // map only refers to it. A tag whose clone is null was skipped above and has no map
            // entry, so links to it stay on the original.
            KZTagBase *added = tagCopy.release();
            copy->appendTag(added);
            tagMap.insert(tag, added);
        }
    }

    // Chains of selected bones stay chains; a copy whose parent was not copied is a root.
    for (int i = 0; i < sources.size(); ++i) {
        // sources and copies run in parallel, so index i names a bone and its copy. In a chain A >
        // B > C with A and B selected, B's copy goes under A's copy. With A and C selected, B has
        // no entry and C's copy becomes a root. A parent that is not a bone casts to null, which
        // is not in the map either, with the same result.
        auto *parent = qobject_cast<KZBone *>(sources.at(i)->ctrlParent());
        solution->pushCommand(new addBoneCommand(container, copies.at(i), boneMap.value(parent, nullptr)));
    }

    // Links into the copied set follow the copies; links outside it stay.
    for (KZBone *copy : qAsConst(copies)) {
        qDebug("%s %d", qPrintable(copy->name()), int(copy->tags().size()));
        for (KZTagBase *tag : copy->tags()) {
            if (!tag || tag->isDeleted())
                continue;
            if (auto *joint = qobject_cast<KZTagJoint *>(tag)) {
                // The copied joint still names the original bodies, which is why they can be
                // looked up in tagMap. Each end is handled by itself: if only body A was copied,
                // the new joint connects A's copy to the original B.
                KZTagRigidBody *a = joint->connectionA();
                KZTagRigidBody *b = joint->connectionB();
                if (a && !a->isDeleted() && tagMap.contains(a))
                    joint->setConnectionA(qobject_cast<KZTagRigidBody *>(tagMap.value(a)));
                if (b && !b->isDeleted() && tagMap.contains(b))
                    joint->setConnectionB(qobject_cast<KZTagRigidBody *>(tagMap.value(b)));
            } else if (auto *constraint = qobject_cast<KZTagConstraint *>(tag)) {
                // A constraint aimed at a bone outside the selection keeps that target, so the
                // copy follows the same bone as the original.
                KZBone *target = constraint->targetBone();
                if (target && !target->isDeleted() && boneMap.contains(target))
                    constraint->setTargetBone(boneMap.value(target));
            }
        }
        // Comes last so that the shape is rebuilt with the links already in place.
        copy->updateShape();
    }
}

// --- Hide Selected Bone / Show All Bone ---------------------------------------------------------

BoneComHide::BoneComHide(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComHide", "Hide Selected Bone");
}

void BoneComHide::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return;
    // Gathered before the macro opens; hiding then pushes one command per bone, and the list does
    // not change while they run.
    const QList<KZBone *> bones = flaggedBones(container);
    if (bones.isEmpty()) {
        showBoneSelectionNotFound();
        return;
    }
    KZUndoMacro macro(solution, text());
    for (KZBone *bone : bones)
        solution->pushCommand(new showCtrlChildCommand(container, bone, false));
}

BoneComShowAll::BoneComShowAll(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComShowAll", "Show All Bone");
}

void BoneComShowAll::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return;
    // Selection plays no part here: every live bone that is not visible is collected first, and if
    // there are none the method ends silently without an undo step.
    QList<KZBone *> hidden;
    for (KZBone *bone : liveBones(container, false)) {
        if (!bone->isVisible())
            hidden.append(bone);
    }
    if (hidden.isEmpty())
        return;
    KZUndoMacro macro(solution, text());
    for (KZBone *bone : qAsConst(hidden))
        solution->pushCommand(new showCtrlChildCommand(container, bone, true));
}

// --- Delete Selected Bone ----------------------------------------------------------------------------

BoneComDeleteSelBone::BoneComDeleteSelBone(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComDeleteSelBone", "Delete Selected Bone");
}

void BoneComDeleteSelBone::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!container || !solution || !project)
        return;
    // The list is fixed before the first deletion, so it can name both a bone and its descendant.
    // With a parent and its child selected, deleting the parent may already mark the child
    // deleted, hence the fresh test in the loop.
    const QList<KZBone *> bones = liveBones(container, true);
    if (bones.isEmpty()) {
        showBoneSelectionNotFound();
        return;
    }
    KZUndoMacro macro(solution, text());
    for (KZBone *bone : bones) {
        // A bone already taken out with a selected ancestor is skipped.
        if (!bone->isDeleted())
            project->deleteNode(bone);
    }
}

// --- Edit ViewMode ----------------------------------------------------------------------------------

BoneComEditViewMode::BoneComEditViewMode(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComEditViewMode", "Edit ViewMode");
}

void BoneComEditViewMode::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return;
    const QList<KZBone *> bones = liveBones(container, true);
    if (bones.isEmpty()) {
        showBoneSelectionNotFound();
        return;
    }
    kzsimpledialog dialog(boneComDialogParent());
    dialog.setWindowTitle(text());
    auto *combo = new QComboBox;
    combo->setObjectName(QStringLiteral("ViewMode"));
    combo->addItem(QCoreApplication::translate("BoneComEditViewMode", "Polygon"), int(KZBone::ViewPolygon));
    combo->addItem(QCoreApplication::translate("BoneComEditViewMode", "Line"), int(KZBone::ViewLine));
    combo->addItem(QCoreApplication::translate("BoneComEditViewMode", "Point"), int(KZBone::ViewPoint));
    // The first selected bone supplies the starting choice for all of them. findData gives -1 for
    // a view type that is not listed, and qMax turns that into index 0, Polygon.
    combo->setCurrentIndex(qMax(0, combo->findData(bones.first()->viewType())));
    dialog.addWidget(new QLabel(QCoreApplication::translate("BoneComEditViewMode", "ViewMode")), 0, 0);
    dialog.addWidget(combo, 0, 1);
    if (boneComExec(dialog) != QDialog::Accepted)
        return;
    // The dialog may have outlived the skeleton or its bones.
    if (container != targetContainer())
        return;
    // Read from the item's data, not its index, so the entries can be reordered without changing
    // what is stored in the bones.
    const int type = combo->currentData().toInt();
    // The selection is read again because the pointers in bones may be stale after the dialog;
    // only this list is used for the commands.
    const QList<KZBone *> chosen = liveBones(container, true);
    if (chosen.isEmpty())
        return;
    KZUndoMacro macro(solution, text());
    for (KZBone *bone : chosen)
        solution->pushCommand(new editBoneViewTypeCommand(container, bone, type));
}

// --- Inset MMD Bone ------------------------------------------------------------------------------

BoneComInsertMMDBone::BoneComInsertMMDBone(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComInsertMMDBone", "Inset MMD Bone");
}

void BoneComInsertMMDBone::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return;
    // The tree is hidden while 62 bones and their settings go in, then shown as it was (a tree that
    // no panel holds yet stays a hidden widget rather than opening as a window of its own).
    QTreeWidget *tree = container->boneTree();
    const bool hidden = tree->isHidden();
    tree->hide();
    KZUndoMacro macro(solution, text());
    {
        KZBoneMMDTemplate bones;
        bones.insertBones(container);
    }
    // Ended by hand so that the step is closed while the tree is still hidden; left to the
    // destructor, that would happen after the tree is shown again. The inner block has already
    // destroyed the template by then.
    macro.end();
    tree->setHidden(hidden);
}
