/*
 * Shows queued messages one at a time in a box that slides up from the bottom edge of the parent
 * and down again. A state machine animates a single offset, 1 for out of sight and 0 for fully
 * shown, and paintEvent() turns it into a position. Once a message is fully shown, a timer runs;
 * its timeout, a click or an instant message calls progress(), which sends the box out. Only after
 * it has left does dequeue() drop the message and choose between the next one and the hidden
 * state.
 */
#include "widgets/material/qtmaterialsnackbar.h"

#include "app/kzutility.h"
#include "widgets/material/qtmaterialsnackbar_p.h"
#include "widgets/material/qtmaterialstatetransition.h"
#include "widgets/material/qtmaterialstyle.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>

// --- State machine -------------------------------------------------------------------------------

QtMaterialSnackbarStateMachine::QtMaterialSnackbarStateMachine(QtMaterialSnackbar *parent)
    : QStateMachine(parent)
    , m_snackbar(parent)
{
    m_timer.setSingleShot(true);

    auto *hiddenState = new QState(this);
    auto *visibleState = new QState(this);
    auto *finalState = new QState(this);
    setInitialState(hiddenState);

    const auto transition = [](QState *from, int type, QState *to) {
        auto *t = new QtMaterialStateTransition(type);
        t->setTargetState(to);
        from->addTransition(t);
    };
    transition(hiddenState, SnackbarShowTransition, visibleState);
    // addInstantMessage() always goes through progress(), which posts the hide event. When nothing
    // is on screen, this transition makes that same event bring the new message up.
    transition(hiddenState, SnackbarHideTransition, visibleState);
    // The visible state has no transition for the show event, so a message added meanwhile just
    // waits in the queue.
    transition(visibleState, SnackbarHideTransition, finalState);
    transition(finalState, SnackbarWaitTransition, hiddenState);
    transition(finalState, SnackbarNextTransition, visibleState);

    // propertiesAssigned comes after the offset animation has ended, unlike entered. The display
    // time therefore excludes the slide in, and a message is not dequeued while its box is still
    // sliding out.
    connect(visibleState, &QState::propertiesAssigned, this, &QtMaterialSnackbarStateMachine::snackbarShown);
    connect(finalState, &QState::propertiesAssigned, m_snackbar, &QtMaterialSnackbar::dequeue);

    auto *animation = new QPropertyAnimation(this, "offset", this);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setDuration(300);
    addDefaultAnimation(animation);

    hiddenState->assignProperty(this, "offset", 1);
    visibleState->assignProperty(this, "offset", 0);
    finalState->assignProperty(this, "offset", 1);

    connect(&m_timer, &QTimer::timeout, this, &QtMaterialSnackbarStateMachine::progress);
    m_snackbar->installEventFilter(this);
}

QtMaterialSnackbarStateMachine::~QtMaterialSnackbarStateMachine() = default;

void QtMaterialSnackbarStateMachine::setOffset(qreal offset)
{
    m_offset = offset;
    m_snackbar->update();
}

void QtMaterialSnackbarStateMachine::progress()
{
    // A click or an instant message can arrive before the timeout; stopping the timer keeps the
    // old timeout from posting another hide event against the following message.
    m_timer.stop();
    postEvent(new QtMaterialStateTransitionEvent(SnackbarHideTransition));
    // Clicks pass through again while the box slides out, so one message is not dismissed twice.
    if (m_snackbar->dismissOnClick())
        m_snackbar->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QtMaterialSnackbarStateMachine::snackbarShown()
{
    // The duration is read here, so a changed value applies from the next message shown and leaves
    // a running timer alone.
    m_timer.start(m_snackbar->displayDuration());
    if (m_snackbar->dismissOnClick())
        m_snackbar->setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

bool QtMaterialSnackbarStateMachine::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && m_snackbar->dismissOnClick())
        progress();
    return QStateMachine::eventFilter(watched, event);
}

// --- Snackbar ------------------------------------------------------------------------------------

QtMaterialSnackbar::QtMaterialSnackbar(QWidget *parent)
    : QtMaterialOverlayWidget(parent)
    , d(new QtMaterialSnackbarPrivate)
{
    d->textAreaWidth = dpiScaled(300);
    d->stateMachine = new QtMaterialSnackbarStateMachine(this);

    setAttribute(Qt::WA_TransparentForMouseEvents);

    QFont font = QApplication::font();
    font.setBold(true);
    setFont(font);

    // Only the machine's own queued start runs here: it enters its initial state at once.
    d->stateMachine->start();
    // A machine that is not yet running refuses posted events, so an addMessage() straight after
    // construction depends on this.
    QCoreApplication::sendPostedEvents(d->stateMachine, QEvent::MetaCall);
}

QtMaterialSnackbar::~QtMaterialSnackbar() = default;

QColor QtMaterialSnackbar::boxColor() const
{
    if (!d->themeColorsEnabled && d->boxColor.isValid())
        return d->boxColor;
    return QtMaterialStyle::instance().themeColor(QStringLiteral("canvas"));
}

