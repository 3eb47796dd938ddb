/*
 * Shows a caption and lets an animation on its opacity effect run it down to invisible, after
 * which the caption is hidden. The caption can be destroyed before this object, so it is checked
 * before each use.
 */
#include "widgets/kzfadeoutlabel.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>

KZFadeOutLabel::KZFadeOutLabel(QWidget *parent)
    : QWidget(parent)
{
    m_caption = new QLabel(parent);
    m_caption->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_caption->move(12, 4);
    m_effect = new QGraphicsOpacityEffect(m_caption);
    m_effect->setOpacity(1.0);
    m_caption->setGraphicsEffect(m_effect);
    m_animation = std::make_unique<QPropertyAnimation>(m_effect, "opacity");
    connect(m_animation.get(), &QAbstractAnimation::finished, this,
            &KZFadeOutLabel::onAnimationFinished);
}

KZFadeOutLabel::~KZFadeOutLabel()
{
    // The animation goes first because its target, the effect, is freed along with the caption.
    m_animation.reset();
    // Without a parent nobody else would free the caption.
    if (m_caption && m_caption->parent() == nullptr)
        delete m_caption.data();
}

void KZFadeOutLabel::showMessage(const QString &text)
{
    if (!m_caption)
        return;
    m_caption->setText(text);
    m_caption->adjustSize();
    m_caption->setVisible(true);
    // Starting a running animation does nothing, so it is stopped first. A stop midway does not
    // emit finished, so the new text is not hidden.
    m_animation->stop();
    m_animation->setDuration(1500);
    m_animation->setStartValue(1.0);
    m_animation->setEndValue(0.0);
    m_animation->start();
}

void KZFadeOutLabel::onAnimationFinished()
{
    if (m_caption)
        m_caption->hide();
}
