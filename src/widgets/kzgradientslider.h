#pragma once

#include <QColor>
#include <QSlider>

// A slider that shows the range of one colour channel: its groove is a gradient from colour A
// (the minimum end) to colour B (the maximum end), or the hue circle in hue mode. Interaction is
// QSlider's.
class KZGradientSlider : public QSlider
{
    Q_OBJECT
public:
    explicit KZGradientSlider(QWidget *parent = nullptr);
    ~KZGradientSlider() override;

    QColor colorA() const { return m_colorA; }
    QColor colorB() const { return m_colorB; }
    // Sets both ends; the caller repaints when it needs the new colours at once.
    void setColors(const QColor &a, const QColor &b);
    bool isHueMode() const { return m_hueMode; }
    void setHueMode(bool hueMode) { m_hueMode = hueMode; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_colorA;
    QColor m_colorB;
    bool m_hueMode = false;
};
