/*
 * Turns hovering into a timed series of repaints. The menu's hovered() signal reaches onHovered(),
 * which restarts the animation for a new entry; each value change then repaints that entry's
 * rectangle, and the finish repaints it once more.
 */
#include "widgets/kzmenu.h"

#include <QMouseEvent>
#include <QVariantAnimation>

KZMenu::KZMenu(QWidget *parent)
    : QMenu(parent)
{
    setUpAnimation();
}

KZMenu::KZMenu(const QString &title, QWidget *parent)
    : QMenu(title, parent)
{
    setUpAnimation();
}

void KZMenu::setUpAnimation()
{
    m_hoverAnimation = new QVariantAnimation(this);
    m_hoverAnimation->setDuration(1500);
    m_hoverAnimation->setEasingCurve(QEasingCurve::OutQuart);
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, &KZMenu::onRipValueChanged);
    connect(m_hoverAnimation, &QVariantAnimation::finished, this, &KZMenu::onFinished);
    connect(this, &QMenu::hovered, this, &KZMenu::onHovered);
}

void KZMenu::onHovered(QAction *action)
{
    if (action != m_hoveredAction) {
        // Calling start() on a running animation does nothing, so without the stop a new entry
        // would inherit the old one's progress.
        if (m_hoverAnimation->state() == QAbstractAnimation::Running)
            m_hoverAnimation->stop();
        m_hoverAnimation->setStartValue(0);
        m_hoverAnimation->setEndValue(100);
        m_hoverAnimation->start();
        m_hoveredAction = action;
    }
    update();
}

void KZMenu::onRipValueChanged(const QVariant &)
{
    // The stored pointer is only compared with the current actions before use, so an entry that
    // has left the menu is skipped.
    if (m_hoveredAction && actions().contains(m_hoveredAction))
        repaint(actionGeometry(m_hoveredAction));
}

void KZMenu::onFinished()
{
    if (m_hoveredAction && actions().contains(m_hoveredAction))
        repaint(actionGeometry(m_hoveredAction));
    else
        repaint();
}

void KZMenu::mousePressEvent(QMouseEvent *event)
{
    m_pressPoint = event->pos();
    QMenu::mousePressEvent(event);
}
