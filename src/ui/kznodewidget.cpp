/*
 * Runs the dock panel around the node tree and turns menu entries, tool bar codes, row clicks and
 * trash drops into edits of the open project. A new current row is recorded in m_currentNode as a
 * registry handle, passed to the solution as its current node and then announced by onNodeChanged;
 * setCurrentNode is the way in for code that wants to choose the row. The handle is resolved at
 * each use, so a node that is gone gives no row instead of a stale pointer. Tool bar codes lead to
 * the same slots as the menu, and edits made of several commands are grouped in a KZUndoMacro.
 */
#include "ui/kznodewidget.h"

#include "app/kzutility.h"
#include "mesh/kzclonenode.h"
#include "mesh/kzmeshnode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztaggroup.h"
#include "rig/kztagmorph.h"
#include "rig/kztagnormal.h"
#include "rig/kztagselection.h"
#include "rig/kztagtext.h"
#include "scene/kzcontainernode.h"
#include "scene/kznodefilter.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "scene/kztagbase.h"
#include "ui/kznodetoolbar.h"
#include "ui/kznodetoolbutton.h"
#include "ui/kznodetoolbuttondroped.h"
#include "ui/kztreewidget.h"
#include "undo/kznodebatch.h"
#include "undo/kzbonetagcommands.h"
#include "undo/kzmorphcommands.h"
#include "undo/kznodecommands.h"
#include "undo/kztagcommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzsimpledialog.h"
#include "undo/kzschematiccommands.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QVBoxLayout>

#include <memory>

namespace {

void setNodeSelected(QTreeWidgetItem *item, bool selected)
{
    // A node has its own selected flag beside the row's selection in Qt. Neither follows from the
    // other here, so code that changes the selection has to look after both.
    if (KZContainerNode *node = containerFromItem(item))
        node->setSelected(selected);
}

// The tree's last row in pre-order (the deepest last child of its last top-level item), or null.
QTreeWidgetItem *lastTreeItem(const QTreeWidget *tree)
{
    // Only last children are followed, so the cost is the depth of the tree and not its number of
    // rows. Hidden rows count as well.
    const int tops = tree->topLevelItemCount();
    QTreeWidgetItem *item = tops > 0 ? tree->topLevelItem(tops - 1) : nullptr;
    while (item && item->childCount() > 0)
        item = item->child(item->childCount() - 1);
    return item;
}

// The node's row in the tree, or null.
QTreeWidgetItem *rowOf(const KZNode *node, const QTreeWidget *tree)
{
    auto *container = qobject_cast<const KZContainerNode *>(node);
    QTreeWidgetItem *item = container ? container->item() : nullptr;
    // An item that has been taken out of its tree reports no treeWidget, so a node whose row is
    // not in this tree counts as having none.
    return item && item->treeWidget() == tree ? item : nullptr;
}

bool hasLiveTagOfType(const KZContainerNode *node, quint32 type)
{
    for (const KZTagBase *tag : node->tags()) {
        // A tag flagged as deleted does not count, so it does not stop a new tag of the same type
        // from being added.
        if (tag && !tag->isDeleted() && tag->nodeType() == type)
            return true;
    }
    return false;
}

bool isModifierNode(const KZNode *node)
{
    return node && isModifier(node->nodeType());
}

// Repaints the tag column of the tag's owner row.
void repaintOwnerTagColumn(const KZNode *tag)
{
    auto *base = qobject_cast<const KZTagBase *>(tag);
    auto *owner = base ? qobject_cast<KZContainerNode *>(base->owner()) : nullptr;
    if (QTreeWidgetItem *item = owner ? owner->item() : nullptr) {
        // Writing a space and then an empty string makes two real changes of the cell, and each
        // one tells the view to update it. Writing the empty string over an empty one would be
        // ignored. The cell ends up empty again.
        item->setText(3, QStringLiteral(" "));
        item->setText(3, QString());
    }
}

} // namespace

