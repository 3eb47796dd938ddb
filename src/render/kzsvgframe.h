#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

// The current tool's icon, faded in over the view area and out again: the frame draws nothing
// itself; an inner 64 x 64 image frame shows the icon through an opacity effect that an animation
// takes from 0.75 to 0 over 2 seconds, after which both hide.
class KZSVGFrame : public QWidget
{
    Q_OBJECT
public:
    explicit KZSVGFrame(QWidget *parent = nullptr);
    ~KZSVGFrame() override;

    // Shows the image (scaled smoothly to the frame, aspect kept) and restarts the fade.
    void showImage(const QImage &image);
    QImage image() const { return m_image; }
    QLabel *innerFrame() const { return m_inner; }
    QGraphicsOpacityEffect *opacityEffect() const { return m_effect; }
    QPropertyAnimation *animation() const { return m_animation.get(); }

public slots:
    void onAnimationFinished();

private:
    QImage m_image;
    QLabel *m_inner = nullptr;                   // child
    QGraphicsOpacityEffect *m_effect = nullptr;  // owned by the inner frame
    std::unique_ptr<QPropertyAnimation> m_animation;
};
