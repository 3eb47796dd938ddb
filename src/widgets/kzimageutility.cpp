/*
 * Recolours images pixel by pixel and builds icons with a pixmap for each button state. Both icon
 * builders load a shape and pass it through tintedImage() once per colour, with colours mixed from
 * a palette. The resulting icons hold finished pixels, so they have to be built again after a
 * palette change. The effect and brightness functions work independently of the icons.
 */
#include "widgets/kzimageutility.h"

#include "widgets/kzcolorutility.h"

#include <QAbstractButton>
#include <QGraphicsEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

void initImageResources()
{
    // The macro must stay in a function outside any namespace, because it declares the resource's
    // global init function.
    Q_INIT_RESOURCE(kzimages);
}

QImage tintedImage(const QImage &shape, const QColor &color)
{
    if (shape.isNull())
        return QImage();
    // ARGB32 is not premultiplied, so the colour can be replaced without rescaling it by alpha. A
    // shape without an alpha channel becomes opaque here and ends up as a solid rectangle.
    QImage result = shape.convertToFormat(QImage::Format_ARGB32);
    // A pixel 0x80123456 tinted with 0xffff8000 becomes 0x80ff8000.
    const QRgb rgb = color.rgb() & 0x00ffffff;
    for (int y = 0; y < result.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x)
            line[x] = (line[x] & 0xff000000) | rgb;
    }
    return result;
}

QImage applyEffectToImage(const QImage &image, QGraphicsEffect *effect, int extent)
{
    if (image.isNull())
        return QImage();
    if (!effect)
        return image;
    QGraphicsScene scene;
    auto *item = new QGraphicsPixmapItem(QPixmap::fromImage(image));
    // The item owns the effect and the scene owns the item, so both go when the local scene is
    // destroyed. The effect must therefore be allocated on the heap and belong to nothing else.
    item->setGraphicsEffect(effect);
    scene.addItem(item);
    QImage result(image.size() + QSize(2 * extent, 2 * extent), QImage::Format_ARGB32);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // The empty target means the whole result. With a 100 x 50 image and extent 10, the scene area
    // from (-10, -10) of size 120 x 70 maps one to one onto the 120 x 70 result.
    scene.render(&painter, QRectF(),
                 QRectF(-extent, -extent, image.width() + 2 * extent, image.height() + 2 * extent));
    return result;
}

void adjustImageBrightness(QImage *image, int percent)
{
    if (!image || image->isNull() || percent == 0)
        return;
    // The loop reads each pixel as one 32-bit QRgb, so other depths are converted first, which
    // changes the caller's image format.
    if (image->depth() != 32)
        *image = image->convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image->height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image->scanLine(y));
        for (int x = 0; x < image->width(); ++x) {
            const QRgb pixel = line[x];
            // Scaling the brightness of black leaves it black, and a fully transparent pixel does
            // not show.
            if (qAlpha(pixel) == 0 || (qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) == 0))
                continue;
            const QColor color = QColor::fromRgba(pixel);
            // For a grey pixel, percent -50 calls darker(150) and turns 240 into 160; percent 50
            // calls lighter(150) and turns 100 into 150.
            line[x] = (percent < 1 ? color.darker(100 - percent) : color.lighter(100 + percent)).rgba();
        }
    }
}

QIcon makeTintedIcon(const QString &path)
{
    return makeTintedIcon(path, QGuiApplication::palette());
}

QIcon makeTintedIcon(const QString &path, const QPalette &palette)
{
    // A path that cannot be loaded gives null pixmaps, which addPixmap() skips, so the caller gets
    // a null icon and no error.
    const QImage shape(path);
    const QColor text = palette.color(QPalette::Text);
    const QPixmap normal = QPixmap::fromImage(tintedImage(shape, text));
    const QPixmap active = QPixmap::fromImage(tintedImage(shape, palette.color(QPalette::BrightText)));
    const QPixmap disabled =
        QPixmap::fromImage(tintedImage(shape, blendColor(text, palette.color(QPalette::Window), 50)));
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal, QIcon::Off);
    icon.addPixmap(active, QIcon::Active, QIcon::On);
    icon.addPixmap(active, QIcon::Active, QIcon::Off);
    icon.addPixmap(disabled, QIcon::Disabled, QIcon::Off);
    return icon;
}

void setGlowButtonIcon(QAbstractButton *button, const QString &path, const QColor &color)
{
    const QImage shape(path);
    const QPalette palette = QGuiApplication::palette();
    const QColor window = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::Text);
    const bool dark = isDarkPalette();

    const QPixmap normal = QPixmap::fromImage(tintedImage(shape, blendColor(window, text, 70)));
    // The colour argument counts only in a dark palette.
    const QColor highlight = dark ? color : blendColor(text, window, 75);
    const QPixmap checked = QPixmap::fromImage(tintedImage(shape, highlight));
    const QPixmap hover = QPixmap::fromImage(tintedImage(shape, blendColor(text, window, 60)));

    // No pixmap for (Normal, On): a checked button falls back to (Active, On).
    QIcon icon(normal);
    icon.addPixmap(dark ? hover : normal, QIcon::Active, QIcon::Off);
    icon.addPixmap(checked, QIcon::Active, QIcon::On);
    // A checked button keeps its highlight while disabled.
    icon.addPixmap(checked, QIcon::Disabled, QIcon::On);
    icon.addPixmap(normal, QIcon::Disabled, QIcon::Off);
    button->setIcon(icon);
}
