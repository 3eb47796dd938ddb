/*
 * Fades a dark veil and a column of widgets in and out. openFilter() and closeFilter() signal the
 * state machine, which animates its own opacity property; the setter shows or hides the filter and
 * asks for a repaint. In overlay mode paintEvent() then reads that opacity, draws the veil and
 * passes a scaled value on to the widgets' effects. The constructor lets the machine enter its
 * closed state before it returns, so a signal sent right afterwards finds a state that reacts to
 * it.
 */
#include "widgets/material/qtmaterialfilter.h"

#include "widgets/material/qtmaterialfilter_p.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSignalTransition>
#include <QVBoxLayout>

// --- State machine -------------------------------------------------------------------------------

QtMaterialFilterStateMachine::QtMaterialFilterStateMachine(QtMaterialFilter *filter)
    : QStateMachine(filter)
    , m_filter(filter)
    , m_openingState(new QState(this))
    , m_openedState(new QState(this))
    , m_closingState(new QState(this))
    , m_closedState(new QState(this))
{
    setInitialState(m_closedState);

    // Attaches a fade to a transition and leaves the intermediate state when the fade ends. The
    // animation has no values of its own: it runs from the current opacity to the one the target
    // state assigns, so closing halfway through opening, at 0.2, fades from 0.2 to 0.
    const auto fade = [this](QSignalTransition *transition, QState *from, QState *to) {
        auto *animation = new QPropertyAnimation(this, "opacity", this);
        animation->setDuration(220);
        transition->addAnimation(animation);
        from->addTransition(animation, &QAbstractAnimation::finished, to);
    };
    // Only the closed state reacts to signalOpen, so an open request during the closing fade
    // starts nothing.
    fade(m_closedState->addTransition(this, &QtMaterialFilterStateMachine::signalOpen, m_openingState),
         m_openingState, m_openedState);
    fade(m_openingState->addTransition(this, &QtMaterialFilterStateMachine::signalClose, m_closingState),
         m_closingState, m_closedState);
    fade(m_openedState->addTransition(this, &QtMaterialFilterStateMachine::signalClose, m_closingState),
         m_closingState, m_closedState);

    // The opened state assigns nothing and keeps the 0.4 that the opening fade reached.
    m_closingState->assignProperty(this, "opacity", 0);
    m_closedState->assignProperty(this, "opacity", 0);
    m_openingState->assignProperty(this, "opacity", 0.4);
}

QtMaterialFilterStateMachine::~QtMaterialFilterStateMachine() = default;

void QtMaterialFilterStateMachine::setOpacity(qreal opacity)
{
    m_opacity = opacity;
    // Entering the closed state assigns 0, so this hides the filter when the machine starts as
    // well as after a fade.
    if (opacity == 0)
        m_filter->hide();
    else
        m_filter->show();
    m_filter->update();
}

// Stays false during the closing fade, which keeps paintEvent() drawing until the veil is gone.
bool QtMaterialFilterStateMachine::isInClosedState() const
{
    return m_closedState->active();
}

// --- Plain filter widget -------------------------------------------------------------------------

QtMaterialFilterWidget::QtMaterialFilterWidget(QWidget *parent)
    : QtMaterialOverlayWidget(parent)
{
}

QtMaterialFilterWidget::~QtMaterialFilterWidget() = default;

QRect QtMaterialFilterWidget::overlayGeometry() const
{
    return QtMaterialOverlayWidget::overlayGeometry();
}

void QtMaterialFilterWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().window());
    painter.drawRect(rect());
}

// --- Filter --------------------------------------------------------------------------------------

QtMaterialFilter::QtMaterialFilter(QWidget *parent)
    : QtMaterialOverlayWidget(parent)
    , d(new QtMaterialFilterPrivate)
{
    d->stateMachine = new QtMaterialFilterStateMachine(this);
    d->layout = new QVBoxLayout;
    setLayout(d->layout);

    // Only the machine's own queued start runs here: it enters its initial state at once.
    d->stateMachine->start();
    QCoreApplication::sendPostedEvents(d->stateMachine, QEvent::MetaCall);
}

