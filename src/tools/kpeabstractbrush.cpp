/*
 * Keeps what the brushes share: the borrowed target image, the point and sample lists, and the
 * changed rectangle, which painting grows and takeChangedRect hands over and resets.
 */
#include "tools/kpeabstractbrush.h"

#include <QtGlobal>

#include <cmath>

KPeAbstractBrush::~KPeAbstractBrush() = default;

void KPeAbstractBrush::setColor(const QColor &color)
{
    m_color = color;
    updateDab(color);
}

void KPeAbstractBrush::setSurface(QImage *surface)
{
    m_surface = surface;
    // The old rectangle was in the previous image's pixels and means nothing for the new one.
    m_changed = QRect();
}

int KPeAbstractBrush::addPoint(const QPointF &point)
{
    m_points.append(point);
    return m_points.size() - 1;
}

QRect KPeAbstractBrush::pointsBoundingRect() const
{
    QRect bounds;
    const int half = m_size / 2;
    // With size 50 the point (100, 80) gives the square from (75, 55) to its 50 pixel extent.
    for (const QPointF &point : m_points)
        bounds |= QRect(int(point.x() - half), int(point.y() - half), m_size, m_size);
    return bounds;
}

int KPeAbstractBrush::addSample(const zvm::Vector4 &sample)
{
    m_samples.append(sample);
    return m_samples.size() - 1;
}

void KPeAbstractBrush::setSample(int index, const zvm::Vector4 &sample)
{
    if (index >= 0 && index < m_samples.size())
        m_samples[index] = sample;
}

QRect KPeAbstractBrush::takeChangedRect()
{
    const QRect changed = m_changed;
    m_changed = QRect();
    return changed;
}

void KPeAbstractBrush::addChangedRect(const QRectF &rect)
{
    // Infinite or NaN edges have no integer pixel, so they must be dropped before the conversion
    // below.
    if (!m_surface || !std::isfinite(rect.left()) || !std::isfinite(rect.top())
        || !std::isfinite(rect.right()) || !std::isfinite(rect.bottom()))
        return;
    // Antialiased edges reach one pixel further.
    const QRectF clipped = rect.adjusted(-1.0, -1.0, 1.0, 1.0) & QRectF(m_surface->rect());
    const QRect pixels = clipped.toAlignedRect() & m_surface->rect();
    if (!pixels.isEmpty())
        m_changed |= pixels;
}
