#pragma once

#include <QObject>
#include <QVariantAnimation>

class QPaintDevice;
class QPoint;

// The click ripple of the widget kit: a translucent disc grows from the press point and fades
// out. A rippling widget owns one animation (created here, with the widget as Qt parent) and
// keeps the press point; it restarts the animation on a press and paints the disc after its own
// painting.

// The animation without its repaint connection: radius as an integer, duration
// KZSettings::rippleDuration (0 while animated widgets are switched off), easing OutExpo.
QVariantAnimation *newRippleAnimation(QObject *owner);

// The animation of a rippling widget; every step calls the owner's onRipValueChanged slot, which
// schedules a repaint.
template <class Owner>
QVariantAnimation *createRippleAnimation(Owner *owner)
{
    QVariantAnimation *animation = newRippleAnimation(owner);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     &Owner::onRipValueChanged);
    return animation;
}

// Restarts the ripple from radius 0 towards KZSettings::rippleRadius. Null does nothing.
void startRippleAnimation(QVariantAnimation *animation);

// Draws the disc at its current radius while the animation runs; null or idle draws nothing.
void paintRipple(QVariantAnimation *animation, QPaintDevice *device, const QPoint &centre);