kznodewidget::kznodewidget(KZTreeWidget *tree, QWidget *parent)
    : KZDockWidget(parent)
    , m_tree(tree)
{
    setObjectName(QStringLiteral("nodeWidget"));
    setWindowTitle(QCoreApplication::translate("nodeWidget", "nodeWidget"));
    resize(300, 300);
    m_contents = new QWidget(this);
    m_contents->setObjectName(QStringLiteral("dockWidgetContents"));
    m_layout = new QVBoxLayout(m_contents);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_menuBar = new QMenuBar(m_contents);
    m_menuBar->setObjectName(QStringLiteral("menuBar"));
    // Keeps the menu bar inside the panel on platforms such as macOS, where it would otherwise
    // move to the system's menu bar.
    m_menuBar->setNativeMenuBar(false);
    const auto tr = [](const char *text) { return QCoreApplication::translate("kznodewidget", text); };
    m_editMenu = m_menuBar->addMenu(tr("Edit"));
    m_editMenu->setObjectName(QStringLiteral("menu_Edit"));
    m_viewMenu = m_menuBar->addMenu(tr("View"));
    m_viewMenu->setObjectName(QStringLiteral("menu_View"));
    m_tagMenu = m_menuBar->addMenu(tr("Tag"));
    m_tagMenu->setObjectName(QStringLiteral("menu_Tag"));
    // Makes one menu entry: the label is translated, the object name is fixed and does not change
    // with the language, and the action belongs to the dock, not to the menu.
    const auto action = [this, &tr](QMenu *menu, const char *text, const char *name, void (kznodewidget::*slot)()) {
        auto *entry = new QAction(tr(text), this);
        entry->setObjectName(QLatin1String(name));
        menu->addAction(entry);
        connect(entry, &QAction::triggered, this, slot);
        return entry;
    };
    m_delete = action(m_editMenu, "Delete", "nodeWidgetDelete", &kznodewidget::onMenuDelete);
    m_clone = action(m_editMenu, "Clone", "nodeWidgetCloneChildren", &kznodewidget::onMenuCloneChildren);
    m_cloneSolo = action(m_editMenu, "Clone Solo", "nodeWidgetCloneSolo", &kznodewidget::onMenuCloneSolo);
    m_bringBack = action(m_editMenu, "Bring Back", "nodeWidgetBringBack", &kznodewidget::onMenuBringBack);
    m_bringBack->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Backspace));
    m_expandChild = action(m_viewMenu, "Expand Child", "nodeWidgetExpandChild", &kznodewidget::onMenuExpand);
    m_expandAll = action(m_viewMenu, "Expand All", "nodeWidgetExpandAll", &kznodewidget::onMenuExpandAll);
    m_collapseChild = action(m_viewMenu, "Collapse Child", "nodeWidgetCollapseChild", &kznodewidget::onMenuCollapse);
    m_collapseAll = action(m_viewMenu, "Collapse All", "nodeWidgetCollapseAll", &kznodewidget::onMenuCollapseAll);
    m_toggleExpand = action(m_viewMenu, "Toggle Expand", "nodeWidgeToggleExpand", &kznodewidget::onMenuToggleTree);
    m_viewMenu->addSeparator();
    m_fixedHeader = action(m_viewMenu, "Fixed HeaderSize", "nodeWidgetFixedHeader", &kznodewidget::onMenuHeaderFixed);
    m_fixedHeader->setCheckable(true);
    m_autoHeader =
        action(m_viewMenu, "AutoResize Header", "nodeWidgetAutoResizeHeader", &kznodewidget::onMenuHeaderAutoResize);
    m_autoHeader->setCheckable(true);
    m_tagSel = action(m_tagMenu, "SelectionTag", "nodeWidgetCreateTagSel", &kznodewidget::onMenuCreateTagSel);
    m_tagText = action(m_tagMenu, "TextTag", "nodeWidgetCreateTagText", &kznodewidget::onMenuCreateTagText);
    m_tagMorph = action(m_tagMenu, "MorphTag", "nodeWidgetCreateTagMorph", &kznodewidget::onMenuCreateTagMorph);
    m_tagBoneWeight = action(m_tagMenu, "BoneWeightTag", "nodeWidgetCreateTagBoneWeight",
                             &kznodewidget::onMenuCreateTagBoneWeight);
    m_tagNormal = action(m_tagMenu, "NormalTag", "nodeWidgetCreateTagNormal", &kznodewidget::onMenuCreateTagNormal);
    m_tagGroup = action(m_tagMenu, "GroupTag", "nodeWidgetCreateTagGroup", &kznodewidget::onMenuCreateTagGroup);
    m_tagMenu->addSeparator();
    m_deleteTag = action(m_tagMenu, "Delete Tag", "nodeWidgetDeleteTag", &kznodewidget::onMenuDeleteTag);
    connect(m_viewMenu, &QMenu::aboutToShow, this, &kznodewidget::onPreMenuHeader);
    connect(m_menuBar, &QMenuBar::hovered, this, &kznodewidget::onHovered);

    m_toolBar = new KZNodeToolBar(m_contents);
    m_layout->addWidget(m_menuBar);
    m_layout->addWidget(m_toolBar);
    auto *treeLayout = new QVBoxLayout;
    m_layout->addLayout(treeLayout);
    // The tree comes from the caller and becomes a child here, so it is destroyed with the panel.
    // setParent hides a widget, which is why show() follows.
    tree->setParent(m_contents);
    treeLayout->addWidget(tree);
    tree->show();
    setWidget(m_contents);
    setTitleBarWidget(new KZDockWidgetTitleBar(this, false));

    connect(tree, &QTreeWidget::currentItemChanged, this, &kznodewidget::currentItemChanged);
    connect(tree, &QTreeWidget::itemClicked, this, &kznodewidget::itemClicked);
    connect(tree, &QTreeWidget::itemSelectionChanged, tree, &KZTreeWidget::onItemSelectionChanged);
    connect(m_toolBar, &KZNodeToolBar::toolBarCliked, this, &kznodewidget::onToolBarCliked);
    connect(m_toolBar->trashButton(), &KZNodeToolButtonDroped::trashNode, this, &kznodewidget::onTrashDrop);
    connect(m_toolBar->modButton(), &QAbstractButton::clicked, this, &kznodewidget::onFilterButtonClicked);
    // The link is made only if the solution and its filter exist when the panel is built. The
    // panel is the context object, so Qt drops the lambda when the panel is destroyed. The flag is
    // read when the signal arrives, not when the connection is made.
    if (KZSolution *solution = KZSolution::instance()) {
        if (KZNodeFilter *filter = solution->nodeFilter()) {
            connect(filter, &KZNodeFilter::filterChanged, this,
                    [this, filter] { setModifierFilter(filter->hideModifiers); });
        }
    }
    updateToolBar(nullptr);

    // Runs last so that it reaches the widgets made above, the tree included. ClickFocus takes
    // them out of the Tab order while a click can still focus them.
    const QList<QWidget *> widgets = findChildren<QWidget *>();
    for (QWidget *widget : widgets)
        widget->setFocusPolicy(Qt::ClickFocus);
}

