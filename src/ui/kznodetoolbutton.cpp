/*
 * Draws a tool button's icon from one image, of which only the alpha counts: the shape is painted
 * in palette colours and stored as a separate pixmap for each button state. The palette is read
 * while the icon is built, so after a palette change setIconPath has to run again.
 */
#include "ui/kznodetoolbutton.h"

#include "widgets/kzcolorutility.h"

#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace {

// The image's shape in one colour.
QImage tintedShape(const QImage &shape, const QColor &color)
{
    QImage image(shape.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    QPainter painter(&image);
    // DestinationIn keeps the fill colour and scales it by the shape's alpha: a pixel with alpha 0
    // vanishes, one with 128 keeps about half the colour, and the image's own colours are lost.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, shape);
    return image;
}

} // namespace

KZNodeToolButton::KZNodeToolButton(QWidget *parent)
    : QToolButton(parent)
{
    setStyleSheet(QStringLiteral("KZNodeToolButton::checked{background-color: %1;}")
                      .arg(palette().color(QPalette::Window).darker(110).name()));
}

KZNodeToolButton::~KZNodeToolButton() = default;

void KZNodeToolButton::setIconPath(const QString &path)
{
    const QImage shape = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QPalette colours = palette();
    const QImage text = tintedShape(shape, colours.color(QPalette::Text));
    const QImage bright = tintedShape(shape, colours.color(QPalette::BrightText));
    const QImage disabled =
        tintedShape(shape, blendColor(colours.color(QPalette::Text), colours.color(QPalette::Window), 30));
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(text), QIcon::Normal, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(bright), QIcon::Active, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(disabled), QIcon::Disabled, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(bright), QIcon::Active, QIcon::On);
    setIcon(icon);
    m_image = text;
}
