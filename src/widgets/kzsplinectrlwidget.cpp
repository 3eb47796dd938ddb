/*
 * Lets the user shape a curve by dragging its control points with the mouse, and paints the curve,
 * the points and a highlight over the point under the pointer. The point list is the shared state:
 * setPoints normalises it, a drag rewrites one entry, and painting builds the curve from it again
 * each time. A press picks the drag index through hitTest, moves change that point and emit
 * valueChanged, and the release clears the index and emits editingFinished. Positions are kept in
 * unit coordinates and converted to pixels only for painting and hit testing, so a resize leaves
 * the data alone.
 */
#include "widgets/kzsplinectrlwidget.h"

#include "math/zvmspline.h"
#include "scene/kzlivereads.h"
#include "scene/kzsettings.h"
#include "widgets/kzcolorutility.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

float clamp01(float value)
{
    return std::min(1.0f, std::max(0.0f, value));
}

} // namespace

KZSplineCtrlWidget::KZSplineCtrlWidget(QWidget *parent)
    : QPushButton(parent)
    , m_points{{0.0f, 0.0f}, {0.1f, 0.25f}, {0.3f, 0.5f}, {0.75f, 0.25f}, {1.0f, 0.0f}}
{
    // Makes the pointer type in valueChanged known to the meta-object system, which needs it to
    // carry the argument in a queued call or a QVariant.
    qRegisterMetaType<const QVector2D *>();
    // Without tracking, moves would arrive only while a button is held and the hover highlight
    // would not follow the pointer.
    setMouseTracking(true);
}

void KZSplineCtrlWidget::setPoints(const QVector<QVector2D> &points)
{
    QVector<QVector2D> sorted = points;
    for (QVector2D &point : sorted)
        point = QVector2D(clamp01(point.x()), clamp01(point.y()));
    // The sort is stable, so points that share an x keep the owner's order and the first of them
    // is the one considered first below.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QVector2D &a, const QVector2D &b) { return a.x() < b.x(); });
    if (sorted.size() < 2) {
        m_points = {{0.0f, 0.0f}, {1.0f, 0.0f}};
    } else {
        QVector<QVector2D> kept{QVector2D(0.0f, sorted.first().y())};
        // An inner point must clear both the last kept point and the right end. For x values 0,
        // 0.3, 0.31, 0.99 and 1, the point at 0.31 is dropped as too close to 0.3, and 0.99
        // because it lies above 0.98.
        for (int i = 1; i + 1 < sorted.size(); ++i) {
            const float x = sorted.at(i).x();
            if (x >= kept.last().x() + kMinimumGap && x <= 1.0f - kMinimumGap)
                kept.append(sorted.at(i));
        }
        kept.append(QVector2D(1.0f, sorted.last().y()));
        m_points = kept;
    }
    // Old indices may not match the new list, so both are dropped. A slot that calls this during a
    // drag therefore ends that drag.
    m_dragIndex = -1;
    m_hoverIndex = -1;
    update();
}

QPointF KZSplineCtrlWidget::shown(const QVector2D &point) const
{
    return QPointF(point.x() * width(), height() - point.y() * height());
}

int KZSplineCtrlWidget::hitTest(const QPointF &position) const
{
    const float margin = kzlive::vertexClickMargin();
    for (int i = 0; i < m_points.size(); ++i) {
        if ((shown(m_points.at(i)) - position).manhattanLength() < margin)
            return i;
    }
    return -1;
}

QPolygonF KZSplineCtrlWidget::curvePolyline(const QSize &size) const
{
    QPolygonF polyline;
    if (m_points.size() < 2)
        return polyline;
    const qreal w = size.width(), h = size.height();
    polyline << QPointF(0, h - m_points.first().y() * h);
    const zvm::NaturalSpline<QVector2D> spline(m_points, true, 0.5f, 0);
    const float maxT = spline.maxT();
    // The loop steps the spline parameter, not the horizontal position: the plotted x comes from
    // the spline itself. The two ends are added separately, so the line meets the borders exactly.
    for (int x = 2; x < size.width(); x += 2) {
        const float t = maxT * clamp01(float(x) / float(w));
        const QVector2D p = spline.pointAt(t);
        // A cubic can swing past its control points, so each sample is clamped to the widget area.
        polyline << QPointF(std::min(w, std::max(0.0, qreal(p.x()) * w)),
                            std::min(h, std::max(0.0, h - qreal(p.y()) * h)));
    }
    polyline << QPointF(w, h - m_points.last().y() * h);
    return polyline;
}

