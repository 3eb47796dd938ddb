#pragma once

// Colour sampling helpers for tests that check painted views by pixels.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QtGlobal>

#include <cmath>

namespace pixeltest {

// Largest per-channel difference of two colours (0 equal, 1 opposite).
inline float channelDistance(const QColor &a, const QColor &b)
{
    return float(qMax(qAbs(a.redF() - b.redF()), qMax(qAbs(a.greenF() - b.greenF()), qAbs(a.blueF() - b.blueF()))));
}

// The pixel of a square neighbourhood nearest in colour to the wanted one (lines and points
// land within a pixel of their projection); transparent black when the square is off the image.
inline QColor nearestAround(const QImage &image, const QPointF &p, const QColor &wanted, int radius)
{
    QColor best(0, 0, 0, 0);
    float bestDistance = 2.0f;
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const int x = int(std::lround(p.x())) + dx;
            const int y = int(std::lround(p.y())) + dy;
            if (!image.rect().contains(x, y))
                continue;
            const QColor c = image.pixelColor(x, y);
            const float d = channelDistance(c, wanted);
            if (d < bestDistance) {
                bestDistance = d;
                best = c;
            }
        }
    }
    return best;
}

} // namespace pixeltest
