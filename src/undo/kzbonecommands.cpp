/*
 * Undo steps for the bones of a skeleton: adding, deleting, moving within or between skeletons,
 * reparenting, and editing flags, limits, selection, visibility and geometry. Commands refer to
 * bones and skeletons by registry handle and resolve them on each run, so a step whose object is
 * gone does nothing to it. The skeleton's tree widget holds the hierarchy: structural steps change
 * its items first and then call rebuildHierarchy. A removed bone is only flagged deleted, and the
 * command that could bring it back releases it for good when it is destroyed. The value edits
 * capture the old and new value on construction and implement just apply, which writes whichever
 * it is given.
 */
#include "undo/kzbonecommands.h"

#include "rig/kzbonecontainer.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "scene/kztagbase.h"
#include "undo/kzhandles.h"
#include "undo/kzundomacro.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace {

using kzundo::resolve;
using kzundo::handleOf;

// Every bone of a detached subtree copy takes its copy item as its item.
void adoptBoneItems(QTreeWidgetItem *copy)
{
    // A cloned item carries the same node address as its original, so the bone can be found from
    // the copy alone, even after the original has been deleted.
    QList<QTreeWidgetItem *> items;
    appendTreeItems(items, copy);
    for (QTreeWidgetItem *item : qAsConst(items)) {
        if (auto *bone = qobject_cast<KZBone *>(nodeFromItem(item)))
            bone->setItem(item);
    }
}

// The live bone's item, when it lies in its skeleton's tree.
QTreeWidgetItem *itemInTree(const KZBone *bone, const KZBoneContainer *container)
{
    if (!bone || !container || bone->isDeleted() || !bone->item())
        return nullptr;
    // An item can exist outside the tree: the bones of a deleted subtree hang on a detached copy,
    // which belongs to no tree widget.
    return bone->item()->treeWidget() == container->boneTree() ? bone->item() : nullptr;
}

// Inserts a detached item under the parent bone's item at the index, or at the top level.
void insertBoneItem(QTreeWidget *tree, KZBone *parent, int index, QTreeWidgetItem *item)
{
    // Falls back to the top level when the parent is gone or has no item in this tree. The index
    // is clamped, so 5 under a parent with 3 children appends at 3.
    if (parent && parent->item() && parent->item()->treeWidget() == tree)
        parent->item()->insertChild(qBound(0, index, parent->item()->childCount()), item);
    else
        tree->insertTopLevelItem(qBound(0, index, tree->topLevelItemCount()), item);
}

void makeCurrentItem(QTreeWidget *tree, QTreeWidgetItem *item)
{
    // Deleting an item lets the tree pick a new current one, possibly this very item, and setting
    // it again would then signal nothing. Clearing first makes the second call a real change.
    tree->setCurrentItem(nullptr);
    tree->setCurrentItem(item);
}

// The bone's skeleton makes its current bone the document's.
void selectCurrentBone(const KZBoneContainer *container)
{
    if (KZSolution *solution = KZSolution::instance())
        solution->selectBone(container ? container->currentBone() : nullptr);
}

KZBoneContainer *boneContainerOf(const KZBone *bone)
{
    return bone ? qobject_cast<KZBoneContainer *>(bone->ctrlContainer()) : nullptr;
}

// The three low bits of a bone's partFlags are the part selection handled here; the selection
// commands carry the remaining bits over unchanged.
constexpr quint8 kPartMask = 0x07;

} // namespace

// Deletes a bone that no undo step can bring back. It works from handles because it runs later,
// when the skeleton or the bone may already be gone, and it does nothing if the skeleton no longer
// lists the bone.
void releaseBoneForGood(quint64 containerHandle, quint64 boneHandle)
{
    auto *container = resolve<KZBoneContainer>(containerHandle);
    auto *bone = resolve<KZBone>(boneHandle);
    if (!container || !bone || !container->containsBone(bone))
        return;
    container->releaseBone(bone);
    KZProject *project = KZProject::instance();
    // References are purged while the bone still exists, as the project needs the pointer to find
    // them. Only then does the bone leave the list and get deleted.
    if (project)
        project->purgeBoneReferences(bone);
    container->removeBone(bone);
    delete bone;
    // The hierarchy is rebuilt without the bone before the project brings its bone references up
    // to date.
    container->rebuildHierarchy();
    if (project)
        project->updateBoneReferences();
}

