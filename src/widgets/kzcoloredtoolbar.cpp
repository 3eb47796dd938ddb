/*
 * Lets the base class paint the tool bar first, then draws the darkened window colour along the
 * last pixel row, so the line stays on top.
 */
#include "widgets/kzcoloredtoolbar.h"

#include <QPainter>

KZColoredToolBar::KZColoredToolBar(QWidget *parent)
    : QToolBar(parent)
{
    setObjectName(QStringLiteral("KZColoredToolBar"));
}

KZColoredToolBar::~KZColoredToolBar() = default;

void KZColoredToolBar::paintEvent(QPaintEvent *event)
{
    QToolBar::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Window).darker(120));
    const QRect r = rect();
    painter.drawLine(r.bottomLeft(), r.bottomRight());
}
