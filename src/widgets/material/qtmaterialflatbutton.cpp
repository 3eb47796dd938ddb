/*
 * Draws a push button whose hover, focus, press and check effects are animated. The state machine
 * follows the button's events and animates its own opacity, size and progress properties; their
 * setters ask the button for a repaint, and paintEvent() reads the values back while it stacks
 * background, halo and label. Ripples run apart from this in an overlay that mousePressEvent()
 * feeds and that needs a new clip when the size or the corner radius changes. Check changes reach
 * the machine through updateCheckedStatus(). init() has to build the overlay and the machine
 * before any setter that uses them runs.
 */
#include "widgets/material/qtmaterialflatbutton.h"

#include "widgets/material/qtmaterialflatbutton_p.h"
#include "widgets/material/qtmaterialripple.h"
#include "widgets/material/qtmaterialrippleoverlay.h"
#include "widgets/material/qtmaterialstatetransition.h"
#include "widgets/material/qtmaterialstyle.h"

#include <QEventTransition>
#include <QFocusEvent>
#include <QIcon>
#include <QPixmap>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QState>

namespace {

// Colours are looked up again on each call and not cached, so a repaint is enough to pick up what
// the style returns now.
QColor themeColor(const char *name)
{
    return QtMaterialStyle::instance().themeColor(QLatin1String(name));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// State machine

QtMaterialFlatButtonStateMachine::QtMaterialFlatButtonStateMachine(QtMaterialFlatButton *parent)
    : QStateMachine(parent)
    , m_button(parent)
    , m_topLevelState(new QState(QState::ParallelStates))
    , m_configState(new QState(m_topLevelState))
    , m_checkableState(new QState(m_topLevelState))
    , m_checkedState(new QState(m_checkableState))
    , m_uncheckedState(new QState(m_checkableState))
    , m_neutralState(new QState(m_configState))
    , m_neutralFocusedState(new QState(m_configState))
    , m_hoveredState(new QState(m_configState))
    , m_hoveredFocusedState(new QState(m_configState))
    , m_pressedState(new QState(m_configState))
    , m_haloAnimation(new QSequentialAnimationGroup(this))
{
    // The machine filters the button's events so that eventFilter() can tell focus by mouse from
    // other focus.
    m_button->installEventFilter(this);
    m_wasChecked = m_button->isChecked();
    // Written directly, not through the setter: a button that is already checked starts with the
    // full overlay and no animation.
    m_checkedOverlayProgress = m_wasChecked ? 1 : 0;

    // The two regions of the parallel state are active at the same time: one follows hover, focus
    // and press, the other the check state. Neither has to know the other's states.
    m_configState->setInitialState(m_neutralState);
    // The top-level state was created without a parent; adding it here gives it to the machine,
    // which then owns the whole tree.
    addState(m_topLevelState);
    setInitialState(m_topLevelState);
    m_checkableState->setInitialState(m_wasChecked ? m_checkedState : m_uncheckedState);

    // The animation gets no end value here. It takes the checkedOverlayProgress that the target
    // state assigns in setupProperties(), 1 or 0, and starts from the current value, so a quick
    // second toggle turns back from where the first had got to.
    const auto checkTransition = [this](int type, QState *from, QState *to) {
        auto *transition = new QtMaterialStateTransition(type);
        transition->setTargetState(to);
        from->addTransition(transition);
        auto *animation = new QPropertyAnimation(this, "checkedOverlayProgress", this);
        animation->setDuration(200);
        transition->addAnimation(animation);
    };
    checkTransition(FlatButtonCheckedTransition, m_uncheckedState, m_checkedState);
    checkTransition(FlatButtonUncheckedTransition, m_checkedState, m_uncheckedState);

    // Hover and focus are two independent switches, which gives four states with a pair of
    // transitions along each side of the square. The pressed state is left only when the mouse
    // leaves or the focus is lost; a release has no transition.
    addTransition(m_button, QEvent::FocusIn, m_neutralState, m_neutralFocusedState);
    addTransition(m_button, QEvent::FocusOut, m_neutralFocusedState, m_neutralState);
    addTransition(m_button, QEvent::Enter, m_neutralState, m_hoveredState);
    addTransition(m_button, QEvent::Leave, m_hoveredState, m_neutralState);
    addTransition(m_button, QEvent::Enter, m_neutralFocusedState, m_hoveredFocusedState);
    addTransition(m_button, QEvent::Leave, m_hoveredFocusedState, m_neutralFocusedState);
    addTransition(m_button, QEvent::FocusIn, m_hoveredState, m_hoveredFocusedState);
    addTransition(m_button, QEvent::FocusOut, m_hoveredFocusedState, m_hoveredState);
    addTransition(m_button, QEvent::Leave, m_pressedState, m_neutralFocusedState);
    addTransition(m_button, QEvent::FocusOut, m_pressedState, m_hoveredState);

    // Only the hovered state accepts the press event; in the other states it changes nothing. No
    // animation is attached, so the values of the pressed state apply at once.
    auto *pressed = new QtMaterialStateTransition(FlatButtonPressedTransition);
    pressed->setTargetState(m_pressedState);
    m_hoveredState->addTransition(pressed);

    // Halo sizes are fixed and are assigned once here, while the opacities depend on the button
    // and are assigned in setupProperties(). The pressed state has size 4 but opacity 0: nothing
    // shows until the mouse leaves, and then the halo shrinks from 4 to 0.7 while it fades in.
    m_neutralState->assignProperty(this, "haloSize", 0);
    m_neutralFocusedState->assignProperty(this, "haloSize", 0.7);
    m_hoveredState->assignProperty(this, "haloSize", 0);
    m_pressedState->assignProperty(this, "haloSize", 4);
    m_hoveredFocusedState->assignProperty(this, "haloSize", 0.7);

    // The second half starts at the value where the first one ends, so the endless loop has no
    // jump. One full pulse, 0.56 to 0.63 and back, takes 2 x 840 = 1680 ms.
    for (const auto &[from, to] : {std::pair<qreal, qreal>(0.56, 0.63), std::pair<qreal, qreal>(0.63, 0.56)}) {
        auto *pulse = new QPropertyAnimation(this, "haloScaleFactor", this);
        pulse->setStartValue(from);
        pulse->setEndValue(to);
        pulse->setEasingCurve(QEasingCurve::InOutSine);
        pulse->setDuration(840);
        m_haloAnimation->addAnimation(pulse);
    }
    m_haloAnimation->setLoopCount(-1);
}

QtMaterialFlatButtonStateMachine::~QtMaterialFlatButtonStateMachine() = default;

// Adds a transition for an event of the watched object and animates the three hover and focus
// properties along it. Each state of that region must assign all three, because the animations
// take their end values from the target state.
void QtMaterialFlatButtonStateMachine::addTransition(QObject *object, int eventType, QState *from, QState *to)
{
    auto *transition = new QEventTransition(object, QEvent::Type(eventType));
    transition->setTargetState(to);
    const struct
    {
        const char *property;
        int duration;
        QEasingCurve easing;
    } animations[] = {{"overlayOpacity", 150, QEasingCurve::Linear},
                      {"haloOpacity", 170, QEasingCurve::Linear},
                      {"haloSize", 350, QEasingCurve::OutCubic}};
    for (const auto &a : animations) {
        // No start value is set, so an animation that interrupts another goes on from the value on
        // screen.
        auto *animation = new QPropertyAnimation(this, a.property, this);
        animation->setDuration(a.duration);
        animation->setEasingCurve(a.easing);
        transition->addAnimation(animation);
    }
    from->addTransition(transition);
}

void QtMaterialFlatButtonStateMachine::setOverlayOpacity(qreal opacity)
{
    m_overlayOpacity = opacity;
    m_button->update();
}

void QtMaterialFlatButtonStateMachine::setCheckedOverlayProgress(qreal progress)
{
    m_checkedOverlayProgress = progress;
    m_button->update();
}

void QtMaterialFlatButtonStateMachine::setHaloOpacity(qreal opacity)
{
    m_haloOpacity = opacity;
    m_button->update();
}

void QtMaterialFlatButtonStateMachine::setHaloSize(qreal size)
{
    m_haloSize = size;
    m_button->update();
}

void QtMaterialFlatButtonStateMachine::setHaloScaleFactor(qreal factor)
{
    m_haloScaleFactor = factor;
    m_button->update();
}

void QtMaterialFlatButtonStateMachine::setupProperties()
{
    const qreal b = m_button->effectOpacity();
    m_neutralState->assignProperty(this, "overlayOpacity", 0);
    m_neutralState->assignProperty(this, "haloOpacity", 0);
    m_neutralFocusedState->assignProperty(this, "overlayOpacity", 0);
    m_neutralFocusedState->assignProperty(this, "haloOpacity", b);
    m_hoveredState->assignProperty(this, "overlayOpacity", b);
    m_hoveredState->assignProperty(this, "haloOpacity", 0);
    m_hoveredFocusedState->assignProperty(this, "overlayOpacity", b);
    m_hoveredFocusedState->assignProperty(this, "haloOpacity", b);
    m_pressedState->assignProperty(this, "overlayOpacity", b);
    m_pressedState->assignProperty(this, "haloOpacity", 0);
    m_checkedState->assignProperty(this, "checkedOverlayProgress", 1);
    m_uncheckedState->assignProperty(this, "checkedOverlayProgress", 0);
    // Setters that change no state value, such as setColorRole(), rely on this repaint.
    m_button->update();
}

void QtMaterialFlatButtonStateMachine::startAnimations()
{
    m_haloAnimation->start();
    // Starting is queued: the machine enters its initial states only when control returns to the
    // event loop. Until then isRunning() is false, the case that updateCheckedStatus() treats
    // separately.
    start();
}

// Compares the button with the last value seen, so that several callers may report the same change
// and only the first report starts an animation.
void QtMaterialFlatButtonStateMachine::updateCheckedStatus()
{
    const bool checked = m_button->isChecked();
    if (m_wasChecked == checked)
        return;
    m_wasChecked = checked;
    // Before the machine runs a posted event would be lost: the checkable region starts in the
    // right state instead.
    if (!isRunning()) {
        m_checkableState->setInitialState(checked ? m_checkedState : m_uncheckedState);
        setCheckedOverlayProgress(checked ? 1 : 0);
        return;
    }
    // The machine takes ownership of the posted event. The type selects the direction, and the
    // region that follows hover and focus is not affected.
    postEvent(new QtMaterialStateTransitionEvent(checked ? FlatButtonCheckedTransition : FlatButtonUncheckedTransition));
}

bool QtMaterialFlatButtonStateMachine::eventFilter(QObject *watched, QEvent *event)
{
    // Focus given by a mouse click is treated as a press. Returning true swallows the event, so
    // neither the FocusIn transitions nor the button's own focus handling see it, and no focus
    // halo appears on a click.
    if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason) {
        postEvent(new QtMaterialStateTransitionEvent(FlatButtonPressedTransition));
        return true;
    }
    // The base class feeds the transitions made in addTransition() from this filter; without the
    // call hover and keyboard focus would have no effect.
    return QStateMachine::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Button

QtMaterialFlatButton::QtMaterialFlatButton(std::unique_ptr<QtMaterialFlatButtonPrivate> part, QWidget *parent,
                                           int preset)
    : QPushButton(parent)
    , d(std::move(part))
{
    // The other constructors delegate to this one. init() comes first because a preset may call
    // setCheckable(), which already uses the state machine.
    init();
    applyPreset(preset);
}

QtMaterialFlatButton::QtMaterialFlatButton(QWidget *parent, int preset)
    : QtMaterialFlatButton(std::make_unique<QtMaterialFlatButtonPrivate>(), parent, preset)
{
}

QtMaterialFlatButton::QtMaterialFlatButton(const QString &text, QWidget *parent, int preset)
    : QtMaterialFlatButton(std::make_unique<QtMaterialFlatButtonPrivate>(), parent, preset)
{
    setText(text);
}

QtMaterialFlatButton::QtMaterialFlatButton(const QString &text, int role, QWidget *parent, int preset)
    : QtMaterialFlatButton(std::make_unique<QtMaterialFlatButtonPrivate>(), parent, preset)
{
    setText(text);
    // Needs the state machine, which exists once the delegated constructor has finished.
    setColorRole(role);
}

QtMaterialFlatButton::~QtMaterialFlatButton() = default;

void QtMaterialFlatButton::init()
{
    // Both helpers are children of the button, which deletes them. They are created first because
    // the calls below use them.
    d->rippleOverlay = new QtMaterialRippleOverlay(this);
    d->stateMachine = new QtMaterialFlatButtonStateMachine(this);
    // The style is one shared instance; setStyle() does not take ownership of it.
    setStyle(&QtMaterialStyle::instance());
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    updateRippleClip();
    d->rippleOverlay->setClipping(true);
    // The states need their values before the machine enters the first of them.
    d->stateMachine->setupProperties();
    d->stateMachine->startAnimations();
}

// A preset is a bundle of setter calls, so each setting can still be changed afterwards. A value
// other than these two leaves the defaults in place.
void QtMaterialFlatButton::applyPreset(int preset)
{
    if (preset == FlatPreset) {
        setOverlayMode(NoOverlay);
    } else if (preset == CheckablePreset) {
        setOverlayMode(NoOverlay);
        setCheckable(true);
        setHaloVisible(false);
    }
}

QtMaterialFlatButtonStateMachine *QtMaterialFlatButton::stateMachine() const
{
    return d->stateMachine;
}

QtMaterialRippleOverlay *QtMaterialFlatButton::rippleOverlay() const
{
    return d->rippleOverlay;
}

QColor QtMaterialFlatButton::foregroundColor() const
{
    // A colour of the button's own counts only while theme colours are off and the colour is
    // valid. The other getters follow the same rule, so setting one colour leaves the unset ones
    // on their theme values.
    if (!d->useThemeColors && d->foregroundColor.isValid())
        return d->foregroundColor;
    // An opaque button is filled with the role colour by default, so its label needs a contrasting
    // one and does not depend on the role.
    if (d->bgMode == Qt::OpaqueMode)
        return themeColor("canvas");
    return themeColor(d->role == PrimaryRole ? "primary1" : d->role == SecondaryRole ? "accent1" : "text");
}

void QtMaterialFlatButton::setForegroundColor(const QColor &color)
{
    d->foregroundColor = color;
    // Without this the getter would go on returning the theme colour. It switches all colours of
    // the button at once, not just this one.
    d->useThemeColors = false;
    update();
}

QColor QtMaterialFlatButton::backgroundColor() const
{
    if (!d->useThemeColors && d->backgroundColor.isValid())
        return d->backgroundColor;
    return themeColor(d->role == PrimaryRole ? "primary1" : d->role == SecondaryRole ? "accent1" : "text");
}

void QtMaterialFlatButton::setBackgroundColor(const QColor &color)
{
    d->backgroundColor = color;
    d->useThemeColors = false;
    update();
}

QColor QtMaterialFlatButton::overlayColor() const
{
    if (!d->useThemeColors && d->overlayColor.isValid())
        return d->overlayColor;
    // Without a colour of its own the overlay follows the label, including a custom foreground
    // colour.
    return foregroundColor();
}

void QtMaterialFlatButton::setOverlayColor(const QColor &color)
{
    d->overlayColor = color;
    d->useThemeColors = false;
    // Only the tinted style paints with overlayColor(); in the other visible style the overlay is
    // gray.
    d->overlayStyle = TintedOverlay;
    update();
}

QColor QtMaterialFlatButton::disabledForegroundColor() const
{
    if (!d->useThemeColors && d->disabledColor.isValid())
        return d->disabledColor;
    return themeColor("disabled");
}

void QtMaterialFlatButton::setDisabledForegroundColor(const QColor &color)
{
    d->disabledColor = color;
    d->useThemeColors = false;
    update();
}

QColor QtMaterialFlatButton::disabledBackgroundColor() const
{
    if (!d->useThemeColors && d->disabledBackgroundColor.isValid())
        return d->disabledBackgroundColor;
    return themeColor("disabled3");
}

void QtMaterialFlatButton::setDisabledBackgroundColor(const QColor &color)
{
    d->disabledBackgroundColor = color;
    d->useThemeColors = false;
    update();
}

qreal QtMaterialFlatButton::fontSize() const
{
    return d->fontSize;
}

void QtMaterialFlatButton::setFontSize(qreal size)
{
    // Kept beside the font: fontSize() returns this value and does not see a size set through
    // setFont().
    d->fontSize = size;
    QFont f(font());
    f.setPointSizeF(size);
    setFont(f);
    update();
}

int QtMaterialFlatButton::colorRole() const
{
    return d->role;
}

void QtMaterialFlatButton::setColorRole(int role)
{
    d->role = role;
    // No state value depends on the role; the call is made for the repaint at its end.
    d->stateMachine->setupProperties();
}

Qt::BGMode QtMaterialFlatButton::fillMode() const
{
    return d->bgMode;
}

void QtMaterialFlatButton::setFillMode(Qt::BGMode mode)
{
    d->bgMode = mode;
    d->stateMachine->setupProperties();
}

qreal QtMaterialFlatButton::effectOpacity() const
{
    return d->baseOpacity;
}

void QtMaterialFlatButton::setEffectOpacity(qreal opacity)
{
    d->baseOpacity = opacity;
    // The states hold copies of the opacity, so they have to be assigned again.
    d->stateMachine->setupProperties();
}

bool QtMaterialFlatButton::themeColorsEnabled() const
{
    return d->useThemeColors;
}

void QtMaterialFlatButton::setThemeColorsEnabled(bool value)
{
    if (d->useThemeColors == value)
        return;
    // Custom colours stay stored while theme colours are on and return when the flag is switched
    // off again.
    d->useThemeColors = value;
    d->stateMachine->setupProperties();
}

qreal QtMaterialFlatButton::cornerRadius() const
{
    return d->cornerRadius;
}

void QtMaterialFlatButton::setCornerRadius(qreal radius)
{
    d->cornerRadius = radius;
    // The overlay holds its own copy of the rounded path, while paintEvent() reads the radius
    // afresh.
    updateRippleClip();
    update();
}

int QtMaterialFlatButton::iconSide() const
{
    return d->iconPlacement;
}

void QtMaterialFlatButton::setIconSide(int side)
{
    d->iconPlacement = side;
    update();
}

int QtMaterialFlatButton::overlayMode() const
{
    return d->overlayStyle;
}

void QtMaterialFlatButton::setOverlayMode(int mode)
{
    d->overlayStyle = mode;
    update();
}

bool QtMaterialFlatButton::isHaloVisible() const
{
    return d->haloVisible;
}

void QtMaterialFlatButton::setHaloVisible(bool visible)
{
    d->haloVisible = visible;
    update();
}

int QtMaterialFlatButton::rippleMode() const
{
    return d->rippleStyle;
}

void QtMaterialFlatButton::setRippleMode(int mode)
{
    d->rippleStyle = mode;
}

Qt::Alignment QtMaterialFlatButton::textAlignment() const
{
    return d->textAlignment;
}

void QtMaterialFlatButton::setTextAlignment(Qt::Alignment alignment)
{
    d->textAlignment = alignment;
}

bool QtMaterialFlatButton::fixedRippleRadiusEnabled() const
{
    return d->useFixedRippleRadius;
}

void QtMaterialFlatButton::setFixedRippleRadiusEnabled(bool value)
{
    d->useFixedRippleRadius = value;
}

qreal QtMaterialFlatButton::fixedRippleRadius() const
{
    return d->fixedRippleRadius;
}

void QtMaterialFlatButton::setFixedRippleRadius(qreal radius)
{
    d->fixedRippleRadius = radius;
    // Setting a radius also switches it on; to store one without using it, switch the flag off
    // afterwards.
    setFixedRippleRadiusEnabled(true);
}

void QtMaterialFlatButton::setCheckable(bool value)
{
    d->stateMachine->updateCheckedStatus();
    QPushButton::setCheckable(value);
}

// Padding is 20 pixels in each direction, and an icon adds its width plus a gap of 12. A label of
// 60 x 16 gives 80 x 36; with a 24 x 24 icon it becomes 116 x 44, since the taller of the two sets
// the height.
QSize QtMaterialFlatButton::sizeHint() const
{
    // Makes sure the style has been applied, so that the font metrics are the final ones.
    ensurePolished();
    QSize label(fontMetrics().size(Qt::TextSingleLine, text()));
    int w = 20 + label.width();
    int h = label.height();
    if (!icon().isNull()) {
        w += iconSize().width() + 12;
        h = std::max(h, iconSize().height());
    }
    return QSize(w, 20 + h);
}

// Called by the base class from setChecked() after the new value is stored, so isChecked() is
// already up to date and changes made by code are animated too.
void QtMaterialFlatButton::checkStateSet()
{
    d->stateMachine->updateCheckedStatus();
    QPushButton::checkStateSet();
}

void QtMaterialFlatButton::mousePressEvent(QMouseEvent *event)
{
    if (d->rippleStyle != NoRipple) {
        const QPoint center = d->rippleStyle == CenteredRipple ? rect().center() : event->pos();
        // Without a fixed radius the ripple grows to half the width: 60 pixels on a button 120
        // wide.
        const qreal radius = d->useFixedRippleRadius ? d->fixedRippleRadius : width() / 2.0;
        auto *ripple = new QtMaterialRipple(center);
        ripple->radiusAnimation()->setEndValue(radius);
        ripple->radiusAnimation()->setDuration(600);
        ripple->opacityAnimation()->setStartValue(0.35);
        // The fade lasts 700 ms longer than the growth, so a ripple at full size does not vanish
        // abruptly.
        ripple->opacityAnimation()->setDuration(1300);
        // The colour is taken at the press; a later colour change does not reach a ripple already
        // running.
        ripple->setColor(foregroundColor());
        d->rippleOverlay->addRipple(ripple);
    }
    QPushButton::mousePressEvent(event);
}

void QtMaterialFlatButton::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class toggles a checkable button here, so the check state can be read only
    // afterwards.
    QPushButton::mouseReleaseEvent(event);
    d->stateMachine->updateCheckedStatus();
}

void QtMaterialFlatButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    // The clip path is built from the widget's rectangle and would keep the old size.
    updateRippleClip();
}

void QtMaterialFlatButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The rounded clip applies to the background and the halo only. It is switched off before the
    // label is drawn, and the opacity is reset because both layers change it.
    if (d->cornerRadius > 0) {
        QPainterPath path;
        path.addRoundedRect(rect(), d->cornerRadius, d->cornerRadius);
        painter.setClipPath(path);
        painter.setClipping(true);
    }
    drawBackgroundLayer(&painter);
    drawHalo(&painter);
    painter.setOpacity(1);
    painter.setClipping(false);
    drawForegroundLayer(&painter);
}

void QtMaterialFlatButton::drawBackgroundLayer(QPainter *painter)
{
    const qreal overlayOpacity = d->stateMachine->overlayOpacity();
    const qreal progress = d->stateMachine->checkedOverlayProgress();
    const QRect r = rect();
    // The fill is drawn for disabled buttons too, in their own colour; the hover and check
    // overlays below are not.
    if (d->bgMode == Qt::OpaqueMode) {
        painter->setOpacity(1);
        painter->fillRect(r, isEnabled() ? backgroundColor() : disabledBackgroundColor());
    }
    if (!isEnabled())
        return;
    if (d->overlayStyle != NoOverlay && overlayOpacity > 0) {
        painter->setOpacity(overlayOpacity);
        painter->fillRect(r, d->overlayStyle == TintedOverlay ? overlayColor() : QColor(Qt::gray));
    }
    if (isCheckable() && progress > 0) {
        // The check overlay drops from the top edge and gets stronger on the way. At progress 0.5
        // on a button 40 pixels high it covers 20 pixels, with opacity 0.35 on an opaque button
        // and 0.225 on a transparent one.
        painter->setOpacity(d->bgMode == Qt::OpaqueMode ? progress * 0.7 : progress * 0.45);
        painter->fillRect(QRect(0, 0, r.width(), int(r.height() * progress)), foregroundColor());
    }
}

