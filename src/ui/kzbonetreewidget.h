#pragma once

#include "undo/kzundomacro.h"

#include <QAbstractItemDelegate>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QTreeWidget>

#include <memory>

class KZBone;
class KZBoneContainer;
class KZDrag;
class KZMarquee;
class KZNode;
class boneTreeDelegate;

// The bone tree of one skeleton: one row per bone with its name, an eye, a lock and the bone's tags
// as icons. The item hierarchy is the skeleton's hierarchy; the container and the bone commands
// create, move and delete the items, each of which carries its bone's address in columns 0 and 3.
//
// The tree takes all mouse input itself and turns it into undo steps: selecting bones (one
// "Select Bone" step per click), eye and lock sweeps ("Set Visible" spreads to the subtrees of the
// swept rows at the release, "Set Lock" does not), renaming, moving bones by dragging their rows
// and reordering a bone's tags by dragging their icons. Drops are taken only from its own drags,
// and only when the payload names the pressed row's bone (or a live tag of it); anything else logs
// "illegal nodes." and changes nothing.
class KZBoneTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    // Hit zones of a viewport point.
    enum Zone { NoZone = -1, NameZone = 0, EyeZone = 1, LockZone = 2, TagZone = 3, IndentZone = 65534,
                ResizeZone = 65535 };

    explicit KZBoneTreeWidget(QWidget *parent = nullptr);
    ~KZBoneTreeWidget() override;

    KZBoneContainer *container() const;
    // The owning skeleton; its tag-column announcements reach updateTagColumnWidth.
    void setContainer(KZBoneContainer *container);

    // Column 3 becomes as wide as the most live tags of one bone need (s(16) + s(2) each), at least
    // 1 pixel (before the last section's stretch).
    void updateTagColumnWidth();
    int tagColumnWidth() const { return m_tagColumnWidth; }
    // Push one "Set Visible" / "Set Lock" command for the row's bone (no macro of their own).
    void setItemVisible(QTreeWidgetItem *item, bool visible);
    void setItemLocked(QTreeWidgetItem *item, bool locked);
    // The index in the row's bone's tag list of the icon under the point (deleted tags count for
    // the index but take no room), or -1; rect receives the icon's slot.
    int tagIndexAt(const QTreeWidgetItem *item, const QPoint &point, QRect *rect = nullptr) const;
    // Deletes every hidden row (rows of bones whose removal is final).
    void purgeHiddenItems();

    int hitZone(const QPoint &point) const;
    // Where the pressed row's bone would drop at the point over the target row: -1 refused, 0 end of
    // the top level, 1 last child of the target, 2 before a top-level target, 3 before a child.
    int dropPosition(QTreeWidgetItem *pressed, QTreeWidgetItem *target, const QPoint &point,
                     Qt::KeyboardModifiers modifiers) const;
    // The row of the bone pressed last in the name or tag zone (its item now), or null.
    QTreeWidgetItem *pressedItem() const;
    QTreeWidgetItem *itemOfIndex(const QModelIndex &index) const { return itemFromIndex(index); }
    KZMarquee *marquee() const { return m_marquee; }
    quint32 interactionMode() const { return m_mode; }

    // Starts a drag of the pressed row's bone, or of the current tag after a press on a tag icon.
    void startBoneDrag();

signals:
    void aboutToBeClose(QWidget *tree);
    void currentNodeChanged(KZNode *node);
    void onNodeChanged(KZNode *node, int type);

public slots:
    // The bone's row shows its name and its visible and locked flags anew.
    void refresh(KZNode *node);
    // Brings the bones' selection in line with the rows' as one "Select Bone" step.
    void onItemSelectionChanged();
    void onTagitemClicked(QTreeWidgetItem *item, int column);
    void onCloseEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint);

    // Lays the rows out with every item at MaxExpandedItemDepth or deeper collapsed first.
    void doItemsLayout() override;

protected:
    // Rows are selected by this tree's own handling and by the bones' selection alone: making a
    // row current (the bone commands do) or moving the current row leaves the selection as it is.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void leftPress(QMouseEvent *event);
    void pressTag(QTreeWidgetItem *item, const QPoint &point, Qt::KeyboardModifiers modifiers);
    void pressFlag(QTreeWidgetItem *item, int zone);
    void pressName(QTreeWidgetItem *item, Qt::KeyboardModifiers modifiers);
    void middlePress(QTreeWidgetItem *item);
    void sweep(QTreeWidgetItem *item, int zone);
    void endInteraction();
    void syncSelection(bool deselectOtherSkeletons);
    void dropTag(QDropEvent *event);
    void dropBone(QDropEvent *event);
    bool isOwnDrag(const QDropEvent *event) const;
    int itemDepth(const QTreeWidgetItem *item) const;

    QPoint m_pressPoint;
    int m_column0Width = 180;
    quint32 m_mode = 0;
    int m_pressZone = -1;
    int m_pressedTagIndex = -1;
    QPointer<KZBoneContainer> m_container;
    quint64 m_pressedBone = 0;  // registry handle: the commands replace items
    KZMarquee *m_marquee = nullptr;
    QPointer<KZDrag> m_drag;
    boneTreeDelegate *m_delegate = nullptr;
    QList<quint64> m_toggled;   // bones toggled by the running eye or lock sweep
    std::unique_ptr<KZUndoMacro> m_sweepMacro;  // the running sweep's one undo step
    int m_tagColumnWidth = 1;
    bool m_ownDragRunning = false;
};
