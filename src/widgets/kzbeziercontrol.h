#pragma once

#include "math/cbezier.h"

#include <QPointF>
#include <QPushButton>

// The editor of a falloff or easing curve (CBezier): a small grid on which the user drags the
// curve's two control points. The handles are held as editor points, fractions of the widget's
// width and height with y downwards; the first handle hangs from the lower left corner, the second
// from the upper right. When an edit ends (the drag's release, or the widget losing the focus)
// editingFinished hands both points on; the widget never reads them back.
class KZBezierControl : public QPushButton
{
    Q_OBJECT
public:
    explicit KZBezierControl(QWidget *parent = nullptr);
    ~KZBezierControl() override;

    const CBezier &curve() const { return m_curve; }
    QPointF firstHandle() const { return m_p1; }
    QPointF secondHandle() const { return m_p2; }
    // -1 none, 1 the first handle, 2 the second.
    int draggedHandle() const { return m_dragged; }

signals:
    void editingFinished(QPointF p1, QPointF p2);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointF handlePixel(const QPointF &editorPoint) const;
    void finishEditing();

    CBezier m_curve;
    QPointF m_p1{0.5, 1.0};
    QPointF m_p2{0.5, 0.0};
    float m_handleSize = 6.0f;
    int m_dragged = -1;
};
