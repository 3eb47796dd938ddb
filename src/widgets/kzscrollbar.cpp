/*
 * A scroll bar that paints its slider alone and refuses presses on the arrows. Painting and hit
 * testing both ask the style for the sub-control rectangles, so they follow the current style.
 */
#include "widgets/kzscrollbar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

KZScrollBar::KZScrollBar(QWidget *parent)
    : QScrollBar(parent)
{
}

KZScrollBar::~KZScrollBar() = default;

void KZScrollBar::setSliderPositionSilently(int position)
{
    // The earlier state is restored afterwards, so a caller that had already blocked the signals
    // keeps them blocked.
    const bool wasBlocked = blockSignals(true);
    setSliderPosition(position);
    blockSignals(wasBlocked);
}

void KZScrollBar::mousePressEvent(QMouseEvent *event)
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect subLine =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, this);
    const QRect addLine =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, this);
    if (subLine.contains(event->pos()) || addLine.contains(event->pos())) {
        // An ignored press goes on to the parent widget.
        event->ignore();
        return;
    }
    QScrollBar::mousePressEvent(event);
}

void KZScrollBar::paintEvent(QPaintEvent *)
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect slider =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this)
            .adjusted(0, 3, 0, -3);
    const QPalette &pal = palette();
    const QColor background = pal.color(QPalette::Window);
    // Dark needs all three channels below 128: (40, 40, 40) is dark, (40, 40, 200) is not.
    const bool dark = background.red() < 128 && background.green() < 128 && background.blue() < 128;
    QPainter painter(this);
    painter.fillRect(slider, dark ? pal.color(QPalette::Button).lighter(180) : background);
}
