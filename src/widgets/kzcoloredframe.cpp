/*
 * Shows a colour over a checkerboard and lets the user change it. A double-click opens the full
 * picker and a right press opens the simple popup; both do nothing when the frame is read-only.
 * Either way the new colour is stored before the signals go out, so slots that read it see the new
 * value.
 */
#include "widgets/kzcoloredframe.h"

#include "widgets/kzcolorpicker.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzsimplecolorpicker.h"

#include <QDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

KZColoredFrame::KZColoredFrame(QWidget *parent)
    : QWidget(parent)
{
    // One tile of four 10-pixel squares, repeated by the brush. It shows through wherever the
    // colour is translucent.
    QPixmap checker(20, 20);
    QPainter painter(&checker);
    painter.fillRect(0, 0, 10, 10, Qt::lightGray);
    painter.fillRect(10, 10, 10, 10, Qt::lightGray);
    painter.fillRect(10, 0, 10, 10, Qt::darkGray);
    painter.fillRect(0, 10, 10, 10, Qt::darkGray);
    // The painter must let go of the pixmap before the brush takes it.
    painter.end();
    QPalette p = palette();
    p.setBrush(backgroundRole(), QBrush(checker));
    setPalette(p);
    // Qt then fills the background with the checkerboard before paintEvent lays the colour on top.
    setAutoFillBackground(true);
}

KZColoredFrame::~KZColoredFrame() = default;

void KZColoredFrame::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void KZColoredFrame::setBorderVisible(bool visible)
{
    m_border = visible;
    update();
}

void KZColoredFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(0, 0, width(), height(), m_color);
    if (m_border) {
        painter.setPen(palette().color(QPalette::Window));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel outline covers one pixel more than the given size, so the 1 is taken off to
        // keep the right and bottom sides inside.
        painter.drawRect(0, 0, width() - 1, height() - 1);
    }
}

void KZColoredFrame::mouseDoubleClickEvent(QMouseEvent *event)
{
    QWidget::mouseDoubleClickEvent(event);
    editColor();
}

bool KZColoredFrame::editColor()
{
    if (m_readOnly)
        return false;
    KZColorPicker picker(this);
    picker.setAlphaEnabled(m_alphaEnabled);
    picker.setColor(m_color);
    // Cancelling keeps the old colour and emits nothing. Accepting emits both signals even if the
    // colour is the same.
    if (KZDialogService::instance()->exec(picker) != QDialog::Accepted)
        return false;
    m_color = picker.currentColor();
    update();
    emit ColorChanged(m_color);
    emit editingFinished();
    return true;
}

void KZColoredFrame::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::RightButton)
        editColorInPopup();
}

bool KZColoredFrame::editColorInPopup()
{
    if (m_readOnly)
        return false;
    KZSimpleColorDialog popup;
    popup.setColor(m_color);
    popup.setSwatchReadOnly(true);
    popup.setAlphaEnabled(m_alphaEnabled);
    // The popup has no buttons: whatever it holds when it closes is taken.
    KZDialogService::instance()->exec(popup);
    const QColor picked = popup.color();
    // Closing the popup without a change is told by comparing the 8-bit channels, alpha included,
    // and emits nothing.
    if (picked.rgba() == m_color.rgba())
        return false;
    m_color = picked;
    update();
    emit ColorChanged(m_color);
    emit editingFinished();
    return true;
}
