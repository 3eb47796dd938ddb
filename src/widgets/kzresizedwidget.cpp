/*
 * Forwards each resize to listeners as a signal, once the base class has handled it.
 */
#include "widgets/kzresizedwidget.h"

#include <QResizeEvent>

KZResizedWidget::KZResizedWidget(QWidget *parent)
    : QWidget(parent)
{
}

KZResizedWidget::~KZResizedWidget() = default;

void KZResizedWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit onResizeEvent(event);
}