void QtMaterialSnackbar::setBoxColor(const QColor &color)
{
    d->boxColor = color;
    // Theme colours are one switch for box and text: setting either colour turns it off for both,
    // and the one without a valid colour of its own still falls back to the theme.
    if (d->themeColorsEnabled)
        setThemeColorsEnabled(false);
    update();
}

QColor QtMaterialSnackbar::messageColor() const
{
    if (!d->themeColorsEnabled && d->messageColor.isValid())
        return d->messageColor;
    return QtMaterialStyle::instance().themeColor(QStringLiteral("canvas"));
}

void QtMaterialSnackbar::setMessageColor(const QColor &color)
{
    d->messageColor = color;
    if (d->themeColorsEnabled)
        setThemeColorsEnabled(false);
    update();
}

qreal QtMaterialSnackbar::boxOpacity() const
{
    return d->boxOpacity;
}

void QtMaterialSnackbar::setBoxOpacity(qreal opacity)
{
    d->boxOpacity = opacity;
    update();
}

int QtMaterialSnackbar::textAreaWidth() const
{
    return d->textAreaWidth;
}

void QtMaterialSnackbar::setTextAreaWidth(int width)
{
    d->textAreaWidth = width;
    update();
}

int QtMaterialSnackbar::displayDuration() const
{
    return d->displayDuration;
}

void QtMaterialSnackbar::setDisplayDuration(int duration)
{
    d->displayDuration = duration;
}

bool QtMaterialSnackbar::dismissOnClick() const
{
    return d->dismissOnClick;
}

void QtMaterialSnackbar::setDismissOnClick(bool value)
{
    d->dismissOnClick = value;
}

bool QtMaterialSnackbar::themeColorsEnabled() const
{
    return d->themeColorsEnabled;
}

void QtMaterialSnackbar::setThemeColorsEnabled(bool value)
{
    if (d->themeColorsEnabled == value)
        return;
    d->themeColorsEnabled = value;
    update();
}

qreal QtMaterialSnackbar::fontPointSize() const
{
    return font().pointSizeF();
}

void QtMaterialSnackbar::setFontPointSize(qreal size)
{
    QFont f = font();
    f.setPointSizeF(size);
    setFont(f);
    update();
}

QStringList QtMaterialSnackbar::messages() const
{
    return d->messages;
}

QtMaterialSnackbarStateMachine *QtMaterialSnackbar::stateMachine() const
{
    return d->stateMachine;
}

void QtMaterialSnackbar::addMessage(const QString &message)
{
    d->messages.append(message);
    d->stateMachine->postEvent(new QtMaterialStateTransitionEvent(SnackbarShowTransition));
    // Siblings created later would otherwise be stacked above the overlay and cover the box.
    raise();
}

bool QtMaterialSnackbar::addInstantMessage(const QString &message)
{
    // The limit counts the message on screen and applies to instant messages only; addMessage()
    // queues without one.
    if (d->messages.size() >= 3)
        return false;
    if (d->messages.isEmpty())
        d->messages.append(message);
    else
        d->messages.insert(1, message);
    d->stateMachine->progress();
    return true;
}

void QtMaterialSnackbar::dequeue()
{
    if (d->messages.isEmpty())
        return;
    // The first message is the one being painted, so it stays in the list until its box is out of
    // sight.
    d->messages.removeFirst();
    d->stateMachine->postEvent(new QtMaterialStateTransitionEvent(
        d->messages.isEmpty() ? SnackbarWaitTransition : SnackbarNextTransition));
}

void QtMaterialSnackbar::paintEvent(QPaintEvent *)
{
    if (d->messages.isEmpty())
        return;
    const QString message = d->messages.first();
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QBrush(boxColor(), Qt::SolidPattern));
    painter.setOpacity(d->boxOpacity);

    QRect r(0, 0, d->textAreaWidth, dpiScaled(40));
    // The text is measured with word wrap inside the text area. Uniting both rectangles makes the
    // base box a minimum size that grows with longer text.
    QRect text = painter.boundingRect(r, flags, message);
    painter.setPen(Qt::NoPen);
    r = text.united(r).adjusted(-10, -10, 10, 20);

    const qreal shown = 1 - d->stateMachine->offset();
    // The box starts at -10, -10 because of its margins, which the 20 and the 10 make up for. With
    // a 320 by 70 box in an 800 by 600 widget, x is 250 and the left edge lands at 240, centred.
    // At offset 1 the top edge is at 600, just below the widget; at offset 0 it is at 530.
    painter.translate((width() - r.width() + 20) / 2, (height() + 10) - r.height() * shown);
    text.moveCenter(r.center());
    // The extra 3 pixels equal the corner radius and push the lower rounded corners past the
    // bottom edge, so the shown box sits flush on it.
    painter.drawRoundedRect(r.adjusted(0, 0, 0, 3), 3, 3);
    painter.setPen(messageColor());
    painter.drawText(text, flags, message);
}
