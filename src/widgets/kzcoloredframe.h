#pragma once

#include <QColor>
#include <QWidget>

// A colour swatch: the colour over a checkerboard (so translucency shows), with an optional
// one-pixel border. A double click opens the colour picker (KZColorPicker); accepting it takes
// the picked colour and emits ColorChanged, then editingFinished. A right press opens the compact
// editor as a popup (KZSimpleColorDialog) and takes what it holds when it closes, when that
// differs. A read-only swatch opens nothing. Panels set the colour with setColor, which emits
// nothing.
class KZColoredFrame : public QWidget
{
    Q_OBJECT
public:
    explicit KZColoredFrame(QWidget *parent = nullptr);
    ~KZColoredFrame() override;

    QColor color() const { return m_color; }
    // Shows the colour; no signal.
    void setColor(const QColor &color);
    // Whether the picker offers the alpha channel (off by default).
    bool isAlphaEnabled() const { return m_alphaEnabled; }
    void setAlphaEnabled(bool enabled) { m_alphaEnabled = enabled; }
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isBorderVisible() const { return m_border; }
    void setBorderVisible(bool visible);

    // Opens the picker on the colour (what a double click does); true when a colour was taken.
    bool editColor();
    // Opens the compact editor popup on the colour (what a right press does); true when the
    // colour it closed with was taken.
    bool editColorInPopup();

signals:
    void ColorChanged(QColor col);
    void editingFinished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QColor m_color;
    bool m_alphaEnabled = false;
    bool m_readOnly = false;
    bool m_border = true;
};
