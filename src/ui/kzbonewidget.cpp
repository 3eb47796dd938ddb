/*
 * Builds a dock panel that stacks bone trees under its own Edit, View and Tag menus and turns menu
 * choices into changes to bones and tags. A tree enters through addBoneTree and comes to the front
 * when setCurrentNode receives its container, so adding has to come first. From then on most menu
 * slots find their target through the stack's current tree, while Delete Tag starts from the
 * solution's current tag. Selection and tag changes are pushed to the solution as commands,
 * grouped by a KZUndoMacro where one use touches several bones. The panel borrows the trees and
 * applies one shared header mode to them.
 */
#include "ui/kzbonewidget.h"

#include "app/kzutility.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagconstraint.h"
#include "rig/kztaggroup.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "rig/kztagtext.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "scene/kztagbase.h"
#include "ui/kzbonetreewidget.h"
#include "undo/kzbonecommands.h"
#include "undo/kzbonetagcommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzsimpledialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

kzbonewidget::kzbonewidget(QWidget *parent)
    : KZDockWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("boneWidget"));
    resize(284, 250);
    setWindowTitle(QCoreApplication::translate("boneWidget", "boneWidget"));
    m_contents = new QWidget(this);
    m_contents->setObjectName(QStringLiteral("dockWidgetContents"));
    m_gridLayout = new QGridLayout(m_contents);
    m_gridLayout->setObjectName(QStringLiteral("gridLayout"));
    m_gridLayout->setSpacing(0);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_layout = new QVBoxLayout;
    m_layout->setObjectName(QStringLiteral("verticalLayout"));
    m_layout->setSpacing(0);
    const int margin = style()->pixelMetric(QStyle::PM_LayoutTopMargin);
    m_layout->setContentsMargins(0, margin, 0, style()->pixelMetric(QStyle::PM_LayoutBottomMargin));
    m_gridLayout->addLayout(m_layout, 0, 0);
    setWidget(m_contents);

    m_stack = new QStackedWidget(m_contents);
    m_menuBar = new QMenuBar(m_contents);
    m_menuBar->setObjectName(QStringLiteral("menuBar"));
    // Keeps the menu bar inside the panel on platforms that would otherwise move it to the
    // system's global menu bar.
    m_menuBar->setNativeMenuBar(false);
    m_editMenu = m_menuBar->addMenu(tr("Edit"));
    m_editMenu->setObjectName(QStringLiteral("menu_Edit"));
    m_viewMenu = m_menuBar->addMenu(tr("View"));
    m_viewMenu->setObjectName(QStringLiteral("menu_View"));
    m_tagMenu = m_menuBar->addMenu(tr("Tag"));
    m_tagMenu->setObjectName(QStringLiteral("menu_Tag"));
    // Creates an entry owned by the panel, appends it to the menu and connects it to a slot. Call
    // order is therefore menu order, and the object name has to be unique because the visible text
    // is not.
    const auto action = [this](QMenu *menu, const char *text, const char *name, void (kzbonewidget::*slot)()) {
        auto *entry = new QAction(tr(text), this);
        entry->setObjectName(QLatin1String(name));
        menu->addAction(entry);
        connect(entry, &QAction::triggered, this, slot);
        return entry;
    };
    m_delete = action(m_editMenu, "Delete", "boneWidgetDelete", &kzbonewidget::onMenuDelete);
    m_expandChild = action(m_viewMenu, "Expand Child", "boneWidgetExpandChild", &kzbonewidget::onMenuExpand);
    m_expandAll = action(m_viewMenu, "Expand All", "boneWidgetExpandAll", &kzbonewidget::onMenuExpandAll);
    m_collapseChild = action(m_viewMenu, "Collapse Child", "boneWidgetCollapseChild", &kzbonewidget::onMenuCollapse);
    m_collapseAll = action(m_viewMenu, "Collapse All", "boneWidgetCollapseAll", &kzbonewidget::onMenuCollapseAll);
    m_viewMenu->addSeparator();
    // The node panel has actions of the same texts: the shortcuts file tells them apart by name.
    m_fixedHeader = action(m_viewMenu, "Fixed HeaderSize", "boneWidgetFixedHeader", &kzbonewidget::onMenuHeaderFixed);
    m_fixedHeader->setCheckable(true);
    m_autoHeader = action(m_viewMenu, "AutoResize Header", "boneWidgetAutoResizeHeader",
                          &kzbonewidget::onMenuHeaderAutoResize);
    m_autoHeader->setCheckable(true);
    m_tagText = action(m_tagMenu, "TextTag", "boneWidgetCreateTagText", &kzbonewidget::onMenuCreateTagText);
    m_tagRigidBody = action(m_tagMenu, "RigidBodyTag", "boneWidgetCreateTagRigidBody",
                            &kzbonewidget::onMenuCreateTagRigidBody);
    m_tagJoint = action(m_tagMenu, "JointTag", "boneWidgetCreateTagJoint", &kzbonewidget::onMenuCreateTagJoint);
    m_tagConstraint = action(m_tagMenu, "ConstraintTag", "boneWidgetCreateTagConstraint",
                             &kzbonewidget::onMenuCreateTagConstraint);
    m_tagGroup = action(m_tagMenu, "GroupTag", "boneWidgetCreateTagGroup", &kzbonewidget::onMenuCreateTagGroup);
    m_tagMenu->addSeparator();
    m_deleteTag = action(m_tagMenu, "Delete Tag", "boneWidgetDeleteTag", &kzbonewidget::onMenuDeleteTag);
    // The check marks are recomputed each time the View menu opens, because a click on a checkable
    // entry toggles its mark by itself, even when that mode was already active.
    connect(m_viewMenu, &QMenu::aboutToShow, this, &kzbonewidget::onPreMenuHeader);
    connect(m_menuBar, &QMenuBar::hovered, this, &kzbonewidget::onHovered);

    m_layout->addWidget(m_menuBar);
    m_layout->addWidget(m_stack);
    setTitleBarWidget(new KZDockWidgetTitleBar(this, false));
    // Reaches just the child widgets that exist at this point, so it has to follow the building of
    // the menus and the title bar. Trees arrive later and get the same policy in addBoneTree.
    const QList<QWidget *> widgets = findChildren<QWidget *>();
    for (QWidget *widget : widgets)
        widget->setFocusPolicy(Qt::ClickFocus);
    // Nothing is shown below the menus until setCurrentNode finds a stacked tree.
    m_stack->hide();
}

