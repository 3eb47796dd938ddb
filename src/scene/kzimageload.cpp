#include "scene/kzimageload.h"

#include "app/kzregularfile.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPixelFormat>

namespace kzimage {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("kzimage", text);
}

// Whether the decoder scales a PNG down row by row: 8-bit RGB, RGBA or grey with alpha, not
// interlaced. head holds the file's first 29 bytes (signature and IHDR).
bool pngDecodesScaled(const QByteArray &head)
{
    static const char signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    if (head.size() < 29 || !head.startsWith(QByteArray::fromRawData(signature, 8)) || head.mid(12, 4) != "IHDR")
        return false;
    const int bitDepth = uchar(head.at(24));
    const int colourType = uchar(head.at(25));
    const int interlace = uchar(head.at(28));
    return bitDepth == 8 && (colourType == 2 || colourType == 4 || colourType == 6) && interlace == 0;
}

bool decodesScaled(const QByteArray &kind, const QByteArray &head)
{
    if (kind == "png")
        return pngDecodesScaled(head);
    return kind == "jpeg" || kind == "jpg" || kind == "webp";
}

qint64 bytesPerPixel(QImage::Format format)
{
    if (format == QImage::Format_Invalid)
        return 4;
    return qMax<qint64>(1, (QImage::toPixelFormat(format).bitsPerPixel() + 7) / 8);
}

// An image decoded whole made to fit target: smoothly for the formats the smooth scaler takes as
// they are, else by sampling (the smooth scaler would first convert the whole image).
QImage shrink(const QImage &image, const QSize &target)
{
    const QImage::Format format = image.format();
    const bool smooth = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
    return image.scaled(target, Qt::IgnoreAspectRatio, smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
}

QString sizeText(const QSize &size)
{
    return tr("%1 x %2 pixels").arg(size.width()).arg(size.height());
}

Loaded refused(Loaded out, const QString &name)
{
    out.image = QImage();
    out.refused = true;
    out.message = tr("%1 was not loaded: it is %2, too large.").arg(name, sizeText(out.fileSize));
    return out;
}

} // namespace

Loaded read(QIODevice *device, const QString &name, const QByteArray &format)
{
    Loaded out;
    if (!device) {
        out.message = tr("%1 could not be read.").arg(name);
        return out;
    }
    const QByteArray head = device->peek(29);
    // The size comes from the header: nothing is decoded or allocated for it. Some decoders (TGA)
    // leave the device after the header when asked for the size and then cannot read the image,
    // so a reader of its own asks, and the decoding one starts again where the image starts.
    const qint64 start = device->pos();
    QSize size;
    QByteArray kind = format;
    QImage::Format decodedFormat = QImage::Format_Invalid;
    if (!device->isSequential()) {
        QImageReader probe(device, format);
        size = probe.size();
        kind = probe.format();
        decodedFormat = probe.imageFormat();
        device->seek(start);
    }
    QImageReader reader(device, kind.isEmpty() ? format : kind);
    if (device->isSequential()) {
        size = reader.size();
        decodedFormat = reader.imageFormat();
    }
    out.fileSize = size;
    if (size.isValid() && !size.isEmpty()) {
        const qint64 pixels = qint64(size.width()) * size.height();
        if (pixels > MaxPixels)
            return refused(out, name);
        if (qMax(size.width(), size.height()) > LoadSide) {
            const QSize target = size.scaled(LoadSide, LoadSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
            if (decodesScaled(reader.format(), head)) {
                reader.setScaledSize(target);
                out.image = reader.read();
            } else if (pixels * bytesPerPixel(decodedFormat) <= DecodeBudget) {
                out.image = shrink(reader.read(), target);
            } else {
                return refused(out, name);
            }
            if (!out.image.isNull()) {
                out.scaled = true;
                out.message = tr("%1 is %2: loaded scaled down to %3.")
                                  .arg(name, sizeText(size), sizeText(out.image.size()));
            }
        }
    }
    if (!out.scaled)
        out.image = reader.read();
    if (out.image.isNull())
        out.message = tr("%1 could not be read as an image: %2").arg(name, reader.errorString());
    return out;
}

Loaded readFile(const QString &path)
{
    const QString name = QDir::toNativeSeparators(path);
    QFile file(path);
    QString reason;
    if (!kzOpenRegularFile(file, &reason)) {
        Loaded out;
        out.message = tr("%1 could not be read: %2").arg(name, reason);
        return out;
    }
    return read(&file, name);
}

} // namespace kzimage
