/*
 * Walks the document's node tree and the bone trees of skeletons, and turns rows into nodes,
 * selections and scene-object lists. Rows hold node addresses; nodeFromItem reads one back and
 * asks the registry whether it is still live. Queries such as selectedTags and liveTreeNodes run
 * over the pre-order list of allTreeItems, so their results follow the tree. The walks down use an
 * explicit stack in place of recursion, since a tree may be very deep. Meshes, modifiers and
 * primitives are reached through the document services.
 */
#include "scene/kznodetree.h"

#include "scene/kzcontainernode.h"
#include "scene/kzctrlnode.h"
#include "scene/kzdocumentservices.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "scene/kztagbase.h"

#include <QHash>
#include <QItemSelectionModel>
#include <QPair>
#include <QSet>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVector>

namespace {

// The bone tree of a bone's skeleton; null when the node is not a bone or has no skeleton.
QTreeWidget *boneTreeOf(const KZNode *node)
{
    // The type code is tested first and the cast second, so a node with the bone code that is no
    // KZCtrlNode also ends in null.
    if (!node || node->nodeType() != N_BONE)
        return nullptr;
    auto *bone = qobject_cast<const KZCtrlNode *>(node);
    const KZDocumentServices *services = KZDocumentServices::instance();
    return bone && services ? services->boneTreeOf(bone->ctrlContainer()) : nullptr;
}

// The tree that shows a node: its skeleton's bone tree for a bone, else the node tree.
QTreeWidget *treeShowing(const KZNode *node)
{
    // A bone without a bone tree gives null and does not fall back to the node tree; the callers
    // then return an empty list.
    if (node && node->nodeType() == N_BONE)
        return boneTreeOf(node);
    return documentNodeTree();
}

} // namespace

QTreeWidget *documentNodeTree()
{
    KZSolution *solution = KZSolution::instance();
    KZSolutionHost *window = solution ? solution->host() : nullptr;
    return window ? window->nodeItemTree() : nullptr;
}

void setItemNode(QTreeWidgetItem *item, KZNode *node)
{
    if (!item)
        return;
    // An item of the tree that shows another node changes what the lists in tree order hold.
    if (item->treeWidget())
        if (KZProject *project = KZProject::instance())
            project->treeRowsChanged();
    // A null node is stored as 0, which is still a valid variant; nodeFromItem turns it back into
    // null because the registry knows no null node.
    const QVariant address = QVariant::fromValue<quint64>(quint64(quintptr(node)));
    // nodeFromItem reads column 0 only. The value in column 3 sits under its own role, so
    // unselectAllTags can rewrite that column's text without losing it.
    item->setData(0, Qt::UserRole, address);
    item->setData(3, Qt::UserRole, address);
}

KZNode *nodeFromItem(const QTreeWidgetItem *item)
{
    if (!item)
        return nullptr;
    const QVariant value = item->data(0, Qt::UserRole);
    if (!value.isValid())
        return nullptr;
    auto *node = reinterpret_cast<KZNode *>(quintptr(value.toULongLong()));
    // The registry uses the address only as a lookup key and does not dereference it, so an item
    // that outlived its node gives null and not a read of freed memory.
    return KZNodeRegistry::isLive(node) ? node : nullptr;
}

KZContainerNode *containerFromItem(const QTreeWidgetItem *item)
{
    return qobject_cast<KZContainerNode *>(nodeFromItem(item));
}

void appendTreeItems(QList<QTreeWidgetItem *> &list, QTreeWidgetItem *item)
{
    if (!item)
        return;
    // Without recursion: a tree may be 100,000 levels deep.
    QVector<QTreeWidgetItem *> pending{item};
    while (!pending.isEmpty()) {
        QTreeWidgetItem *next = pending.takeLast();
        list.append(next);
        // Children are pushed last to first because takeLast pops the newest entry. For A with
        // children B and C, and D below B, the stack goes [A], [C, B], [C, D], [C], and the list
        // becomes A, B, D, C.
        for (int i = next->childCount() - 1; i >= 0; --i)
            pending.append(next->child(i));
    }
}

