#pragma once

#include "tools/kpeabstractbrush.h"

#include <QBrush>
#include <QPen>

// The pen: each new sample smooths the four newest samples with a uniform cubic B-spline, then
// paints soft discs along a natural spline through them, their radius size x pressure^2 and
// their spacing following the pressure. A sample is (mark, x, y, pressure).
class KPePen : public KPeAbstractBrush
{
public:
    // Size 10, colour red.
    KPePen();

    // The most discs one step draws (the bound for pressures that stop the walk).
    enum { MaxDiscs = 1001 };

    void setColor(const QColor &color) override;
    void beginStroke(const QPointF &position, double pressure, double mark) override;
    void strokeTo(const QPointF &position, double pressure, double mark) override;
    void updateDab(const QColor &) override {}
    // Takes or makes a painter on the surface and sets the clip; draws nothing (the pen never
    // calls it).
    virtual void drawDab(const QPointF &topLeft, const QImage &image, QPainter *painter, float opacity);

    // Discs drawn by the last step.
    int lastDiscCount() const { return m_lastDiscs; }

private:
    QPen m_pen;
    QBrush m_brush;
    int m_lastDiscs = 0;
};