void QtMaterialFlatButton::drawHalo(QPainter *painter)
{
    const qreal opacity = d->stateMachine->haloOpacity();
    if (!d->haloVisible || !isEnabled() || opacity <= 0)
        return;
    // Size comes from the state and the scale factor from the endless pulse. A focused button 100
    // pixels wide has a radius between 100 x 0.7 x 0.56 = 39.2 and 100 x 0.7 x 0.63 = 44.1, so the
    // halo seems to breathe.
    const qreal radius = width() * d->stateMachine->haloSize() * d->stateMachine->haloScaleFactor();
    painter->setOpacity(opacity);
    painter->setPen(Qt::NoPen);
    painter->setBrush(foregroundColor());
    painter->drawEllipse(QRectF(rect()).center(), radius, radius);
}

void QtMaterialFlatButton::drawForegroundLayer(QPainter *painter)
{
    const qreal progress = d->stateMachine->checkedOverlayProgress();
    QColor pen;
    if (!isEnabled()) {
        pen = disabledForegroundColor();
    } else if (isCheckable() && progress > 0) {
        // The check overlay is painted in the foreground colour, and a label in that same colour
        // would sink into it. The label therefore moves towards another colour as the overlay
        // advances.
        const QColor source = foregroundColor();
        const QColor target = d->bgMode == Qt::OpaqueMode ? backgroundColor() : QColor(Qt::white);
        if (qFuzzyCompare(progress, 1.0)) {
            pen = target;
        } else {
            // Linear mix for each channel: at progress 0.25 a source of 200 and a target of 100
            // give 25 + 150 = 175.
            const auto mix = [progress](int t, int s) { return int(t * progress + s * (1 - progress)); };
            pen = QColor(mix(target.red(), source.red()), mix(target.green(), source.green()),
                         mix(target.blue(), source.blue()), mix(target.alpha(), source.alpha()));
        }
    } else {
        pen = foregroundColor();
    }
    painter->setPen(pen);

    if (icon().isNull()) {
        // The comparison is exact: left alignment combined with another flag counts as centred.
        if (d->textAlignment == Qt::AlignLeft)
            painter->drawText(rect().adjusted(12, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
        else
            painter->drawText(rect(), Qt::AlignCenter, text());
        return;
    }

    const QSize textSize(fontMetrics().size(Qt::TextSingleLine, text()));
    // Icon, gap and text are placed as one block. With a button of 200 x 40, text of 60 x 16 and
    // an icon of 24 x 24, the block is 96 wide and starts at x = (140 - 36) / 2 = 52; the text
    // gets y = 12 and the icon y = 8.
    const QSize base(size() - textSize);
    const int iconWidth = iconSize().width() + 12;
    const QPoint anchor(d->textAlignment == Qt::AlignLeft ? 12 : (base.width() - iconWidth) / 2, 0);
    QRect textRect(anchor + QPoint(0, base.height() / 2), textSize);
    QRect iconRect(anchor + QPoint(0, (height() - iconSize().height()) / 2), iconSize());
    // Both rectangles start at the anchor, and the one that comes second is moved past the first.
    // In the example above the text moves to x = 88 or the icon to x = 124; either way the block
    // ends at 148.
    if (d->iconPlacement == IconLeft)
        textRect.translate(iconWidth, 0);
    else
        iconRect.translate(textSize.width() + 12, 0);
    painter->drawText(textRect, Qt::AlignCenter, text());

    QPixmap pixmap = icon().pixmap(iconSize(), QIcon::Normal, QIcon::Off);
    // Recolours the icon with the label's colour: SourceIn keeps the shape given by the pixmap's
    // alpha and replaces its colours. The disabled and checked looks thus come from the pen, and
    // one icon mode is enough.
    QPainter tint(&pixmap);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(pixmap.rect(), pen);
    // Painting on the pixmap has to end before the pixmap is drawn itself.
    tint.end();
    painter->drawPixmap(iconRect, pixmap);
}

// Gives the overlay the same rounded rectangle that paintEvent() clips to, so ripples stop at the
// button's corners. With radius 0 it is the plain rectangle.
void QtMaterialFlatButton::updateRippleClip()
{
    QPainterPath path;
    path.addRoundedRect(rect(), d->cornerRadius, d->cornerRadius);
    d->rippleOverlay->setClipPath(path);
}
