/*
 * Draws a hue bar and keeps a marker position and a hue in step. setHue derives the marker from
 * the hue, while dragging derives the hue from the marker. Only dragging emits updateHue, so an
 * owner can call setHue from its handler without causing a loop.
 */
#include "widgets/kzgradhueframe.h"

#include "app/kzutility.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

KZGradHueFrame::KZGradHueFrame(QWidget *parent)
    : QFrame(parent)
    , m_barWidth(dpiScaled(14))
{
    const int side = dpiScaled(14);
    m_marker = QRect(m_barWidth, 0, side, side);
    setMouseTracking(true);
}

KZGradHueFrame::~KZGradHueFrame() = default;

void KZGradHueFrame::setHue(int hue)
{
    // With a height of 214 and a marker of 14 the travel is 200, so hue 90 puts the top at 50.
    m_marker.moveTop(int(float(height() - m_marker.height()) * float(hue) * (1.0f / 359.0f)));
    m_hue = hue;
    update();
}

void KZGradHueFrame::mousePressEvent(QMouseEvent *event)
{
    m_dragging = false;
    if (!(event->buttons() & Qt::LeftButton))
        return;
    setFocus(Qt::MouseFocusReason);
    m_dragging = true;
    m_pressPoint = event->pos();
    m_markerAtPress = m_marker;
    mouseMoveEvent(event);
}

void KZGradHueFrame::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    // The offset is taken from the press, not the last move: a marker at 50 pressed at y = 120
    // goes to 60 when the pointer reaches 130. Without any travel the hue is 0, which avoids a
    // division by zero.
    const int range = qMax(0, height() - m_marker.height());
    const int top = qBound(0, event->y() - m_pressPoint.y() + m_markerAtPress.top(), range);
    m_marker.moveTop(top);
    // The hue is read from the marker's place, so that marker and hue always agree.
    m_hue = range > 0 ? qBound(0, int(float(top) / float(range) * 359.0f), 359) : 0;
    emit updateHue();
    update();
}

void KZGradHueFrame::mouseReleaseEvent(QMouseEvent *)
{
    if (m_dragging)
        emit editingFinished();
    m_dragging = false;
}

void KZGradHueFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int b = qMax(1, height() - m_marker.height());
    QLinearGradient gradient(0, 0, 0, b);
    gradient.setColorAt(0.0, QColor::fromHsv(0, 255, 255));
    for (int i = 0; i < b; ++i)
        gradient.setColorAt(double(i) / b, QColor::fromHsv(int(double(i) / b * 359), 255, 255));
    gradient.setColorAt(1.0, QColor::fromHsv(359, 255, 255));
    // Starting half a marker down lines each hue up with the middle of the arrow.
    const QRect bar(0, m_marker.height() / 2, m_barWidth, b);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRect(bar);
    painter.setPen(palette().color(QPalette::Dark));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(bar);
    QStyleOption option;
    option.initFrom(this);
    option.rect = m_marker;
    // Computed afresh from the hue, so the arrow is right after a resize too.
    option.rect.moveTop(int(float(height() - m_marker.height()) * float(m_hue) * (1.0f / 359.0f)) + 1);
    style()->drawPrimitive(QStyle::PE_IndicatorArrowLeft, &option, &painter, this);
}
