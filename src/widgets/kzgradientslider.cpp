/*
 * Replaces the painting of a slider with a gradient bar and a flat handle, leaving input and
 * values to the base class. Colours and mode are read at each paint.
 */
#include "widgets/kzgradientslider.h"

#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

KZGradientSlider::KZGradientSlider(QWidget *parent)
    : QSlider(parent)
{
}

KZGradientSlider::~KZGradientSlider() = default;

void KZGradientSlider::setColors(const QColor &a, const QColor &b)
{
    m_colorA = a;
    m_colorB = b;
}

void KZGradientSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width() - 4;
    const int h = height();

    QLinearGradient gradient(0, 0, w, 0);
    if (m_hueMode) {
        gradient.setColorAt(0, QColor::fromHsv(0, 255, 255));
        // One stop per pixel is needed because a gradient blends in RGB, and blending straight
        // between the two red ends would show no other hues.
        for (int i = 1; i < w; ++i) {
            const qreal stop = qreal(i) / w;
            gradient.setColorAt(stop, QColor::fromHsv(int(stop * 359), 255, 255));
        }
        gradient.setColorAt(1, QColor::fromHsv(359, 255, 255));
    } else {
        gradient.setColorAt(0, m_colorA);
        gradient.setColorAt(1, m_colorB);
    }
    const QColor base = palette().color(QPalette::Active, QPalette::Base);
    painter.setPen(base);
    painter.setBrush(gradient);
    // A third of the height, centred: a height of 24 gives a bar from 8 to 16.
    painter.drawRect(2, h / 2 - h / 6, w, h / 3);

    QStyleOptionSlider option;
    initStyleOption(&option);
    // The style supplies the handle's place, so the drawn one follows the slider's value. A
    // disabled slider shows only the bar.
    QRect handle = style()->proxy()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    handle.adjust(4, 1, -4, -1);
    if (isEnabled()) {
        painter.setBrush(QBrush(palette().color(QPalette::Window).lighter(160), Qt::SolidPattern));
        painter.setPen(base);
        painter.drawRect(handle);
    }
}
