/*
 * Forwards a list's input to its panel. Key and drag-and-drop handlers run the QListWidget
 * handling first and then emit the same event, so a directly connected slot sees the list already
 * updated and can still change whether the event is accepted. A context-menu request spans two
 * handlers: the press stores the point and the release reports it.
 */
#include "widgets/kzcustomlistwidget.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>

KZCustomListWidget::KZCustomListWidget(QWidget *parent)
    : QListWidget(parent)
{
    setAcceptDrops(true);
}

KZCustomListWidget::~KZCustomListWidget() = default;

void KZCustomListWidget::mousePressEvent(QMouseEvent *event)
{
    const bool context = event->button() == Qt::RightButton || event->button() == Qt::BackButton;
    // Reassigned on each press, so a left or middle press cancels a request still waiting for its
    // release.
    m_contextPending = context;
    if (context)
        m_pressPoint = event->pos();
    if (event->button() != Qt::MiddleButton)
        QListWidget::mousePressEvent(event);
    emit onMousePressEvent(event);
}

void KZCustomListWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_contextPending) {
        // Cleared before the emission, so a slot that runs a menu's nested event loop cannot
        // trigger the request twice.
        m_contextPending = false;
        emit onContextMenu(m_pressPoint);
    }
    QListWidget::mouseReleaseEvent(event);
}

void KZCustomListWidget::keyPressEvent(QKeyEvent *event)
{
    QListWidget::keyPressEvent(event);
    emit onKeyPressEvent(event);
}

void KZCustomListWidget::dragEnterEvent(QDragEnterEvent *event)
{
    QListWidget::dragEnterEvent(event);
    emit onDragEnterEvent(event);
}

void KZCustomListWidget::dragMoveEvent(QDragMoveEvent *event)
{
    QListWidget::dragMoveEvent(event);
    emit onDragMoveEvent(event);
}

void KZCustomListWidget::dragLeaveEvent(QDragLeaveEvent *event)
{
    QListWidget::dragLeaveEvent(event);
    emit onDragLeaveEvent(event);
}

void KZCustomListWidget::dropEvent(QDropEvent *event)
{
    QListWidget::dropEvent(event);
    emit onDropEvent(event);
}
