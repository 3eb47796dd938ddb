/*
 * Holds what a flat button keeps out of its public header: the state machine that owns the
 * animated numbers, and the plain record of the button's settings. The machine exposes its numbers
 * as Qt properties, so states and animations can write them by name, while the inline getters hand
 * the current values to whoever draws. The record carries pointers to the machine and to the
 * ripple overlay, so code that has the record can reach the settings and both helpers.
 */
#pragma once

#include <QColor>
#include <QStateMachine>

class QSequentialAnimationGroup;
class QState;
class QtMaterialFlatButton;
class QtMaterialRippleOverlay;

// The animated numbers of a flat button. Two parallel regions: configuration (neutral, neutral
// focused, hovered, hovered focused, pressed), fed by the button's focus and hover events, and
// checkable (checked, unchecked), fed by transition events 6 and 7. The halo pulse loops from
// construction on.
class QtMaterialFlatButtonStateMachine : public QStateMachine
{
    Q_OBJECT
    Q_PROPERTY(qreal overlayOpacity WRITE setOverlayOpacity READ overlayOpacity)
    Q_PROPERTY(qreal checkedOverlayProgress WRITE setCheckedOverlayProgress READ checkedOverlayProgress)
    Q_PROPERTY(qreal haloOpacity WRITE setHaloOpacity READ haloOpacity)
    Q_PROPERTY(qreal haloSize WRITE setHaloSize READ haloSize)
    Q_PROPERTY(qreal haloScaleFactor WRITE setHaloScaleFactor READ haloScaleFactor)
public:
    explicit QtMaterialFlatButtonStateMachine(QtMaterialFlatButton *parent);
    ~QtMaterialFlatButtonStateMachine() override;

    void setOverlayOpacity(qreal opacity);
    qreal overlayOpacity() const { return m_overlayOpacity; }
    void setCheckedOverlayProgress(qreal progress);
    qreal checkedOverlayProgress() const { return m_checkedOverlayProgress; }
    void setHaloOpacity(qreal opacity);
    qreal haloOpacity() const { return m_haloOpacity; }
    void setHaloSize(qreal size);
    qreal haloSize() const { return m_haloSize; }
    void setHaloScaleFactor(qreal factor);
    qreal haloScaleFactor() const { return m_haloScaleFactor; }

    // (Re-)enters the property assignments of the states from the button's effect opacity.
    void setupProperties();
    void startAnimations();
    // Posts the checked or unchecked transition when the button's checked state changed.
    void updateCheckedStatus();

    QState *neutralState() const { return m_neutralState; }
    QState *neutralFocusedState() const { return m_neutralFocusedState; }
    QState *hoveredState() const { return m_hoveredState; }
    QState *hoveredFocusedState() const { return m_hoveredFocusedState; }
    QState *pressedState() const { return m_pressedState; }
    QState *checkedState() const { return m_checkedState; }
    QState *uncheckedState() const { return m_uncheckedState; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addTransition(QObject *object, int eventType, QState *from, QState *to);

    // The pointer itself is const, so a machine serves the button it was constructed with for its
    // whole life.
    QtMaterialFlatButton *const m_button;
    QState *m_topLevelState;
    QState *m_configState;
    QState *m_checkableState;
    QState *m_checkedState;
    QState *m_uncheckedState;
    QState *m_neutralState;
    QState *m_neutralFocusedState;
    QState *m_hoveredState;
    QState *m_hoveredFocusedState;
    QState *m_pressedState;
    QSequentialAnimationGroup *m_haloAnimation;
    // These five back the properties declared above. The initial values describe a button at rest:
    // no overlay, no checked fill and an invisible halo, whose size of 0.8 and factor of 1 have no
    // visible effect while its opacity is 0.
    qreal m_overlayOpacity = 0;
    qreal m_checkedOverlayProgress = 0;
    qreal m_haloOpacity = 0;
    qreal m_haloSize = 0.8;
    qreal m_haloScaleFactor = 1;
    bool m_wasChecked = false;
};

struct QtMaterialFlatButtonPrivate
{
    // The button owns this record through a unique_ptr to this base type, and its protected
    // constructor accepts one from a subclass. A derived record is therefore deleted through the
    // base pointer, which needs a virtual destructor.
    virtual ~QtMaterialFlatButtonPrivate() = default;

    QtMaterialRippleOverlay *rippleOverlay = nullptr;
    QtMaterialFlatButtonStateMachine *stateMachine = nullptr;
    // The int settings hold values of the button's enums: role 0 is DefaultRole, rippleStyle 1 is
    // PositionedRipple, iconPlacement 0 is IconLeft and overlayStyle 2 is GrayOverlay. Renumbering
    // those enums would silently change these defaults.
    int role = 0;
    int rippleStyle = 1;
    int iconPlacement = 0;
    int overlayStyle = 2;
    Qt::BGMode bgMode = Qt::TransparentMode;
    Qt::Alignment textAlignment = Qt::AlignHCenter;
    // A default-constructed QColor is invalid, which marks the colour as not set.
    QColor backgroundColor;
    QColor foregroundColor;
    QColor overlayColor;
    QColor disabledColor;
    QColor disabledBackgroundColor;
    qreal fixedRippleRadius = 64;
    qreal cornerRadius = 3;
    qreal baseOpacity = 0.13;
    qreal fontSize = 10;
    bool useThemeColors = true;
    bool useFixedRippleRadius = false;
    bool haloVisible = true;
};
