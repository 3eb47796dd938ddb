#pragma once

#include "scene/kzdrag.h"

#include <QListWidget>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>
#include <QStyledItemDelegate>

class KZMarquee;
class draggedListWidgetDelegate;
class QMimeData;

// A list whose rows the user reorders by dragging them within the list. A thin line shows where
// the row would land; a dropped row lands before the row it is dropped on, or at the end below the
// last row. Its input events are also re-emitted as signals for the panel that owns it.
//
// The row drag carries "application/qobjectPtr": the list's own address as an unsigned 64-bit
// integer. The value only names the source list; it is compared, never dereferenced, and a drop
// is taken only when it carries the data of the drag this very list started and still runs.
class KZDraggedListWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit KZDraggedListWidget(QWidget *parent = nullptr);
    ~KZDraggedListWidget() override;

    static QString mimeType();   // "application/qobjectPtr"

    // Starts the drag of the pressed row; nothing without one.
    void startItemDrag();
    // Places the insertion line at the row under the point (viewport coordinates) while a row is
    // being dragged, or hides it.
    void showMarqueeAt(const QPoint &point);

    QListWidgetItem *draggedItem() const;
    KZMarquee *marquee() const { return m_marquee; }
    KZDrag *currentDrag() const { return m_drag; }

    // Whether the data is that of the row drag this list is running.
    bool isOwnPayload(const QMimeData *data) const;

signals:
    void onPreDrag(QListWidgetItem *item);
    void onContextMenu(QPoint p);
    void onDragEnterEvent(QDragEnterEvent *event);
    void onDragLeaveEvent(QDragLeaveEvent *event);
    void onDragMoveEvent(QDragMoveEvent *event);
    void onDropEvent(QDropEvent *event);
    void onKeyPressEvent(QKeyEvent *event);
    void onMousePressEvent(QMouseEvent *event);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool m_contextMenuPending = false;
    QPoint m_pressPos;
    draggedListWidgetDelegate *m_delegate = nullptr;   // child of the list
    KZMarquee *m_marquee = nullptr;                   // child of the list
    QPoint m_dragStartPos;                            // (0, 0): none
    // The pressed row, followed through insertions and removals; invalid once the row is gone.
    QPersistentModelIndex m_draggedIndex;
    QPointer<KZDrag> m_drag;                          // freed by Qt's drag machinery
};

// Paints the rows of KZDraggedListWidget: elided text, the selected row on a lighter band.
class draggedListWidgetDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit draggedListWidgetDelegate(QObject *parent = nullptr);
    ~draggedListWidgetDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
