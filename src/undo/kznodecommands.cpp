/*
 * Carries out the undoable changes to the node tree and to the nodes' own values, from adding,
 * deleting and moving to renaming and setting flags. A node and its tree item point at each other,
 * and the structural commands keep that pair in step: delete and move work on a clone of the item
 * and re-point the nodes at the copy before the original goes. Nodes are kept as handles and
 * resolved at each undo or redo, since they may be gone by then. A command that holds a node
 * outside the scene hands it over for release when it is destroyed.
 */
#include "undo/kznodecommands.h"

#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodifiernode.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "scene/kztagbase.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "scene/kzvaluecontainers.h"
#include "undo/kzhandles.h"
#include "schematic/kzgraphicsscene.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMetaObject>
#include <QSpinBox>
#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace {

using kzundo::resolve;
using kzundo::handleOf;

// Whether the editor is one of the program's spin boxes (widgets/kzspinbox.h), which remember the
// last value they showed: they offer the silent setter as an invokable method, reached through
// the meta-object system because their class lies above this folder.
bool nodeCommandsOffersSilentSetter(const QObject *box, const char *signature)
{
    // indexOfMethod() gives -1 for a method it does not find. The signature must be in Qt's
    // normalized form, such as setValueSilently(int) without spaces, or the lookup misses.
    return box->metaObject()->indexOfMethod(signature) >= 0;
}

QTreeWidget *nodeTree()
{
    return documentNodeTree();
}

void collectSelection()
{
    if (KZProject *project = KZProject::instance())
        project->collectSelection();
}

bool isInTree(const QTreeWidgetItem *item, const QTreeWidget *tree)
{
    // An item without a tree, such as the clone deleteNodeCommand holds, has a null treeWidget()
    // and so counts as outside.
    return item && tree && item->treeWidget() == tree;
}

// A node is in the scene while it is not flagged deleted and its item is shown in a tree.
bool isInScene(const KZContainerNode *node)
{
    return !node->isDeleted() && node->item() && node->item()->treeWidget();
}

// Forgets and frees a node that a command owned, unless it is gone or back in the scene.
void releaseNode(quint64 handle)
{
    // The handle is resolved again because the release may run later than the request for it. The
    // scene check spares a node that is back in the tree by then.
    KZContainerNode *node = resolve(handle);
    if (!node || isInScene(node))
        return;
    // The project lets go of the node before the delete, so that it is not left with a pointer to
    // freed memory.
    if (KZProject *project = KZProject::instance())
        project->removeNode(node);
    delete node;
}

// The item the add and insert commands create: name, the node's address in columns 0 and 3 and,
// for kinds with visible and lock flags, their check boxes.
QTreeWidgetItem *makeNodeItem(KZContainerNode *node)
{
    auto *item = new QTreeWidgetItem;
    item->setText(0, node->name());
    setItemNode(item, node);
    // Qt draws a check box only once a check state is set, so skipping this leaves the other kinds
    // without boxes.
    if (hasVisibleFlag(node->nodeType())) {
        item->setCheckState(1, node->isVisible() ? Qt::Checked : Qt::Unchecked);
        item->setCheckState(2, node->isLocked() ? Qt::Checked : Qt::Unchecked);
    }
    return item;
}

// Stores every item of a subtree in its node.
void adoptContainerItems(QTreeWidgetItem *root)
{
    QList<QTreeWidgetItem *> items;
    appendTreeItems(items, root);
    for (QTreeWidgetItem *item : qAsConst(items)) {
        // clone() copies the item data, so the copies already name their nodes, but the nodes
        // point at the old items until this step.
        if (KZContainerNode *node = containerFromItem(item))
            node->setItem(item);
    }
}

// Deletes an item with its subtree; nodes that still point at one of its items forget it.
void deleteTreeItem(QTreeWidgetItem *root)
{
    QList<QTreeWidgetItem *> items;
    appendTreeItems(items, root);
    for (QTreeWidgetItem *item : qAsConst(items)) {
        KZContainerNode *node = containerFromItem(item);
        // A node may already point at another copy of its item; clearing the pointer then would
        // cut it off from the item in use.
        if (node && node->item() == item)
            node->setItem(nullptr);
    }
    deleteItemTree(root);
}

