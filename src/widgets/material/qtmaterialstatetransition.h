#pragma once

#include <QAbstractTransition>
#include <QEvent>

// Transition types that the material widgets post to their state machines.
enum QtMaterialStateTransitionType {
    SnackbarShowTransition = 1,
    SnackbarHideTransition = 2,
    SnackbarWaitTransition = 3,     // queue empty: back to hidden
    SnackbarNextTransition = 4,
    FlatButtonPressedTransition = 5,
    FlatButtonCheckedTransition = 6,
    FlatButtonUncheckedTransition = 7,
    DialogShowTransition = 14,
    DialogHideTransition = 15
};

// The event that drives a material state machine: posted with QStateMachine::postEvent, which
// takes it over.
class QtMaterialStateTransitionEvent : public QEvent
{
public:
    static const QEvent::Type EventType = QEvent::Type(QEvent::User + 1);

    explicit QtMaterialStateTransitionEvent(int transitionType)
        : QEvent(EventType)
        , type(transitionType)
    {
    }

    int type;
};

// A transition that fires on a transition event of its own type. The state it is added to takes
// it over.
class QtMaterialStateTransition : public QAbstractTransition
{
    Q_OBJECT
public:
    explicit QtMaterialStateTransition(int transitionType);
    ~QtMaterialStateTransition() override;

    int transitionType() const { return m_type; }

protected:
    bool eventTest(QEvent *event) override;
    void onTransition(QEvent *event) override;

private:
    int m_type;
};
