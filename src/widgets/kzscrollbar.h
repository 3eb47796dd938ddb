#pragma once

#include <QScrollBar>

// The animation panel's scroll bar: only the slider is drawn and the arrow buttons do nothing.
class KZScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    explicit KZScrollBar(QWidget *parent = nullptr);
    ~KZScrollBar() override;

    void setSliderPositionSilently(int position);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