kznodewidget::~kznodewidget() = default;

QTreeWidgetItem *kznodewidget::currentItem() const
{
    // This follows the panel's own record and not the tree's current row. Expand Child and
    // Collapse Child go by it, while Delete, Up, Down and Bring Back ask m_tree->currentItem().
    return rowOf(KZNodeRegistry::resolve(m_currentNode), m_tree);
}

void kznodewidget::registerActions()
{
    // Entries are appended without a look at what is already there, so a second call would list
    // them twice. Without settings nothing is registered.
    KZSettings *settings = KZSettings::instance();
    if (!settings)
        return;
    settings->actionSources.append({this, 2, QCoreApplication::translate("kznodewidget", "Node Widget")});
    for (QAction *action : {m_delete, m_bringBack, m_expandChild, m_expandAll, m_collapseChild, m_collapseAll,
                            m_toggleExpand, m_fixedHeader, m_autoHeader, m_tagSel, m_tagText, m_tagMorph,
                            m_tagBoneWeight, m_tagNormal, m_tagGroup, m_deleteTag})
        settings->commandActions.append(action);
    settings->actionSources.append({m_toolBar, 2, QCoreApplication::translate("kznodewidget", "Node Toolbar")});
    for (QAbstractButton *button : m_toolBar->shortcutButtons())
        settings->shortcutButtons.append(button);
}

// --- Current row ----------------------------------------------------------------------------------

void kznodewidget::currentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    // Cleared before the selection is touched, so a slot called by the changes below finds no
    // current node instead of the previous one.
    m_currentNode = 0;
    // The other rows (hidden ones too) leave the selection in one change: row by row, each change
    // would reach the tree's listeners once per selected row.
    const QList<QTreeWidgetItem *> selected = m_tree->selectedRows();
    // If the new row is already the only one selected, the selection is left as it is, which
    // spares the listeners a change to empty and back.
    if (!selected.isEmpty() && !(selected.size() == 1 && selected.first() == current))
        m_tree->clearSelection();
    if (current) {
        setNodeSelected(current, true);
        current->setSelected(true);
        m_currentNode = KZNodeRegistry::handleOf(nodeFromItem(current));
    }
    // The other nodes of the tree lose their flag: those flagged, not every row.
    for (KZContainerNode *node : selectedRowNodes(m_tree)) {
        // The new current node got its flag above and must keep it, so it is told apart by its
        // row.
        if (node->item() != current)
            node->setSelected(false);
    }
    // previous may be a row that is being deleted: it is compared, never read.
    if (current != previous)
        updateToolBar(current);
    // The row's node as the registry knows it: a row whose node is gone selects nothing.
    KZNode *node = nodeFromItem(current);
    // The solution is updated before the signal goes out, so a slot that asks it for the current
    // node already gets the new one.
    if (KZSolution *solution = KZSolution::instance())
        solution->setCurrentNode(node);
    emit onNodeChanged(node, 1);
}

void kznodewidget::itemClicked(QTreeWidgetItem *item, int column)
{
    KZSolution *solution = KZSolution::instance();
    // Column 3 holds the tags, so a click there speaks for the solution's current tag and
    // m_currentNode is not set here. If no tag is current, the current row is dropped first; that
    // runs currentItemChanged with a null row, and then the signal goes out with null.
    if (column == 3) {
        if (solution && !solution->currentTag())
            m_tree->setCurrentItem(nullptr);
        emit onNodeChanged(solution ? solution->currentTag() : nullptr, 1);
        return;
    }
    // A click on the row that is already current brings no currentItemChanged, so the same state
    // is set here again. When the click does change the row, both slots run, and receivers of
    // onNodeChanged must expect two calls for one click.
    m_currentNode = 0;
    if (item) {
        setNodeSelected(item, true);
        m_currentNode = KZNodeRegistry::handleOf(nodeFromItem(item));
        updateToolBar(item);
    }
    KZNode *node = nodeFromItem(item);
    if (solution)
        solution->setCurrentNode(node);
    emit onNodeChanged(node, 1);
}

