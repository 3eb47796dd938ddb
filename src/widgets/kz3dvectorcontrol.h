#pragma once

#include "math/zvm.h"

#include <QColor>
#include <QFrame>
#include <QPoint>

// The light ball: a small shaded sphere lit from the light direction in the light colour. Dragging
// on it turns the direction (yaw with horizontal motion, pitch with vertical motion); a right
// double-click resets it, a double-click with another button picks the light colour.
class KZ3DVectorControl : public QFrame
{
    Q_OBJECT
public:
    explicit KZ3DVectorControl(QWidget *parent = nullptr);
    ~KZ3DVectorControl() override;

    // Adds speed times the pixel deltas to pitch and yaw, wraps each into -180 … 180 and emits
    // onUpdateVector.
    void rotateBy(float dPitch, float dYaw);
    // Yaw and pitch in degrees from the first two values; emits onUpdateVector.
    void setAngles(const float angles[2]);
    // Stores and shows the colour; emits nothing.
    void setColor(const QColor &color);
    // Angles (10, -10) and grey (150, 150, 150); emits both signals.
    void reset();

    float yaw() const { return m_yaw; }
    float pitch() const { return m_pitch; }
    QColor color() const { return m_color; }
    // The unit light direction (a zero vector stays zero).
    zvm::Vector3 direction() const { return m_direction; }

    // The direction of the angles in degrees: (0, 0, 1) turned about the vertical axis by the yaw,
    // then about the horizontal axis by the pitch, normalised.
    static zvm::Vector3 directionOf(float yaw, float pitch);

signals:
    // (yaw, pitch, 0) in degrees.
    void onUpdateVector(zvm::Vector3 *value);
    void onUpdateColor(QColor col);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void updateDirection();

    zvm::Vector3 m_direction;
    int m_width = 70;
    int m_height = 70;
    int m_radius = 28;
    int m_radiusSquared = 784;
    int m_centerX = 35;
    int m_centerY = 35;
    QPoint m_lastPosition;
    float m_yaw = 10.0f;
    float m_pitch = -10.0f;
    float m_speed = 1.5f;
    QColor m_color{150, 150, 150, 255};
    bool m_dragging = false;
};