// --- holdBoneHierarchyCommand -------------------------------------------------------------------

holdBoneHierarchyCommand::holdBoneHierarchyCommand(KZBoneContainer *container, bool first)
    : m_container(handleOf(container))
    , m_first(first)
{
    setText(QObject::tr("Add Bone"));
    setTargetNode(container);
}

void holdBoneHierarchyCommand::redo()
{
    countRedo();
    // Two of these steps bracket a batch of bone edits, the first with m_first true and the last
    // with it false. Redo runs hold, edits, release; undo starts from the last step, which then
    // holds, and ends at the first, which releases. The rebuild is thus held around the batch in
    // both directions.
    if (auto *container = resolve<KZBoneContainer>(m_container))
        m_first ? container->holdHierarchy() : container->releaseHierarchy();
}

void holdBoneHierarchyCommand::undo()
{
    countUndo();
    if (auto *container = resolve<KZBoneContainer>(m_container))
        m_first ? container->releaseHierarchy() : container->holdHierarchy();
}

// --- addBoneCommand ----------------------------------------------------------------------------

addBoneCommand::addBoneCommand(KZBoneContainer *container, KZBone *bone, KZBone *parent)
    : m_container(handleOf(container))
    , m_bone(handleOf(bone))
    , m_parent(handleOf(parent))
{
    setText(QObject::tr("Add Bone"));
    setTargetNode(container);
    // The skeleton lists the bone from construction on, before the first redo. The check keeps a
    // bone that is already listed from being entered twice.
    if (container && bone && !container->containsBone(bone))
        container->addBone(bone);
}

addBoneCommand::~addBoneCommand()
{
    // Destroyed while not applied, the step was the last thing that could show the bone, so the
    // bone goes too. While applied, the bone belongs to the document and stays.
    if (!m_applied) {
        // Copied to locals because the deferred function runs after this command is gone and must
        // not reach its members.
        const quint64 container = m_container;
        const quint64 bone = m_bone;
        releaseLater([container, bone] { releaseBoneForGood(container, bone); });
    }
}

void addBoneCommand::redo()
{
    countRedo();
    m_applied = true;
    auto *container = resolve<KZBoneContainer>(m_container);
    auto *bone = resolve<KZBone>(m_bone);
    if (!container || !bone)
        return;
    bone->setDeleted(false);
    // Undo deletes the item, so each redo makes a new one.
    QTreeWidgetItem *item = KZBoneContainer::makeBoneItem(bone);
    bone->setItem(item);
    auto *parent = resolve<KZBone>(m_parent);
    // A parent without an item in this skeleton's tree cannot take the child; the bone then
    // becomes a root.
    if (parent && parent->item() && parent->item()->treeWidget() == container->boneTree())
        parent->item()->addChild(item);
    else
        container->boneTree()->addTopLevelItem(item);
    container->rebuildHierarchy();
    // Made current only after the rebuild, so that whatever reacts to the change meets a hierarchy
    // that already has the bone.
    container->boneTree()->setCurrentItem(item);
}

void addBoneCommand::undo()
{
    countUndo();
    m_applied = false;
    auto *container = resolve<KZBoneContainer>(m_container);
    auto *bone = resolve<KZBone>(m_bone);
    // A missing skeleton does not stop the undo here: the bone must still lose its item, and only
    // the rebuild is left out.
    if (!bone)
        return;
    bone->setDeleted(true);
    // Deleting an item also takes it out of its tree. The bone's pointer is cleared right after,
    // as it would otherwise point at freed memory.
    delete bone->item();
    bone->setItem(nullptr);
    if (container)
        container->rebuildHierarchy();
}