// Inside a batch of additions the current item waits for the batch's end (KZProject::isBatching).
bool deferCurrent(QTreeWidgetItem *item)
{
    // A result of true means the open batch took over the request, which tells the caller to leave
    // the tree's current item alone.
    KZProject *project = KZProject::instance();
    if (!project || !project->isBatching())
        return false;
    project->setBatchCurrent(nodeFromItem(item));
    return true;
}

// Sets the tree's current item, or leaves it to the batch's end.
void setCurrent(QTreeWidget *tree, QTreeWidgetItem *item)
{
    if (tree && !deferCurrent(item))
        tree->setCurrentItem(item);
}

// Clearing the current item first makes Qt report a change even when the item was current already.
// changeNodeCommand depends on this: its item stays the same while the node behind it is replaced.
// An item outside the tree leaves none current.
void makeCurrent(QTreeWidget *tree, QTreeWidgetItem *item)
{
    if (!tree || deferCurrent(isInTree(item, tree) ? item : nullptr))
        return;
    tree->setCurrentItem(nullptr);
    if (isInTree(item, tree))
        tree->setCurrentItem(item);
}

// Inserts an item as child of the parent node's item, or as top-level item when the parent node
// is none or has no item in the tree; the index is kept inside the list.
void insertAt(QTreeWidget *tree, KZContainerNode *parent, int index, QTreeWidgetItem *item)
{
    // A recorded index may no longer fit the list. With three children, 5 becomes 3, which
    // appends, and -1 becomes 0.
    QTreeWidgetItem *parentItem = parent ? parent->item() : nullptr;
    if (isInTree(parentItem, tree)) {
        parentItem->insertChild(qBound(0, index, parentItem->childCount()), item);
    } else {
        if (parent)
            qWarning("node commands: the parent node is no longer in the tree; inserted at top level");
        tree->insertTopLevelItem(qBound(0, index, tree->topLevelItemCount()), item);
    }
}

// Records where an item sits: its parent's node (0 for a top-level item) and its index there.
void recordPlace(QTreeWidget *tree, QTreeWidgetItem *item, quint64 &parent, int &index)
{
    // The item must still be in the tree, or there is no place to read. The third child of P gives
    // P's handle and index 2.
    if (QTreeWidgetItem *parentItem = item->parent()) {
        index = parentItem->indexOfChild(item);
        parent = handleOf(nodeFromItem(parentItem));
    } else {
        index = tree->indexOfTopLevelItem(item);
        parent = 0;
    }
}

// Fills both lists in the order appendTreeItems() walks the subtree, so that position i in either
// list belongs to the same item. restoreStates() walks it the same way and relies on the shape
// being unchanged.
void recordStates(QTreeWidgetItem *root, QList<bool> &expanded, QList<bool> &hidden)
{
    expanded.clear();
    hidden.clear();
    QList<QTreeWidgetItem *> items;
    appendTreeItems(items, root);
    for (QTreeWidgetItem *item : qAsConst(items)) {
        expanded.append(item->isExpanded());
        hidden.append(item->isHidden());
    }
}

// Applies recorded states to a subtree in the tree (item states only exist there); hidden before
// expanded, as the states were recorded.
void restoreStates(QTreeWidgetItem *root, const QList<bool> &expanded, const QList<bool> &hidden)
{
    QList<QTreeWidgetItem *> items;
    appendTreeItems(items, root);
    // With a different number of items the positions no longer match, so the subtree keeps the
    // states it has.
    if (items.size() != expanded.size() || items.size() != hidden.size())
        return;
    for (int i = 0; i < items.size(); ++i) {
        items.at(i)->setHidden(hidden.at(i));
        items.at(i)->setExpanded(expanded.at(i));
    }
}

} // namespace

// --- addNodeCommand, insertNodeCommand --------------------------------------------------------

kznode::AddCommand::AddCommand(KZNode *node)
    : KZPresenceCommand(QObject::tr("Add Node"), node, true)
    , m_node(handleOf(node))
{
    // The callback captures the handle by value and not the command, so it does not depend on the
    // command still existing when it runs.
    const quint64 handle = m_node;
    setRelease([handle] { releaseNode(handle); });
}