namespace {

// Deletes items that are out of every tree with their subtrees. Qt deletes an item's children
// from its destructor, one level deeper each: here the leaves go first instead, each one the first
// child of its parent (which finds it at once), so that neither depth nor width costs more than
// the items.
void deleteDetachedItems(const QList<QTreeWidgetItem *> &roots)
{
    for (QTreeWidgetItem *root : roots) {
        // The path runs from the root to the item in hand. Deleting a leaf also removes it from
        // its parent, so the parent's next look at child 0 finds the following sibling. For a root
        // with children a and c, and b below a, the order is b, a, c, root.
        QVector<QTreeWidgetItem *> path{root};
        while (!path.isEmpty()) {
            QTreeWidgetItem *item = path.last();
            if (item->childCount() > 0) {
                path.append(item->child(0));
                continue;
            }
            path.removeLast();
            delete item;
        }
    }
}

} // namespace

void deleteItemTree(QTreeWidgetItem *root)
{
    if (!root)
        return;
    // Qt reports no parent for a top-level item, so the tree has to release that one. An item with
    // neither parent nor tree is detached already and goes straight to deletion.
    if (QTreeWidgetItem *parent = root->parent())
        parent->removeChild(root);
    else if (QTreeWidget *tree = root->treeWidget())
        tree->takeTopLevelItem(tree->indexOfTopLevelItem(root));
    deleteDetachedItems({root});
}

void clearNodeTree(QTreeWidget *tree)
{
    if (!tree)
        return;
    // Taking the rows out first leaves clear() no subtree to delete by recursion; it only resets
    // what the emptied tree still keeps, such as the selection.
    deleteDetachedItems(tree->invisibleRootItem()->takeChildren());
    tree->clear();
}

QList<QTreeWidgetItem *> allTreeItems(const QTreeWidget *tree)
{
    QList<QTreeWidgetItem *> items;
    if (!tree)
        return items;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        appendTreeItems(items, tree->topLevelItem(i));
    return items;
}

QList<QTreeWidgetItem *> itemAncestors(const QTreeWidget *tree, const QTreeWidgetItem *item)
{
    QList<QTreeWidgetItem *> ancestors;
    if (!tree || !item)
        return ancestors;
    for (QTreeWidgetItem *parent = item->parent(); parent; parent = parent->parent())
        ancestors.append(parent);
    return ancestors;
}

bool isValidItemDrop(int mode, const QTreeWidgetItem *moved, const QTreeWidgetItem *reference)
{
    if (!moved || !reference)
        return false;
    const auto insideMoved = [moved](const QTreeWidgetItem *item) {
        // A leaf holds nothing but itself (a reader moves each new leaf under its parent, and
        // the walk up would cost the depth each time).
        if (moved->childCount() == 0)
            return item == moved;
        for (; item; item = item->parent()) {
            if (item == moved)
                return true;
        }
        return false;
    };
    switch (mode) {
    case 1:
        // In mode 1 the reference itself becomes the parent, so dropping an item on itself or on
        // one of its descendants is refused.
        return !insideMoved(reference);
    case 2:
        // In mode 2 the item becomes top-level, and the top level cannot lie inside the moved
        // subtree, so only the reference's place needs a check.
        return !reference->parent();
    case 3:
        // In mode 3 the new parent is the reference's parent. With X below A, moving A before X is
        // refused because A would become its own parent, while moving X before a sibling below A
        // is accepted.
        return reference->parent() && !insideMoved(reference->parent());
    default:
        return false;
    }
}

bool isItemAtDepth(const QTreeWidgetItem *item, int depth)
{
    if (!item)
        return false;
    int levels = 0;
    // The climb stops as soon as depth parents are counted. With depth 2, a grandchild of a
    // top-level item reaches 2 and passes, while a child stops at 1 and fails.
    for (const QTreeWidgetItem *parent = item->parent(); parent && levels < depth; parent = parent->parent())
        ++levels;
    return levels >= depth;
}

