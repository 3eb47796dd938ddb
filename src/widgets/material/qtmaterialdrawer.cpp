/*
 * Slides a panel in from the left over its parent, driven by a machine that passes from closed
 * through opening to opened and back through closing. The transitions animate two values: the
 * panel's offset, which moves its geometry, and the machine's opacity, which the drawer paints as
 * a black veil in overlay mode. openDrawer() and closeDrawer() signal the machine and set the
 * drawer's mouse and background attributes themselves, without waiting for the animation. Without
 * overlay mode no veil is drawn, and a mask cuts the drawer down to the panel's size.
 */
#include "widgets/material/qtmaterialdrawer.h"

#include "widgets/material/qtmaterialdrawer_p.h"

#include <QCoreApplication>
#include <QLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSignalTransition>
#include <QVBoxLayout>

namespace {

// Strip at the panel's right edge for the shadow; the panel is this much wider than the drawer
// width, and the layout's right margin keeps the content off it.
const int shadowWidth = 16;
const int animationDuration = 220;

} // namespace

// --- Panel ---------------------------------------------------------------------------------------

QtMaterialDrawerWidget::QtMaterialDrawerWidget(QWidget *parent)
    : QtMaterialOverlayWidget(parent)
{
}

QtMaterialDrawerWidget::~QtMaterialDrawerWidget() = default;

void QtMaterialDrawerWidget::setOffset(int offset)
{
    m_offset = offset;
    // The parent's rectangle supplies the height; the fixed width that the drawer gives the panel
    // limits the width. Before the panel has a parent only the offset is stored.
    if (QWidget *widget = parentWidget())
        setGeometry(widget->rect().translated(offset, 0));
    update();
}

QRect QtMaterialDrawerWidget::overlayGeometry() const
{
    // Adds the slide, so a geometry taken from here does not pull the panel back to the parent's
    // left edge.
    return QtMaterialOverlayWidget::overlayGeometry().translated(m_offset, 0);
}

void QtMaterialDrawerWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().window());
    painter.drawRect(rect().adjusted(0, 0, -shadowWidth, 0));

    QLinearGradient gradient(QPointF(width() - shadowWidth, 0), QPointF(width(), 0));
    gradient.setColorAt(0, QColor(0, 0, 0, 80));
    gradient.setColorAt(0.5, QColor(0, 0, 0, 20));
    gradient.setColorAt(1, QColor(0, 0, 0, 0));
    painter.setBrush(QBrush(gradient));
    painter.drawRect(width() - shadowWidth, 0, shadowWidth, height());
}

// --- State machine -------------------------------------------------------------------------------

QtMaterialDrawerStateMachine::QtMaterialDrawerStateMachine(QtMaterialDrawerWidget *panel,
                                                           QtMaterialDrawer *drawer)
    : QStateMachine(drawer)
    , m_panel(panel)
    , m_drawer(drawer)
    , m_openingState(new QState(this))
    , m_openedState(new QState(this))
    , m_closingState(new QState(this))
    , m_closedState(new QState(this))
{
    setInitialState(m_closedState);

    // Each transition gets animations of its own, since the finished signal of one particular
    // animation drives the next state change.
    const auto offsetAnimation = [this](QEasingCurve::Type easing) {
        auto *animation = new QPropertyAnimation(m_panel, "offset", this);
        animation->setDuration(animationDuration);
        animation->setEasingCurve(easing);
        return animation;
    };
    const auto opacityAnimation = [this] {
        auto *animation = new QPropertyAnimation(this, "opacity", this);
        animation->setDuration(animationDuration);
        return animation;
    };

    // closed -> opening; opening -> opened when the veil has risen.
    QSignalTransition *open = m_closedState->addTransition(this, &QtMaterialDrawerStateMachine::signalOpen,
                                                           m_openingState);
    open->addAnimation(offsetAnimation(QEasingCurve::OutCirc));
    QPropertyAnimation *openVeil = opacityAnimation();
    open->addAnimation(openVeil);
    // Both opening animations last 220 ms, so the veil's end also marks the end of the slide. The
    // opened state assigns nothing and keeps the values reached.
    m_openingState->addTransition(openVeil, &QAbstractAnimation::finished, m_openedState);

    // opening -> closing (reversed half-way); closing -> closed when the panel is out.
    QSignalTransition *abort = m_openingState->addTransition(this, &QtMaterialDrawerStateMachine::signalClose,
                                                             m_closingState);
    abort->addAnimation(opacityAnimation());
    QPropertyAnimation *abortSlide = offsetAnimation(QEasingCurve::InCirc);
    abort->addAnimation(abortSlide);
    // The closing state has this exit and the one for a full close; only the animation that was
    // started finishes, so one of them fires. signalOpen has a transition from the closed state
    // only, so it does nothing while the panel is closing.
    m_closingState->addTransition(abortSlide, &QAbstractAnimation::finished, m_closedState);

    // opened -> closing; closing -> closed when the veil is gone.
    QSignalTransition *close = m_openedState->addTransition(this, &QtMaterialDrawerStateMachine::signalClose,
                                                            m_closingState);
    close->addAnimation(offsetAnimation(QEasingCurve::InCirc));
    QPropertyAnimation *closeVeil = opacityAnimation();
    close->addAnimation(closeVeil);
    m_closingState->addTransition(closeVeil, &QAbstractAnimation::finished, m_closedState);

    updatePropertyAssignments();
}

QtMaterialDrawerStateMachine::~QtMaterialDrawerStateMachine() = default;