// --- deleteBoneCommand -------------------------------------------------------------------------

deleteBoneCommand::deleteBoneCommand(KZBoneContainer *container, KZBone *bone)
    : m_container(handleOf(container))
    , m_bone(handleOf(bone))
{
    setText(QObject::tr("Delete Bone"));
    setTargetNode(container);
    if (container)
        container->setStructureDirty(true);
}

deleteBoneCommand::~deleteBoneCommand()
{
    // After an undo the subtree is back in the tree and this command owns nothing.
    if (!m_applied)
        return;
    const quint64 container = m_container;
    const QList<quint64> bones = m_subtree;
    QTreeWidgetItem *copy = m_copy;
    // The deferred function takes over the detached copy and deletes it as its last act.
    m_copy = nullptr;
    releaseLater([container, bones, copy] {
        // Releases the bones of the whole subtree, not just the one the command was made for.
        for (quint64 bone : bones)
            releaseBoneForGood(container, bone);
        // A bone that outlived the release (its container is gone or no longer lists it) must not
        // keep an item that is about to go.
        QList<QTreeWidgetItem *> items;
        appendTreeItems(items, copy);
        for (QTreeWidgetItem *item : qAsConst(items)) {
            auto *bone = qobject_cast<KZBone *>(nodeFromItem(item));
            if (bone && bone->item() == item)
                bone->setItem(nullptr);
        }
        delete copy;
    });
}

void deleteBoneCommand::redo()
{
    countRedo();
    m_applied = true;
    // Cleared before the checks, so a redo that turns out empty keeps no states or bones from an
    // earlier run.
    m_expanded.clear();
    m_subtree.clear();
    auto *container = resolve<KZBoneContainer>(m_container);
    auto *bone = resolve<KZBone>(m_bone);
    // A bone already taken out with an ancestor (a skeleton's deletion pushes one step per bone)
    // leaves this step empty.
    if (!container || !bone || bone->isDeleted() || !bone->item()
        || bone->item()->treeWidget() != container->boneTree())
        return;
    QTreeWidgetItem *item = bone->item();
    QList<QTreeWidgetItem *> items;
    appendTreeItems(items, item);
    // Whether an item is expanded is kept by the view and is not part of a clone, so it is noted
    // here. Originals and copies are listed the same way, so the entry at i belongs to the copy at
    // i.
    for (QTreeWidgetItem *member : qAsConst(items))
        m_expanded.append(member->isExpanded());

    // The clone holds the whole subtree outside the tree. It belongs to this command until undo
    // puts it back or the destructor hands it on.
    m_copy = item->clone();
    QList<QTreeWidgetItem *> copies;
    appendTreeItems(copies, m_copy);
    KZSolution *solution = KZSolution::instance();
    for (QTreeWidgetItem *copyItem : qAsConst(copies)) {
        auto *member = qobject_cast<KZBone *>(nodeFromItem(copyItem));
        if (!member)
            continue;
        // The bones move over to the copies before the originals are deleted, so none is left with
        // a dead item.
        member->setItem(copyItem);
        member->setDeleted(true);
        m_subtree.append(member->handle());
        // The document must not keep a current tag that belongs to a bone now deleted.
        if (solution && solution->currentTag()) {
            auto *tag = qobject_cast<KZTagBase *>(solution->currentTag());
            if (tag && member->containsTag(tag))
                solution->setCurrentTag(nullptr);
        }
    }
    // The place is read while the item is still in the tree. Deleting B from the siblings A, B, C
    // stores index 1, and undo inserts there to give A, B, C again. Parent handle 0 stands for the
    // top level.
    if (QTreeWidgetItem *parentItem = item->parent()) {
        m_oldIndex = parentItem->indexOfChild(item);
        m_oldParent = handleOf(nodeFromItem(parentItem));
    } else {
        m_oldIndex = container->boneTree()->indexOfTopLevelItem(item);
        m_oldParent = 0;
    }
    for (int i = 0; i < copies.size() && i < m_expanded.size(); ++i)
        copies.at(i)->setExpanded(m_expanded.at(i));
    delete item;
    container->rebuildHierarchy();
    // Clears the neighbour the tree may have made current when the item went.
    container->boneTree()->setCurrentItem(nullptr);
}

