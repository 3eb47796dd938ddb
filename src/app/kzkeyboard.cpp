/*
 * Answers with the application's live modifiers unless an override is active; each override saves
 * the shared state and restores it, so overrides must end in reverse order.
 */
#include "app/kzkeyboard.h"

#include <QGuiApplication>

namespace {

bool s_overridden = false;
Qt::KeyboardModifiers s_held;

} // namespace

Qt::KeyboardModifiers KZKeyboard::modifiers()
{
    if (s_overridden)
        return s_held;
    return QGuiApplication::queryKeyboardModifiers();
}

KZKeyboard::Override::Override(Qt::KeyboardModifiers held)
    : m_hadPrevious(s_overridden)
    , m_previous(s_held)
{
    s_overridden = true;
    s_held = held;
}

KZKeyboard::Override::~Override()
{
    s_overridden = m_hadPrevious;
    s_held = m_previous;
}
