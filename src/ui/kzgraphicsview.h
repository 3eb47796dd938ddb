#pragma once

#include <QGraphicsView>
#include <QPointF>

// The schematic's view: the wheel zooms toward the cursor (scales 0.1 up to 2.0), the right button
// held with the left one zooms by dragging, the middle button pans. The scene rectangle keeps a
// margin around the items that grows as the view zooms out.
class KZGraphicsView : public QGraphicsView
{
    Q_OBJECT
public:
    KZGraphicsView(QGraphicsScene *scene, QWidget *parent = nullptr);
    ~KZGraphicsView() override;

    void updateSceneRect();
    QTransform viewTransform() const { return transform(); }
    void setViewTransform(const QTransform &transform) { setTransform(transform); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    bool m_zoomArmed = false;
    QPointF m_zoomAnchor;
    QPointF m_lastPos;
};
