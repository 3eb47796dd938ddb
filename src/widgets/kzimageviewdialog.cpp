/*
 * Presents one image in a borderless popup of the image's own size. setImage() has to come before
 * exec(), since it fixes that size and supplies what is painted. The message label exists from the
 * start but is hidden; both setMessage() and a resize place it again, so text and image can be set
 * in either order.
 */
#include "widgets/kzimageviewdialog.h"

#include "app/kzutility.h"

#include <QEasingCurve>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>

kzimageviewdialog::kzimageviewdialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    m_message = new QLabel(this);
    m_message->hide();
}

void kzimageviewdialog::setImage(const QImage &image)
{
    m_image = image;
    setFixedSize(image.width(), image.height());
}

void kzimageviewdialog::setMessage(const QString &text, bool hide)
{
    m_text = text;
    if (hide) {
        m_message->hide();
        return;
    }
    m_message->setText(text);
    // The label must take its new size first, because placeMessage() computes the position from
    // it.
    m_message->adjustSize();
    placeMessage();
    m_message->show();
}

int kzimageviewdialog::exec()
{
    setWindowOpacity(0.0);
    auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(1000);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // OutBack overshoots its end value: it passes 1 after about 37 % of the time. The window
    // opacity is clamped to 1, so the image is fully opaque after some 370 of the 1000 ms.
    fade->setEasingCurve(QEasingCurve::OutBack);
    // Started before the call below, which blocks until the dialog closes; its event loop drives
    // the fade.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    return QDialog::exec();
}

void kzimageviewdialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.save();
    const QRect area = rect();
    // The squares of 16 x 16 pixels whose column and row numbers have an even sum.
    for (int y = 0; y < area.height(); y += 16) {
        for (int x = 0; x < area.width(); x += 16) {
            if (((x / 16) + (y / 16)) % 2 == 0)
                painter.fillRect(QRect(x, y, 16, 16).intersected(area), QColor(96, 96, 96, 127));
        }
    }
    // The grey veil softens the checkerboard, and the image goes on last, so both show only
    // through its transparent parts.
    painter.fillRect(area, QColor(127, 127, 127, 127));
    painter.drawImage(QPoint(0, 0), m_image);
    painter.restore();
}

void kzimageviewdialog::mousePressEvent(QMouseEvent *)
{
    close();
}

void kzimageviewdialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    placeMessage();
}

void kzimageviewdialog::placeMessage()
{
    const int top = height() - dpiScaled(48) - m_message->height();
    // A 100-pixel label in a 400-pixel window starts at 400 - 200 - 50 = 150; one wider than the
    // window gets a negative left edge and is cut on both sides.
    const int left = width() - width() / 2 - m_message->width() / 2;
    m_message->move(left, top);
}
