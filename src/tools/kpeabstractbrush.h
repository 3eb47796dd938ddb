#pragma once

#include <QPointF>

// A paint brush of the 3D paint tool: it lays dabs along a stroke into the current texture
// image. The pen and the soft brush derive from it.
class KPeAbstractBrush
{
public:
    virtual ~KPeAbstractBrush();

    // Continues the stroke to the texel position (image pixels) with the pen pressure and a
    // strength factor.
    virtual void strokeTo(const QPointF &position, float pressure, float factor) = 0;
};