void deleteBoneCommand::undo()
{
    countUndo();
    m_applied = false;
    // The bones return to the document, so the destructor must not find them listed here.
    m_subtree.clear();
    auto *container = resolve<KZBoneContainer>(m_container);
    QTreeWidgetItem *copy = m_copy;
    // From here the copy belongs to this function, which either inserts it into the tree or
    // deletes it when the skeleton is gone.
    m_copy = nullptr;
    if (!copy)
        return;
    QList<QTreeWidgetItem *> copies;
    appendTreeItems(copies, copy);
    if (!container) {
        delete copy;
        return;
    }
    // The bones already have the copies as their items since redo, so clearing the deleted flag is
    // enough.
    for (QTreeWidgetItem *item : qAsConst(copies)) {
        if (auto *member = qobject_cast<KZBone *>(nodeFromItem(item)))
            member->setDeleted(false);
    }
    QTreeWidget *tree = container->boneTree();
    auto *parent = resolve<KZBone>(m_oldParent);
    if (parent && parent->item() && parent->item()->treeWidget() == tree)
        parent->item()->insertChild(qBound(0, m_oldIndex, parent->item()->childCount()), copy);
    else
        tree->insertTopLevelItem(qBound(0, m_oldIndex, tree->topLevelItemCount()), copy);
    // Expansion only takes hold on items that are in a tree, hence after the insert.
    for (int i = 0; i < copies.size() && i < m_expanded.size(); ++i)
        copies.at(i)->setExpanded(m_expanded.at(i));
    copy->setSelected(true);
    auto *bone = resolve<KZBone>(m_bone);
    if (bone) {
        // Setting a text equal to the present one signals nothing; blanking it first makes sure
        // the name, which may differ from the one cloned, is announced to the view.
        copy->setText(0, QString());
        copy->setText(0, bone->name());
        bone->setSelected(true);
    }
    container->rebuildHierarchy();
    tree->setCurrentItem(copy);
}

// --- Flags, view type and limits ---------------------------------------------------------------

setFloatBoneCommand::setFloatBoneCommand(KZNode *target, KZBone *bone, bool flag)
    : KZValueCommand(QObject::tr("Set Float"), bone, target, bone && bone->floating, flag)
{
}

void setFloatBoneCommand::apply(const bool &value)
{
    if (auto *bone = target<KZBone>())
        bone->floating = value;
}

setMovableBoneCommand::setMovableBoneCommand(KZNode *target, KZBone *bone, bool flag)
    : KZValueCommand(QObject::tr("Set Movable"), bone, target, bone && bone->movable, flag)
{
}

// As with the other value edits, a bone that no longer resolves is skipped, both on undo and on
// redo.
void setMovableBoneCommand::apply(const bool &value)
{
    if (auto *bone = target<KZBone>())
        bone->movable = value;
}

// Takes the present view type as the old value, or 0 without a bone.
editBoneViewTypeCommand::editBoneViewTypeCommand(KZNode *target, KZBone *bone, int viewType)
    : KZValueCommand(QObject::tr("Edit Bone"), bone, target, bone ? bone->viewType() : 0, viewType)
{
}

void editBoneViewTypeCommand::apply(const int &value)
{
    if (auto *bone = target<KZBone>())
        bone->setViewType(value);
}

// The limit is stored whole, so undo restores all its parts together; without a bone a default
// limit stands in as the old value.
editBoneLimitHPBCommand::editBoneLimitHPBCommand(KZNode *target, KZBone *bone, const KZBoneLimitHPB &limit)
    : KZValueCommand(QObject::tr("Edit Bone"), bone, target, bone ? bone->limitHPB() : KZBoneLimitHPB(),
                     limit)
{
}

