/*
 * Runs one ripple as a group of two property animations that write radius and opacity back into
 * the object. A setter that changes a value repaints the overlay, which reads the values when it
 * paints. At the end of the group, destroy() hands the ripple back to the overlay for deletion.
 */
#include "widgets/material/qtmaterialripple.h"

#include "widgets/material/qtmaterialrippleoverlay.h"

#include <QPropertyAnimation>

QtMaterialRipple::QtMaterialRipple(const QPoint &center, QObject *parent)
    : QtMaterialRipple(center, nullptr, parent)
{
}

QtMaterialRipple::QtMaterialRipple(const QPoint &center, QtMaterialRippleOverlay *overlay, QObject *parent)
    : QParallelAnimationGroup(parent)
    , m_overlay(overlay)
    , m_center(center)
{
    m_radiusAnimation = animate("radius");
    m_opacityAnimation = animate("opacity");
    m_opacityAnimation->setStartValue(0.5);
    m_opacityAnimation->setEndValue(0.0);
    m_radiusAnimation->setStartValue(0.0);
    m_radiusAnimation->setEndValue(300.0);
    m_brush = QBrush(Qt::black, Qt::SolidPattern);
    // The group finishes when its longer member does; both last 800 ms, so no part is cut off.
    connect(this, &QAbstractAnimation::finished, this, &QtMaterialRipple::destroy);
}

QtMaterialRipple::~QtMaterialRipple() = default;

QPropertyAnimation *QtMaterialRipple::animate(const QByteArray &property)
{
    auto *animation = new QPropertyAnimation(this, property, this);
    // OutQuad starts fast and slows down: at 400 ms the progress is 0.75, giving a radius of 225
    // and an opacity of 0.125 with the default end values.
    animation->setEasingCurve(QEasingCurve::OutQuad);
    animation->setDuration(800);
    addAnimation(animation);
    return animation;
}

void QtMaterialRipple::setRadius(qreal radius)
{
    if (m_radius == radius)
        return;
    m_radius = radius;
    if (m_overlay)
        m_overlay->update();
}

void QtMaterialRipple::setOpacity(qreal opacity)
{
    if (m_opacity == opacity)
        return;
    m_opacity = opacity;
    if (m_overlay)
        m_overlay->update();
}

void QtMaterialRipple::setColor(const QColor &color)
{
    if (m_brush.color() == color)
        return;
    m_brush.setColor(color);
    if (m_overlay)
        m_overlay->update();
}

void QtMaterialRipple::setBrush(const QBrush &brush)
{
    m_brush = brush;
    if (m_overlay)
        m_overlay->update();
}

void QtMaterialRipple::destroy()
{
    // Without an overlay nothing is removed, and the ripple lives on until its owner deletes it.
    if (m_overlay)
        m_overlay->removeRipple(this);
}
