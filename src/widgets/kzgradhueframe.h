#pragma once

#include <QFrame>
#include <QPoint>
#include <QRect>

// The vertical hue bar of the colour picker (hue 0 at the top to 359 at the bottom) with an arrow
// marker beside it. Dragging moves the marker from where it was (not to the pointer) and sets the
// hue from the marker's place (updateHue); releasing ends the edit (editingFinished).
class KZGradHueFrame : public QFrame
{
    Q_OBJECT
public:
    explicit KZGradHueFrame(QWidget *parent = nullptr);
    ~KZGradHueFrame() override;

    int hue() const { return m_hue; }
    // Places the marker for a hue of 0..359.
    void setHue(int hue);
    QRect marker() const { return m_marker; }
    int barWidth() const { return m_barWidth; }

signals:
    void updateHue();
    void editingFinished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_hue = 0;
    bool m_dragging = false;
    QRect m_marker;
    QRect m_markerAtPress;
    int m_barWidth = 0;
    QPoint m_pressPoint;
};