void editBoneLimitHPBCommand::apply(const KZBoneLimitHPB &value)
{
    if (auto *bone = target<KZBone>())
        bone->setLimitHPB(value);
}

// --- moveCtrlNodeCommand -----------------------------------------------------------------------

moveCtrlNodeCommand::moveCtrlNodeCommand(int mode, KZBone *reference, KZBone *bone)
    : m_mode(mode)
    , m_reference(handleOf(reference))
    , m_bone(handleOf(bone))
{
    setText(QObject::tr("Move Node"));
    setTargetNode(boneContainerOf(bone));
}

// Shared by pushMoveBone, which asks before making a command, and by redo, which asks again each
// time it runs.
bool moveCtrlNodeCommand::canMove(int mode, const KZBone *reference, const KZBone *bone)
{
    if (!bone || !KZNodeRegistry::isLive(bone))
        return false;
    const KZBoneContainer *container = boneContainerOf(bone);
    QTreeWidgetItem *item = itemInTree(bone, container);
    if (!item)
        return false;
    // A move to the end of the top level needs no reference, so the reference is not looked at.
    if (mode == 0)
        return true;
    if (mode < 0 || mode > 3 || !reference || !KZNodeRegistry::isLive(reference))
        return false;
    // Looked up in the moved bone's skeleton, which refuses a reference that lies in another one.
    QTreeWidgetItem *referenceItem = itemInTree(reference, container);
    if (!referenceItem)
        return false;
    return isValidItemDrop(mode, item, referenceItem);
}

bool pushMoveBone(int mode, KZBone *reference, KZBone *bone)
{
    KZSolution *solution = KZSolution::instance();
    // Asked before the macro opens, so a refused move leaves no empty undo step behind.
    if (!solution || !moveCtrlNodeCommand::canMove(mode, reference, bone))
        return false;
    KZUndoMacro macro(solution, QObject::tr("Move Node"));
    solution->pushCommand(new moveCtrlNodeCommand(mode, reference, bone));
    return true;
}

void moveCtrlNodeCommand::redo()
{
    countRedo();
    auto *bone = resolve<KZBone>(m_bone);
    auto *reference = resolve<KZBone>(m_reference);
    // The result is kept for undo, which has nothing to reverse when the move was refused.
    m_applied = canMove(m_mode, reference, bone);
    if (!m_applied)
        return;
    KZBoneContainer *container = boneContainerOf(bone);
    QTreeWidget *tree = container->boneTree();
    QTreeWidgetItem *item = bone->item();
    QTreeWidgetItem *referenceItem = reference ? reference->item() : nullptr;

    // The old place is read before the copy goes in, since a copy inserted ahead of the item would
    // shift its index.
    if (QTreeWidgetItem *parentItem = item->parent()) {
        m_oldIndex = parentItem->indexOfChild(item);
        m_oldParent = handleOf(nodeFromItem(parentItem));
    } else {
        m_oldIndex = tree->indexOfTopLevelItem(item);
        m_oldParent = 0;
    }
    // The clone brings the children along, so the whole branch moves with the bone.
    QTreeWidgetItem *copy = item->clone();
    switch (m_mode) {
    case 0:
        tree->addTopLevelItem(copy);
        break;
    case 1:
        referenceItem->addChild(copy);
        break;
    case 2:
        tree->insertTopLevelItem(tree->indexOfTopLevelItem(referenceItem), copy);
        break;
    // Mode 3, as canMove refuses values outside 0 to 3. The reference must have a parent here.
    default: {
        QTreeWidgetItem *parent = referenceItem->parent();
        parent->insertChild(parent->indexOfChild(referenceItem), copy);
        break;
    }
    }
    // Needs both branches at once: the original still there to read from and the copy already in
    // the tree to take the states.
    copyTreeItemState(item, copy);
    // The bones must have their new items before the old ones are deleted on the next line.
    adoptBoneItems(copy);
    delete item;
    makeCurrentItem(tree, copy);
    container->rebuildHierarchy();
}