void kznodewidget::onHovered(QAction *action)
{
    Q_UNUSED(action)
    setCursor(Qt::ArrowCursor);
}

void kznodewidget::setCurrentNode(KZNode *node)
{
    m_currentNode = 0;
    // The selected rows (hidden ones too) and the flagged nodes let go, without a walk of every
    // row: the selection in one change, the flags of those flagged.
    if (m_tree->selectionModel() && m_tree->selectionModel()->hasSelection())
        m_tree->clearSelection();
    for (KZContainerNode *flagged : selectedRowNodes(m_tree))
        flagged->setSelected(false);
    // A null node, or one without a row in this tree, gives a null item. The panel then ends with
    // no current row, and m_currentNode stays 0.
    QTreeWidgetItem *item = rowOf(node, m_tree);
    if (item) {
        // The row is selected before it becomes current, so that currentItemChanged finds it as
        // the only selected row and has no reason to clear the selection.
        item->setSelected(true);
        setNodeSelected(item, true);
        m_currentNode = KZNodeRegistry::handleOf(node);
    }
    // If this changes the current row, currentItemChanged runs at once, inside this call: it
    // records the node again, updates the tool bar, tells the solution and emits onNodeChanged.
    m_tree->setCurrentItem(item);
    if (item)
        item->setSelected(true);
}

void kznodewidget::setCurrentTag(KZNode *tag, KZNode *preTag)
{
    repaintOwnerTagColumn(preTag);
    repaintOwnerTagColumn(tag);
    // Setting the width the column already has would do nothing. One pixel more and back again
    // gives two real changes, so the view updates the whole column, and the width ends as it was.
    const int width = m_tree->columnWidth(3);
    m_tree->setColumnWidth(3, width + 1);
    m_tree->setColumnWidth(3, width);
}

void kznodewidget::updateToolBar(QTreeWidgetItem *item)
{
    if (!m_toolBar)
        return;
    if (!item) {
        m_toolBar->setFreezeEnabled(false);
        m_toolBar->setButtonFlags(0);
        return;
    }
    KZNode *node = nodeFromItem(item);
    const auto *mesh = qobject_cast<const KZMeshNode *>(node);
    // These are the two cases that onMenuFreeze acts on: a primitive other than N_PSVG, and a mesh
    // that has modifiers. The two tests have to change together, or the button would be enabled
    // for a node on which it does nothing.
    const bool freeze = node && ((isPrimitive(node->nodeType()) && node->nodeType() != N_PSVG)
                                 || (node->nodeType() == N_MESH && mesh && mesh->hasModifiers()));
    m_toolBar->setFreezeEnabled(freeze);
    // Up, down and to the back from the row's neighbours and the tree's last row, without a walk
    // of the rows or a search of the siblings.
    const int tops = m_tree->topLevelItemCount();
    // For childless top-level rows A, B and C with B current, B is neither first nor last among
    // its siblings nor the last row of the tree, so the flags are 1 + 8 + 16 + 32 = 57. With C
    // current only Up is added, which gives 1 + 8 = 9. A single row without children keeps 1.
    int flags = 1;
    if (tops >= 2 || (tops == 1 && m_tree->topLevelItem(0)->childCount() > 0)) {
        QTreeWidgetItem *parent = item->parent();
        const int count = parent ? parent->childCount() : tops;
        QTreeWidgetItem *first = parent ? parent->child(0) : m_tree->topLevelItem(0);
        QTreeWidgetItem *last = parent ? parent->child(count - 1) : m_tree->topLevelItem(count - 1);
        if (first != item)
            flags |= 8;
        if (last != item)
            flags |= 16;
        if (lastTreeItem(m_tree) != item)
            flags |= 32;
    }
    m_toolBar->setButtonFlags(flags);
}

void kznodewidget::onToolBarCliked(int code)
{
    switch (code) {
    case 8: onMenuUp(); break;
    case 16: onMenuDown(); break;
    case 32: onMenuBringBack(); break;
    // A click on the trash button deletes the tree's current row. A drop on the same button comes
    // through onTrashDrop instead and deletes the dragged object, whichever row is current.
    case 64:
        if (KZProject *project = KZProject::instance()) {
            if (KZNode *node = nodeFromItem(m_tree->currentItem()))
                project->deleteNode(node);
        }
        break;
    case 128: onMenuCloneChildren(); break;
    case 256: onMenuToggleTree(); break;
    case 512: onMenuFreeze(); break;
    default: break;
    }
}

// --- Edit -----------------------------------------------------------------------------------------

void kznodewidget::onMenuDelete()
{
    KZProject *project = KZProject::instance();
    KZNode *node = nodeFromItem(m_tree->currentItem());
    if (project && node)
        project->deleteNode(node);
}

