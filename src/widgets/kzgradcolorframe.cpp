/*
 * Paints a cached saturation and value square for one hue and turns pointer positions into
 * colours. A pick is only announced and does not change the main colour, so the marker moves when
 * the owner passes the colour back through setMainColor.
 */
#include "widgets/kzgradcolorframe.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

KZGradColorFrame::KZGradColorFrame(QWidget *parent)
    : QFrame(parent)
{
}

KZGradColorFrame::~KZGradColorFrame() = default;

void KZGradColorFrame::setMainColor(QColor color)
{
    m_mainColor = color;
    bool replaced = false;
    if (m_image.rect() != rect()) {
        m_image = QImage(size(), QImage::Format_RGB32);
        replaced = true;
    }
    const float h = float(color.hsvHueF());
    // Greys have a hue of -1, which is drawn as hue 0.
    if ((h != m_cachedHue || replaced) && width() > 0) {
        // Dividing by the width less one lets the last column reach full saturation: at width 101,
        // x = 50 gives 0.5 and x = 100 gives 1.
        const double w = qMax(1, width() - 1);
        const double hh = qMax(1, height() - 1);
        for (int y = 0; y < m_image.height(); ++y) {
            for (int x = 0; x < m_image.width(); ++x)
                m_image.setPixel(x, y, QColor::fromHsvF(qMax(0.0f, h), x / w, 1.0 - y / hh).rgb());
        }
        m_cachedHue = h;
    }
    update();
}

void KZGradColorFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // After a resize the old image is stretched until setMainColor builds a new one.
    painter.drawImage(rect(), m_image);
    const float sx = float(m_mainColor.hsvSaturationF()) * width();
    const float sy = height() - float(m_mainColor.valueF()) * height();
    painter.setPen(palette().color(QPalette::Dark));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, width(), height());
    const QRect marker(QPoint(int(sx - 4), int(sy - 4)), QPoint(int(sx + 4), int(sy + 4)));
    painter.fillRect(marker, Qt::black);
    painter.fillRect(marker.adjusted(1, 1, -1, -1), Qt::white);
}

void KZGradColorFrame::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    // Lets a click without any movement pick a colour.
    mouseMoveEvent(event);
}

void KZGradColorFrame::mouseMoveEvent(QMouseEvent *event)
{
    const double h = qMax(0.0, m_mainColor.hsvHueF());
    // Positions outside the frame, which occur during a drag, are clamped to the nearest edge.
    const double s = qBound(0.0, event->x() / double(qMax(1, width() - 1)), 1.0);
    const double v = qBound(0.0, 1.0 - event->y() / double(qMax(1, height() - 1)), 1.0);
    m_selected = QColor::fromHsvF(h, s, v, 1.0).toRgb();
    emit colorSelected(m_selected);
}

void KZGradColorFrame::mouseReleaseEvent(QMouseEvent *)
{
    if (m_pressed)
        emit editingFinished();
    m_pressed = false;
}