void moveCtrlNodeCommand::undo()
{
    countUndo();
    if (!m_applied)
        return;
    m_applied = false;
    auto *bone = resolve<KZBone>(m_bone);
    KZBoneContainer *container = boneContainerOf(bone);
    // Also covers a bone that is gone: it has no skeleton, and the lookup then returns null.
    QTreeWidgetItem *current = itemInTree(bone, container);
    if (!current)
        return;
    QTreeWidget *tree = container->boneTree();
    // The old index counted the siblings without the moved item: it leaves before the copy goes
    // in, and the copy takes the states once it is in the tree.
    QList<QTreeWidgetItem *> items;
    appendTreeItems(items, current);
    // Expanded and hidden states are not cloned, and the originals are deleted before the copy is
    // in the tree, so they are kept here in between.
    QList<QPair<bool, bool>> states;
    for (const QTreeWidgetItem *item : qAsConst(items))
        states.append({item->isExpanded(), item->isHidden()});
    QTreeWidgetItem *copy = current->clone();
    // Take A, B, C with C moved before A, so the old index is 2 and the tree reads C, A, B.
    // Deleting C first leaves A, B, and inserting at 2 gives A, B, C. Were C still there during
    // the insert, the outcome would be A, C, B.
    delete current;
    insertBoneItem(tree, resolve<KZBone>(m_oldParent), m_oldIndex, copy);
    QList<QTreeWidgetItem *> copies;
    appendTreeItems(copies, copy);
    for (int i = 0; i < copies.size() && i < states.size(); ++i) {
        copies.at(i)->setExpanded(states.at(i).first);
        copies.at(i)->setHidden(states.at(i).second);
    }
    // Until this call the bones still point at the items deleted above, so nothing before it may
    // go through bone->item().
    adoptBoneItems(copy);
    makeCurrentItem(tree, copy);
    container->rebuildHierarchy();
}

// --- moveBoneToOtherContainerCommand ----------------------------------------------------------

moveBoneToOtherContainerCommand::moveBoneToOtherContainerCommand(KZBoneContainer *source,
                                                                 KZBoneContainer *target, KZBone *bone)
    : m_source(handleOf(source))
    , m_target(handleOf(target))
    , m_bone(handleOf(bone))
{
    setText(QObject::tr("Move Bone"));
    setTargetNode(source);
    // Moves only between two different skeletons and only a live bone that the source lists;
    // otherwise no copy is made.
    if (!source || !target || source == target || !bone || bone->isDeleted() || !source->containsBone(bone))
        return;
    KZBone *copy = bone->clone(false);
    // The copy joins the target's list at once but counts as deleted until redo shows it.
    copy->setDeleted(true);
    target->addBone(copy);
    m_copy = copy->handle();
}

moveBoneToOtherContainerCommand::~moveBoneToOtherContainerCommand()
{
    // Once applied, the copy is part of the document and outlives the command. Otherwise nothing
    // can show it any more and it is released from the target.
    if (m_applied || !m_copy)
        return;
    const quint64 target = m_target;
    const quint64 copy = m_copy;
    releaseLater([target, copy] { releaseBoneForGood(target, copy); });
}

KZBone *moveBoneToOtherContainerCommand::copy() const
{
    return resolve<KZBone>(m_copy);
}

