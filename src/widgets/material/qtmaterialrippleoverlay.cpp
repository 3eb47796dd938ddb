/*
 * Keeps the list of running ripples and paints them as circles, optionally clipped to a path. A
 * ripple enters through addRipple(), which starts it, and leaves through removeRipple(), which it
 * calls itself when finished.
 */
#include "widgets/material/qtmaterialrippleoverlay.h"

#include "widgets/material/qtmaterialripple.h"

#include <QPainter>
#include <QPropertyAnimation>

QtMaterialRippleOverlay::QtMaterialRippleOverlay(QWidget *parent)
    : QtMaterialOverlayWidget(parent)
{
    // The overlay covers its parent, so without this it would take the mouse presses meant for the
    // widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

QtMaterialRippleOverlay::~QtMaterialRippleOverlay() = default;

void QtMaterialRippleOverlay::addRipple(QtMaterialRipple *ripple)
{
    ripple->setOverlay(this);
    m_ripples.append(ripple);
    ripple->start();
    // The ripple keeps a plain pointer to the overlay. Stopping it when the overlay dies prevents
    // a later animation step from calling update() on a destroyed widget, before deleteLater()
    // takes effect.
    connect(this, &QObject::destroyed, ripple, &QAbstractAnimation::stop);
    connect(this, &QObject::destroyed, ripple, &QObject::deleteLater);
}

void QtMaterialRippleOverlay::addRipple(const QPoint &center, qreal radius)
{
    auto *ripple = new QtMaterialRipple(center);
    // The end value is set before the other overload starts the animation.
    ripple->radiusAnimation()->setEndValue(radius);
    addRipple(ripple);
}

void QtMaterialRippleOverlay::removeRipple(QtMaterialRipple *ripple)
{
    // A second call for the same ripple ends here, so it is not scheduled for deletion twice.
    if (!m_ripples.removeOne(ripple))
        return;
    // The ripple may be inside its own finished() signal: it goes once that has returned.
    ripple->setOverlay(nullptr);
    ripple->deleteLater();
    update();
}

void QtMaterialRippleOverlay::setClipPath(const QPainterPath &path)
{
    m_clipPath = path;
    update();
}

void QtMaterialRippleOverlay::setClipping(bool enable)
{
    m_clipping = enable;
    update();
}

void QtMaterialRippleOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (m_clipping)
        painter.setClipPath(m_clipPath);
    for (const QtMaterialRipple *ripple : qAsConst(m_ripples)) {
        painter.setOpacity(ripple->opacity());
        painter.setBrush(ripple->brush());
        painter.drawEllipse(QPointF(ripple->center()), ripple->radius(), ripple->radius());
    }
}
