#pragma once

#include <QFrame>

// The translucent highlight that lists and trees move over the place where a drag would drop.
// It never takes mouse events, so a drag over it reaches the view beneath. Starts hidden.
class KZMarquee : public QFrame
{
    Q_OBJECT
public:
    explicit KZMarquee(QWidget *parent = nullptr);
    ~KZMarquee() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_alpha = 128;
};
