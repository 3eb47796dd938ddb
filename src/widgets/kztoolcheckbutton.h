#pragma once

#include <QColor>
#include <QPoint>
#include <QToolButton>

class QPropertyAnimation;
class QVariantAnimation;

// A check button of the environment tool bar. A press toggles it and emits clicked(true) at once
// (the release does nothing); the background glides to a lighter colour while hovered.
class KZToolCheckButton : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(QColor BackgroundColor READ backgroundColor WRITE setBackgroundColor)
public:
    explicit KZToolCheckButton(QWidget *parent = nullptr);
    ~KZToolCheckButton() override;

    QColor backgroundColor() const { return m_backgroundColor; }
    // Rebuilds the button's style sheet around the colour (each animation step calls it).
    void setBackgroundColor(const QColor &color);

    QVariantAnimation *rippleAnimation() const { return m_ripple; }
    QPropertyAnimation *colorAnimation() const { return m_colorAnimation; }

public slots:
    void onRipValueChanged(const QVariant &value);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void glideTo(const QColor &color);

    QPropertyAnimation *m_colorAnimation = nullptr;
    QColor m_backgroundColor = Qt::transparent;
    QVariantAnimation *m_ripple = nullptr;
    QPoint m_pressPoint;
};
