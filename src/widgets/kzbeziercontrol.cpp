/*
 * Lets the user drag two handles and redraws the curve they define. The handles are stored as
 * fractions of the widget's size, so they keep their place when it is resized. A press picks a
 * handle, each move writes it and rebuilds the curve, and a release or loss of focus reports both
 * points. m_dragged carries the picked handle from one event to the next.
 */
#include "widgets/kzbeziercontrol.h"

#include "scene/kzlivereads.h"
#include "scene/kzsettings.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

} // namespace

KZBezierControl::KZBezierControl(QWidget *parent)
    : QPushButton(parent)
{
}

KZBezierControl::~KZBezierControl() = default;

// In a widget of 200 by 100, the first handle's initial (0.5, 1.0) lies at (100, 100), on the
// bottom edge.
QPointF KZBezierControl::handlePixel(const QPointF &editorPoint) const
{
    return {editorPoint.x() * width(), editorPoint.y() * height()};
}

void KZBezierControl::finishEditing()
{
    // Emitted before m_dragged is cleared, so a slot can still ask draggedHandle which handle
    // moved. On loss of focus it may be -1 already, and the points are sent all the same.
    emit editingFinished(m_p1, m_p2);
    m_dragged = -1;
}

void KZBezierControl::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    m_dragged = -1;
    if (event->buttons() & Qt::LeftButton) {
        // The distance is the sum of the horizontal and vertical offsets: 3 and 4 pixels off
        // counts as 7.
        const float margin = kzlive::vertexClickMargin();
        // Within the margin of both, the first handle wins.
        if ((event->localPos() - handlePixel(m_p1)).manhattanLength() < margin)
            m_dragged = 1;
        else if ((event->localPos() - handlePixel(m_p2)).manhattanLength() < margin)
            m_dragged = 2;
    }
    QPushButton::mousePressEvent(event);
}

void KZBezierControl::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragged < 0) {
        event->ignore();
        return;
    }
    // At least 1, so that a widget without size causes no division by zero.
    const double w = std::max(1, width());
    const double h = std::max(1, height());
    // Dragged past the edge, the handle stays on it.
    const QPointF at(std::clamp(event->localPos().x(), 0.0, w) / w, std::clamp(event->localPos().y(), 0.0, h) / h);
    (m_dragged == 1 ? m_p1 : m_p2) = at;
    // The curve keeps its own copy of the points and must be refreshed before the repaint
    // evaluates it.
    m_curve.setEditorPoints(float(m_p1.x()), float(m_p1.y()), float(m_p2.x()), float(m_p2.y()));
    update();
    QPushButton::mouseMoveEvent(event);
}

void KZBezierControl::mouseReleaseEvent(QMouseEvent *event)
{
    // At a release, buttons() holds those still down. Letting go of the right button while the
    // left is held leaves exactly LeftButton, and the drag goes on.
    if (m_dragged >= 0 && event->buttons() != Qt::LeftButton)
        finishEditing();
    QPushButton::mouseReleaseEvent(event);
}

void KZBezierControl::focusOutEvent(QFocusEvent *event)
{
    finishEditing();
    QPushButton::focusOutEvent(event);
}

void KZBezierControl::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
}

void KZBezierControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    const QPalette &colors = palette();

    // The grid over the whole widget.
    painter.fillRect(0, 0, w, h, colors.color(QPalette::AlternateBase));
    painter.setPen(colors.color(QPalette::Window));
    painter.setBrush(QBrush(colors.color(QPalette::Window), Qt::CrossPattern));
    painter.drawRect(0, 0, w, h);

    // The curve, sampled every other pixel column.
    QPainterPath path(QPointF(0, h));
    for (int i = 1; i < w; i += 2)
        path.lineTo(i, h - m_curve.evaluate(float(i) / float(w)) * h);
    // The samples stop short of the right edge, so the end point in the upper right corner is
    // added by hand.
    path.lineTo(w, 0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(withAlpha(colors.color(QPalette::BrightText), 0.7));
    painter.drawPath(path);

    // The handles on their lines from the curve's ends.
    const QPointF h1 = handlePixel(m_p1);
    const QPointF h2 = handlePixel(m_p2);
    painter.setPen(withAlpha(colors.color(QPalette::Text), 0.5));
    painter.drawLine(QPointF(0, h), h1);
    painter.drawLine(QPointF(w, 0), h2);
    const QColor bright = colors.color(QPalette::BrightText);
    painter.setPen(bright);
    painter.setBrush(bright);
    const qreal r = m_handleSize / 2.0;
    painter.drawEllipse(h1, r, r);
    painter.drawEllipse(h2, r, r);
    painter.restore();
}
