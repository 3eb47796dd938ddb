#pragma once

#include <QDoubleSpinBox>
#include <QPoint>
#include <QSpinBox>

// The spin boxes of every form and panel. Beyond the standard spin box they change the value
// while the mouse is dragged vertically over them (one single step per 2 pixels, up raises;
// Ctrl: ten times, Shift: a tenth), take the wheel only while they have the keyboard focus, show
// a dimmed text when disabled, and can be set without emitting signals (panel refreshes).

class KZSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit KZSpinBox(QWidget *parent = nullptr);
    ~KZSpinBox() override;

    // Stores the raw value as lastValue and sets it (clamped) with the signals blocked. Invokable:
    // the value commands of undo/ reach it through the meta-object system.
    Q_INVOKABLE void setValueSilently(int value);
    int lastValue() const { return m_lastValue; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    int m_lastValue = 0;
    int m_pressValue = 0;
    QPoint m_pressPos;
    bool m_dragging = false;   // the pointer has left the press point by the threshold
};

class KZDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit KZDoubleSpinBox(QWidget *parent = nullptr);
    ~KZDoubleSpinBox() override;

    // Stores the raw value as lastValue and sets it (clamped, rounded) with the signals blocked.
    // Invokable, as the int box's.
    Q_INVOKABLE void setValueSilently(double value);
    double lastValue() const { return m_lastValue; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    double m_lastValue = 0.0;
    double m_pressValue = 0.0;
    QPoint m_pressPos;
    bool m_dragging = false;   // the pointer has left the press point by the threshold
};
