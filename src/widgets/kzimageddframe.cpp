/*
 * Paints a rounded panel in the palette's window colour with the stored image in its middle.
 * setImage() only stores and requests a repaint; each paint asks imageRect() for the target and
 * scales the original again, so resizing never degrades the image.
 */
#include "widgets/kzimageddframe.h"

#include "app/kzutility.h"

#include <QApplication>
#include <QPainter>
#include <QPaintEvent>

KZImageddFrame::KZImageddFrame(QWidget *parent)
    : QFrame(parent)
{
}

KZImageddFrame::~KZImageddFrame() = default;

void KZImageddFrame::setImage(const QImage &image)
{
    m_image = image;
    update();
}

QRect KZImageddFrame::imageRect(const QSize &frame, const QSize &image)
{
    // An empty image gives a null rectangle, which paintEvent() takes as nothing to draw.
    if (image.isEmpty())
        return QRect();
    // A 200 x 100 frame gives a box of 150 x 75; a 100 x 100 image becomes 75 x 75 at (63, 13).
    const QSize box(int(0.75 * frame.width()), int(0.75 * frame.height()));
    const QSize scaled = image.scaled(box, Qt::KeepAspectRatio);
    return QRect(QPoint(frame.width() / 2 - scaled.width() / 2, frame.height() / 2 - scaled.height() / 2), scaled);
}

void KZImageddFrame::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.save();
    const QColor window = QApplication::palette().color(QPalette::Window);
    painter.setPen(window.darker(128));
    painter.setBrush(QBrush(window, Qt::SolidPattern));
    const qreal radius = dpiScaled(4);
    painter.drawRoundedRect(event->rect(), radius, radius, Qt::AbsoluteSize);
    const QRect target = imageRect(size(), m_image.size());
    if (!target.isEmpty()) {
        const QImage scaled = m_image.scaled(target.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(target.topLeft(), scaled);
    }
    painter.restore();
}
