#pragma once

#include <QColor>
#include <QDialog>
#include <QPushButton>

class KZColoredFrame;
class KZGradColorFrame;
class KZGradHueFrame;
class KZSpinBox;
class QLabel;

// The colour picker's screen-pick button.
class KZPickedButon : public QPushButton
{
    Q_OBJECT
public:
    using QPushButton::QPushButton;
};

// The modal colour picker "Select Color": a saturation/value square, a hue bar, spin boxes for
// red, green, blue, alpha, hue, saturation and value, the colour before and after, and a button
// that picks a colour from anywhere on the screen. Every control updates the others; the colour
// held is always the one the integer hue, saturation and value describe.
class KZColorPicker : public QDialog
{
    Q_OBJECT
public:
    explicit KZColorPicker(QWidget *parent = nullptr);
    ~KZColorPicker() override;

    // Starts the edit from the colour (the "before" swatch shows it); emits nothing.
    void setColor(const QColor &color);
    void setAlphaEnabled(bool enabled);
    bool isAlphaEnabled() const { return m_alphaEnabled; }
    QColor initialColor() const { return m_initial; }
    QColor currentColor() const { return m_current; }

    KZGradColorFrame *square() const { return m_square; }
    KZGradHueFrame *hueBar() const { return m_hue; }
    // 0 red, 1 green, 2 blue, 3 alpha, 4 hue, 5 saturation, 6 value.
    KZSpinBox *spinBox(int index) const { return m_boxes[qBound(0, index, 6)]; }
    KZPickedButon *pickButton() const { return m_pick; }

    // The opaque colour of the screen pixel at the global point; invalid when the platform gives
    // no image of the screen.
    static QColor pickScreenColor(const QPoint &globalPos);

signals:
    void ColorChanged(QColor col);

public slots:
    void onUpdate();
    void setColorInternal(QColor color);
    void grabScreenStart();
    void grabScreenEnd();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Updates the colour from the named control ("" for none), then every control from it.
    void updateFrom(const QString &control);
    void takeScreenColor(const QPoint &globalPos);

    KZGradColorFrame *m_square = nullptr;
    KZGradHueFrame *m_hue = nullptr;
    KZColoredFrame *m_before = nullptr;
    KZColoredFrame *m_after = nullptr;
    KZSpinBox *m_boxes[7] = {};
    QLabel *m_alphaLabel = nullptr;
    KZPickedButon *m_pick = nullptr;
    QColor m_initial;
    QColor m_current;
    bool m_alphaEnabled = true;
    bool m_picking = false;
};
