#pragma once

#include <QListWidget>
#include <QPoint>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMouseEvent;

// A list whose panel handles its events: after its own handling it re-emits mouse presses, key
// presses and drag-and-drop events as signals, and reports a right (or back) button click as a
// context-menu request at the press position once the button is released. A middle press does not
// change the selection. The event pointers are valid only during the emission.
class KZCustomListWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit KZCustomListWidget(QWidget *parent = nullptr);
    ~KZCustomListWidget() override;

signals:
    void onContextMenu(const QPoint &p);
    void onDragEnterEvent(QDragEnterEvent *event);
    void onDragLeaveEvent(QDragLeaveEvent *event);
    void onDragMoveEvent(QDragMoveEvent *event);
    void onDropEvent(QDropEvent *event);
    void onKeyPressEvent(QKeyEvent *event);
    void onMousePressEvent(QMouseEvent *event);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QPoint m_pressPoint;
    bool m_contextPending = false;
};