void KZSplineCtrlWidget::mousePressEvent(QMouseEvent *event)
{
    if (isEnabled()) {
        setFocus(Qt::MouseFocusReason);
        m_dragIndex = hitTest(event->localPos());
    }
    QPushButton::mousePressEvent(event);
}

void KZSplineCtrlWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!isEnabled()) {
        QPushButton::mouseMoveEvent(event);
        return;
    }
    // A drag goes on only while the left button is held; otherwise the move just updates the hover
    // index, repainting when it changes.
    if (m_dragIndex >= 0 && m_dragIndex < m_points.size() && (event->buttons() & Qt::LeftButton)) {
        const qreal w = std::max(1, width()), h = std::max(1, height());
        const qreal mx = std::min(w, std::max(0.0, event->localPos().x()));
        const qreal my = std::min(h, std::max(0.0, event->localPos().y()));
        float x = float(mx / w);
        const float y = float((h - my) / h);
        const int last = m_points.size() - 1;
        if (m_dragIndex == 0) {
            x = 0.0f;
        } else if (m_dragIndex == last) {
            x = 1.0f;
        } else {
            const float previous = m_points.at(m_dragIndex - 1).x();
            const float next = m_points.at(m_dragIndex + 1).x();
            // With neighbours at 0.3 and 0.75 the point can move from 0.32 to 0.73. When they are
            // less than 0.04 apart that range would be empty, so the midpoint is used.
            if (next - previous < 2 * kMinimumGap)
                x = (previous + next) * 0.5f;  // no room for the gap: stay strictly between
            else
                x = std::max(previous + kMinimumGap, std::min(next - kMinimumGap, x));
        }
        m_points[m_dragIndex] = QVector2D(x, y);
        // The pointer refers to the editor's own storage and is valid only until the list changes,
        // so a receiver has to copy what it wants to keep.
        emit valueChanged(m_points.size(), m_points.constData());
        update();
    } else {
        const int hover = hitTest(event->localPos());
        if (hover != m_hoverIndex) {
            m_hoverIndex = hover;
            update();
        }
    }
    QPushButton::mouseMoveEvent(event);
}

void KZSplineCtrlWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // A press and release on a point reports editingFinished even when nothing moved.
    if (isEnabled() && m_dragIndex >= 0) {
        m_dragIndex = -1;
        m_hoverIndex = -1;
        emit editingFinished();
    }
    QPushButton::mouseReleaseEvent(event);
}

void KZSplineCtrlWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QRect area(0, 0, width(), height());
    painter.fillRect(area, pal.color(QPalette::AlternateBase));
    painter.setPen(pal.color(QPalette::Window));
    painter.setBrush(QBrush(pal.color(QPalette::Window), Qt::CrossPattern));
    painter.drawRect(area);

    const QColor bright = pal.color(QPalette::BrightText);
    const bool enabled = isEnabled();
    QColor curve = bright;
    curve.setAlphaF(enabled ? 0.7 : 0.2);
    painter.setPen(curve);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(curvePolyline(size()));

    const QColor point = withAlpha(bright, enabled ? 255 : 51);
    const qreal radius = m_pointSize / 2;
    painter.setPen(point);
    painter.setBrush(point);
    for (const QVector2D &p : qAsConst(m_points))
        painter.drawEllipse(shown(p), radius, radius);
    if (m_hoverIndex >= 0 && m_hoverIndex < m_points.size()) {
        const QColor hot = bright.lighter(150);
        painter.setPen(hot);
        painter.setBrush(hot);
        painter.drawEllipse(shown(m_points.at(m_hoverIndex)), radius, radius);
    }
}
