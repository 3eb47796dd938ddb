#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;

// Bounded image reading for every image the program loads from a file or a document (file and
// embedded textures, the images of imported models). The header's size is read first; an image
// larger than LoadSide on a side is scaled down to fit LoadSide x LoadSide as it is decoded (PNG
// with 8-bit colour, non-interlaced PNG with 16-bit colour, JPEG and WebP decode straight into the
// smaller image; other kinds are decoded whole only when that takes at most DecodeBudget bytes);
// one of more than MaxPixels pixels, or one too large to decode whole, is refused. So is a
// progressive JPEG (or one in several scans) whose coefficients, which libjpeg holds for the whole
// image however it scales, would take more than DecodeBudget bytes. Images come with 8 bits per
// channel, as the textures use them: a PNG of 16 bits per channel is reduced to 8 (rounded) row by
// row as it is decoded, never held at 16, and the message says so. TGA files (known by the format
// or the suffix) are read by stb_image, which takes run-length compressed files and files without
// the version 2.0 footer; it decodes them whole (within DecodeBudget). Either way the result
// carries a message naming the image, for the status line and the log (reportImageLoad,
// scene/kztextureitem.h).
namespace kzimage {

// Largest side of a loaded image (the largest texture the OpenGL views upload is 4096).
constexpr int LoadSide = 8192;
// Most pixels a file may declare: beyond this it is refused before anything is decoded.
constexpr qint64 MaxPixels = qint64(32768) * 32768;
// Most bytes an image may take when it has to be decoded whole before it is scaled down.
constexpr qint64 DecodeBudget = qint64(LoadSide) * LoadSide * 4;
// Smallest side an image is scaled down to for want of memory; below it the image is left out.
constexpr int FitSide = 64;

struct Loaded
{
    QImage image;      // null when refused or unreadable
    QSize fileSize;    // the size the file declares (invalid when not known)
    QString message;   // set when the image was scaled down, reduced to 8 bits, refused or unreadable
    bool scaled = false;
    bool refused = false;  // left out for its size, not for its data
};

// Reads one image from the device at its current position (an embedded image; the device is left
// after the image when the decoder reads it to its end). name is how the message calls the image.
// room, when not negative, is the memory the image may take besides the bounds above (the memory
// budget's share for it): the loaded image's 4 bytes a pixel and, where the kind is decoded whole
// first, the whole decoded image. A larger image is scaled down to fit it (the message then says
// that the memory left allowed no more); one that cannot fit at FitSide pixels a side, or whose
// whole decoding would not fit, is refused with its message.
Loaded read(QIODevice *device, const QString &name, const QByteArray &format = QByteArray(), qint64 room = -1);
// Reads the image file at path; only a regular file is opened (a FIFO or a device is refused).
Loaded readFile(const QString &path, qint64 room = -1);
// Whether the file at path is a regular file that read() takes as an image (its header only).
bool canReadFile(const QString &path);

// The width and height a PNG declares, read from its first 24 bytes (the signature and the IHDR
// chunk); invalid when head is no PNG, or a side is 0 or more than an int holds.
QSize pngSize(const QByteArray &head);

// A small copy of image that fits side x side (aspect kept) for thumbnails and icons: sampled down
// first to a few times that size, then scaled smoothly, so that no copy of the whole image is made
// (the smooth scaler converts the whole source to its own format first).
QImage thumbnail(const QImage &image, int side);

} // namespace kzimage
