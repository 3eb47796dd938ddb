/*
 * Shows an image in a child label and fades it out by animating the label's opacity effect; the
 * animation's finished signal then hides label and frame until the next showImage().
 */
#include "render/kzsvgframe.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPixmap>
#include <QPropertyAnimation>

KZSVGFrame::KZSVGFrame(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_inner = new QLabel(this);
    m_inner->resize(64, 64);
    m_inner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_effect = new QGraphicsOpacityEffect(m_inner);
    m_effect->setOpacity(1.0);
    m_inner->setGraphicsEffect(m_effect);
    m_animation = std::make_unique<QPropertyAnimation>(m_effect, "opacity");
    connect(m_animation.get(), &QPropertyAnimation::finished, this, &KZSVGFrame::onAnimationFinished);
    hide();
}

KZSVGFrame::~KZSVGFrame()
{
    // Deletes the animation while its target effect still exists; the child label and its effect
    // go later, with the QWidget base.
    m_animation.reset();
}

void KZSVGFrame::showImage(const QImage &image)
{
    // Scaled twice, first to the frame and then to the label: 200 x 100 in a 100 x 100 frame
    // becomes 100 x 50, then 64 x 32. A null image skips both and clears the label.
    m_image = image.isNull() ? image : image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_inner->setPixmap(QPixmap::fromImage(m_image.isNull() ? m_image : m_image.scaled(
        m_inner->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    m_inner->show();
    show();
    raise();
    // Stopping a fade midway does not emit finished, so the interrupted run cannot hide the new
    // image.
    m_animation->stop();
    m_animation->setDuration(2000);
    m_animation->setStartValue(0.75);
    m_animation->setEndValue(0.0);
    m_animation->start();
}

void KZSVGFrame::onAnimationFinished()
{
    m_inner->hide();
    hide();
}