// Redo and undo meet here. Present puts the node in through the subclass's enter(); absent flags
// it deleted and destroys its item. The node itself survives, so a later redo can build a new item
// for it.
void kznode::AddCommand::setPresent(bool present)
{
    KZContainerNode *node = resolve(m_node);
    if (!node)
        return;
    if (present) {
        enter(node);
        return;
    }
    node->setDeleted(true);
    if (node->item())
        deleteTreeItem(node->item());
    node->setItem(nullptr);
    left();
    collectSelection();
}

addNodeCommand::addNodeCommand(KZNode *node)
    : AddCommand(node)
{
}

void addNodeCommand::enter(KZContainerNode *node)
{
    QTreeWidget *tree = nodeTree();
    KZProject *project = KZProject::instance();
    // Read before the row is added, because the question is whether the project's lists matched
    // the tree up to now.
    const bool inStep = project && project->listsInStep();
    if (tree) {
        QTreeWidgetItem *item = makeNodeItem(node);
        node->setItem(item);
        tree->addTopLevelItem(item);
    }
    node->setDeleted(false);
    node->setSelected(true);
    // The new last row joins the lists' ends: no walk of the tree for each node added.
    if (project)
        project->collectAddedRow(tree ? node : nullptr, inStep && tree);
    setCurrent(tree, node->item());
}

void addNodeCommand::left()
{
    // The host gets a null node, as the one just taken out is no longer in the scene.
    KZSolution *solution = KZSolution::instance();
    if (KZSolutionHost *window = solution ? solution->host() : nullptr)
        window->announceNodeUpdate(nullptr);
}

insertNodeCommand::insertNodeCommand(QTreeWidgetItem *parentItem, KZNode *node, bool shown)
    : AddCommand(node)
    , m_parent(handleOf(nodeFromItem(parentItem)))
    , m_shown(shown)
{
}

void insertNodeCommand::enter(KZContainerNode *node)
{
    QTreeWidget *tree = nodeTree();
    // Without a tree nothing changes, not even the deleted flag, which addNodeCommand clears in
    // that case too.
    if (!tree)
        return;
    QTreeWidgetItem *item = makeNodeItem(node);
    QFont font = QApplication::font();
    font.setBold(true);
    item->setFont(0, font);
    node->setItem(item);
    node->setDeleted(false);
    node->setSelected(true);
    // The parent is found through its node, since moving it, or deleting it and undoing that,
    // gives it a new item. The end is counted in the same list insertAt() will choose, so the node
    // becomes the last child or the last top-level row.
    KZContainerNode *parent = resolve(m_parent);
    const int end = parent && isInTree(parent->item(), tree) ? parent->item()->childCount()
                                                               : tree->topLevelItemCount();
    insertAt(tree, parent, end, item);
    // Hiding comes after the insertion: Qt keeps this state in the tree view, so it has no effect
    // on an item outside one.
    if (!m_shown)
        item->setHidden(true);
    setCurrent(tree, item);
    collectSelection();
}

// --- deleteNodeCommand -------------------------------------------------------------------------

deleteNodeCommand::deleteNodeCommand(KZNode *node)
    : m_node(handleOf(node))
{
    setText(QObject::tr("Delete Node"));
    setTargetNode(node);
}

deleteNodeCommand::~deleteNodeCommand()
{
    // The command owns the nodes only while the deletion is in force. After an undo the tree has
    // the item back and nothing is released.
    if (!m_applied || !m_heldItem)
        return;
    QList<quint64> nodes;
    QList<QTreeWidgetItem *> items;
    appendTreeItems(items, m_heldItem);
    for (QTreeWidgetItem *item : qAsConst(items))
        nodes.append(handleOf(nodeFromItem(item)));
    QTreeWidgetItem *held = m_heldItem;
    m_heldItem = nullptr;
    // Nodes go before items: releaseNode() asks a node's item for its tree, so the held items must
    // still exist at that point. The lambda carries its own copies and does not need the command.
    releaseLater([nodes, held] {
        for (quint64 node : nodes)
            releaseNode(node);
        deleteItemTree(held);
    });
}

