#include "undo/kzbonecommands.h"

#include "rig/kzbonecontainer.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "scene/kztagbase.h"
#include "undo/kzhandles.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace {

using kzundo::resolve;
using kzundo::handleOf;

} // namespace

void releaseBoneForGood(quint64 containerHandle, quint64 boneHandle)
{
    auto *container = resolve<KZBoneContainer>(containerHandle);
    auto *bone = resolve<KZBone>(boneHandle);
    if (!container || !bone || !container->containsBone(bone))
        return;
    container->releaseBone(bone);
    KZProject *project = KZProject::instance();
    if (project)
        project->purgeBoneReferences(bone);
    container->removeBone(bone);
    delete bone;
    container->rebuildHierarchy();
    if (project)
        project->updateBoneReferences();
}

// --- addBoneCommand ----------------------------------------------------------------------------

addBoneCommand::addBoneCommand(KZBoneContainer *container, KZBone *bone, KZBone *parent)
    : m_container(handleOf(container))
    , m_bone(handleOf(bone))
    , m_parent(handleOf(parent))
{
    setText(QObject::tr("Add Bone"));
    setTargetNode(container);
    if (container && bone && !container->containsBone(bone))
        container->addBone(bone);
}

addBoneCommand::~addBoneCommand()
{
    if (!m_applied) {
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
    QTreeWidgetItem *item = KZBoneContainer::makeBoneItem(bone);
    bone->setItem(item);
    auto *parent = resolve<KZBone>(m_parent);
    if (parent && parent->item() && parent->item()->treeWidget() == container->boneTree())
        parent->item()->addChild(item);
    else
        container->boneTree()->addTopLevelItem(item);
    container->rebuildHierarchy();
    container->boneTree()->setCurrentItem(item);
}

void addBoneCommand::undo()
{
    countUndo();
    m_applied = false;
    auto *container = resolve<KZBoneContainer>(m_container);
    auto *bone = resolve<KZBone>(m_bone);
    if (!bone)
        return;
    bone->setDeleted(true);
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
    if (!m_applied)
        return;
    const quint64 container = m_container;
    const QList<quint64> bones = m_subtree;
    QTreeWidgetItem *copy = m_copy;
    m_copy = nullptr;
    releaseLater([container, bones, copy] {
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
    for (QTreeWidgetItem *member : qAsConst(items))
        m_expanded.append(member->isExpanded());

    m_copy = item->clone();
    QList<QTreeWidgetItem *> copies;
    appendTreeItems(copies, m_copy);
    KZSolution *solution = KZSolution::instance();
    for (QTreeWidgetItem *copyItem : qAsConst(copies)) {
        auto *member = qobject_cast<KZBone *>(nodeFromItem(copyItem));
        if (!member)
            continue;
        member->setItem(copyItem);
        member->setDeleted(true);
        m_subtree.append(member->handle());
        if (solution && solution->currentTag()) {
            auto *tag = qobject_cast<KZTagBase *>(solution->currentTag());
            if (tag && member->containsTag(tag))
                solution->setCurrentTag(nullptr);
        }
    }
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
    container->boneTree()->setCurrentItem(nullptr);
}

void deleteBoneCommand::undo()
{
    countUndo();
    m_applied = false;
    m_subtree.clear();
    auto *container = resolve<KZBoneContainer>(m_container);
    QTreeWidgetItem *copy = m_copy;
    m_copy = nullptr;
    if (!copy)
        return;
    QList<QTreeWidgetItem *> copies;
    appendTreeItems(copies, copy);
    if (!container) {
        delete copy;
        return;
    }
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
    for (int i = 0; i < copies.size() && i < m_expanded.size(); ++i)
        copies.at(i)->setExpanded(m_expanded.at(i));
    copy->setSelected(true);
    auto *bone = resolve<KZBone>(m_bone);
    if (bone) {
        copy->setText(0, QString());
        copy->setText(0, bone->name());
        bone->setSelected(true);
    }
    container->rebuildHierarchy();
    tree->setCurrentItem(copy);
}

// --- Flags, view type and limits ---------------------------------------------------------------

setFloatBoneCommand::setFloatBoneCommand(KZNode *target, KZBone *bone, bool flag)
    : m_bone(handleOf(bone))
    , m_old(bone && bone->floating)
    , m_new(flag)
{
    setText(QObject::tr("Set Float"));
    setTargetNode(target);
}

void setFloatBoneCommand::redo()
{
    countRedo();
    if (auto *bone = resolve<KZBone>(m_bone))
        bone->floating = m_new;
}

void setFloatBoneCommand::undo()
{
    countUndo();
    if (auto *bone = resolve<KZBone>(m_bone))
        bone->floating = m_old;
}

setMovableBoneCommand::setMovableBoneCommand(KZNode *target, KZBone *bone, bool flag)
    : m_bone(handleOf(bone))
    , m_old(bone && bone->movable)
    , m_new(flag)
{
    setText(QObject::tr("Set Movable"));
    setTargetNode(target);
}

void setMovableBoneCommand::redo()
{
    countRedo();
    if (auto *bone = resolve<KZBone>(m_bone))
        bone->movable = m_new;
}

void setMovableBoneCommand::undo()
{
    countUndo();
    if (auto *bone = resolve<KZBone>(m_bone))
        bone->movable = m_old;
}

editBoneViewTypeCommand::editBoneViewTypeCommand(KZNode *target, KZBone *bone, int viewType)
    : m_bone(handleOf(bone))
    , m_old(bone ? bone->viewType() : 0)
    , m_new(viewType)
{
    setText(QObject::tr("Edit Bone"));
    setTargetNode(target);
}

void editBoneViewTypeCommand::redo()
{
    countRedo();
    if (auto *bone = resolve<KZBone>(m_bone))
        bone->setViewType(m_new);
}

void editBoneViewTypeCommand::undo()
{
    countUndo();
    if (auto *bone = resolve<KZBone>(m_bone))
        bone->setViewType(m_old);
}

editBoneLimitHPBCommand::editBoneLimitHPBCommand(KZNode *target, KZBone *bone, const KZBoneLimitHPB &limit)
    : m_bone(handleOf(bone))
    , m_old(bone ? bone->limitHPB() : KZBoneLimitHPB())
    , m_new(limit)
{
    setText(QObject::tr("Edit Bone"));
    setTargetNode(target);
}

void editBoneLimitHPBCommand::redo()
{
    countRedo();
    if (auto *bone = resolve<KZBone>(m_bone))
        bone->setLimitHPB(m_new);
}

void editBoneLimitHPBCommand::undo()
{
    countUndo();
    if (auto *bone = resolve<KZBone>(m_bone))
        bone->setLimitHPB(m_old);
}
