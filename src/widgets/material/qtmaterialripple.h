#pragma once

#include <QBrush>
#include <QParallelAnimationGroup>
#include <QPoint>

class QPropertyAnimation;
class QtMaterialRippleOverlay;

// The expanding, fading circle drawn where a material button is pressed. Its radius grows from 0
// to 300 and its opacity falls from 0.5 to 0 in 800 ms; when both animations end the ripple asks
// its overlay to remove it.
class QtMaterialRipple : public QParallelAnimationGroup
{
    Q_OBJECT
    Q_PROPERTY(qreal radius WRITE setRadius READ radius)
    Q_PROPERTY(qreal opacity WRITE setOpacity READ opacity)
public:
    explicit QtMaterialRipple(const QPoint &center, QObject *parent = nullptr);
    QtMaterialRipple(const QPoint &center, QtMaterialRippleOverlay *overlay, QObject *parent = nullptr);
    ~QtMaterialRipple() override;

    QtMaterialRippleOverlay *overlay() const { return m_overlay; }
    void setOverlay(QtMaterialRippleOverlay *overlay) { m_overlay = overlay; }

    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);
    void setColor(const QColor &color);
    void setBrush(const QBrush &brush);
    QBrush brush() const { return m_brush; }
    QPoint center() const { return m_center; }

    QPropertyAnimation *radiusAnimation() const { return m_radiusAnimation; }
    QPropertyAnimation *opacityAnimation() const { return m_opacityAnimation; }

public slots:
    // Asks the overlay to remove (and delete) this ripple.
    void destroy();

private:
    QPropertyAnimation *animate(const QByteArray &property);

    QtMaterialRippleOverlay *m_overlay = nullptr;
    QPropertyAnimation *m_radiusAnimation = nullptr;
    QPropertyAnimation *m_opacityAnimation = nullptr;
    qreal m_radius = 0;
    qreal m_opacity = 0;
    QPoint m_center;
    QBrush m_brush;
};