kzbonewidget::~kzbonewidget()
{
    // The trees belong to their skeletons, which may outlive the panel: they leave the stack.
    while (m_stack->count() > 0) {
        QWidget *tree = m_stack->widget(0);
        m_stack->removeWidget(tree);
        // Drops the connections from this tree to the panel, so a surviving tree no longer signals
        // into an object under destruction.
        tree->disconnect(this);
        // QStackedWidget::removeWidget leaves the stack as the parent. Without this line the tree
        // would be deleted together with the stack's other children.
        tree->setParent(nullptr);
    }
}

void kzbonewidget::addBoneTree(KZBoneTreeWidget *tree)
{
    // A second call for the same tree returns here, which also keeps its signals from being
    // connected twice.
    if (!tree || m_stack->indexOf(tree) >= 0)
        return;
    m_stack->addWidget(tree);
    tree->setFocusPolicy(Qt::ClickFocus);
    // A tree added after the user chose a mode starts with that mode for column 0.
    applyHeaderMode(tree);
    connect(tree, &KZBoneTreeWidget::aboutToBeClose, this, &kzbonewidget::onRemoveWidget);
    connect(tree, &KZBoneTreeWidget::currentNodeChanged, this, &kzbonewidget::onCurrentNodeChanged);
}

// Null while the stack is empty, since casting a null current widget gives null.
KZBoneTreeWidget *kzbonewidget::currentTree() const
{
    return qobject_cast<KZBoneTreeWidget *>(m_stack->currentWidget());
}

// Stricter than tree->container(): a container marked as deleted counts as none.
KZBoneContainer *kzbonewidget::currentBoneContainer() const
{
    KZBoneTreeWidget *tree = currentTree();
    KZBoneContainer *container = tree ? tree->container() : nullptr;
    return container && !container->isDeleted() ? container : nullptr;
}