void moveBoneToOtherContainerCommand::redo()
{
    countRedo();
    auto *target = resolve<KZBoneContainer>(m_target);
    auto *bone = resolve<KZBone>(m_bone);
    KZBone *copy = this->copy();
    if (!target || !bone || !copy)
        return;
    // Set after the checks, so undo and the destructor see only a move that took place.
    m_applied = true;
    copy->setDeleted(false);
    QTreeWidgetItem *item = KZBoneContainer::makeBoneItem(copy);
    copy->setItem(item);
    target->boneTree()->addTopLevelItem(item);
    // The original is flagged, not removed, so undo only has to clear the flag.
    bone->setDeleted(true);
    target->rebuildHierarchy();
    KZSolution *solution = KZSolution::instance();
    if (KZProject *project = KZProject::instance())
        project->collectSelection();
    if (solution)
        solution->selectNode(target);
    // The target skeleton becomes the selected node first and its new bone the current item last,
    // so the step ends on the moved bone.
    target->boneTree()->setCurrentItem(item);
}

void moveBoneToOtherContainerCommand::undo()
{
    countUndo();
    if (!m_applied)
        return;
    m_applied = false;
    auto *target = resolve<KZBoneContainer>(m_target);
    if (auto *bone = resolve<KZBone>(m_bone))
        bone->setDeleted(false);
    if (KZBone *copy = this->copy()) {
        // The copy stays in the target's list for a later redo, which makes it a new item.
        copy->setDeleted(true);
        delete copy->item();
        copy->setItem(nullptr);
    }
    if (target)
        target->rebuildHierarchy();
    if (KZProject *project = KZProject::instance())
        project->collectSelection();
    if (KZSolution *solution = KZSolution::instance())
        solution->selectNode(resolve<KZBoneContainer>(m_source));
}

// --- setCtrlParentCommand ----------------------------------------------------------------------

setCtrlParentCommand::setCtrlParentCommand(KZNode *target, KZCtrlNode *node, KZCtrlNode *newParent)
    : KZValueCommand(QObject::tr("Set Parent"), node, target, node ? handleOf(node->ctrlParent()) : 0,
                     handleOf(newParent))
{
}

void setCtrlParentCommand::apply(const quint64 &to)
{
    // The parent being left depends on the direction. For a change from P to Q, redo writes Q and
    // leaves P, while undo writes P and leaves Q.
    const quint64 from = isUndoing() ? newValue() : oldValue();
    auto *node = target<KZCtrlNode>();
    if (!node || node->isDeleted())
        return;
    auto *newParent = resolve<KZCtrlNode>(to);
    node->setCtrlParent(newParent);
    // Removing comes before adding, so a node whose old and new parent are the same still ends up
    // listed as its child.
    if (auto *oldParent = resolve<KZCtrlNode>(from))
        oldParent->removeChild(node);
    if (newParent)
        newParent->addChild(node);
}

// --- Selection ---------------------------------------------------------------------------------

selectBoneCommand::selectBoneCommand(KZNode *target, KZBone *bone, bool selected, int mask)
    : KZValueCommand(QObject::tr("Select Bone"), bone, target,
                     kzbonecommands::Selection{bone && bone->isSelected(), bone ? bone->partFlags & kPartMask
                                                                                : 0},
                     kzbonecommands::Selection{selected, mask & kPartMask})
{
}

void selectBoneCommand::apply(const kzbonecommands::Selection &selection)
{
    auto *bone = target<KZBone>();
    if (!bone || bone->isDeleted())
        return;
    // Replaces the low three bits only: flags 0x0A with mask 5 give 0x08 | 0x05 = 0x0D.
    bone->partFlags = quint8((bone->partFlags & ~kPartMask) | (selection.mask & kPartMask));
    bone->setSelected(selection.selected);
    selectCurrentBone(boneContainerOf(bone));
}

selectAllBoneCommand::selectAllBoneCommand(KZBoneContainer *container, bool select)
    : m_container(handleOf(container))
    , m_select(select)
{
    setText(QObject::tr("Select Bone"));
    setTargetNode(container);
    if (!container)
        return;
    // Records the state of the bones that are live now. Redo and undo walk this list, so bones
    // added later are left alone.
    for (const KZBone *bone : container->bones()) {
        if (bone && !bone->isDeleted())
            m_states.append({bone->handle(), bone->isSelected(), bone->partFlags & kPartMask});
    }
}