void deleteNodeCommand::redo()
{
    countRedo();
    m_expanded.clear();
    m_hidden.clear();
    KZContainerNode *node = resolve(m_node);
    QTreeWidget *tree = nodeTree();
    QTreeWidgetItem *item = node ? node->item() : nullptr;
    // A node that is already out of the tree, for instance because its parent was deleted, is left
    // alone, and the command does not count as applied.
    if (!isInTree(item, tree)) {
        m_applied = false;
        return;
    }
    m_applied = true;
    // Read from the original while it is still in the tree, because the clone does not carry these
    // states.
    recordStates(item, m_expanded, m_hidden);

    QTreeWidgetItem *held = item->clone();
    m_heldItem = held;
    KZSolution *solution = KZSolution::instance();
    QList<QTreeWidgetItem *> items;
    appendTreeItems(items, held);
    for (QTreeWidgetItem *heldItem : qAsConst(items)) {
        KZContainerNode *member = containerFromItem(heldItem);
        if (!member)
            continue;
        // From here the node belongs to the detached copy, so undo can put that same copy back
        // without re-pointing anything.
        member->setItem(heldItem);
        member->setDeleted(true);
        member->setSelected(false);
        if (solution) {
            // If one of this node's tags is current, the solution is left with no current tag
            // rather than with one of a deleted node.
            for (KZTagBase *tag : member->tags()) {
                if (solution->currentTag() == tag)
                    solution->setCurrentTag(nullptr);
            }
        }
    }
    // The original is still in place here; once it is deleted, neither its parent nor its index
    // can be read.
    recordPlace(tree, item, m_oldParent, m_oldIndex);
    deleteItemTree(item);
    setCurrent(tree, nullptr);
    collectSelection();
}

void deleteNodeCommand::undo()
{
    countUndo();
    m_applied = false;
    QTreeWidgetItem *held = m_heldItem;
    QTreeWidget *tree = nodeTree();
    if (!held || !tree)
        return;
    m_heldItem = nullptr;  // the tree owns it from here

    QList<QTreeWidgetItem *> items;
    appendTreeItems(items, held);
    for (QTreeWidgetItem *item : qAsConst(items)) {
        KZContainerNode *member = containerFromItem(item);
        if (!member)
            continue;
        member->setDeleted(false);
        const quint32 code = member->nodeType();
        if (code == N_MESH || code == N_BONECONTAINER)
            addHeldNode(member);
    }
    // The states follow the insertion because setHidden() and setExpanded() need an item that is
    // in a tree. If the old parent no longer resolves, the item goes to the top level, with the
    // recorded index kept in range.
    insertAt(tree, resolve(m_oldParent), m_oldIndex, held);
    restoreStates(held, m_expanded, m_hidden);
    setCurrent(tree, held);
    collectSelection();
}

// --- moveNodeCommand ---------------------------------------------------------------------------

moveNodeCommand::moveNodeCommand(int mode, KZNode *reference, KZNode *moved, bool hidden)
    : m_mode(mode)
    , m_reference(handleOf(reference))
    , m_moved(handleOf(moved))
    , m_hidden(hidden)
{
    setText(QObject::tr("Move Node"));
    setTargetNode(moved);
}

moveNodeCommand::~moveNodeCommand() = default;

// Answers whether a move is possible now and changes nothing. Mode 0 appends at the top level and
// needs no reference; 1 makes the node a child of the reference; 2 and 3 put it in front of the
// reference, at the top level or under the same parent. Other modes are refused, and
// isValidItemDrop() has the last word on 1 to 3.
bool moveNodeCommand::canMove(int mode, KZNode *reference, KZNode *moved)
{
    QTreeWidget *tree = nodeTree();
    auto *movedNode = qobject_cast<KZContainerNode *>(moved);
    if (!tree || !movedNode || !KZNodeRegistry::isLive(movedNode))
        return false;
    QTreeWidgetItem *movedItem = movedNode->item();
    if (!isInTree(movedItem, tree))
        return false;
    if (mode == 0)
        return true;
    if (mode < 0 || mode > 3)
        return false;

    auto *referenceNode = qobject_cast<KZContainerNode *>(reference);
    if (!referenceNode || !KZNodeRegistry::isLive(referenceNode))
        return false;
    QTreeWidgetItem *referenceItem = referenceNode->item();
    if (!isInTree(referenceItem, tree))
        return false;
    return isValidItemDrop(mode, movedItem, referenceItem);
}

