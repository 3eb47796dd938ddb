#pragma once

#include <QList>

class KZContainerNode;
class KZCtrlNode;
class KZMeshNode;
class KZModifierNode;
class KZNode;
class KZPrimitiveNode;
class KZTagBase;
class QTreeWidget;
class QTreeWidgetItem;

// Walks over the node tree (the scene's hierarchy) and over the bone trees of skeletons. Every item
// carries its node's address in column 0 under Qt::UserRole (the value 256), as an unsigned 64-bit
// integer; the commands that create items store it in column 3 as well.

// The document's node tree, or null without a document.
QTreeWidget *documentNodeTree();

// Stores the node's address in columns 0 and 3 of the item.
void setItemNode(QTreeWidgetItem *item, KZNode *node);
// The node stored in column 0; null for a null item, an item without a node, or an address that
// names no live node.
KZNode *nodeFromItem(const QTreeWidgetItem *item);
KZContainerNode *containerFromItem(const QTreeWidgetItem *item);

// Every item of the tree: each top-level item, in order, followed by its descendants in pre-order.
QList<QTreeWidgetItem *> allTreeItems(const QTreeWidget *tree);
// Appends the item and then its descendants in pre-order; nothing for a null item.
void appendTreeItems(QList<QTreeWidgetItem *> &list, QTreeWidgetItem *item);
// Deletes an item with its subtree (taken out of its parent or tree first) level by level, so that
// a deep subtree costs no deep recursion inside Qt; nothing for a null item.
void deleteItemTree(QTreeWidgetItem *root);
// Deletes every item of the tree the same way.
void clearNodeTree(QTreeWidget *tree);
// The item's parent, its parent's parent and so on, nearest first; empty for a null tree or item.
QList<QTreeWidgetItem *> itemAncestors(const QTreeWidget *tree, const QTreeWidgetItem *item);
// Whether a drop keeps the moved item (with its subtree) in its tree: mode 1 under the reference,
// 2 before a top-level reference, 3 before a reference that has a parent. The new parent must not
// be the moved item or lie below it, or the subtree would leave with the old item.
bool isValidItemDrop(int mode, const QTreeWidgetItem *moved, const QTreeWidgetItem *reference);
// Qt's tree view lays out the rows below an expanded row by recursion, one level of the stack per
// level of the tree. The trees of the program keep every item at this depth or deeper collapsed
// (top-level items are at depth 0), so that a tree of any depth shows; its items stay in the tree.
constexpr int MaxExpandedItemDepth = 1000;
// Whether the item lies depth levels below the top level or deeper; walks up depth parents at most.
bool isItemAtDepth(const QTreeWidgetItem *item, int depth);
// Collapses every item of the tree at MaxExpandedItemDepth or deeper, walking without recursion.
void collapseTooDeepItems(QTreeWidget *tree);
// Has an item of the tree expanded that deep (by the user, a command or a file) close again at
// once. A tree calls it once, and collapseTooDeepItems before each layout of its rows.
void keepExpandedItemsShallow(QTreeWidget *tree);
// Copies the expanded and hidden state of each item of one subtree to the item at the same
// pre-order position of another; does nothing unless both subtrees have the same, non-zero size.
void copyTreeItemState(QTreeWidgetItem *from, QTreeWidgetItem *to);

// Clears the selected flag of every tag of every node of the tree; rows whose tags changed get
// their tag column rewritten so that the icons repaint.
void unselectAllTags(QTreeWidget *tree);
// The tree's selected items, in the tree's order, without those below a selected item whose node
// is selected as well.
QList<QTreeWidgetItem *> selectedRootItems(const QTreeWidget *tree);
// The nodes flagged selected whose own rows are in the tree, in no particular order; costs the
// number of selected nodes, not a walk of the rows.
QList<KZContainerNode *> selectedRowNodes(const QTreeWidget *tree);
// Adds the items of the tree to its selection in one change of the selection (one signal),
// however many there are; items of another tree are passed over.
void selectTreeItems(QTreeWidget *tree, const QList<QTreeWidgetItem *> &items);
// For editing several objects at once: the selected nodes, or the selected tags, of the same type
// code as the object, from the tree that shows it (a bone's skeleton tree, else the node tree).
QList<KZNode *> selectedSameTypeNodes(KZNode *object);
// The selected, live tags of the tree's nodes, in item order and then tag order; with a filter
// object only the tags of the filter's type code.
QList<KZTagBase *> selectedTags(const QTreeWidget *tree, const KZNode *filter = nullptr);
// The live nodes of the tree that shows the node (its skeleton's bone tree for a bone, else the
// node tree), in tree order; empty for a null node.
QList<KZContainerNode *> liveTreeNodes(const KZNode *node);

// Rebuilds the scene-object lists from a walk over the node tree, in tree order. Every list is
// emptied first; a modifier's or primitive's result mesh enters the render meshes in its node's
// place.
void collectSceneObjects(const QTreeWidget *tree, QList<KZMeshNode *> &meshes,
                         QList<KZPrimitiveNode *> &primitives, QList<KZModifierNode *> &modifiers,
                         QList<KZCtrlNode *> &ctrls, QList<KZMeshNode *> &renderMeshes);
// Appends what the walk above takes from one item's node to the lists (nothing for null).
void appendSceneObject(KZNode *node, QList<KZMeshNode *> &meshes, QList<KZPrimitiveNode *> &primitives,
                       QList<KZModifierNode *> &modifiers, QList<KZCtrlNode *> &ctrls,
                       QList<KZMeshNode *> &renderMeshes);

// Pushes "Build Modifier" for every mesh of the project (in tree order) whose modifier stack
// changed (see modifierStackChanged in undo/kzprojectedits.h), through the document services.
// Opens no macro; the caller holds one.
void rebuildChangedModifierStacks();
