/*
 * Adds a pen pressure to Qt's mouse event and passes everything else on to the base constructor.
 */
#include "tools/kzmouseevent.h"

KZMouseEvent::KZMouseEvent(const QPointF &localPos, Qt::MouseButton button, Qt::MouseButtons buttons,
                           Qt::KeyboardModifiers modifiers, double pressure)
    : QMouseEvent(QEvent::MouseButtonPress, localPos, button, buttons, modifiers)
    , m_pressure(pressure)
{
}

KZMouseEvent::~KZMouseEvent() = default;
