/*
 * Creates, restarts and paints the click ripple. What the three functions share is the animation
 * itself: its running state decides whether a disc is drawn, and its current value is the radius,
 * from which the opacity follows.
 */
#include "widgets/kzripple.h"

#include "scene/kzsettings.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPoint>

QVariantAnimation *newRippleAnimation(QObject *owner)
{
    auto *animation = new QVariantAnimation(owner);
    const KZSettings *settings = KZSettings::instance();
    const bool animate = settings == nullptr || settings->animateGui;
    // animateGui is read at creation; startRippleAnimation does not look at it again. Without
    // settings the ripple animates.
    animation->setDuration(animate ? KZSettings::rippleDuration() : 0);
    animation->setEasingCurve(QEasingCurve::OutExpo);
    return animation;
}

void startRippleAnimation(QVariantAnimation *animation)
{
    if (animation == nullptr)
        return;
    if (animation->state() == QAbstractAnimation::Running)
        animation->stop();
    animation->setStartValue(0);
    animation->setEndValue(KZSettings::rippleRadius());
    animation->start();
}

void paintRipple(QVariantAnimation *animation, QPaintDevice *device, const QPoint &centre)
{
    if (animation == nullptr || animation->state() != QAbstractAnimation::Running)
        return;
    QPainter painter(device);
    painter.save();
    painter.setClipping(false);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int radius = animation->currentValue().toInt();
    const int finalRadius = KZSettings::rippleRadius();
    // At half the final radius the opacity is (1 - 0.5) / 3, about 0.17. A final radius of 0
    // counts as finished, which avoids dividing by zero.
    const float progress = finalRadius > 0 ? float(radius) / float(finalRadius) : 1.0f;
    painter.setBrush(QGuiApplication::palette().brush(QPalette::BrightText));
    painter.setPen(Qt::NoPen);
    painter.setOpacity((1.0 - progress) / 3.0);
    painter.drawEllipse(centre, radius, radius);
    painter.restore();
}
