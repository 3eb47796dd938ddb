/*
 * Installs the label as its own event filter, so that eventFilter() sees mouse events before
 * QLabel's handlers do. Other events, double clicks included, take QLabel's normal path.
 */
#include "widgets/kzlabelnomouse.h"

#include <QApplication>
#include <QEvent>

KZLabelNoMouse::KZLabelNoMouse(QWidget *parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
{
    setFont(QApplication::font());
    installEventFilter(this);
}

KZLabelNoMouse::~KZLabelNoMouse() = default;

bool KZLabelNoMouse::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // A press also picks up the current application font again.
        setFont(QApplication::font());
        Q_FALLTHROUGH();
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        // Ignored and kept from the label, the event goes on to the parent.
        event->ignore();
        return true;
    default:
        return QLabel::eventFilter(watched, event);
    }
}
