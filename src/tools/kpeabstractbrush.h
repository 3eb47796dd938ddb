#pragma once

#include "math/zvm.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRegion>

class QPainter;

// A paint brush of the 3D paint tool: it lays paint along a stroke into the current texture
// image (the surface, not owned). The soft brush (KPeBrush) and the pen (KPePen) derive from it.
// Positions are in image pixels; the mark is 1.0 while drawing and -1.0 on release.
class KPeAbstractBrush
{
public:
    virtual ~KPeAbstractBrush();

    virtual int size() const { return m_size; }
    // The dab is not rebuilt: only setColor rebuilds it.
    virtual void setSize(int size) { m_size = size; }
    virtual QColor color() const { return m_color; }
    // Stores the colour and rebuilds the dab for it.
    virtual void setColor(const QColor &color);
    virtual int option() const { return m_option; }
    virtual void setOption(int option) { m_option = option; }
    virtual QImage *surface() const { return m_surface; }
    virtual void setSurface(QImage *surface);
    virtual QRegion region() const { return m_region; }
    // An empty region paints without clipping.
    virtual void setRegion(const QRegion &region) { m_region = region; }

    virtual void beginStroke(const QPointF &position, double pressure, double mark) = 0;
    virtual void strokeTo(const QPointF &position, double pressure, double mark) = 0;
    virtual void updateDab(const QColor &color) = 0;

    virtual void clearPoints() { m_points.clear(); }
    virtual int addPoint(const QPointF &point);
    // The union of the size x size squares around the points; null without points.
    virtual QRect pointsBoundingRect() const;
    virtual void clearSamples() { m_samples.clear(); }
    virtual int addSample(const zvm::Vector4 &sample);
    virtual QList<zvm::Vector4> *samples() { return &m_samples; }
    virtual void setSample(int index, const zvm::Vector4 &sample);

    // The image rectangle the strokes changed since the last call (null when none), so that only
    // that part of the texture is uploaded.
    QRect takeChangedRect();

    const QImage &dab() const { return m_dab; }
    QPointF lastPoint() const { return m_lastPoint; }

protected:
    // Adds a painted rectangle to the changed one, clipped to the surface.
    void addChangedRect(const QRectF &rect);

    int m_size = 50;
    int m_option = 0;
    QImage *m_surface = nullptr;
    QImage m_dab;
    QRegion m_region;
    QPointF m_lastPoint;
    QColor m_color;
    QList<QPointF> m_points;
    QList<zvm::Vector4> m_samples;
    QRect m_changed;
};
