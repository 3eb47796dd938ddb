#pragma once

#include "math/zvm.h"

#include <QColor>
#include <QFrame>

class KZ3DVectorControl;
class KZDoubleSpinBox;
class KZSpinBox;
class QSlider;

// The environment editor of the tool option panel: the light ball with two angle spin boxes
// (spin_X the yaw, spin_Y the negated pitch), three colour spin boxes and the outline slider.
// Every change reaches the solution (light rotation, light colour, outline size) and repaints.
class KZ3DVectorWidget : public QFrame
{
    Q_OBJECT
public:
    explicit KZ3DVectorWidget(QWidget *parent = nullptr);
    ~KZ3DVectorWidget() override;

    // Outline 100 (silently), then the ball's reset, whose signals update the spins and the
    // solution.
    void reset();
    // Shows the colour on the spins and the ball; the solution is not told.
    void setColor(const QColor &color);
    // Yaw and pitch from v.x and v.y; the spins and the solution follow.
    void setAngles(const zvm::Vector3 &v);
    // Shows the outline size without signals.
    void setOutline(int size);
    zvm::Vector3 vector() const;
    QColor color() const;

    KZ3DVectorControl *ball() const { return m_ball; }

public slots:
    void onUpdateVector(zvm::Vector3 *value);
    void onUpdateSpin();
    void onUpdateColorSpin();
    void onUpdateColor(QColor col);
    void onOutlineValueChanged(int val);

private:
    KZ3DVectorControl *m_ball = nullptr;   // children of the frame
    KZDoubleSpinBox *m_spinY = nullptr;
    KZDoubleSpinBox *m_spinX = nullptr;
    KZSpinBox *m_spinR = nullptr;
    KZSpinBox *m_spinG = nullptr;
    KZSpinBox *m_spinB = nullptr;
    QSlider *m_outline = nullptr;
};
