#pragma once

#include <QColor>
#include <QDialog>
#include <QWidget>

class KZColoredFrame;
class KZGradientSlider;
class KZSpinBox;
class QComboBox;
class QHBoxLayout;
class QLabel;

// A compact colour editor: a swatch, an RGB/HSV mode selector and four rows of label, spin box and
// gradient slider. Rows 1 to 3 are red, green and blue or hue, saturation and value; row 4 is
// alpha, shown only while alpha is enabled. The mode is remembered in the settings (UseHSV), so a
// new picker opens in the mode last chosen.
class KZSimpleColorPicker : public QWidget
{
    Q_OBJECT
public:
    enum { RowCount = 4 };

    explicit KZSimpleColorPicker(QWidget *parent = nullptr);
    ~KZSimpleColorPicker() override;

    QColor color() const { return m_color; }
    // Shows the colour without emitting ColorChanged.
    void setColor(const QColor &color);
    // A read-only swatch opens no dialog of its own.
    void setSwatchReadOnly(bool readOnly);
    // Shows or hides the alpha row; the picker becomes three or four rows of 18 pixels high.
    void setAlphaEnabled(bool enabled);
    bool isAlphaEnabled() const { return m_alphaEnabled; }
    int mode() const { return m_mode; }   // 0 RGB, 1 HSV

    KZColoredFrame *swatch() const { return m_swatch; }
    QComboBox *modeSelector() const { return m_modeSelector; }
    // Row 1 to 4.
    KZSpinBox *spinBox(int row) const;
    KZGradientSlider *slider(int row) const;
    QLabel *label(int row) const;

signals:
    void ColorChanged(QColor col);

public slots:
    // Shows the colour in the rows of the current mode; each row that changes reports the colour.
    void setColorInternal(QColor color);
    // Reads the colour back from the spin boxes.
    void onUpdate();
    void currentIndexChanged(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    KZColoredFrame *m_swatch = nullptr;
    QComboBox *m_modeSelector = nullptr;
    QLabel *m_labels[RowCount] = {};
    KZSpinBox *m_spinBoxes[RowCount] = {};
    KZGradientSlider *m_sliders[RowCount] = {};
    QColor m_color;
    bool m_alphaEnabled = false;
    int m_mode = 0;
    int m_rowHeight = 18;
};

// The compact editor as a popup above the pointer; it has no buttons and closes like any popup
// (a click outside, Escape). Its caller reads the colour afterwards.
class KZSimpleColorDialog : public QDialog
{
    Q_OBJECT
public:
    explicit KZSimpleColorDialog(QWidget *parent = nullptr);
    ~KZSimpleColorDialog() override;

    // Where a popup of the given size opens for a pointer at p: above it, to its left unless that
    // would cross the screen's left edge at x = 0.
    static QPoint popupPosition(const QPoint &p, const QSize &size);

    void setColor(const QColor &color);
    QColor color() const;
    void setSwatchReadOnly(bool readOnly);
    void setAlphaEnabled(bool enabled);
    KZSimpleColorPicker *picker() const { return m_picker; }

private:
    QHBoxLayout *m_layout = nullptr;
    KZSimpleColorPicker *m_picker = nullptr;
};
