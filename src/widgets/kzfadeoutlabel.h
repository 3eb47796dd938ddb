#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <memory>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

// A bold caption in the top-left corner of a view that fades out (the view's name after the
// camera kind changes). The caption is a sibling: a child of the fade label's own parent.
class KZFadeOutLabel : public QWidget
{
    Q_OBJECT
public:
    explicit KZFadeOutLabel(QWidget *parent = nullptr);
    ~KZFadeOutLabel() override;

    // Shows the text at full opacity and fades it out over 1.5 s; a running fade starts anew.
    void showMessage(const QString &text);

    QLabel *caption() const { return m_caption; }
    QGraphicsOpacityEffect *opacityEffect() const { return m_effect; }
    QPropertyAnimation *fadeAnimation() const { return m_animation.get(); }

public slots:
    void onAnimationFinished();

private:
    QPointer<QLabel> m_caption;               // owned by the parent (by this label without one)
    QGraphicsOpacityEffect *m_effect = nullptr;   // owned by the caption
    std::unique_ptr<QPropertyAnimation> m_animation;
};