void collapseTooDeepItems(QTreeWidget *tree)
{
    if (!tree)
        return;
    // Only items with children can be expanded; leaves are passed over without a look.
    QVector<QPair<QTreeWidgetItem *, int>> pending;
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i)
        pending.append({tree->topLevelItem(i), 0});
    while (!pending.isEmpty()) {
        // Each entry carries its depth, so no item needs a walk up to find it.
        const QPair<QTreeWidgetItem *, int> next = pending.takeLast();
        QTreeWidgetItem *item = next.first;
        const int children = item->childCount();
        if (children == 0)
            continue;
        // With the limit at 1000, an expanded item at depth 999 stays open and one at depth 1000
        // is closed. Its children are still visited, because they may be expanded as well.
        if (next.second >= MaxExpandedItemDepth && item->isExpanded())
            item->setExpanded(false);
        for (int i = children - 1; i >= 0; --i)
            pending.append({item->child(i), next.second + 1});
    }
}

void keepExpandedItemsShallow(QTreeWidget *tree)
{
    // The tree is also the context object, so the connection ends with it. Closing the item inside
    // the handler emits the collapsed signal, not this one, so the handler does not call itself
    // again.
    QObject::connect(tree, &QTreeWidget::itemExpanded, tree, [](QTreeWidgetItem *item) {
        if (isItemAtDepth(item, MaxExpandedItemDepth))
            item->setExpanded(false);
    });
}

void copyTreeItemState(QTreeWidgetItem *from, QTreeWidgetItem *to)
{
    QList<QTreeWidgetItem *> source;
    QList<QTreeWidgetItem *> target;
    appendTreeItems(source, from);
    appendTreeItems(target, to);
    // Only the sizes are compared, not the shapes. Items are paired by position, so the caller has
    // to pass subtrees built alike, such as a row and its copy.
    if (source.isEmpty() || source.size() != target.size())
        return;
    for (int i = 0; i < source.size(); ++i) {
        target.at(i)->setExpanded(source.at(i)->isExpanded());
        target.at(i)->setHidden(source.at(i)->isHidden());
    }
}

void unselectAllTags(QTreeWidget *tree)
{
    for (QTreeWidgetItem *item : allTreeItems(tree)) {
        KZContainerNode *node = containerFromItem(item);
        if (!node)
            continue;
        bool changed = false;
        // Tags flagged deleted are unselected too, unlike in selectedTags, which skips them.
        for (KZTagBase *tag : node->tags()) {
            if (tag->isSelected()) {
                tag->setSelected(false);
                changed = true;
            }
        }
        if (changed) {
            // Qt ignores a text equal to the one already stored, so writing the empty text alone
            // could change nothing. The blank in between forces a change, and the column ends up
            // empty again.
            item->setText(3, QStringLiteral(" "));
            item->setText(3, QString());
        }
    }
}

QList<QTreeWidgetItem *> selectedRootItems(const QTreeWidget *tree)
{
    QList<QTreeWidgetItem *> roots;
    if (!tree)
        return roots;
    for (QTreeWidgetItem *item : tree->selectedItems()) {
        // Up to the first covering ancestor only: in a selected chain that is the parent.
        bool covered = false;
        for (QTreeWidgetItem *ancestor = item->parent(); ancestor && !covered; ancestor = ancestor->parent()) {
            KZContainerNode *node = containerFromItem(ancestor);
            // An ancestor covers the item only when its row and its node are both selected. With A
            // above B above C and only A and C selected, the climb from C passes B and stops at A,
            // so A is the one root.
            covered = ancestor->isSelected() && node && node->isSelected();
        }
        if (!covered)
            roots.append(item);
    }
    return roots;
}

QList<KZContainerNode *> selectedRowNodes(const QTreeWidget *tree)
{
    QList<KZContainerNode *> nodes;
    if (!tree)
        return nodes;
    for (KZContainerNode *node : KZContainerNode::selectedNodes()) {
        QTreeWidgetItem *item = node->item();
        // A flagged node may have no row, a row in another tree, or a row that now carries a
        // different node; each of these is left out.
        if (item && item->treeWidget() == tree && containerFromItem(item) == node)
            nodes.append(node);
    }
    return nodes;
}

