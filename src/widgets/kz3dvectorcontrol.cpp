/*
 * A small shaded ball for setting a light: dragging turns it, a right double-click restores the
 * defaults and any other double-click picks the colour. Yaw and pitch are the state; directionOf()
 * turns them into the unit vector that paintEvent() shades with. Changed angles go through
 * updateDirection(), which refreshes m_direction and sends the angles out, while its callers ask
 * for the repaint.
 */
#include "widgets/kz3dvectorcontrol.h"

#include "app/kzutility.h"
#include "widgets/kzcolorpicker.h"
#include "widgets/kzdialogservice.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Takes off one turn at most, which is enough for small steps: 190 becomes -170, but 600 only 240.
float wrapAngle(float angle)
{
    if (angle < -180.0f)
        angle += 360.0f;
    if (angle > 180.0f)
        angle -= 360.0f;
    return angle;
}

} // namespace

KZ3DVectorControl::KZ3DVectorControl(QWidget *parent)
    : QFrame(parent)
{
    m_width = dpiScaled(70);
    m_height = dpiScaled(70);
    m_radius = static_cast<int>((m_width / 2) * 0.8);
    m_radiusSquared = m_radius * m_radius;
    m_centerX = m_width / 2;
    m_centerY = m_height / 2;
    setGeometry(0, 0, m_width, m_height);
    setMinimumSize(m_width, m_height);
    setMaximumSize(m_width, m_height);
    m_direction = directionOf(m_yaw, m_pitch);
}

KZ3DVectorControl::~KZ3DVectorControl() = default;

// Yaw 0, pitch 0 gives (0, 0, 1), towards the viewer; yaw 90 gives (1, 0, 0) and pitch 90 (0, -1,
// 0). The length is 1 by construction, so dividing by it only removes rounding error.
zvm::Vector3 KZ3DVectorControl::directionOf(float yaw, float pitch)
{
    const float degree = static_cast<float>(M_PI) / 180.0f;
    const float y = yaw * degree;
    const float p = pitch * degree;
    zvm::Vector3 v(std::sin(y), -std::cos(y) * std::sin(p), std::cos(y) * std::cos(p));
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length > 0.0f)
        v = zvm::Vector3(v.x / length, v.y / length, v.z / length);
    return v;
}

void KZ3DVectorControl::updateDirection()
{
    m_direction = directionOf(m_yaw, m_pitch);
    // The signal carries yaw and pitch in degrees, not the direction. It points to a local, so a
    // receiver has to copy the values during the call.
    zvm::Vector3 angles(m_yaw, m_pitch, 0.0f);
    emit onUpdateVector(&angles);
}

void KZ3DVectorControl::rotateBy(float dPitch, float dYaw)
{
    m_pitch = wrapAngle(m_pitch + m_speed * dPitch);
    m_yaw = wrapAngle(m_yaw + m_speed * dYaw);
    updateDirection();
}

// Yaw comes first here, but pitch first in rotateBy(). The values are stored unwrapped, and the
// signal goes out as in a drag.
void KZ3DVectorControl::setAngles(const float angles[2])
{
    m_yaw = angles[0];
    m_pitch = angles[1];
    updateDirection();
    update();
}

void KZ3DVectorControl::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void KZ3DVectorControl::reset()
{
    m_yaw = 10.0f;
    m_pitch = -10.0f;
    m_dragging = false;
    updateDirection();
    m_color = QColor(150, 150, 150);
    update();
    emit onUpdateColor(m_color);
}

void KZ3DVectorControl::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QImage image(m_width, m_height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            const int dx = x - m_centerX;
            const int dy = y - m_centerY;
            if (dx * dx + dy * dy > m_radiusSquared)
                continue;
            const float nx = static_cast<float>(dx) / m_radius;
            const float ny = static_cast<float>(dy) / m_radius;
            // Height of the unit ball over this pixel, from x * x + y * y + z * z = 1; fabs
            // catches a tiny negative at the rim.
            float nz = std::sqrt(std::fabs(1.0f - nx * nx - ny * ny));
            if (nz < std::numeric_limits<float>::epsilon())
                nz = 0.0f;
            // The screen's y grows downwards, the direction's upwards.
            const float s = std::max(0.0f, m_direction.x * nx - m_direction.y * ny + m_direction.z * nz) * 1.65f;
            const auto channel = [s](int c) { return std::min(255, static_cast<int>(c * s)); };
            // The height doubles as opacity, 255 in the middle and near 0 at the rim, which
            // softens the edge. Colour 150 lit head-on gives 247; brighter results are capped at
            // 255.
            const int alpha = std::clamp(static_cast<int>(nz * 255.0f), 0, 255);
            image.setPixel(x, y, qRgba(channel(m_color.red()), channel(m_color.green()), channel(m_color.blue()), alpha));
        }
    }
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

void KZ3DVectorControl::mousePressEvent(QMouseEvent *event)
{
    m_lastPosition = event->pos();
    m_dragging = true;
}

void KZ3DVectorControl::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const QPoint position = event->pos();
    // Vertical movement changes pitch, sideways movement yaw; storing the position afterwards
    // makes each move count only its own distance.
    rotateBy(static_cast<float>(position.y() - m_lastPosition.y()),
             static_cast<float>(position.x() - m_lastPosition.x()));
    m_lastPosition = position;
    update();
}

void KZ3DVectorControl::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    m_lastPosition = event->pos();
}

void KZ3DVectorControl::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        reset();
        return;
    }
    // Any other button picks the light colour (without alpha).
    KZColorPicker picker(this);
    picker.setAlphaEnabled(false);
    picker.setColor(m_color);
    // Cancelling or picking the same colour ends here, without signal or repaint.
    if (KZDialogService::instance()->exec(picker) != QDialog::Accepted || picker.currentColor() == m_color)
        return;
    m_color = picker.currentColor();
    emit onUpdateColor(m_color);
    update();
}