// Brings the tree of a skeleton node to the front. Null, another node type, a container that the
// project does not list or one whose tree is not stacked all end in the fallback at the bottom.
void kzbonewidget::setCurrentNode(KZNode *node)
{
    const KZProject *project = KZProject::instance();
    if (project && node && node->nodeType() == N_BONECONTAINER) {
        for (KZCtrlNode *ctrl : project->ctrlNodes()) {
            auto *container = qobject_cast<KZBoneContainer *>(ctrl);
            if (ctrl != node || !container)
                continue;
            auto *tree = qobject_cast<KZBoneTreeWidget *>(container->boneTree());
            // Leaves the loop for the fallback below, as the node has been found and no other
            // entry can match it.
            if (!tree || m_stack->indexOf(tree) < 0)
                break;
            m_stack->setCurrentWidget(tree);
            tree->updateTagColumnWidth();
            // Remembers the skeleton by handle instead of by pointer; 0 stands for none.
            m_currentContainer = container->handle();
            m_stack->show();
            return;
        }
    }
    // The stack is hidden only when there is no project or its treeCtrlNodes list is empty.
    // Otherwise the tree shown last stays visible although no container is recorded as current.
    m_currentContainer = 0;
    if (!project || project->treeCtrlNodes().isEmpty())
        m_stack->hide();
}

// Makes the bones' selection follow one node across every skeleton of the project. Null clears the
// selection, a live bone becomes the sole selected one, and any other node leaves the selection
// alone.
void kzbonewidget::syncBoneSelection(KZNode *node)
{
    KZSolution *solution = KZSolution::instance();
    const KZProject *project = KZProject::instance();
    if (!solution || !project)
        return;
    // Pairs are collected before any command is pushed, so the loops below run over a private list
    // and not over the containers' own hierarchies. The container is kept because each command
    // needs it beside the bone.
    QList<QPair<KZBoneContainer *, KZBone *>> bones;
    bool anySelected = false;
    for (KZCtrlNode *ctrl : project->ctrlNodes()) {
        auto *container = qobject_cast<KZBoneContainer *>(ctrl);
        if (!container)
            continue;
        for (KZBone *bone : container->hierarchy()) {
            if (!bone || bone->isDeleted())
                continue;
            bones.append({container, bone});
            anySelected = anySelected || bone->isSelected();
        }
    }
    if (!node) {
        // With nothing selected, no macro is opened and no command is pushed.
        if (!anySelected)
            return;
        KZUndoMacro macro(solution, tr("UnSelect Bone"));
        for (const auto &entry : qAsConst(bones)) {
            if (entry.second->isSelected())
                solution->pushCommand(new selectBoneCommand(entry.first, entry.second, false, 0));
        }
        return;
    }
    auto *chosen = qobject_cast<KZBone *>(node);
    if (node->nodeType() != N_BONE || !chosen || chosen->isDeleted())
        return;
    // The macro object lives to the end of the function, so the commands pushed in the loop fall
    // within its scope.
    KZUndoMacro macro(solution, tr("Select Bone"));
    // The chosen bone gets a command even if it is already selected, the others just when they
    // are. With A and B selected and C chosen, the list order A, B, C pushes deselect A, deselect
    // B, select C.
    for (const auto &entry : qAsConst(bones)) {
        if (entry.second == chosen)
            solution->pushCommand(new selectBoneCommand(entry.first, chosen, true, 7));
        else if (entry.second->isSelected())
            solution->pushCommand(new selectBoneCommand(entry.first, entry.second, false, 0));
    }
}

// --- Header mode ----------------------------------------------------------------------------------

void kzbonewidget::applyHeaderMode(KZBoneTreeWidget *tree) const
{
    // Touches column 0 alone: mode 0 lets the user drag its width, any other mode fits it to the
    // contents.
    QHeaderView *bar = tree->header();
    bar->setSectionResizeMode(0, m_headerMode == 0 ? QHeaderView::Interactive : QHeaderView::ResizeToContents);
}

void kzbonewidget::setHeaderResizeMode(int mode)
{
    // Reduces the mode to two values, so 1 or 2 is stored as 3. The stored value also serves trees
    // added later and the check marks.
    m_headerMode = mode == 0 ? 0 : 3;
    for (int i = 0; i < m_stack->count(); ++i) {
        if (auto *tree = qobject_cast<KZBoneTreeWidget *>(m_stack->widget(i)))
            applyHeaderMode(tree);
    }
}

void kzbonewidget::onPreMenuHeader()
{
    m_fixedHeader->setChecked(m_headerMode == 0);
    m_autoHeader->setChecked(m_headerMode != 0);
}

