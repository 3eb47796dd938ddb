#pragma once

#include "widgets/kzdockwidget.h"

class KZBoneContainer;
class KZBoneTreeWidget;
class KZNode;
class KZTagBase;
class QAction;
class QGridLayout;
class QMenu;
class QMenuBar;
class QStackedWidget;
class QVBoxLayout;

// The bone panel: a menu bar over a stack with one bone tree per skeleton, the current skeleton's
// shown. Its menus expand and collapse rows, switch the name column between a fixed and an
// automatic width, delete a bone and add or delete the tags that bones carry (text, rigid body,
// joint, constraint, group) on every selected bone at once; each change is one undo step.
class kzbonewidget : public KZDockWidget
{
    Q_OBJECT
public:
    explicit kzbonewidget(QWidget *parent = nullptr);
    ~kzbonewidget() override;

    // Takes a skeleton's tree into the stack (it leaves the stack when it is destroyed).
    void addBoneTree(KZBoneTreeWidget *tree);
    // Shows the tree of the node when it is a skeleton of the project; for any other node the
    // current skeleton is cleared and the stack hidden when the scene has no skeleton left.
    void setCurrentNode(KZNode *node);
    // A bone chosen elsewhere (the schematic) becomes the only selected bone of every skeleton;
    // null deselects every bone.
    void syncBoneSelection(KZNode *node);
    // The skeleton of the shown tree; null when none or flagged deleted.
    KZBoneContainer *currentBoneContainer() const;
    KZBoneTreeWidget *currentTree() const;
    QStackedWidget *stack() const { return m_stack; }
    // Column 0's resize mode of every tree: 0 interactive, 3 resize to contents.
    int headerResizeMode() const { return m_headerMode; }
    void setHeaderResizeMode(int mode);
    // Enters the panel's actions in the settings' shortcut lists; the main window calls it once.
    void registerActions();

public slots:
    void onHovered(QAction *action);
    void onRemoveWidget(QWidget *widget);
    void onCurrentNodeChanged(KZNode *node);
    void onMenuDelete();
    void onMenuExpand();
    void onMenuExpandAll();
    void onMenuCollapse();
    void onMenuCollapseAll();
    void onPreMenuHeader();
    void onMenuHeaderFixed();
    void onMenuHeaderAutoResize();
    void onMenuCreateTagText();
    void onMenuCreateTagRigidBody();
    void onMenuCreateTagJoint();
    void onMenuCreateTagConstraint();
    void onMenuCreateTagGroup();
    void onMenuDeleteTag();

private:
    // Adds one tag made by make to every selected bone of the shown tree, as the macro "Add Tag".
    template <typename Make>
    void addTags(Make make, bool reshape, bool askGroup);
    void applyHeaderMode(KZBoneTreeWidget *tree) const;
    void setSelectedExpanded(bool expanded);

    QWidget *m_contents = nullptr;
    QGridLayout *m_gridLayout = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QStackedWidget *m_stack = nullptr;
    int m_headerMode = 0;
    QMenuBar *m_menuBar = nullptr;
    QMenu *m_editMenu = nullptr;
    QMenu *m_viewMenu = nullptr;
    QMenu *m_tagMenu = nullptr;
    QAction *m_delete = nullptr;
    QAction *m_expandChild = nullptr;
    QAction *m_expandAll = nullptr;
    QAction *m_collapseChild = nullptr;
    QAction *m_collapseAll = nullptr;
    QAction *m_fixedHeader = nullptr;
    QAction *m_autoHeader = nullptr;
    QAction *m_tagText = nullptr;
    QAction *m_tagRigidBody = nullptr;
    QAction *m_tagJoint = nullptr;
    QAction *m_tagConstraint = nullptr;
    QAction *m_tagGroup = nullptr;
    QAction *m_deleteTag = nullptr;
    quint64 m_currentContainer = 0;  // registry handle of the skeleton shown
};