void moveNodeCommand::redo()
{
    countRedo();
    QTreeWidget *tree = nodeTree();
    KZContainerNode *moved = resolve(m_moved);
    KZContainerNode *reference = resolve(m_reference);
    // Asked at each redo, as the tree may differ from when the command was built. After a refusal
    // m_applied is false and undo() changes nothing.
    if (!tree || !canMove(m_mode, reference, moved)) {
        m_applied = false;
        return;
    }
    m_applied = true;
    QTreeWidgetItem *item = moved->item();
    QTreeWidgetItem *referenceItem = reference ? reference->item() : nullptr;
    m_oldItemHidden = item->isHidden();

    QTreeWidgetItem *clone = item->clone();
    adoptContainerItems(clone);
    recordPlace(tree, item, m_oldParent, m_oldIndex);
    // The clone goes in while the original is still there, so indexes count both. With rows A, B,
    // C, moving A before C inserts at 2 and gives A, B, A, C; deleting the original leaves B, A,
    // C. recordPlace() ran before that and noted index 0.
    switch (m_mode) {
    case 0:
        tree->addTopLevelItem(clone);
        break;
    case 1:
        referenceItem->addChild(clone);
        break;
    case 2:
        tree->insertTopLevelItem(tree->indexOfTopLevelItem(referenceItem), clone);
        break;
    case 3: {
        // Mode 3 needs a reference that is itself a child item, since parent() is null for a
        // top-level one.
        QTreeWidgetItem *parent = referenceItem->parent();
        parent->insertChild(parent->indexOfChild(referenceItem), clone);
        break;
    }
    }
    // Belongs between the insertion and the delete: the copy must be in the tree to take the
    // states, and the original must exist to give them.
    copyTreeItemState(item, clone);
    deleteItemTree(item);
    // Overrides the hidden state just copied. An item that the move hides is not made current
    // either.
    clone->setHidden(m_hidden);
    if (!m_hidden)
        makeCurrent(tree, clone);
    collectSelection();
}

void moveNodeCommand::undo()
{
    countUndo();
    if (!m_applied)
        return;
    m_applied = false;
    QTreeWidget *tree = nodeTree();
    KZContainerNode *moved = resolve(m_moved);
    QTreeWidgetItem *current = moved ? moved->item() : nullptr;
    if (!isInTree(current, tree))
        return;
    QList<bool> expanded;
    QList<bool> hidden;
    // Taken from the tree as it is now, so branches opened or closed since the move keep that
    // state.
    recordStates(current, expanded, hidden);
    // The moved item itself gets back the state it had before the move.
    hidden[0] = m_oldItemHidden;

    QTreeWidgetItem *clone = current->clone();
    adoptContainerItems(clone);
    // The item goes before its clone comes in, the reverse of redo(), because the old index was
    // recorded without the moved copy. From B, A, C, removing A leaves B, C, and inserting at 0
    // restores A, B, C.
    deleteItemTree(current);
    insertAt(tree, resolve(m_oldParent), m_oldIndex, clone);
    if (!m_hidden)
        makeCurrent(tree, clone);
    restoreStates(clone, expanded, hidden);
    collectSelection();
}

// --- changeNodeCommand -------------------------------------------------------------------------

changeNodeCommand::changeNodeCommand(KZNode *oldNode, KZNode *newNode)
    : m_oldNode(handleOf(oldNode))
    , m_newNode(handleOf(newNode))
{
    setText(QObject::tr("Change Node"));
    setTargetNode(oldNode);
}

changeNodeCommand::~changeNodeCommand()
{
    // The owned node is the one outside the scene: the old one while the change is applied, the
    // new one after an undo or when no redo took effect.
    const quint64 owned = m_applied ? m_oldNode : m_newNode;
    releaseLater([owned] { releaseNode(owned); });
}