void kznodewidget::moveNode(int mode, KZNode *reference, KZNode *node, bool hide)
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    // canMove is asked before the macro is opened, so a refused move leaves nothing on the undo
    // stack. As the callers use the modes, 0 appends at the top level, 1 appends under the
    // reference, 2 places the node before a top-level reference and 3 before a reference that has
    // a parent.
    if (!solution || !project || !moveNodeCommand::canMove(mode, reference, node))
        return;
    KZUndoMacro macro(solution, QCoreApplication::translate("kznodewidget", "Move Node"));
    project->moveNode(mode, reference, node, hide);
    project->updateSelection();
    macro.end();
    // The row may now be first or last among its siblings, so the Up, Down and Bring Back buttons
    // are worked out again.
    updateToolBar(m_tree->currentItem());
}

void kznodewidget::onMenuUp()
{
    QTreeWidgetItem *item = m_tree->currentItem();
    if (!item)
        return;
    QTreeWidgetItem *parent = item->parent();
    const int index = parent ? parent->indexOfChild(item) : m_tree->indexOfTopLevelItem(item);
    // The node is placed before the row above it, so the row at index 2 goes before index 1 and
    // takes its place. Index 0 has no row above, and the move ends here.
    if (index < 1)
        return;
    QTreeWidgetItem *above = parent ? parent->child(index - 1) : m_tree->topLevelItem(index - 1);
    moveNode(parent ? 3 : 2, nodeFromItem(above), nodeFromItem(item), false);
}

void kznodewidget::onMenuDown()
{
    QTreeWidgetItem *item = m_tree->currentItem();
    if (!item)
        return;
    QTreeWidgetItem *parent = item->parent();
    const int index = parent ? parent->indexOfChild(item) : m_tree->indexOfTopLevelItem(item);
    const int count = parent ? parent->childCount() : m_tree->topLevelItemCount();
    KZNode *node = nodeFromItem(item);
    // A move puts the node before its reference, so one step down needs the row two places below:
    // of four siblings, the one at index 1 goes before index 3 and becomes index 2. From index 2
    // there is no such row, since 2 + 2 is not below 4, and the node is appended to its parent or
    // to the top level.
    if (index + 2 < count) {
        QTreeWidgetItem *below = parent ? parent->child(index + 2) : m_tree->topLevelItem(index + 2);
        moveNode(parent ? 3 : 2, nodeFromItem(below), node, false);
    } else if (parent) {
        moveNode(1, nodeFromItem(parent), node, false);
    } else {
        moveNode(0, nullptr, node, false);
    }
}

void kznodewidget::onMenuBringBack()
{
    QTreeWidgetItem *current = m_tree->currentItem();
    const QList<QTreeWidgetItem *> items = allTreeItems(m_tree);
    if (!current || items.isEmpty())
        return;
    // It is the last row of the tree that moves, and it goes under the current row. Nothing
    // happens when that row is the current one itself, when it is already the current row's only
    // child, or when it is a bone container.
    QTreeWidgetItem *last = items.last();
    KZNode *node = nodeFromItem(last);
    if (last == current || (last->parent() == current && current->childCount() == 1) || !node
        || node->nodeType() == N_BONECONTAINER)
        return;
    KZSolution *solution = KZSolution::instance();
    // While the modifier filter is on, a modifier's row has to stay hidden in its new place too,
    // so the move is told so.
    const bool hide = isModifierNode(node) && solution && solution->modifierFilter();
    moveNode(1, nodeFromItem(current), node, hide);
}

void kznodewidget::onMenuCloneSolo()
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    KZNode *node = solution ? solution->currentNode() : nullptr;
    if (!node || !project)
        return;
    // The copy is made before the macro is opened, so a node that cannot be cloned leaves the undo
    // stack as it was. release() then gives up the pointer, because from addNode on the copy is no
    // longer this function's to delete.
    std::unique_ptr<KZNode> copy = cloneNode(node);
    if (!copy)
        return;
    setFocus();
    KZUndoMacro macro(solution, QCoreApplication::translate("kznodewidget", "Clone"));
    project->addNode(copy.release());
}

