#pragma once

#include <QMouseEvent>

// A mouse event as the views hand it to the current tool: the position in view pixels, the button
// that caused the event, the buttons of the view's own button record, the keyboard modifiers and
// the pen pressure (1.0 for a mouse). The type is always MouseButtonPress, whatever the event was,
// so tools must not branch on type(). It lives on the stack for one call; tools must not keep it.
class KZMouseEvent : public QMouseEvent
{
public:
    KZMouseEvent(const QPointF &localPos, Qt::MouseButton button, Qt::MouseButtons buttons,
                 Qt::KeyboardModifiers modifiers, double pressure = 1.0);
    ~KZMouseEvent() override;

    double pressure() const { return m_pressure; }
    void setPressure(double pressure) { m_pressure = pressure; }

private:
    double m_pressure = 1.0;
};