// The item stays, with its place and its children; only the node behind it changes. If the
// outgoing node has no item in the tree, nothing is altered. The restoring flag is true on undo
// and matters just for the check boxes.
void changeNodeCommand::swap(KZNode *fromNode, KZNode *toNode, bool restoring)
{
    auto *from = qobject_cast<KZContainerNode *>(fromNode);
    auto *to = qobject_cast<KZContainerNode *>(toNode);
    QTreeWidget *tree = nodeTree();
    QTreeWidgetItem *item = from ? from->item() : nullptr;
    if (!to || !isInTree(item, tree))
        return;
    setItemNode(item, to);
    // Qt ignores a write of the same text. Clearing it first makes the name count as a change even
    // if both nodes share it.
    item->setText(0, QString());
    item->setText(0, to->name());
    to->setItem(item);
    to->setDeleted(false);
    to->setSelected(true);
    from->setItem(nullptr);
    from->setDeleted(true);
    from->setSelected(false);

    // A modifier turned into a Null node (or back) changes the meaning of the check boxes.
    auto *oldNode = resolve(m_oldNode);
    auto *newNode = resolve(m_newNode);
    // The test uses the command's fixed old and new node, not from and to, so it holds in both
    // directions. For a visible, unlocked modifier, redo unchecks both boxes; undo checks column 1
    // and leaves column 2 unchecked.
    if (oldNode && newNode && isModifier(oldNode->nodeType()) && newNode->nodeType() == N_NULL) {
        item->setCheckState(1, restoring && oldNode->isVisible() ? Qt::Checked : Qt::Unchecked);
        item->setCheckState(2, restoring && oldNode->isLocked() ? Qt::Checked : Qt::Unchecked);
    }
    makeCurrent(tree, item);
    collectSelection();
}

void changeNodeCommand::redo()
{
    countRedo();
    KZContainerNode *oldNode = resolve(m_oldNode);
    KZContainerNode *newNode = resolve(m_newNode);
    // Checked before m_applied is set, because that flag later decides which of the two nodes the
    // destructor releases.
    if (!oldNode || !newNode || !isInTree(oldNode->item(), nodeTree())) {
        m_applied = false;
        return;
    }
    m_applied = true;
    swap(oldNode, newNode, false);
}

void changeNodeCommand::undo()
{
    countUndo();
    KZContainerNode *oldNode = resolve(m_oldNode);
    KZContainerNode *newNode = resolve(m_newNode);
    if (!m_applied || !oldNode || !newNode) {
        m_applied = false;
        return;
    }
    m_applied = false;
    swap(newNode, oldNode, true);
}

// --- renameNodeCommand -------------------------------------------------------------------------

renameNodeCommand::renameNodeCommand(KZNode *node, const QString &name)
    : KZValueCommand(QObject::tr("Rename Node"), node,
                     qobject_cast<KZContainerNode *>(node) ? static_cast<KZContainerNode *>(node)->name()
                                                           : QString(),
                     name)
{
}

void renameNodeCommand::apply(const QString &name)
{
    KZContainerNode *node = target();
    if (!node)
        return;
    // The old name must be read before setName() replaces it, or the index could not be told which
    // name was given up.
    const QString oldName = node->name();
    node->setName(name);
    // A batch of additions keeps an index of names (KZProject::uniqueName).
    if (KZProject *project = KZProject::instance())
        project->noteNodeName(node, oldName);
    if (isSceneNode(node->nodeType()) && node->item())
        node->item()->setText(0, node->name());
    // A material's or texture's tile shows the name too.
    if (auto *shader = qobject_cast<KZShaderNode *>(node)) {
        if (KZShaderItem *tile = shader->shaderItem())
            tile->setName(name);
    } else if (auto *texture = qobject_cast<KZTextureNode *>(node)) {
        if (KZTextureItem *tile = texture->textureItem())
            tile->setName(name);
    }
    // The node's blocks show the new name.
    if (KZGraphicsScene *scene = projectSchematicScene())
        scene->renameNode(node, node->name());
    if (auto *editor = qobject_cast<QLineEdit *>(node->editor())) {
        // setText() emits textChanged, so the write runs inside an applying scope that ends with
        // this block.
        KZApplyingScope scope;
        editor->setText(name);
    }
}

// --- renameKZPNodeCommand ----------------------------------------------------------------------

