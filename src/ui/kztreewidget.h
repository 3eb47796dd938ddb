#pragma once

#include "undo/kzundomacro.h"

#include <QAbstractItemDelegate>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QTreeWidget>

#include <functional>
#include <memory>

class KZContainerNode;
class KZDrag;
class KZMarquee;
class KZNode;
class KZTagBase;
class QAction;
class QMenu;
class nodeTreeDelegate;

// The node tree: the one place where the scene's hierarchy lives. Every scene node has exactly one
// item, and the parent of a node in the scene is the node of its item's parent item. Items are
// created, moved and deleted by the node undo commands; each carries its node's address in columns
// 0 and 3 under Qt::UserRole (read back with nodeFromItem, which checks it against the registry).
//
// Columns: 0 kind icon and name, 1 eye (visible), 2 lock, 3 tag icons.
//
// The tree takes all mouse input itself: selection, renaming, eye and lock sweeps (each one undo
// step), resizing the name column, the modifier menu of a mesh row, and drags of rows and tag
// icons. Drops are taken only from its own drags, and only when the payload names the dragged row's
// node (or a live tag of it); anything else logs "illegal nodes." and changes nothing.
class KZTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    // Hit areas of a viewport point.
    enum Area { NoArea = -1, NameArea = 0, EyeArea = 1, LockArea = 2, TagArea = 3, BranchArea = 0xFFFE,
                DividerArea = 0xFFFF };

    explicit KZTreeWidget(QWidget *parent = nullptr);
    ~KZTreeWidget() override;

    // Connects the refresh signals of the node's visible and lock ports to the document's node
    // tree (when there is one), so that its row follows the flags.
    static void connectFlagPorts(KZContainerNode *node);

    // Column 3 becomes as wide as the most tag icons of a row need (16 px icon and 2 px spacing,
    // DPI-scaled, per tag not flagged deleted), at least 1 px.
    void updateTagColumnWidth();

    // Column 0's resize mode: 0 interactive, 3 resize to contents.
    void setResizeMode(int mode);
    int resizeMode() const { return m_resizeMode; }
    // Closes an open name editor.
    void closeEditors();

    int hitArea(const QPoint &point) const;
    // The tag index of the item's node under the point (deleted tags count for the index but take
    // no room), or -1; rect receives the icon's rectangle.
    int tagIndexAt(const QTreeWidgetItem *item, const QPoint &point, QRect *rect = nullptr) const;
    // Where a node drag from dragItem would drop at the point: -1 refused, 0 end of the top level,
    // 1 last child of the item there, 2 before that top-level item, 3 before that child item.
    int dropPosition(QTreeWidgetItem *target, const QPoint &point, Qt::KeyboardModifiers modifiers) const;

    QTreeWidgetItem *itemOfIndex(const QModelIndex &index) const { return itemFromIndex(index); }
    // The selected rows, hidden ones included (selectedItems leaves them out); costs the selection's
    // size.
    QList<QTreeWidgetItem *> selectedRows() const;
    // Lays the rows out with every item at MaxExpandedItemDepth or deeper collapsed first.
    void doItemsLayout() override;
    // The row pressed last in its name or tag area (its node's item now), or null.
    QTreeWidgetItem *dragItem() const;
    KZMarquee *dropIndicator() const { return m_dropIndicator; }

    // Builds the payload of a drag from the row pressed last (its node, or the current tag after a
    // press on a tag icon) and runs it.
    void startNodeDrag();
    // Tests replace the blocking parts: the drag's exec and the modifier menu's exec.
    static void setDragRunner(std::function<void(KZDrag *)> runner);
    static void setMenuRunner(std::function<void(QMenu *)> runner);
    // Runs a drag that a tree of the program started: through the test runner when one is set,
    // else KZDrag::startEx with the move action (blocks until the drop).
    static void runDrag(KZDrag *drag);

signals:
    // Emitted with null when an added node is taken out again by undo.
    void onNodeUpdate(KZNode *node);

public slots:
    // Repaints the node's row and sets its check boxes from the node's visible and lock flags.
    void refresh(KZNode *node);
    // Adds the modifier the action names (its object name) below the mesh its data names.
    void onContextCreate(QAction *action);
    void onCloseEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint);
    // Sets the selected flag of the nodes of the selected rows and clears it on the other nodes of
    // the tree; costs the selection's size, not a walk of the rows.
    void onItemSelectionChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void press(QMouseEvent *event);
    void pressTag(QTreeWidgetItem *item, const QPoint &point, Qt::KeyboardModifiers modifiers);
    void pressFlag(QTreeWidgetItem *item, int area);
    void pressName(QTreeWidgetItem *item, Qt::KeyboardModifiers modifiers);
    void startRename(QTreeWidgetItem *item);
    void sweep(QTreeWidgetItem *item, int area);
    void showModifierMenu();
    void dropTag(QDropEvent *event);
    void dropNode(QDropEvent *event);
    bool askMerge();
    void mergeMeshes(KZNode *source, KZNode *target);
    void mergeBoneContainers(KZNode *source, KZNode *target);
    int itemDepth(const QTreeWidgetItem *item) const;
    bool isOwnDrag(const QDropEvent *event) const;

    QPoint m_pressPoint;
    QPoint m_contextPoint;
    quint64 m_dragNode = 0;  // registry handle of the pressed row's node: commands replace items
    QPointer<KZDrag> m_drag;
    KZMarquee *m_dropIndicator = nullptr;
    nodeTreeDelegate *m_delegate = nullptr;
    quint32 m_dragMode = 0;
    int m_pressArea = -1;
    int m_pressedTagIndex = -1;
    int m_column0Width = 160;
    int m_resizeMode = 0;
    bool m_contextPending = false;
    bool m_pressedOutside = false;
    bool m_hasPressPoint = false;
    bool m_ownDragRunning = false;
    std::unique_ptr<KZUndoMacro> m_sweepMacro;  // the running sweep's one undo step
    QList<quint64> m_sweptNodes;
    QList<quint32> m_rootOnlyTypes;
};
