/*
 * Scrolls the content by dragging, through an event filter that the area installs on itself. A
 * press off the scroll bars starts the drag, moves shift both bars, and a release of any button
 * ends it; the base filter still gets the events.
 */
#include "widgets/kzscrollarea.h"

#include <QMouseEvent>
#include <QScrollBar>

namespace {

// Climbs the parents, so a child widget inside a scroll bar counts too.
bool isOnScrollBar(const QWidget *widget)
{
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (qobject_cast<const QScrollBar *>(widget) != nullptr)
            return true;
    }
    return false;
}

} // namespace

KZScrollArea::KZScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
    installEventFilter(this);
}

KZScrollArea::~KZScrollArea() = default;

bool KZScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const auto *pressed = qobject_cast<const QWidget *>(watched);
        if (!isOnScrollBar(pressed) && !isOnScrollBar(childAt(mouse->pos()))) {
            m_dragging = true;
            m_lastPos = mouse->globalPos();
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        break;
    case QEvent::MouseMove:
        if (m_dragging) {
            const QPoint pos = static_cast<QMouseEvent *>(event)->globalPos();
            // Measured from the previous move, not from the press: 10 pixels down lowers the
            // vertical value by 10, so the content moves down with the pointer.
            const QPoint d = pos - m_lastPos;
            m_lastPos = pos;
            verticalScrollBar()->setValue(verticalScrollBar()->value() - d.y());
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() - d.x());
        }
        break;
    default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
}
