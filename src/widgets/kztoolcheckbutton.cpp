/*
 * Toggles on the press itself and adds two effects to the base button: a ripple placed by the
 * press point and a background that glides as the pointer enters and leaves. Enter and leave pick
 * the target colour; the animation then writes the BackgroundColor property step by step, and its
 * setter turns each new colour into a style sheet.
 */
#include "widgets/kztoolcheckbutton.h"

#include "widgets/kzripple.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QPropertyAnimation>

KZToolCheckButton::KZToolCheckButton(QWidget *parent)
    : QToolButton(parent)
{
    m_ripple = createRippleAnimation(this);
    m_colorAnimation = new QPropertyAnimation(this, "BackgroundColor", this);
    m_colorAnimation->setDuration(500);
    m_colorAnimation->setEasingCurve(QEasingCurve::OutQuad);
    setBackgroundColor(QGuiApplication::palette().color(QPalette::Window));
}

KZToolCheckButton::~KZToolCheckButton() = default;

void KZToolCheckButton::setBackgroundColor(const QColor &color)
{
    // An unchanged colour skips the style sheet, which Qt would have to parse and apply again.
    if (color == m_backgroundColor)
        return;
    m_backgroundColor = color;
    const QPalette palette = QGuiApplication::palette();
    setStyleSheet(
        QStringLiteral("KZToolCheckButton{padding: 1px 2px 1px 2px; background-color: %1; }").arg(color.name())
        + QStringLiteral("KZToolCheckButton:checked:!hover  { background-color: %1; }")
              .arg(palette.color(QPalette::Window).lighter(110).name())
        + QStringLiteral("KZToolCheckButton:!checked{color: %1; }")
              .arg(palette.color(QPalette::Button).lighter(160).name())
        + QStringLiteral("KZToolCheckButton:checked{color: %1; }").arg(palette.color(QPalette::ButtonText).name()));
}

void KZToolCheckButton::onRipValueChanged(const QVariant &)
{
    update();
}

void KZToolCheckButton::mousePressEvent(QMouseEvent *event)
{
    m_pressPoint = event->pos();
    startRippleAnimation(m_ripple);
    // The base handler is not called, so the toggle is done by hand. clicked carries true
    // whichever state results, so listeners must ask isChecked().
    setChecked(!isChecked());
    update();
    emit clicked(true);
}

void KZToolCheckButton::mouseReleaseEvent(QMouseEvent *)
{
}

void KZToolCheckButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    paintRipple(m_ripple, this, m_pressPoint);
}

void KZToolCheckButton::glideTo(const QColor &color)
{
    if (m_colorAnimation->state() == QAbstractAnimation::Running)
        m_colorAnimation->stop();
    // No start value is set, so each glide begins at the current colour and a quick leave turns
    // back smoothly from half-way.
    m_colorAnimation->setEndValue(color);
    m_colorAnimation->start();
}

void KZToolCheckButton::enterEvent(QEvent *event)
{
    QToolButton::enterEvent(event);
    glideTo(QGuiApplication::palette().color(QPalette::Button).lighter(120));
}

void KZToolCheckButton::leaveEvent(QEvent *event)
{
    QToolButton::leaveEvent(event);
    glideTo(QGuiApplication::palette().color(QPalette::Window));
}