void kzbonewidget::onMenuHeaderFixed()
{
    setHeaderResizeMode(0);
    // setHeaderResizeMode has dealt with column 0. Columns 1 and 2 are fixed here for the trees
    // stacked at this moment, and column 3 is left as it is.
    for (int i = 0; i < m_stack->count(); ++i) {
        if (auto *tree = qobject_cast<KZBoneTreeWidget *>(m_stack->widget(i))) {
            tree->header()->setSectionResizeMode(1, QHeaderView::Fixed);
            tree->header()->setSectionResizeMode(2, QHeaderView::Fixed);
        }
    }
}

void kzbonewidget::onMenuHeaderAutoResize()
{
    setHeaderResizeMode(3);
    for (int i = 0; i < m_stack->count(); ++i) {
        if (auto *tree = qobject_cast<KZBoneTreeWidget *>(m_stack->widget(i))) {
            // The same columns stay fixed as in onMenuHeaderFixed, so the two modes differ in
            // column 0 alone.
            tree->header()->setSectionResizeMode(1, QHeaderView::Fixed);
            tree->header()->setSectionResizeMode(2, QHeaderView::Fixed);
        }
    }
}

// --- Registration and small slots -----------------------------------------------------------------

void kzbonewidget::registerActions()
{
    // Without settings nothing is registered. The menus still work, because their connections were
    // made in the constructor.
    KZSettings *settings = KZSettings::instance();
    if (!settings)
        return;
    settings->actionSources.append({this, 2, tr("Bone Widget")});
    for (QAction *action : {m_delete, m_expandChild, m_expandAll, m_collapseChild, m_collapseAll, m_fixedHeader,
                            m_autoHeader, m_tagText, m_tagRigidBody, m_tagJoint, m_tagConstraint, m_tagGroup,
                            m_deleteTag})
        settings->commandActions.append(action);
}

void kzbonewidget::onHovered(QAction *action)
{
    Q_UNUSED(action)
    setCursor(Qt::ArrowCursor);
}

// Takes a closing tree out of the stack without deleting it. The index check makes a widget that
// is not stacked harmless here.
void kzbonewidget::onRemoveWidget(QWidget *widget)
{
    if (m_stack->indexOf(widget) >= 0)
        m_stack->removeWidget(widget);
}

void kzbonewidget::onCurrentNodeChanged(KZNode *node)
{
    KZSolution *solution = KZSolution::instance();
    // Without a solution or a host the change is dropped silently.
    if (KZSolutionHost *host = solution ? solution->host() : nullptr)
        host->onNodeChanged(node, 5);
}

// --- Edit and View --------------------------------------------------------------------------------

void kzbonewidget::onMenuDelete()
{
    KZBoneTreeWidget *tree = currentTree();
    KZBoneContainer *container = tree ? tree->container() : nullptr;
    KZProject *project = KZProject::instance();
    if (!project || !container)
        return;
    // One bone per use: the selected, live bone that comes last in hierarchy order.
    KZBone *last = nullptr;
    // Each match overwrites the one before. With the second and fifth bones selected, the fifth is
    // deleted, and the second remains for another use if it is still selected.
    for (KZBone *bone : container->hierarchy()) {
        if (bone && bone->isSelected() && !bone->isDeleted())
            last = bone;
    }
    if (last)
        project->deleteNode(last);
}

void kzbonewidget::setSelectedExpanded(bool expanded)
{
    KZBoneTreeWidget *tree = currentTree();
    if (!tree)
        return;
    // Goes by the rows' selection, not by the bones' own flag, and skips rows already in the
    // wanted state.
    for (QTreeWidgetItem *item : allTreeItems(tree)) {
        if (item->isSelected() && item->isExpanded() != expanded)
            item->setExpanded(expanded);
    }
}

void kzbonewidget::onMenuExpand()
{
    setSelectedExpanded(true);
}

void kzbonewidget::onMenuCollapse()
{
    setSelectedExpanded(false);
}

void kzbonewidget::onMenuExpandAll()
{
    if (KZBoneTreeWidget *tree = currentTree())
        for (QTreeWidgetItem *item : allTreeItems(tree))
            item->setExpanded(true);
}

void kzbonewidget::onMenuCollapseAll()
{
    if (KZBoneTreeWidget *tree = currentTree())
        for (QTreeWidgetItem *item : allTreeItems(tree))
            item->setExpanded(false);
}

// --- Tags -----------------------------------------------------------------------------------------