void kznodewidget::onMenuCloneChildren()
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    KZNode *node = solution ? solution->currentNode() : nullptr;
    // The node comes from the solution, the subtree from its row. A current node without a row in
    // this tree has no subtree to walk and is not cloned.
    QTreeWidgetItem *root = rowOf(node, m_tree);
    if (!root || !project)
        return;
    setFocus();
    QList<QTreeWidgetItem *> items;
    appendTreeItems(items, root);
    // Every node of the subtree is copied first; a node that cannot be copied leaves its subtree
    // out of the copy.
    QHash<QTreeWidgetItem *, KZContainerNode *> copies;
    for (QTreeWidgetItem *item : qAsConst(items)) {
        KZNode *original = nodeFromItem(item);
        std::unique_ptr<KZNode> copy = original ? cloneNode(original) : nullptr;
        // Only a copy that is a container goes into the map, and release() then leaves it to the
        // map. Any other copy is destroyed by the unique_ptr at the end of this pass.
        if (auto *container = qobject_cast<KZContainerNode *>(copy.get())) {
            copies.insert(item, container);
            copy.release();
        }
    }
    KZContainerNode *rootCopy = copies.value(root);
    // Without a copy of the root there is nothing to attach the others to. They are deleted here,
    // before a macro is opened or the project is touched.
    if (!rootCopy) {
        qDeleteAll(copies);
        return;
    }
    KZUndoMacro macro(solution, QCoreApplication::translate("kznodewidget", "Clone"));
    KZNodeBatch batch;
    project->addNode(rootCopy);
    for (QTreeWidgetItem *item : qAsConst(items)) {
        KZContainerNode *parentCopy = copies.value(item);
        // A copy has a row only once it is in the scene, so a parent must come before its children
        // in items. Take A with children B and C, and D under B, where B cannot be copied: C's
        // copy goes under A's copy, B's turn is skipped, and D's copy never gets a row and is
        // deleted below.
        if (!parentCopy || !parentCopy->item())
            continue;
        for (int i = 0; i < item->childCount(); ++i) {
            QTreeWidgetItem *child = item->child(i);
            KZContainerNode *childCopy = copies.value(child);
            if (!childCopy)
                continue;
            project->uniqueName(childCopy);
            // The copy follows the visibility of the original row, so a modifier that the filter
            // hides does not show up through its clone.
            project->insertNode(parentCopy->item(), childCopy, !child->isHidden());
        }
    }
    // Copies whose parent could not be copied never entered the scene.
    for (QTreeWidgetItem *item : qAsConst(items)) {
        KZContainerNode *copy = copies.value(item);
        if (copy && !copy->item())
            delete copy;
    }
    batch.end();
    project->updateSelection();
    // Making the new row current runs currentItemChanged, so the copy also becomes the solution's
    // current node, and a further Clone would start from it.
    if (rootCopy->item())
        m_tree->setCurrentItem(rootCopy->item());
}

void kznodewidget::onMenuFreeze()
{
    KZSolution *solution = KZSolution::instance();
    KZNode *node = nodeFromItem(m_tree->currentItem());
    if (!solution || !node)
        return;
    // The node is tested again here instead of relying on the button, whose state dates from the
    // last updateToolBar. The change itself is left to the solution's two named commands; other
    // nodes are passed over.
    const auto *mesh = qobject_cast<const KZMeshNode *>(node);
    if (isPrimitive(node->nodeType()) && node->nodeType() != N_PSVG)
        solution->triggerCommand(QStringLiteral("NodeComPolygonize"), 2);
    else if (node->nodeType() == N_MESH && mesh && mesh->hasModifiers())
        solution->triggerCommand(QStringLiteral("NodeComFreezeModifier"), 2);
}

// --- View -----------------------------------------------------------------------------------------

void kznodewidget::setExpandedBelow(QTreeWidgetItem *item, bool expanded)
{
    QList<QTreeWidgetItem *> items;
    // The list includes the given row itself, so Collapse Child closes that row and not only those
    // below it.
    appendTreeItems(items, item);
    for (QTreeWidgetItem *each : qAsConst(items))
        each->setExpanded(expanded);
}

void kznodewidget::onMenuExpand()
{
    if (QTreeWidgetItem *item = currentItem())
        setExpandedBelow(item, true);
}

void kznodewidget::onMenuCollapse()
{
    if (QTreeWidgetItem *item = currentItem())
        setExpandedBelow(item, false);
}

void kznodewidget::onMenuExpandAll()
{
    for (QTreeWidgetItem *item : allTreeItems(m_tree))
        item->setExpanded(true);
}

void kznodewidget::onMenuCollapseAll()
{
    for (QTreeWidgetItem *item : allTreeItems(m_tree))
        item->setExpanded(false);
}

void kznodewidget::onMenuToggleTree()
{
    QTreeWidgetItem *current = m_tree->currentItem();
    // The rows above the current one are left out of both the test and the change, so toggling
    // does not close the branch that leads to it.
    const QList<QTreeWidgetItem *> ancestors = itemAncestors(m_tree, current);
    const QList<QTreeWidgetItem *> items = allTreeItems(m_tree);
    bool anyExpanded = false;
    for (QTreeWidgetItem *item : items) {
        if (!ancestors.contains(item) && item->isExpanded())
            anyExpanded = true;
    }
    // One open row is enough to close them: with four other branches of which one is open, the
    // first call closes it and the next call opens the four.
    for (QTreeWidgetItem *item : items) {
        if (!ancestors.contains(item))
            item->setExpanded(!anyExpanded);
    }
    if (current)
        m_tree->scrollToItem(current);
}

void kznodewidget::onPreMenuHeader()
{
    // The two entries behave as one choice although no action group ties them. Qt flips the mark
    // of a clicked entry by itself, so both marks are set from the tree's mode each time the menu
    // opens: 0 marks Fixed, any other value marks AutoResize.
    m_fixedHeader->setChecked(m_tree->resizeMode() == 0);
    m_autoHeader->setChecked(m_tree->resizeMode() != 0);
}

void kznodewidget::onMenuHeaderFixed()
{
    m_tree->setResizeMode(0);
}

void kznodewidget::onMenuHeaderAutoResize()
{
    m_tree->setResizeMode(3);
}

// --- Modifier filter ------------------------------------------------------------------------------

