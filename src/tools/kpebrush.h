#pragma once

#include "tools/kpeabstractbrush.h"

// The soft round brush: it stamps a radial-gradient dab along the stroke, a tenth of the size
// (scaled by the pressure) apart; the distance left over after the last dab carries into the
// next segment, also across strokes.
class KPeBrush : public KPeAbstractBrush
{
public:
    // Size 50, colour red.
    KPeBrush();

    void beginStroke(const QPointF &position, double pressure, double mark) override;
    void strokeTo(const QPointF &position, double pressure, double mark) override;
    void updateDab(const QColor &color) override;
    // Stamps the image with its top-left corner at topLeft (truncated) at the opacity, on the
    // painter or, without one, on a painter of its own on the surface.
    virtual void drawDab(const QPointF &topLeft, const QImage &image, QPainter *painter, float opacity);

    double carried() const { return m_carried; }

private:
    // The dab scaled to the pressure (null when that makes it zero wide).
    QImage scaledDab(double pressure) const;
    void stamp(const QPointF &centre, const QImage &image, QPainter *painter, double pressure);

    double m_carried = 0.0;
};
