/*
 * Runs a card dialog from a two-state machine whose states assign the proxy's opacity, the
 * shadow's colour and the card's offset, with default animations moving between them. A stacked
 * layout holds the live card on page 0 and the proxy on page 1; the proxy is in front during the
 * animations and the card comes forward once the visible state has all its values. The proxy's
 * opacity also sets the strength of the veil the dialog paints behind. showDialog() and
 * hideDialog() work by posting events, so the machine must be running before either is called.
 */
#include "widgets/material/qtmaterialdialog.h"

#include "widgets/material/qtmaterialdialog_p.h"
#include "widgets/material/qtmaterialflatbutton.h"
#include "widgets/material/qtmaterialstatetransition.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QState>
#include <QStateMachine>
#include <QVBoxLayout>

struct QtMaterialDialogPrivate
{
    QtMaterialDialogWindow *window = nullptr;
    QStackedLayout *proxyStack = nullptr;
    QStateMachine *stateMachine = nullptr;
    QtMaterialDialogProxy *proxy = nullptr;
    QGraphicsDropShadowEffect *shadow = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Window and proxy

QtMaterialDialogWindow::QtMaterialDialogWindow(QtMaterialDialog *dialog, QWidget *parent)
    : QWidget(parent)
    , m_dialog(dialog)
{
}

void QtMaterialDialogWindow::setOffset(int offset)
{
    // The card is centred in what the margins leave, so a bottom margin of 200 lifts it by 100
    // pixels; the other margins stay as they are. The dialog's layout must exist by now.
    QMargins margins = m_dialog->layout()->contentsMargins();
    margins.setBottom(offset);
    m_dialog->layout()->setContentsMargins(margins);
}

int QtMaterialDialogWindow::offset() const
{
    return m_dialog->layout()->contentsMargins().bottom();
}

void QtMaterialDialogWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().window());
    painter.drawRect(rect());
}

QtMaterialDialogProxy::QtMaterialDialogProxy(QtMaterialDialogWindow *source, QStackedLayout *layout,
                                             QtMaterialDialog *dialog, QWidget *parent)
    : QWidget(parent)
    , m_source(source)
    , m_layout(layout)
    , m_dialog(dialog)
{
}

void QtMaterialDialogProxy::setOpacity(qreal opacity)
{
    m_opacity = opacity;
    // Each animation step lands here, so the mode stays semi-transparent until the end of the run
    // calls makeOpaque() or makeTransparent().
    m_mode = SemiTransparent;
    update();
    m_dialog->update();
}

void QtMaterialDialogProxy::makeOpaque()
{
    m_dialog->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_layout->setCurrentIndex(0);
    m_opacity = 1.0;
    m_mode = Opaque;
    update();
}

void QtMaterialDialogProxy::makeTransparent()
{
    m_opacity = 0.0;
    m_mode = Transparent;
    update();
}

QSize QtMaterialDialogProxy::sizeHint() const
{
    return m_source->sizeHint();
}

bool QtMaterialDialogProxy::event(QEvent *event)
{
    // The stacked layout sizes its current page only, so the card behind takes its geometry from
    // the proxy; otherwise the snapshot could have an outdated size.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        m_source->setGeometry(geometry());
    return QWidget::event(event);
}

void QtMaterialDialogProxy::paintEvent(QPaintEvent *)
{
    if (m_mode == Transparent)
        return;
    QPainter painter(this);
    if (m_mode == SemiTransparent)
        painter.setOpacity(m_opacity);
    painter.drawPixmap(0, 0, m_source->grab(m_source->rect()));
}

// ---------------------------------------------------------------------------------------------
// Dialog