void kznodewidget::setModifierRowsHidden(bool hidden)
{
    for (QTreeWidgetItem *item : allTreeItems(m_tree)) {
        if (isModifierNode(nodeFromItem(item)))
            item->setHidden(hidden);
    }
    // Hiding or showing rows shifts those below them, so the current row is brought back to the
    // top of the view.
    if (QTreeWidgetItem *current = m_tree->currentItem())
        m_tree->scrollToItem(current, QAbstractItemView::PositionAtTop);
}

void kznodewidget::onFilterButtonClicked(bool flag)
{
    // The flag is stored in the filter as well as applied to the rows, because other code, such as
    // the handler of filterChanged, reads it from there.
    if (KZSolution *solution = KZSolution::instance()) {
        if (KZNodeFilter *filter = solution->nodeFilter())
            filter->hideModifiers = flag;
    }
    setModifierRowsHidden(flag);
}

void kznodewidget::setModifierFilter(bool flag)
{
    // setChecked does not emit clicked, so this does not come back through onFilterButtonClicked.
    m_toolBar->modButton()->setChecked(flag);
    if (!flag)
        return;
    if (KZSolution *solution = KZSolution::instance()) {
        if (KZNodeFilter *filter = solution->nodeFilter())
            filter->hideModifiers = true;
    }
    setModifierRowsHidden(true);
}

// --- Tags -----------------------------------------------------------------------------------------

template <typename Make>
void kznodewidget::addTags(const QList<KZNode *> &targets, Make make)
{
    // An empty target list returns before the tags are unselected, so a command that fits no
    // selected node changes nothing.
    KZSolution *solution = KZSolution::instance();
    if (!solution || targets.isEmpty())
        return;
    unselectAllTags(m_tree);
    KZUndoMacro macro(solution, QCoreApplication::translate("kznodewidget", "Add Tag"));
    KZTagBase *last = nullptr;
    for (KZNode *target : targets) {
        // The cast is not tested, so the targets must be container nodes that exist;
        // selectedTargets delivers only such nodes. make() is called once for each of them,
        // because a tag belongs to one owner.
        auto *owner = qobject_cast<KZContainerNode *>(target);
        KZTagBase *tag = make();
        owner->addTag(tag);
        solution->pushCommand(new addTagCommand(owner, tag));
        last = tag;
    }
    macro.end();
    // With several targets the tag added last becomes the current one. Targets come in tree order,
    // so that is the tag of the lowest matching row.
    solution->setCurrentTag(last);
}

namespace {

// The selected nodes of the tree, in tree order, that pass the test.
template <typename Test>
QList<KZNode *> selectedTargets(const QTreeWidget *tree, Test test)
{
    QList<KZNode *> targets;
    for (QTreeWidgetItem *item : allTreeItems(tree)) {
        KZContainerNode *node = containerFromItem(item);
        // The node's own flag decides here, not the row's selection in Qt, which is why the slots
        // above keep that flag up to date.
        if (node && !node->isDeleted() && node->isSelected() && test(node))
            targets.append(node);
    }
    return targets;
}

} // namespace

void kznodewidget::onMenuCreateTagSel()
{
    setFocus();
    KZSolution *solution = KZSolution::instance();
    // Unlike the other tag entries, this one takes the solution's current node alone, however many
    // nodes are selected, because the tag stores that mesh's selection.
    auto *mesh = qobject_cast<KZMeshNode *>(solution ? solution->currentNode() : nullptr);
    if (!mesh || mesh->nodeType() != N_MESH || mesh->isDeleted())
        return;
    auto *tag = new KZTagSelection;
    // The tag is put on the mesh before storeSelection, which is given no mesh of its own, and the
    // command is pushed only when the tag has its content.
    mesh->addTag(tag);
    tag->storeSelection();
    solution->pushCommand(new addTagCommand(mesh, tag));
    solution->setCurrentTag(tag);
    // Updates the tag cell of each row, not only the mesh's, with the same double change as
    // repaintOwnerTagColumn.
    for (QTreeWidgetItem *item : allTreeItems(m_tree)) {
        item->setText(3, QStringLiteral(" "));
        item->setText(3, QString());
    }
}

void kznodewidget::onMenuCreateTagText()
{
    setFocus();
    // Any selected node will do, and one that already has a text tag gets another.
    addTags(selectedTargets(m_tree, [](KZContainerNode *) { return true; }), [] { return new KZTagText; });
}

void kznodewidget::onMenuCreateTagMorph()
{
    setFocus();
    // A mesh with a live morph tag is left out, so this entry never gives it a second one: of
    // three selected meshes, one of them tagged, two get a tag. The bone weight and normal entries
    // below keep the same rule for their own types.
    addTags(selectedTargets(m_tree, [](KZContainerNode *node) {
                return node->nodeType() == N_MESH && !hasLiveTagOfType(node, N_TAGMORPH);
            }),
            [] { return new KZTagMorph; });
}

void kznodewidget::onMenuCreateTagBoneWeight()
{
    setFocus();
    addTags(selectedTargets(m_tree, [](KZContainerNode *node) {
                return node->nodeType() == N_MESH && !hasLiveTagOfType(node, N_TAGBONEWEIGHT);
            }),
            [] { return new KZTagBoneWeight; });
}