void selectAllBoneCommand::selectCurrent() const
{
    selectCurrentBone(resolve<KZBoneContainer>(m_container));
}

void selectAllBoneCommand::redo()
{
    countRedo();
    for (const State &state : qAsConst(m_states)) {
        auto *bone = resolve<KZBone>(state.bone);
        if (!bone || bone->isDeleted())
            continue;
        // Selecting sets all three part bits and deselecting clears them; the other flags stay.
        bone->partFlags = quint8((bone->partFlags & ~kPartMask) | (m_select ? kPartMask : 0));
        bone->setSelected(m_select);
    }
    // The document's current bone is updated once after the loop, not for each bone.
    selectCurrent();
}

void selectAllBoneCommand::undo()
{
    countUndo();
    QList<KZBone *> bones;
    // Runs in two passes, so the part bits of all recorded bones are back before the first
    // setSelected call.
    for (const State &state : qAsConst(m_states)) {
        auto *bone = resolve<KZBone>(state.bone);
        if (bone && !bone->isDeleted())
            bone->partFlags = quint8((bone->partFlags & ~kPartMask) | state.mask);
        // Bones that are gone are added as null, which keeps this list in step with m_states for
        // the second pass.
        bones.append(bone);
    }
    for (int i = 0; i < m_states.size(); ++i) {
        KZBone *bone = bones.at(i);
        if (bone && !bone->isDeleted())
            bone->setSelected(m_states.at(i).selected);
    }
    selectCurrent();
}

// Sets the selected flag alone: unlike selectBoneCommand it leaves part bits and the document's
// current bone as they are.
selectCtrlChildCommand::selectCtrlChildCommand(KZNode *target, KZCtrlNode *node, bool selected)
    : KZValueCommand(QObject::tr("Select Bone"), node, target, node && node->isSelected(), selected)
{
}

void selectCtrlChildCommand::apply(const bool &value)
{
    auto *node = target<KZCtrlNode>();
    if (node && !node->isDeleted())
        node->setSelected(value);
}

// --- showCtrlChildCommand ----------------------------------------------------------------------

showCtrlChildCommand::showCtrlChildCommand(KZNode *target, KZCtrlNode *node, bool visible)
    : KZValueCommand(QObject::tr("Show Bone"), node, target, node && node->isVisible(), visible)
{
}

void showCtrlChildCommand::apply(const bool &visible)
{
    auto *node = target<KZCtrlNode>();
    if (!node || node->isDeleted())
        return;
    node->setVisible(visible);
    // The check box in column 1 mirrors the flag, so it is set here for undo and redo alike.
    if (QTreeWidgetItem *item = node->item())
        item->setCheckState(1, visible ? Qt::Checked : Qt::Unchecked);
    KZSolution *solution = KZSolution::instance();
    // The host shows the visibility of the current node, so it is told only when that is the node
    // being changed.
    if (solution && solution->currentNode() == node && solution->host())
        solution->host()->setAttributeVisibleCheck(visible);
}

// --- editBoneGeometryCommand -------------------------------------------------------------------

editBoneGeometryCommand::editBoneGeometryCommand(KZBoneContainer *container, KZBone *bone,
                                                 const KZTransformSRT &before, float lengthBefore)
    : KZValueCommand(QObject::tr("Edit Bone"), bone, container, {before, lengthBefore},
                     bone ? kzbonecommands::Geometry{{bone->scale, bone->rotation, bone->translation}, bone->lengthScale}
                          : kzbonecommands::Geometry())
{
}

void editBoneGeometryCommand::apply(const kzbonecommands::Geometry &geometry)
{
    auto *bone = target<KZBone>();
    if (!bone || bone->isDeleted())
        return;
    bone->scale = geometry.rest.scale;
    bone->rotation = geometry.rest.rotation;
    bone->translation = geometry.rest.translation;
    bone->lengthScale = geometry.length;
    // The shape is updated last, once scale, rotation, translation and length all have their new
    // values.
    bone->updateShape();
}
