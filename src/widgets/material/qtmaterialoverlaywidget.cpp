/*
 * Keeps a widget stretched over its parent by filtering the parent's events and copying its
 * rectangle on each move or resize. The filter has to follow the widget through re-parenting,
 * which event() takes care of.
 */
#include "widgets/material/qtmaterialoverlaywidget.h"

#include <QEvent>

QtMaterialOverlayWidget::QtMaterialOverlayWidget(QWidget *parent)
    : QWidget(parent)
{
    if (parent)
        parent->installEventFilter(this);
}

QtMaterialOverlayWidget::~QtMaterialOverlayWidget() = default;

bool QtMaterialOverlayWidget::event(QEvent *event)
{
    if (parent()) {
        switch (event->type()) {
        case QEvent::ParentChange:
            parent()->installEventFilter(this);
            setGeometry(overlayGeometry());
            break;
        // Qt sends this while parent() is still the old parent, so the filter is taken off the
        // right object; otherwise the old parent's resizes would keep setting this geometry.
        case QEvent::ParentAboutToChange:
            parent()->removeEventFilter(this);
            break;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

bool QtMaterialOverlayWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        setGeometry(overlayGeometry());
    return QWidget::eventFilter(watched, event);
}

QRect QtMaterialOverlayWidget::overlayGeometry() const
{
    const QWidget *widget = parentWidget();
    return widget ? widget->rect() : QRect();
}
