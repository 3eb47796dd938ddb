/*
 * Paints a soft stroke by stamping copies of one prepared gradient image. updateDab renders that
 * image, scaledDab resizes it by the pressure, stamp centres it on a point, and drawDab clips,
 * blends and records the changed area. beginStroke places the first dab and sets the last point,
 * from which strokeTo walks to each new position; without it a stroke would start where the
 * previous one ended.
 */
#include "tools/kpebrush.h"

#include <QPainter>
#include <QRadialGradient>

#include <cmath>

KPeBrush::KPeBrush()
{
    m_size = 50;
    // Builds the dab through updateDab, so the size has to be set first.
    setColor(Qt::red);
}

void KPeBrush::updateDab(const QColor &color)
{
    if (m_size <= 0) {
        m_dab = QImage();
        return;
    }
    if (m_dab.isNull() || m_dab.width() != m_size)
        m_dab = QImage(m_size, m_size, QImage::Format_ARGB32_Premultiplied);
    // The image is new and uninitialised or still holds the old dab, and the gradient blends over
    // what is there.
    m_dab.fill(Qt::transparent);
    const int r = m_size / 2;
    QPainter painter;
    if (!painter.begin(&m_dab))
        return;
    QRadialGradient gradient(QPointF(r, r), r);
    gradient.setColorAt(0.0, color);
    gradient.setColorAt(1.0, QColor(0, 0, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(QPoint(r, r), r, r);
}

QImage KPeBrush::scaledDab(double pressure) const
{
    if (m_dab.isNull() || !std::isfinite(pressure))
        return QImage();
    const double width = double(m_dab.width()) * pressure;
    // Size 50 at pressure 0.5 gives a dab 25 wide; at 0.01 the width is 0.5, below one pixel, and
    // nothing is stamped. The upper bound keeps a wild pressure from allocating a huge image.
    if (!(width >= 1.0) || width > double(m_dab.width()) * 64.0)
        return QImage();
    if (int(width) == m_dab.width())
        return m_dab;
    return m_dab.scaledToWidth(int(width), Qt::FastTransformation);
}

void KPeBrush::stamp(const QPointF &centre, const QImage &image, QPainter *painter, double pressure)
{
    const QPointF topLeft(centre.x() - (image.width() >> 1), centre.y() - (image.height() >> 1));
    drawDab(topLeft, image, painter, float(pressure));
}

void KPeBrush::drawDab(const QPointF &topLeft, const QImage &image, QPainter *painter, float opacity)
{
    if (!m_surface || image.isNull() || !std::isfinite(topLeft.x()) || !std::isfinite(topLeft.y()))
        return;
    QPainter own;
    if (!painter) {
        if (!own.begin(m_surface))
            return;
        own.setRenderHint(QPainter::Antialiasing);
        painter = &own;
    }
    if (!m_region.isEmpty())
        painter->setClipRegion(m_region);
    painter->setOpacity(opacity);
    const QPoint at(int(topLeft.x()), int(topLeft.y()));
    painter->drawImage(at, image);
    QRectF painted(at, image.size());
    // Paint cannot land outside the clip, so the upload need not cover more than its bounding box.
    if (!m_region.isEmpty())
        painted &= QRectF(m_region.boundingRect());
    addChangedRect(painted);
}

void KPeBrush::beginStroke(const QPointF &position, double pressure, double)
{
    // Zero counts as full pressure; otherwise the scaled dab would be null and nothing would show.
    if (pressure == 0.0)
        pressure = 1.0;
    if (m_surface) {
        const QImage image = scaledDab(pressure);
        QPainter painter;
        if (!image.isNull() && painter.begin(m_surface)) {
            painter.setRenderHint(QPainter::Antialiasing);
            stamp(position, image, &painter, pressure);
        }
    }
    m_lastPoint = position;
}

void KPeBrush::strokeTo(const QPointF &position, double pressure, double)
{
    if (pressure == 0.0)
        pressure = 1.0;
    if (!m_surface)
        return;
    // A position outside the image, or a NaN one, leaves the last point alone, so the next one
    // inside is joined to it by a straight line.
    if (!(position.x() >= 0.0 && position.x() <= m_surface->width() && position.y() >= 0.0
          && position.y() <= m_surface->height()))
        return;
    const double spacing = double(m_size) * pressure * 0.1;
    // A zero, negative or non-finite spacing would never advance: nothing is painted or carried.
    if (!(spacing > 0.0) || !std::isfinite(spacing))
        return;
    const QPointF delta = position - m_lastPoint;
    const double length = std::hypot(delta.x(), delta.y());
    const QPointF unit = length > 0.0 ? delta / length : QPointF(0.0, 0.0);
    double remaining = length + m_carried;
    const QImage image = scaledDab(pressure);
    QPainter painter;
    const bool painting = !image.isNull() && painter.begin(m_surface);
    if (painting)
        painter.setRenderHint(QPainter::Antialiasing);
    QPointF offset(0.0, 0.0);
    // Worked example: size 50 at pressure 1 gives a spacing of 5. With 3 carried and a segment of
    // 10, remaining is 13; dabs fall 2 and 7 along the segment, and the 3 left over is carried on.
    while (remaining >= spacing) {
        if (m_carried > 0.0) {
            offset += (spacing - m_carried) * unit;
            m_carried -= spacing;
        } else {
            offset += spacing * unit;
        }
        if (painting)
            stamp(m_lastPoint + offset, image, &painter, pressure);
        remaining -= spacing;
    }
    m_carried = remaining;
    m_lastPoint = position;
}