renameKZPNodeCommand::renameKZPNodeCommand(KZProject *project, const QString &text, int which)
    : KZValueCommand(QObject::tr("Rename Node"), project, textOf(project, which), text)
    , m_which(which)
{
}

// The numbering must match apply() below: the constructor takes the old text from here and undo
// writes it back there. Any other number reads as empty and is not written.
QString renameKZPNodeCommand::textOf(const KZProject *project, int which)
{
    if (!project)
        return QString();
    switch (which) {
    case 0:
        return project->modelName();
    case 1:
        return project->comment();
    case 2:
        return project->modelNameEnglish();
    case 3:
        return project->commentEnglish();
    default:
        return QString();
    }
}

void renameKZPNodeCommand::apply(const QString &text)
{
    auto *project = target<KZProject>();
    if (!project)
        return;
    switch (m_which) {
    case 0:
        project->setModelName(text);
        break;
    case 1:
        project->setComment(text);
        break;
    case 2:
        project->setModelNameEnglish(text);
        break;
    case 3:
        project->setCommentEnglish(text);
        break;
    default:
        break;
    }
}

// --- reinfoNodeCommand -------------------------------------------------------------------------

reinfoNodeCommand::reinfoNodeCommand(KZProject *project, const QString &text)
    : KZValueCommand(QObject::tr("Edit Info"), project, project ? project->information() : QString(), text)
{
}

void reinfoNodeCommand::apply(const QString &text)
{
    // A null project leaves no target, so the empty old text recorded for it is not written
    // anywhere.
    if (auto *project = target<KZProject>())
        project->setInformation(text);
}

// --- selectNodeCommand -------------------------------------------------------------------------

selectNodeCommand::selectNodeCommand(KZNode *node)
    : m_node(handleOf(node))
{
    setText(QObject::tr("Select Node"));
    setTargetNode(node);
    // The previous node is whatever is current at construction, so the command must be built
    // before the tree's current item changes.
    if (QTreeWidget *tree = nodeTree())
        m_previous = handleOf(nodeFromItem(tree->currentItem()));
}

selectNodeCommand::~selectNodeCommand() = default;

void selectNodeCommand::redo()
{
    countRedo();
    KZContainerNode *node = resolve(m_node);
    // If the node is gone or has no item, the tree is left with no current item.
    makeCurrent(nodeTree(), node ? node->item() : nullptr);
    collectSelection();
}

void selectNodeCommand::undo()
{
    countUndo();
    // With no previous node recorded, undo leaves the current item as it is. A recorded node that
    // has since gone clears it instead.
    if (m_previous) {
        KZContainerNode *previous = resolve(m_previous);
        makeCurrent(nodeTree(), previous ? previous->item() : nullptr);
    }
    collectSelection();
}

// --- setVisibleCommand, setLockedCommand -------------------------------------------------------

setVisibleCommand::setVisibleCommand(KZNode *node, bool visible)
    : KZValueCommand(QObject::tr("Set Visible"), node,
                     qobject_cast<KZContainerNode *>(node) && static_cast<KZContainerNode *>(node)->isVisible(),
                     visible)
{
}

void setVisibleCommand::apply(const bool &visible)
{
    KZContainerNode *node = target();
    if (!node)
        return;
    node->setVisible(visible);
    const quint32 code = node->nodeType();
    if (code == N_MESH) {
        if (auto *mesh = qobject_cast<KZMeshNode *>(node))
            mesh->setDirty(0x7fff);
    }
    if (isModifier(code)) {
        // The attached meshes are set directly, without steps of their own, so undoing this
        // command writes the modifier's old flag to them as well. Empty places in the list are
        // passed over.
        if (auto *modifier = qobject_cast<KZModifierNode *>(node)) {
            for (int i = 0; i < modifier->attachedMeshCount(); ++i) {
                if (KZMeshNode *mesh = modifier->attachedMesh(i))
                    mesh->setVisible(visible);
            }
        }
    }
    if (node->item())
        node->item()->setCheckState(1, visible ? Qt::Checked : Qt::Unchecked);
    KZSolution *solution = KZSolution::instance();
    // The attribute panel's box is written only when the changed node is the current one;
    // otherwise it would show another node's flag.
    if (solution && solution->currentNode() == node && solution->host())
        solution->host()->setAttributeVisibleCheck(visible);
}