void QtMaterialDrawerStateMachine::setOpacity(qreal opacity)
{
    m_opacity = opacity;
    m_drawer->update();
}

bool QtMaterialDrawerStateMachine::isInClosedState() const
{
    return m_closedState->active();
}

void QtMaterialDrawerStateMachine::updatePropertyAssignments()
{
    // The extra 32 pixels put the panel and its shadow fully outside: a panel 266 wide at the time
    // of the call gives -298.
    const int closedOffset = -(m_panel->width() + 32);
    // Assigning a property again replaces the earlier value, so this may run repeatedly. The
    // closing state gives the animations their targets; the closed state repeats them so that the
    // machine starts with the panel out.
    m_closingState->assignProperty(m_panel, "offset", closedOffset);
    m_closingState->assignProperty(this, "opacity", 0);
    m_closedState->assignProperty(m_panel, "offset", closedOffset);
    m_closedState->assignProperty(this, "opacity", 0);
    m_openingState->assignProperty(m_panel, "offset", 0);
    m_openingState->assignProperty(this, "opacity", 0.4);
}

// --- Drawer --------------------------------------------------------------------------------------

QtMaterialDrawer::QtMaterialDrawer(QWidget *parent)
    : QtMaterialOverlayWidget(parent)
    , d(new QtMaterialDrawerPrivate)
{
    d->panel = new QtMaterialDrawerWidget;
    d->stateMachine = new QtMaterialDrawerStateMachine(d->panel, this);
    d->content = new QWidget;

    auto *layout = new QVBoxLayout;
    layout->addWidget(d->content);
    d->panel->setLayout(layout);
    d->panel->setFixedWidth(d->width + shadowWidth);
    d->panel->setParent(this);

    // Only the machine's own queued start runs here: it enters its initial state at once.
    d->stateMachine->start();
    // No state is active before the start, so without this isDrawerOpen() would report true on a
    // new drawer.
    QCoreApplication::sendPostedEvents(d->stateMachine, QEvent::MetaCall);
}

QtMaterialDrawer::~QtMaterialDrawer() = default;

void QtMaterialDrawer::setDrawerWidth(int width)
{
    d->width = width;
    d->stateMachine->updatePropertyAssignments();
    d->panel->setFixedWidth(width + shadowWidth);
}

int QtMaterialDrawer::drawerWidth() const
{
    return d->width;
}

void QtMaterialDrawer::setDrawerLayout(QLayout *layout)
{
    d->content->setLayout(layout);
}

QLayout *QtMaterialDrawer::drawerLayout() const
{
    return d->content->layout();
}

void QtMaterialDrawer::setCloseOnOutsideClick(bool state)
{
    d->closeOnOutsideClick = state;
}

bool QtMaterialDrawer::closesOnOutsideClick() const
{
    return d->closeOnOutsideClick;
}

void QtMaterialDrawer::setRaiseOnOpen(bool state)
{
    d->raiseOnOpen = state;
}

bool QtMaterialDrawer::raisesOnOpen() const
{
    return d->raiseOnOpen;
}

void QtMaterialDrawer::setOverlayMode(bool value)
{
    d->overlay = value;
    update();
}

bool QtMaterialDrawer::overlayMode() const
{
    return d->overlay;
}

bool QtMaterialDrawer::isDrawerOpen() const
{
    // A drawer still sliding in either direction counts as open.
    return !d->stateMachine->isInClosedState();
}

QtMaterialDrawerWidget *QtMaterialDrawer::panel() const
{
    return d->panel;
}

QtMaterialDrawerStateMachine *QtMaterialDrawer::stateMachine() const
{
    return d->stateMachine;
}

void QtMaterialDrawer::openDrawer()
{
    emit d->stateMachine->signalOpen();
    if (d->raiseOnOpen)
        raise();
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setAttribute(Qt::WA_NoSystemBackground, false);
}

void QtMaterialDrawer::closeDrawer()
{
    emit d->stateMachine->signalClose();
    // In overlay mode clicks pass through the drawer at once, while the panel still slides out.
    if (d->overlay) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
}

bool QtMaterialDrawer::event(QEvent *event)
{
    // The mask also keeps mouse events beside the panel from landing on the drawer, so the area
    // there stays usable.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && !d->overlay)
        setMask(QRegion(QRect(0, 0, d->panel->width(), d->panel->height())));
    return QtMaterialOverlayWidget::event(event);
}

bool QtMaterialDrawer::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Overlay mode closes on an outside press even with the flag off. The panel's geometry
        // includes the 16 pixel shadow, so a press there counts as inside. The position is in the
        // watched widget's coordinates and the geometry in the drawer's, so the two must share an
        // origin.
        if ((d->closeOnOutsideClick || d->overlay) && !d->panel->geometry().contains(mouse->pos()))
            closeDrawer();
        break;
    }
    case QEvent::Move:
    case QEvent::Resize:
        if (QLayout *layout = d->panel->layout()) {
            // Checked first so that a margin already in place does not trigger another layout
            // pass.
            if (layout->contentsMargins().right() != shadowWidth)
                layout->setContentsMargins(0, 0, shadowWidth, 0);
        }
        break;
    default:
        break;
    }
    return QtMaterialOverlayWidget::eventFilter(watched, event);
}

void QtMaterialDrawer::paintEvent(QPaintEvent *)
{
    if (!d->overlay || d->stateMachine->isInClosedState())
        return;
    QPainter painter(this);
    // Rises to 0.4 when opened, so the covered widget still shows through, darkened.
    painter.setOpacity(d->stateMachine->opacity());
    painter.fillRect(rect(), QColor(Qt::black));
}
