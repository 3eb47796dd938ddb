/*
 * Draws pen strokes from a growing list of samples. The pressure is the fourth component, so
 * smoothing and interpolation treat it just like the coordinates. beginStroke resets the list;
 * strokeTo appends a sample and, from the fifth on, rewrites the four newest in place and paints
 * discs along a spline through them. Successive windows share three samples, so a sample is
 * smoothed again by later steps.
 */
#include "tools/kpepen.h"

#include "math/zvmspline.h"

#include <QPainter>
#include <QRadialGradient>
#include <QVector>

#include <cmath>

using zvm::Vector4;

KPePen::KPePen()
{
    m_size = 10;
    m_pen.setCapStyle(Qt::RoundCap);
    m_pen.setJoinStyle(Qt::RoundJoin);
    setColor(Qt::red);
}

void KPePen::setColor(const QColor &color)
{
    // No dab is built here, because the discs are painted straight from a gradient in this colour.
    m_color = color;
    m_pen.setColor(color);
    m_brush.setColor(color);
}

void KPePen::drawDab(const QPointF &, const QImage &, QPainter *painter, float)
{
    QPainter own;
    if (!painter) {
        if (!m_surface || !own.begin(m_surface))
            return;
        painter = &own;
    }
    if (!m_region.isEmpty())
        painter->setClipRegion(m_region);
}

void KPePen::beginStroke(const QPointF &position, double, double mark)
{
    clearPoints();
    addPoint(position);
    clearSamples();
    // This sample counts towards the five strokeTo waits for but is not painted: the first window,
    // at n = 5, covers indexes 1 to 4.
    addSample(Vector4(float(mark), float(position.x()), float(position.y()), 0.0f));
    m_lastDiscs = 0;
}

namespace {

bool kzpenFinite(const Vector4 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

} // namespace

void KPePen::strokeTo(const QPointF &position, double pressure, double mark)
{
    m_lastDiscs = 0;
    addSample(Vector4(float(mark), float(position.x()), float(position.y()), float(pressure)));
    const int n = m_samples.size();
    if (n < 5)
        return;

    // Smooth the four newest samples; the newest keeps an eighth of its raw value.
    const Vector4 raw = m_samples.at(n - 1);
    const QVector<Vector4> control{m_samples.at(n - 4), m_samples.at(n - 3), m_samples.at(n - 2),
                                   m_samples.at(n - 1)};
    const zvm::UniformCubicBSpline<Vector4> smooth(control);
    const Vector4 q0 = smooth.pointAt(0.0f);
    const Vector4 q1 = smooth.pointAt(0.333f);
    const Vector4 q2 = smooth.pointAt(0.666f);
    const Vector4 q3 = smooth.pointAt(1.0f);
    m_samples[n - 4] = q0;
    m_samples[n - 3] = q1;
    m_samples[n - 2] = q2;
    // With a smoothed pressure of 0.4 and a raw one of 0.8 this stores (2.8 + 0.8) / 8 = 0.45,
    // which keeps the stroke's end close to the pen.
    m_samples[n - 1] = (q3 * 7.0f + raw) * (1.0f / 8.0f);

    const QVector<Vector4> window{m_samples.at(n - 4), m_samples.at(n - 3), m_samples.at(n - 2),
                                  m_samples.at(n - 1)};
    for (const Vector4 &sample : window) {
        // The smoothed values are already stored by now, so giving up here skips the painting but
        // not the smoothing.
        if (!kzpenFinite(sample))
            return;
    }
    const zvm::NaturalSpline<Vector4> spline(window, true, 0.5f, 0);
    const QVector<float> &knots = spline.data().knots;
    if (knots.size() != 4 || !m_surface)
        return;
    // Coincident samples (a pen held still) give equal knots: such a window draws nothing.
    if (!(knots.at(0) < knots.at(1) && knots.at(1) < knots.at(2) && knots.at(2) < knots.at(3)))
        return;
    const float k1 = knots.at(1), k2 = knots.at(2);
    const float range = spline.maxT();
    const float length = spline.lengthBetween(k1, k2);
    const float end = k2 + 0.5f;
    if (!(length > 0.0f) || !std::isfinite(length) || !std::isfinite(end))
        return;
    const float step = (k2 - k1 / range) / length;
    if (!std::isfinite(step))
        return;

    QPainter painter;
    if (!painter.begin(m_surface))
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    m_brush.setColor(m_color);
    painter.setPen(Qt::NoPen);
    // Fixed for the whole step and independent of the disc radius: a disc of radius 2.5 in a
    // gradient of radius 10 shows only its inner quarter and has a fairly hard edge.
    const double gradientRadius = 10.0 * m_pen.widthF();
    float t = 0.0f;
    // At zero pressure t stands still and at negative pressure it runs backwards, so only the disc
    // count ends the loop then. Samples that draw nothing count too.
    while (t <= end && m_lastDiscs < MaxDiscs) {
        const int i = spline.segmentIndexAt(t);
        Vector4 s;
        spline.data().evaluate(i, t, &s, nullptr, nullptr, nullptr);
        ++m_lastDiscs;
        if (kzpenFinite(s)) {
            // The mark sits in x, so the image position is in y and z.
            const QPointF centre(s.y, s.z);
            // Size 10 gives a radius of 10 at pressure 1 but 2.5 at pressure 0.5.
            const double radius = double(m_size) * double(s.w) * double(s.w);
            QRadialGradient gradient(centre, gradientRadius);
            gradient.setColorAt(0.0, m_brush.color());
            gradient.setColorAt(1.0, Qt::transparent);
            painter.setBrush(gradient);
            if (radius > 0.0 && std::isfinite(radius)) {
                painter.drawEllipse(centre, radius, radius);
                addChangedRect(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius));
            }
        }
        t += s.w * step;
        if (!std::isfinite(t))
            break;
    }
}