namespace {

// The model index of an item of the tree (column 0), found from its parent's, which is kept in
// known: the indices of a chain cost one step each.
QModelIndex nodeTreeIndex(QTreeWidget *tree, QTreeWidgetItem *item, QHash<QTreeWidgetItem *, QModelIndex> &known)
{
    QVector<QTreeWidgetItem *> path;
    QModelIndex index;
    // The climb stops at the nearest ancestor whose index is known, or below the invisible root.
    // For the invisible root itself the loop does nothing and the invalid index is returned, which
    // is how the model names its top level.
    for (QTreeWidgetItem *up = item; up && up != tree->invisibleRootItem(); up = up->parent()) {
        const auto it = known.constFind(up);
        if (it != known.constEnd()) {
            index = it.value();
            break;
        }
        path.append(up);
    }
    // The path was gathered from the bottom up and is resolved from the top down, because each
    // index needs its parent's. With B known and C its child, only C is looked up.
    for (int k = path.size() - 1; k >= 0; --k) {
        QTreeWidgetItem *child = path.at(k);
        QTreeWidgetItem *parent = child->parent() ? child->parent() : tree->invisibleRootItem();
        index = tree->model()->index(parent->indexOfChild(child), 0, index);
        known.insert(child, index);
    }
    return index;
}

} // namespace

