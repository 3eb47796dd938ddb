#pragma once

#include "widgets/kzdockwidget.h"

class KZNode;
class KZNodeToolBar;
class KZTagBase;
class KZTreeWidget;
class QAction;
class QMenu;
class QMenuBar;
class QTreeWidgetItem;
class QVBoxLayout;

// The node panel: the scene's hierarchy in the node tree, with an Edit, View and Tag menu and the
// node tool bar. Its current row is the document's current node: a row made current (by a click,
// or by the node commands, which make the node they add current) selects that node and announces
// it to the main window's hub. It offers the node operations (delete, clone, bring back, move up
// and down, freeze, expand and collapse), the tag operations, the trash drop target and the
// modifier filter; every change is one undo step.
class kznodewidget : public KZDockWidget
{
    Q_OBJECT
public:
    // Takes the node tree over as its contents.
    explicit kznodewidget(KZTreeWidget *tree, QWidget *parent = nullptr);
    ~kznodewidget() override;

    KZTreeWidget *tree() const { return m_tree; }
    KZNodeToolBar *toolBar() const { return m_toolBar; }
    // The row last made current through this panel, or null.
    QTreeWidgetItem *currentItem() const;

    // Enters the panel's actions, tool bar buttons and their groups in the settings' lists (for
    // the shortcut list and the custom panels); the main window calls it once.
    void registerActions();
    // The Toggle Mod button follows the flag; set, the modifier rows are hidden as well.
    void setModifierFilter(bool flag);

signals:
    // A node (or tag) became current here (null: none); type 1, the hub's code for a panel's own
    // choice.
    void onNodeChanged(KZNode *node, int type);

public slots:
    void currentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void itemClicked(QTreeWidgetItem *item, int column);
    void onHovered(QAction *action);
    void onMenuDelete();
    void onMenuExpand();
    void onMenuExpandAll();
    void onMenuCollapse();
    void onMenuCollapseAll();
    void onPreMenuHeader();
    void onMenuHeaderFixed();
    void onMenuHeaderAutoResize();
    void onMenuBringBack();
    void onMenuUp();
    void onMenuDown();
    void onMenuCloneSolo();
    void onMenuCloneChildren();
    void onMenuToggleTree();
    void onMenuFreeze();
    void onMenuCreateTagSel();
    void onMenuCreateTagText();
    void onMenuCreateTagMorph();
    void onMenuCreateTagBoneWeight();
    void onMenuCreateTagNormal();
    void onMenuCreateTagGroup();
    void onMenuDeleteTag();
    void onFilterButtonClicked(bool flag);
    // Makes the node's row current and the only selected one (nothing for a node without a row).
    void setCurrentNode(KZNode *node);
    // Repaints the tag columns of the two tags' owners.
    void setCurrentTag(KZNode *tag, KZNode *preTag);
    void onToolBarCliked(int code);
    void onTrashDrop(KZNode *node);

private:
    void updateToolBar(QTreeWidgetItem *item);
    void moveNode(int mode, KZNode *reference, KZNode *node, bool hide);
    void setExpandedBelow(QTreeWidgetItem *item, bool expanded);
    void setModifierRowsHidden(bool hidden);
    void deleteTag(KZTagBase *tag);
    // Adds one tag per target (made by make) as the macro "Add Tag".
    template <typename Make>
    void addTags(const QList<KZNode *> &targets, Make make);

    QWidget *m_contents = nullptr;
    quint64 m_currentNode = 0;  // registry handle of the node whose row was made current here
    KZTreeWidget *m_tree = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QMenuBar *m_menuBar = nullptr;
    QMenu *m_editMenu = nullptr;
    QMenu *m_viewMenu = nullptr;
    QMenu *m_tagMenu = nullptr;
    QAction *m_delete = nullptr;
    QAction *m_cloneSolo = nullptr;
    QAction *m_clone = nullptr;
    QAction *m_bringBack = nullptr;
    QAction *m_expandChild = nullptr;
    QAction *m_expandAll = nullptr;
    QAction *m_collapseChild = nullptr;
    QAction *m_collapseAll = nullptr;
    QAction *m_toggleExpand = nullptr;
    QAction *m_fixedHeader = nullptr;
    QAction *m_autoHeader = nullptr;
    QAction *m_tagSel = nullptr;
    QAction *m_tagText = nullptr;
    QAction *m_tagMorph = nullptr;
    QAction *m_tagBoneWeight = nullptr;
    QAction *m_tagNormal = nullptr;
    QAction *m_tagGroup = nullptr;
    QAction *m_deleteTag = nullptr;
    KZNodeToolBar *m_toolBar = nullptr;
};
