/*
 * Adds a ripple effect to five standard Qt controls, all built the same way. The constructor
 * creates the ripple, a mouse press stores the point and starts it, value changes request a
 * repaint, and paintEvent() draws the ripple at the stored point over the finished control. The
 * two push buttons limit when it is started or shown; the right-click one also makes a right press
 * look and act like a left one. The check box and the radio button give up the focus as soon as
 * they get it.
 */
#include "widgets/kzpushbutton.h"

#include "widgets/kzripple.h"

#include <QMouseEvent>

// --- KZPushButton --------------------------------------------------------------------------------

KZPushButton::KZPushButton(QWidget *parent)
    : QPushButton(parent)
{
    m_ripple = createRippleAnimation(this);
}

KZPushButton::KZPushButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    m_ripple = createRippleAnimation(this);
}

KZPushButton::~KZPushButton() = default;

void KZPushButton::setMenu(QMenu *menu)
{
    // paintEvent() depends on this flag. QPushButton::setMenu() is not virtual, so a menu set
    // through a QPushButton pointer would bypass it.
    m_hasMenu = menu != nullptr;
    QPushButton::setMenu(menu);
}

void KZPushButton::onRipValueChanged(const QVariant &)
{
    // Nothing is drawn here; the repaint picks up the ripple's current state.
    update();
}

void KZPushButton::mousePressEvent(QMouseEvent *event)
{
    m_pressPoint = event->pos();
    startRippleAnimation(m_ripple);
    QPushButton::mousePressEvent(event);
}

void KZPushButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    // A checkable button shows the ripple only while checked, so one that is being switched off
    // shows none. With a menu it is never drawn, although the press still starts it.
    if ((isCheckable() && !isChecked()) || m_hasMenu)
        return;
    paintRipple(m_ripple, this, m_pressPoint);
}

// --- KZRPushButton -------------------------------------------------------------------------------

KZRPushButton::KZRPushButton(QWidget *parent)
    : QPushButton(parent)
{
    m_ripple = createRippleAnimation(this);
}

KZRPushButton::~KZRPushButton() = default;

void KZRPushButton::onRipValueChanged(const QVariant &)
{
    update();
}

void KZRPushButton::mousePressEvent(QMouseEvent *event)
{
    m_pressPoint = event->pos();
    // Tested before the base handles the press, while the old checked state still holds. Only
    // switching on starts the ripple; a button that is not checkable never does.
    if (isCheckable() && !isChecked())
        startRippleAnimation(m_ripple);
    if (event->button() == Qt::RightButton) {
        // QPushButton reacts to the left button only, so a right press is passed on as a left one
        // to make the button go down. The real release is not translated, so it causes no ordinary
        // click.
        QMouseEvent left(event->type(), event->localPos(), event->windowPos(), event->screenPos(),
                         Qt::LeftButton, event->buttons(), event->modifiers());
        QPushButton::mousePressEvent(&left);
        return;
    }
    QPushButton::mousePressEvent(event);
}

void KZRPushButton::mouseReleaseEvent(QMouseEvent *event)
{
    const bool right = event->button() == Qt::RightButton;
    // rightClicked() is emitted while the button is still down; it is raised only after the
    // listeners have returned.
    if (right)
        emit rightClicked();
    QPushButton::mouseReleaseEvent(event);
    // The base release ignores the right button; without this the button would stay down.
    if (right && isDown())
        setDown(false);
}

void KZRPushButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    // The ripple started by a press on an unchecked button becomes visible once the button is
    // checked.
    if (isCheckable() && !isChecked())
        return;
    paintRipple(m_ripple, this, m_pressPoint);
}

// --- KZCheckBox ----------------------------------------------------------------------------------

KZCheckBox::KZCheckBox(QWidget *parent)
    : QCheckBox(parent)
{
    m_ripple = createRippleAnimation(this);
}

KZCheckBox::~KZCheckBox() = default;

void KZCheckBox::onRipValueChanged(const QVariant &)
{
    update();
}

void KZCheckBox::mousePressEvent(QMouseEvent *event)
{
    m_pressPoint = event->pos();
    // Unlike in the right-click button, every press starts the ripple, whichever way the box will
    // switch.
    startRippleAnimation(m_ripple);
    QCheckBox::mousePressEvent(event);
}

void KZCheckBox::paintEvent(QPaintEvent *event)
{
    QCheckBox::paintEvent(event);
    paintRipple(m_ripple, this, m_pressPoint);
}

void KZCheckBox::focusInEvent(QFocusEvent *event)
{
    QCheckBox::focusInEvent(event);
    // The base handles the focus first, then it is given up, so the box does not keep the keyboard
    // focus after a click.
    clearFocus();
}

// --- KZRadioButton -------------------------------------------------------------------------------

KZRadioButton::KZRadioButton(QWidget *parent)
    : QRadioButton(parent)
{
    m_ripple = createRippleAnimation(this);
}

KZRadioButton::~KZRadioButton() = default;

void KZRadioButton::onRipValueChanged(const QVariant &)
{
    update();
}

void KZRadioButton::mousePressEvent(QMouseEvent *event)
{
    m_pressPoint = event->pos();
    startRippleAnimation(m_ripple);
    QRadioButton::mousePressEvent(event);
}

void KZRadioButton::paintEvent(QPaintEvent *event)
{
    QRadioButton::paintEvent(event);
    paintRipple(m_ripple, this, m_pressPoint);
}

void KZRadioButton::focusInEvent(QFocusEvent *event)
{
    QRadioButton::focusInEvent(event);
    // As with the check box, the focus is dropped right after the base has seen it.
    clearFocus();
}

// --- KZSlider ------------------------------------------------------------------------------------

KZSlider::KZSlider(QWidget *parent)
    : QSlider(parent)
{
    m_ripple = createRippleAnimation(this);
}

KZSlider::~KZSlider() = default;

void KZSlider::onRipValueChanged(const QVariant &)
{
    update();
}

void KZSlider::mousePressEvent(QMouseEvent *event)
{
    // The ripple stays where the slider was pressed; dragging the handle does not move this point.
    m_pressPoint = event->pos();
    startRippleAnimation(m_ripple);
    QSlider::mousePressEvent(event);
}

void KZSlider::paintEvent(QPaintEvent *event)
{
    QSlider::paintEvent(event);
    // Drawn after the base, so the ripple lies on top of the groove and the handle.
    paintRipple(m_ripple, this, m_pressPoint);
}