QtMaterialDialog::QtMaterialDialog(QWidget *parent)
    : QtMaterialOverlayWidget(parent)
    , d(std::make_unique<QtMaterialDialogPrivate>())
{
    d->window = new QtMaterialDialogWindow(this);
    d->proxyStack = new QStackedLayout;
    d->stateMachine = new QStateMachine(this);
    d->proxy = new QtMaterialDialogProxy(d->window, d->proxyStack, this);

    auto *layout = new QVBoxLayout;
    setLayout(layout);
    auto *frame = new QWidget;
    frame->setLayout(d->proxyStack);
    frame->setMinimumWidth(400);

    d->shadow = new QGraphicsDropShadowEffect;
    d->shadow->setColor(QColor(0, 0, 0, 200));
    d->shadow->setBlurRadius(64);
    d->shadow->setOffset(0, 13);
    frame->setGraphicsEffect(d->shadow);

    layout->addWidget(frame);
    layout->setAlignment(frame, Qt::AlignCenter);

    // Adding the pages makes both widgets children of the frame and fixes the indexes used
    // elsewhere: 0 is the card, 1 the proxy.
    d->proxyStack->addWidget(d->window);
    d->proxyStack->addWidget(d->proxy);
    d->proxyStack->setCurrentIndex(1);

    setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *hidden = new QState;
    auto *visible = new QState;
    d->stateMachine->addState(hidden);
    d->stateMachine->addState(visible);
    d->stateMachine->setInitialState(hidden);

    auto *show = new QtMaterialStateTransition(DialogShowTransition);
    show->setTargetState(visible);
    // Each state listens for one event only, so showing a visible dialog or hiding a hidden one
    // changes no state.
    hidden->addTransition(show);
    auto *hide = new QtMaterialStateTransition(DialogHideTransition);
    hide->setTargetState(hidden);
    visible->addTransition(hide);

    visible->assignProperty(d->proxy, "opacity", 1);
    visible->assignProperty(d->shadow, "color", QColor(0, 0, 0, 200));
    visible->assignProperty(d->window, "offset", 0);
    hidden->assignProperty(d->proxy, "opacity", 0);
    hidden->assignProperty(d->shadow, "color", QColor(0, 0, 0, 0));
    hidden->assignProperty(d->window, "offset", 200);

    const auto animate = [this](QObject *target, const char *property, QEasingCurve::Type easing) {
        auto *animation = new QPropertyAnimation(target, property, this);
        animation->setDuration(280);
        animation->setEasingCurve(easing);
        // A default animation serves every transition that changes its property, so these three
        // cover showing and hiding alike.
        d->stateMachine->addDefaultAnimation(animation);
    };
    animate(d->proxy, "opacity", QEasingCurve::Linear);
    animate(d->shadow, "color", QEasingCurve::Linear);
    animate(d->window, "offset", QEasingCurve::OutCirc);

    // propertiesAssigned comes after the animations have ended, so the pages swap only when the
    // card is in place.
    connect(visible, &QState::propertiesAssigned, d->proxy, &QtMaterialDialogProxy::makeOpaque);
    connect(hidden, &QState::propertiesAssigned, d->proxy, &QtMaterialDialogProxy::makeTransparent);

    d->stateMachine->start();
    // start() only queues the start; running it now makes the machine accept events, so
    // showDialog() works straight after construction.
    QCoreApplication::processEvents();
}

QtMaterialDialog::~QtMaterialDialog() = default;

QLayout *QtMaterialDialog::windowLayout() const
{
    return d->window->layout();
}

void QtMaterialDialog::setWindowLayout(QLayout *layout)
{
    // QWidget refuses a new layout while it still has one, so call this once per dialog.
    d->window->setLayout(layout);
}

QtMaterialDialogWindow *QtMaterialDialog::dialogWindow() const
{
    return d->window;
}

QtMaterialDialogProxy *QtMaterialDialog::proxy() const
{
    return d->proxy;
}

QStateMachine *QtMaterialDialog::stateMachine() const
{
    return d->stateMachine;
}

QGraphicsDropShadowEffect *QtMaterialDialog::shadow() const
{
    return d->shadow;
}

void QtMaterialDialog::showDialog()
{
    d->stateMachine->postEvent(new QtMaterialStateTransitionEvent(DialogShowTransition));
    raise();
}

void QtMaterialDialog::hideDialog()
{
    d->stateMachine->postEvent(new QtMaterialStateTransitionEvent(DialogHideTransition));
    // Done at once, before the fade: clicks stop reaching the card, and the proxy takes its place
    // because it is the proxy that fades.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    d->proxyStack->setCurrentIndex(1);
}

void QtMaterialDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().window());
    // At half opacity the veil is 0.5 * 0.4167, about 0.21; fully shown it is about 0.42.
    painter.setOpacity(d->proxy->opacity() * 0.4166666666666667);
    painter.drawRect(rect());
}

// ---------------------------------------------------------------------------------------------
// Message box

QtMaterialMessageBox::QtMaterialMessageBox(QWidget *parent)
    : QtMaterialDialog(parent)
{
    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout;
    content->setLayout(contentLayout);

    auto *close = new QtMaterialFlatButton(QStringLiteral("Close"));
    auto *ok = new QtMaterialFlatButton(QStringLiteral("OK"));
    // The box keeps no pointers to its buttons; the names let callers find them as children.
    close->setObjectName(QStringLiteral("closeButton"));
    ok->setObjectName(QStringLiteral("okButton"));
    contentLayout->addWidget(close);
    contentLayout->addWidget(ok);
    contentLayout->setAlignment(close, Qt::AlignBottom | Qt::AlignCenter);
    contentLayout->setAlignment(ok, Qt::AlignBottom | Qt::AlignCenter);
    ok->setMinimumWidth(250);
    close->setMaximumWidth(150);

    auto *windowLayout = new QVBoxLayout;
    setWindowLayout(windowLayout);
    content->setMinimumHeight(300);
    windowLayout->addWidget(content);

    // pressed fires on the way down, so hiding starts before the button is released.
    connect(close, &QPushButton::pressed, this, &QtMaterialDialog::hideDialog);
}