QtMaterialFilter::~QtMaterialFilter() = default;

void QtMaterialFilter::addWidget(QWidget *widget)
{
    // Widgets added here share one stretch factor, so none is favoured when the column divides its
    // height.
    d->layout->addWidget(widget, 132);
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(1.0);
    // The widget takes ownership of the effect and deletes one set earlier.
    widget->setGraphicsEffect(effect);
}

void QtMaterialFilter::removeWidget(QWidget *widget)
{
    // The widget stays a child of the filter and keeps its opacity effect.
    d->layout->removeWidget(widget);
}

void QtMaterialFilter::clearWidgets()
{
    // Deleting a widget also takes its item out of the layout and would shift the indexes, so the
    // widgets are collected first. Items without a widget, such as spacers, stay.
    QList<QWidget *> widgets;
    for (int i = 0; i < d->layout->count(); ++i) {
        if (QWidget *widget = d->layout->itemAt(i)->widget())
            widgets.append(widget);
    }
    qDeleteAll(widgets);
}

QVBoxLayout *QtMaterialFilter::filterLayout() const
{
    return d->layout;
}

void QtMaterialFilter::setCloseOnOutsideClick(bool state)
{
    d->closeOnOutsideClick = state;
}

bool QtMaterialFilter::closesOnOutsideClick() const
{
    return d->closeOnOutsideClick;
}

void QtMaterialFilter::setRaiseOnOpen(bool state)
{
    d->raiseOnOpen = state;
}

bool QtMaterialFilter::raisesOnOpen() const
{
    return d->raiseOnOpen;
}

void QtMaterialFilter::setOverlayMode(bool value)
{
    d->overlay = value;
    update();
}

bool QtMaterialFilter::overlayMode() const
{
    return d->overlay;
}

// Counts both fades as open.
bool QtMaterialFilter::isFilterOpen() const
{
    return !d->stateMachine->isInClosedState();
}

QtMaterialFilterStateMachine *QtMaterialFilter::stateMachine() const
{
    return d->stateMachine;
}

void QtMaterialFilter::openFilter()
{
    emit d->stateMachine->signalOpen();
    if (d->raiseOnOpen)
        raise();
    // Undoes what closeFilter() sets in overlay mode, so that the open filter receives the mouse
    // again.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setAttribute(Qt::WA_NoSystemBackground, false);
}

void QtMaterialFilter::closeFilter()
{
    emit d->stateMachine->signalClose();
    // The mouse passes through from this moment, not from the end of the fade.
    if (d->overlay) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
}

bool QtMaterialFilter::event(QEvent *event)
{
    return QtMaterialOverlayWidget::event(event);
}

bool QtMaterialFilter::eventFilter(QObject *watched, QEvent *event)
{
    // Either flag is enough. When the filter is already closed the signal has no transition to
    // trigger.
    if (event->type() == QEvent::MouseButtonPress && (d->closeOnOutsideClick || d->overlay))
        closeFilter();
    return QtMaterialOverlayWidget::eventFilter(watched, event);
}

void QtMaterialFilter::paintEvent(QPaintEvent *)
{
    if (!d->overlay || d->stateMachine->isInClosedState())
        return;
    const qreal opacity = d->stateMachine->opacity();
    {
        // The block ends the painter before the effects of the child widgets are changed.
        QPainter painter(this);
        painter.setOpacity(opacity);
        painter.fillRect(rect(), QColor(Qt::black));
    }
    for (int i = 0; i < d->layout->count(); ++i) {
        QWidget *widget = d->layout->itemAt(i)->widget();
        if (!widget)
            continue;
        // The veil ends at 0.4 and the widgets at 0.8; halfway, 0.2 gives 0.4. A widget that now
        // has another kind of effect is skipped.
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect()))
            effect->setOpacity(2 * opacity);
    }
}
