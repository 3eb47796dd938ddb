#pragma once

#include <QPushButton>
#include <QVector2D>
#include <QVector>

class QPolygonF;

// A small curve editor: control points in the unit square joined by a natural cubic spline
// (centripetal knots, natural ends). The user drags the points; the first stays at x = 0, the
// last at x = 1 and an inner point keeps 0.02 away from its neighbours, so the points never
// cross or coincide. The owner fills the list with setPoints and copies it back on valueChanged.
// A point (x, y) is shown at (x * width, height - y * height): y grows upward.
class KZSplineCtrlWidget : public QPushButton
{
    Q_OBJECT
public:
    explicit KZSplineCtrlWidget(QWidget *parent = nullptr);

    const QVector<QVector2D> &points() const { return m_points; }
    // Takes the owner's list, put in order of x and clamped to the unit square; the ends are
    // moved to x = 0 and x = 1 and inner points closer than 0.02 to a kept neighbour are dropped.
    // Fewer than two points give the straight line from (0, 0) to (1, 0).
    void setPoints(const QVector<QVector2D> &points);

    int dragIndex() const { return m_dragIndex; }
    int hoverIndex() const { return m_hoverIndex; }
    float pointSize() const { return m_pointSize; }

    // The curve as painted for a widget of the given size, in widget pixels: from the first
    // point's height at x = 0, sampled every 2 pixels, to the last point's height at x = width.
    QPolygonF curvePolyline(const QSize &size) const;
    // Index of the first point within the vertex click margin (Manhattan distance) of the
    // position, or -1.
    int hitTest(const QPointF &position) const;

    // The smallest distance in x that dragging keeps between neighbouring points.
    static constexpr float kMinimumGap = 0.02f;

signals:
    // Every drag move: the point count and the editor's own list.
    void valueChanged(int count, const QVector2D *points);
    void editingFinished();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointF shown(const QVector2D &point) const;

    QVector<QVector2D> m_points;
    int m_dragIndex = -1;
    int m_hoverIndex = -1;
    float m_pointSize = 6.0f;
};

Q_DECLARE_METATYPE(const QVector2D *)
