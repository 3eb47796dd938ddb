/*
 * Matches the events posted to a state machine with transitions by the integer each event carries.
 */
#include "widgets/material/qtmaterialstatetransition.h"

QtMaterialStateTransition::QtMaterialStateTransition(int transitionType)
    : m_type(transitionType)
{
}

QtMaterialStateTransition::~QtMaterialStateTransition() = default;

bool QtMaterialStateTransition::eventTest(QEvent *event)
{
    // The type check must come first, because the cast below is unchecked.
    if (event->type() != QtMaterialStateTransitionEvent::EventType)
        return false;
    return static_cast<const QtMaterialStateTransitionEvent *>(event)->type == m_type;
}

void QtMaterialStateTransition::onTransition(QEvent *)
{
}
