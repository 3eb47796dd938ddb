#pragma once

#include <QColor>
#include <QFrame>
#include <QImage>

// The saturation/value square of the colour picker for the hue of its main colour: saturation
// grows to the right, value to the top. Pressing or dragging picks the opaque colour under the
// pointer (colorSelected); releasing ends the edit (editingFinished).
class KZGradColorFrame : public QFrame
{
    Q_OBJECT
public:
    explicit KZGradColorFrame(QWidget *parent = nullptr);
    ~KZGradColorFrame() override;

    QColor mainColor() const { return m_mainColor; }
    QColor selectedColor() const { return m_selected; }
    const QImage &image() const { return m_image; }

signals:
    void colorSelected(QColor color);
    void editingFinished();

public slots:
    // Shows the colour's hue (rebuilding the square when the hue or the size changed) and places
    // the marker at its saturation and value.
    void setMainColor(QColor color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage m_image;
    QColor m_mainColor{255, 0, 0};
    QColor m_selected;
    float m_cachedHue = -1.0f;
    bool m_pressed = false;
};