template <typename Make>
void kzbonewidget::addTags(Make make, bool reshape, bool askGroup)
{
    // Shared body of the Create Tag slots: gathers the selected bones, asks for a group if wanted,
    // then gives each bone its own tag. The make callable receives the group number, which stays 0
    // when askGroup is false.
    setFocus();
    KZSolution *solution = KZSolution::instance();
    KZBoneTreeWidget *tree = currentTree();
    KZBoneContainer *container = tree ? tree->container() : nullptr;
    if (!solution || !container)
        return;
    QList<KZBone *> bones;
    for (QTreeWidgetItem *item : allTreeItems(tree)) {
        // Here the bone's own selected flag decides, not the row's. Rows whose node is no bone, or
        // whose bone is deleted, are passed over.
        auto *bone = qobject_cast<KZBone *>(nodeFromItem(item));
        if (bone && !bone->isDeleted() && bone->isSelected())
            bones.append(bone);
    }
    // Returns before the dialog, so the user is not asked for a group that no bone would receive.
    if (bones.isEmpty())
        return;
    int group = 0;
    if (askGroup) {
        KZSolutionHost *host = solution->host();
        kzsimpledialog dialog(host ? host->hostWidget() : window());
        dialog.setWindowTitle(tr("Add Tag"));
        dialog.addWidget(new QLabel(tr("Group"), &dialog), 0, 0);
        auto *combo = new QComboBox(&dialog);
        const int side = dpiScaled(7);
        for (int i = 0; i < 8; ++i) {
            QPixmap square(side, side);
            square.fill(KZSettings::themeColor(i + 1));
            // Label and colour index count from 1, the stored value from 0. The entry labelled 4
            // shows theme colour 4 and yields group 3.
            combo->addItem(QIcon(square), QString::number(i + 1), i);
        }
        dialog.addWidget(combo, 0, 1);
        // Cancelling leaves tags and selection untouched, because the first change comes after
        // this point.
        if (KZDialogService::instance()->exec(dialog) != QDialog::Accepted)
            return;
        group = combo->currentData().toInt();
    }
    unselectAllTags(tree);
    KZUndoMacro macro(solution, tr("Add Tag"));
    KZTagBase *last = nullptr;
    for (KZBone *bone : qAsConst(bones)) {
        // Called once per bone, since every bone needs a tag object of its own.
        KZTagBase *tag = make(group);
        // The tag is handed to the bone before the command that records it is pushed, so the
        // command is built with a tag that the bone has already received.
        bone->addTag(tag);
        solution->pushCommand(new addTagBoneContainerCommand(container, bone, tag));
        // Requested for rigid body and joint tags; the text, constraint and group slots pass
        // false.
        if (reshape)
            bone->updateShape();
        last = tag;
    }
    // The list was not empty, so this is a real tag: the one given to the last bone in row order.
    solution->setCurrentTag(last);
}

void kzbonewidget::onMenuCreateTagText()
{
    addTags([](int) { return new KZTagText; }, false, false);
}

void kzbonewidget::onMenuCreateTagRigidBody()
{
    addTags([](int) { return new KZTagRigidBody; }, true, false);
}

void kzbonewidget::onMenuCreateTagJoint()
{
    addTags([](int) { return new KZTagJoint; }, true, false);
}

void kzbonewidget::onMenuCreateTagConstraint()
{
    addTags([](int) { return new KZTagConstraint; }, false, false);
}

void kzbonewidget::onMenuCreateTagGroup()
{
    addTags(
        [](int group) {
            // Stores the dialog's zero-based number, and does so before addTags attaches the tag
            // to its bone.
            auto *tag = new KZTagGroup;
            tag->setGroup(group);
            return tag;
        },
        false, true);
}

void kzbonewidget::onMenuDeleteTag()
{
    KZSolution *solution = KZSolution::instance();
    // Each step of this chain passes null on, so the single container test below also proves that
    // tag and bone are set. The skeleton comes from the tag's owner, which need not belong to the
    // tree in front.
    auto *tag = qobject_cast<KZTagBase *>(solution ? solution->currentTag() : nullptr);
    auto *bone = tag ? qobject_cast<KZBone *>(tag->owner()) : nullptr;
    auto *container = bone ? qobject_cast<KZBoneContainer *>(bone->ctrlContainer()) : nullptr;
    if (!container || tag->isDeleted() || bone->isDeleted() || !bone->containsTag(tag))
        return;
    // Clears the current tag before the deletion is pushed, so the solution does not keep a tag as
    // current while it is being deleted.
    solution->setCurrentTag(nullptr);
    solution->pushCommand(new deleteTagBoneContainerCommand(container, bone, tag));
}
