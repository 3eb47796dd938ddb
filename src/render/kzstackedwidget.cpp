/*
 * Hands a resize event first to the listeners of onResizeEvent, then to QStackedWidget; the
 * pointer is good only during that call, so listeners need direct connections.
 */
#include "render/kzstackedwidget.h"

KZStackedWidget::KZStackedWidget(QWidget *parent)
    : QStackedWidget(parent)
{
}

KZStackedWidget::~KZStackedWidget() = default;

void KZStackedWidget::resizeEvent(QResizeEvent *event)
{
    emit onResizeEvent(event);
    QStackedWidget::resizeEvent(event);
}