void selectTreeItems(QTreeWidget *tree, const QList<QTreeWidgetItem *> &items)
{
    if (!tree || !tree->selectionModel())
        return;
    // The items by parent; each parent's children are walked once to find the rows, and runs of
    // rows become one range.
    QHash<QTreeWidgetItem *, QSet<QTreeWidgetItem *>> byParent;
    // The hash has no fixed order, so this list keeps the parents in the order they first appear.
    QList<QTreeWidgetItem *> parents;
    for (QTreeWidgetItem *item : items) {
        if (!item || item->treeWidget() != tree)
            continue;
        QTreeWidgetItem *parent = item->parent() ? item->parent() : tree->invisibleRootItem();
        auto it = byParent.find(parent);
        if (it == byParent.end()) {
            parents.append(parent);
            it = byParent.insert(parent, {});
        }
        it->insert(item);
    }
    const int lastColumn = qMax(0, tree->columnCount() - 1);
    QHash<QTreeWidgetItem *, QModelIndex> known;
    QItemSelection selection;
    for (QTreeWidgetItem *parent : qAsConst(parents)) {
        const QSet<QTreeWidgetItem *> &chosen = byParent[parent];
        const QModelIndex parentIndex = nodeTreeIndex(tree, parent, known);
        int first = -1;
        const int count = parent->childCount();
        // The loop runs one row past the last child so that a run reaching the end is closed too.
        // With 5 children and rows 1, 2 and 4 chosen, row 3 closes the range 1 to 2 and row 5
        // closes the range 4 to 4.
        for (int row = 0; row <= count; ++row) {
            const bool in = row < count && chosen.contains(parent->child(row));
            if (in && first < 0)
                first = row;
            if (!in && first >= 0) {
                selection.select(tree->model()->index(first, 0, parentIndex),
                                 tree->model()->index(row - 1, lastColumn, parentIndex));
                first = -1;
            }
        }
    }
    if (!selection.isEmpty())
        tree->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QList<KZNode *> selectedSameTypeNodes(KZNode *object)
{
    QList<KZNode *> nodes;
    if (!object)
        return nodes;
    const quint32 code = object->nodeType();
    auto *tag = qobject_cast<KZTagBase *>(object);
    // A tag has no row of its own and shows in its owner's row, so the owner decides which tree is
    // searched.
    QTreeWidget *tree = tag ? treeShowing(tag->owner()) : treeShowing(object);
    if (!tree)
        return nodes;
    for (QTreeWidgetItem *item : allTreeItems(tree)) {
        KZContainerNode *node = containerFromItem(item);
        if (!node)
            continue;
        if (tag) {
            for (KZTagBase *other : node->tags()) {
                if (other->nodeType() == code && other->isSelected())
                    nodes.append(other);
            }
        } else if (node->nodeType() == code && node->isSelected()) {
            nodes.append(node);
        }
    }
    return nodes;
}

QList<KZTagBase *> selectedTags(const QTreeWidget *tree, const KZNode *filter)
{
    QList<KZTagBase *> tags;
    for (QTreeWidgetItem *item : allTreeItems(tree)) {
        KZContainerNode *node = containerFromItem(item);
        if (!node)
            continue;
        for (KZTagBase *tag : node->tags()) {
            if (!tag->isSelected() || tag->isDeleted())
                continue;
            // The filter counts only through its type code; it need not be a tag of this tree or
            // be selected.
            if (filter && tag->nodeType() != filter->nodeType())
                continue;
            tags.append(tag);
        }
    }
    return tags;
}

QList<KZContainerNode *> liveTreeNodes(const KZNode *node)
{
    QList<KZContainerNode *> nodes;
    if (!node)
        return nodes;
    // A missing tree needs no check here, because allTreeItems returns an empty list for null.
    for (QTreeWidgetItem *item : allTreeItems(treeShowing(node))) {
        KZContainerNode *member = containerFromItem(item);
        if (member && !member->isDeleted())
            nodes.append(member);
    }
    return nodes;
}

void appendSceneObject(KZNode *node, QList<KZMeshNode *> &meshes, QList<KZPrimitiveNode *> &primitives,
                       QList<KZModifierNode *> &modifiers, QList<KZCtrlNode *> &ctrls,
                       QList<KZMeshNode *> &renderMeshes)
{
    if (!node)
        return;
    const KZDocumentServices *services = KZDocumentServices::instance();
    const quint32 code = node->nodeType();
    // The classes of meshes, modifiers and primitives lie above the scene: the services tell
    // them (without services the lists of those kinds stay empty).
    if (code == N_MESH) {
        if (KZMeshNode *mesh = services ? services->meshOf(node) : nullptr) {
            meshes.append(mesh);
            // A plain mesh is its own render mesh, so it enters both lists.
            renderMeshes.append(mesh);
        }
    } else if (isModifier(code)) {
        if (KZModifierNode *modifier = services ? services->modifierOf(node) : nullptr) {
            modifiers.append(modifier);
            // A modifier without a result mesh still enters its own list but adds nothing to the
            // render meshes. For a mesh M followed by a modifier with result R, the render meshes
            // are M, R.
            if (KZMeshNode *output = services->resultMeshOf(node))
                renderMeshes.append(output);
        }
    } else if (isPrimitive(code)) {
        if (KZPrimitiveNode *primitive = services ? services->primitiveOf(node) : nullptr) {
            primitives.append(primitive);
            if (KZMeshNode *output = services->resultMeshOf(node))
                renderMeshes.append(output);
        }
    } else if (isCtrl(code)) {
        // Controls are a class the scene knows itself, so they are collected even without
        // services.
        if (auto *ctrl = qobject_cast<KZCtrlNode *>(node))
            ctrls.append(ctrl);
    }
}

void collectSceneObjects(const QTreeWidget *tree, QList<KZMeshNode *> &meshes,
                         QList<KZPrimitiveNode *> &primitives, QList<KZModifierNode *> &modifiers,
                         QList<KZCtrlNode *> &ctrls, QList<KZMeshNode *> &renderMeshes)
{
    // The lists belong to the caller and may hold entries of an earlier walk; without emptying
    // them, each rebuild would add the same objects again.
    meshes.clear();
    primitives.clear();
    modifiers.clear();
    ctrls.clear();
    renderMeshes.clear();
    for (QTreeWidgetItem *item : allTreeItems(tree))
        appendSceneObject(nodeFromItem(item), meshes, primitives, modifiers, ctrls, renderMeshes);
}

void rebuildChangedModifierStacks()
{
    // Without services this does nothing.
    if (KZDocumentServices *services = KZDocumentServices::instance())
        services->rebuildChangedModifierStacks();
}