setLockedCommand::setLockedCommand(KZNode *node, bool locked)
    : KZValueCommand(QObject::tr("Set Lock"), node,
                     qobject_cast<KZContainerNode *>(node) && static_cast<KZContainerNode *>(node)->isLocked(),
                     locked)
{
}

// The lock stays with the node itself: unlike visibility, it is not passed on to a modifier's
// attached meshes.
void setLockedCommand::apply(const bool &locked)
{
    KZContainerNode *node = target();
    if (!node)
        return;
    node->setLocked(locked);
    if (node->item())
        node->item()->setCheckState(2, locked ? Qt::Checked : Qt::Unchecked);
    KZSolution *solution = KZSolution::instance();
    if (solution && solution->currentNode() == node && solution->host())
        solution->host()->setAttributeLockCheck(locked);
}

// --- Value commands ----------------------------------------------------------------------------

setBoolBoolCommand::setBoolBoolCommand(KZBoolNodeContainer *node, bool value)
    : KZValueCommand(QObject::tr("Set Bool"), node, node ? node->data() : false, value)
{
}

void setBoolBoolCommand::apply(const bool &value)
{
    auto *node = target<KZBoolNodeContainer>();
    if (!node)
        return;
    node->setData(value);
    // The data is set whether or not there is an editor. setChecked() emits toggled when the state
    // changes, hence the applying scope.
    if (auto *box = qobject_cast<QAbstractButton *>(node->editor())) {
        KZApplyingScope scope;
        box->setChecked(value);
    }
}

setIntIntCommand::setIntIntCommand(KZIntNodeContainer *node, int value)
    : KZValueCommand(QObject::tr("Set Int"), node, node ? node->data() : 0, value)
{
}

void setIntIntCommand::apply(const int &value)
{
    // Undo and redo refresh the editor differently: undo uses the silent setter, while redo calls
    // setValue(), which emits valueChanged on a change, inside an applying scope.
    const bool silent = isUndoing();
    auto *node = target<KZIntNodeContainer>();
    if (!node)
        return;
    node->setData(value);
    auto *box = qobject_cast<QSpinBox *>(node->editor());
    // A plain QSpinBox is passed over even on redo, because the silent setter serves as the mark
    // of the program's own boxes.
    if (!box || !nodeCommandsOffersSilentSetter(box, "setValueSilently(int)"))
        return;
    if (silent) {
        // Passing node->data() instead of value shows what the container holds after setData().
        QMetaObject::invokeMethod(box, "setValueSilently", Qt::DirectConnection, Q_ARG(int, node->data()));
    } else {
        KZApplyingScope scope;
        box->setValue(node->data());
    }
}

setFloatFloatCommand::setFloatFloatCommand(KZFloatNodeContainer *node, float value)
    : KZValueCommand(QObject::tr("Set Float"), node, node ? node->data() : 0.0f, value)
{
}

void setFloatFloatCommand::apply(const float &value)
{
    auto *node = target<KZFloatNodeContainer>();
    if (!node)
        return;
    node->setData(value);
    QWidget *box = node->editor();
    // Undo and redo both use the silent setter here. Its parameter is a double, so the float is
    // widened to match what Q_ARG declares.
    if (box && nodeCommandsOffersSilentSetter(box, "setValueSilently(double)"))
        QMetaObject::invokeMethod(box, "setValueSilently", Qt::DirectConnection, Q_ARG(double, double(node->data())));
}

// --- blueprintSetParamCommand ------------------------------------------------------------------

blueprintSetParamCommand::blueprintSetParamCommand(KZBluePrint *blueprint, const KZBluePrintParam &param)
    : KZValueCommand(QObject::tr("Assign Texture"), blueprint,
                     blueprint ? blueprint->param() : KZBluePrintParam(), param)
{
}

void blueprintSetParamCommand::apply(const KZBluePrintParam &param)
{
    // The parameters are swapped as one value. The constructor took the old set from the
    // blueprint, so undo puts the whole set back and not single fields.
    if (auto *blueprint = target<KZBluePrint>())
        blueprint->setParam(param);
}
