#pragma once

#include <QPointF>
#include <QWidget>

class QPaintEvent;

// A small oblique picture of a box that shows which display elements of the views are on: corner
// dots (flag 0x1), edges (0x2), edges with a shaded silhouette (0x4); flag 0x8 leaves out the
// hidden back corner and its three edges. The caller repaints after setFlags.
class KZBoxRenderWidget : public QWidget
{
    Q_OBJECT
public:
    enum Flag { Dots = 0x1, Edges = 0x2, Shaded = 0x4, HideBack = 0x8 };

    explicit KZBoxRenderWidget(QWidget *parent = nullptr);

    int flags() const { return m_flags; }
    void setFlags(int flags) { m_flags = flags; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_flags = 0;
    // Fractions of the width and height: corners 0 to 3 the top face, 4 to 7 the bottom face
    // (4 the hidden back corner); the silhouette runs 0, 1, 5, 6, 7, 3.
    QPointF m_corners[8];
    QPointF m_silhouette[6];
};