void kznodewidget::onMenuCreateTagNormal()
{
    setFocus();
    addTags(selectedTargets(m_tree, [](KZContainerNode *node) {
                return node->nodeType() == N_MESH && !hasLiveTagOfType(node, N_TAGNORMAL);
            }),
            [] { return new KZTagNormal; });
}

void kznodewidget::onMenuCreateTagGroup()
{
    setFocus();
    KZSolution *solution = KZSolution::instance();
    KZSolutionHost *host = solution ? solution->host() : nullptr;
    // Without a host, the window that holds the panel becomes the dialog's parent.
    kzsimpledialog dialog(host ? host->hostWidget() : window());
    dialog.setWindowTitle(QCoreApplication::translate("kznodewidget", "Add Tag"));
    dialog.addWidget(new QLabel(QCoreApplication::translate("kznodewidget", "Group"), &dialog), 0, 0);
    auto *combo = new QComboBox(&dialog);
    const int side = dpiScaled(7);
    for (int n = 1; n <= 8; ++n) {
        QPixmap square(side, side);
        square.fill(KZSettings::themeColor(n));
        // The label counts from 1 and the stored value from 0: the third entry reads "3" and
        // carries 2, and 2 is what setGroup receives.
        combo->addItem(QIcon(square), QString::number(n), n - 1);
    }
    dialog.addWidget(combo, 0, 1);
    // The targets are collected only after this point, so a cancelled dialog leaves nodes, tags
    // and the undo stack as they were.
    if (KZDialogService::instance()->exec(dialog) != QDialog::Accepted)
        return;
    const int group = combo->currentData().toInt();
    addTags(selectedTargets(m_tree, [](KZContainerNode *node) { return hasVisibleFlag(node->nodeType()); }),
            [group] {
                auto *tag = new KZTagGroup;
                tag->setGroup(group);
                return tag;
            });
}

void kznodewidget::deleteTag(KZTagBase *tag)
{
    KZSolution *solution = KZSolution::instance();
    auto *owner = tag ? qobject_cast<KZContainerNode *>(tag->owner()) : nullptr;
    // A null tag has no owner and ends here as well, so callers may pass the result of a failed
    // cast. The current tag is then not touched.
    if (!solution || !owner || tag->isDeleted())
        return;
    // The solution lets go of the tag before the commands run, so it does not keep a deleted tag
    // as its current one.
    solution->setCurrentTag(nullptr);
    KZUndoMacro macro(solution, QCoreApplication::translate("kznodewidget", "Delete Tag"));
    // The morph targets' blocks go with the tag.
    pushSchematicMorphRemoval(tag);
    // Pushed in the same macro as the removal above, so the blocks and the tag form one undo step.
    solution->pushCommand(new deleteTagCommand(owner, tag));
}

void kznodewidget::onMenuDeleteTag()
{
    KZSolution *solution = KZSolution::instance();
    // The current tag may be null or something other than a KZTagBase. Both reach deleteTag as
    // null, which returns at once.
    deleteTag(qobject_cast<KZTagBase *>(solution ? solution->currentTag() : nullptr));
}

// --- Trash ----------------------------------------------------------------------------------------

void kznodewidget::onTrashDrop(KZNode *node)
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    // The registry is asked before anything is read from the node, so the check must stay ahead of
    // the nodeType() calls below.
    if (!node || !solution || !project || !KZNodeRegistry::isLive(node))
        return;
    if (isTag(node->nodeType())) {
        auto *tag = qobject_cast<KZTagBase *>(node);
        if (!tag)
            return;
        solution->setCurrentTag(nullptr);
        // A tag on a bone is deleted by a command of the bone's container and not by deleteTag.
        // The branch returns in either case, so a bone without such a container keeps its tag.
        if (auto *bone = qobject_cast<KZBone *>(tag->owner())) {
            auto *container = qobject_cast<KZBoneContainer *>(bone->ctrlContainer());
            if (container) {
                solution->pushCommand(new deleteTagBoneContainerCommand(container, bone, tag));
                qDebug("Bone Tag");
            }
            return;
        }
        deleteTag(tag);
        return;
    }
    if (node->nodeType() == N_MORPH) {
        auto *morph = qobject_cast<KZMorph *>(node);
        KZTagMorph *tag = morph ? morph->ownerTag() : nullptr;
        // The command needs the mesh, which is found from the morph through its tag. If a link of
        // that chain is missing, the drop ends before a macro is opened.
        auto *mesh = tag ? qobject_cast<KZMeshNode *>(tag->owner()) : nullptr;
        if (!mesh)
            return;
        KZUndoMacro macro(solution, QCoreApplication::translate("kznodewidget", "Delete Morph"));
        solution->pushCommand(new removeMorphCommand(mesh, tag, morph));
        return;
    }
    // What is neither a tag nor a morph, such as a container node or a bone, is left to the
    // project, as with the Delete entry.
    project->deleteNode(node);
}
