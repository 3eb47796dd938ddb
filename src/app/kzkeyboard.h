#pragma once

#include <Qt>

// The keyboard modifiers held at this moment, for the operations that read the live keyboard state
// rather than the event that started them (selection modes, tool options). By default it asks the
// application; an override replaces the answer while it exists, so tests (and platforms that
// report no keyboard, such as the offscreen one) can state what is held.
class KZKeyboard
{
public:
    static Qt::KeyboardModifiers modifiers();
    static bool isShiftHeld() { return modifiers().testFlag(Qt::ShiftModifier); }
    static bool isCtrlHeld() { return modifiers().testFlag(Qt::ControlModifier); }
    static bool isAltHeld() { return modifiers().testFlag(Qt::AltModifier); }

    // Reports the given modifiers until destroyed; overrides nest, the inner one wins.
    class Override
    {
    public:
        explicit Override(Qt::KeyboardModifiers held);
        ~Override();
        Override(const Override &) = delete;
        Override &operator=(const Override &) = delete;

    private:
        bool m_hadPrevious;
        Qt::KeyboardModifiers m_previous;
    };

    KZKeyboard() = delete;
};
