#include "scene/kzimageload.h"

#include "app/kzregularfile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPixelFormat>
#include <QtEndian>

#include <png.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <vector>

#include <jpeglib.h>

namespace kzimage {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("kzimage", text);
}

// Whether head, at least size bytes, starts with a PNG's signature and IHDR chunk.
bool isPngHead(const QByteArray &head, int size)
{
    static const char signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    return head.size() >= size && head.startsWith(QByteArray::fromRawData(signature, 8)) && head.mid(12, 4) == "IHDR";
}

// Whether the decoder scales a PNG down row by row: 8-bit RGB, RGBA or grey with alpha, not
// interlaced. head holds the file's first 29 bytes (signature and IHDR).
bool pngDecodesScaled(const QByteArray &head)
{
    if (!isPngHead(head, 29))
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

// what says what the image is; by default its size.
Loaded refused(Loaded out, const QString &name, const QString &what = QString())
{
    out.image = QImage();
    out.refused = true;
    out.message = tr("%1 was not loaded: it is %2, too large.").arg(name, what.isEmpty() ? sizeText(out.fileSize) : what);
    return out;
}

Loaded unreadable(Loaded out, const QString &name, const QString &reason)
{
    out.image = QImage();
    out.message = tr("%1 could not be read as an image: %2").arg(name, reason);
    return out;
}

// The message of an image scaled down: for its size, or (memory) for the memory left.
QString scaledText(const QString &name, const QSize &fileSize, const QSize &size, bool memory)
{
    return memory ? tr("%1 is %2: loaded scaled down to %3, as much as the memory left allows.")
                        .arg(name, sizeText(fileSize), sizeText(size))
                  : tr("%1 is %2: loaded scaled down to %3.").arg(name, sizeText(fileSize), sizeText(size));
}

Loaded refusedForMemory(Loaded out, const QString &name)
{
    out.image = QImage();
    out.refused = true;
    out.message = tr("%1 was not loaded: it is %2, more than the memory left allows.").arg(name, sizeText(out.fileSize));
    return out;
}

QSize targetSize(const QSize &size, int side)
{
    return size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

qint64 imageBytes(const QSize &size)
{
    return qint64(size.width()) * size.height() * 4;
}

// The largest side an image of size is loaded at: LoadSide, or less where room (when not negative)
// holds less at 4 bytes a pixel (memory then tells so). 0 when not even FitSide fits.
struct Fit
{
    int side = LoadSide;
    bool memory = false;
};

Fit fitFor(const QSize &size, qint64 room)
{
    Fit fit;
    if (room < 0 || !size.isValid() || size.isEmpty() || imageBytes(targetSize(size, LoadSide)) <= room)
        return fit;
    fit.memory = true;
    const int longest = qMax(size.width(), size.height());
    const double scale = std::sqrt(double(room) / double(imageBytes(size)));
    int side = int(qBound(0.0, std::floor(longest * scale), double(qMin(longest, LoadSide))));
    while (side >= FitSide && imageBytes(targetSize(size, side)) > room)
        --side;
    fit.side = side >= FitSide ? side : 0;
    return fit;
}

// --- PNG of 16 bits per channel ------------------------------------------------------------------
// Qt decodes these into an image of 8 bytes a pixel, which the textures convert to 4 again. Here
// libpng reduces each row to 8 bits per channel as it is read, straight into the image of 4 bytes
// a pixel, and a non-interlaced file larger than LoadSide straight into the smaller image (the
// pixels that fall on one are averaged). An error inside libpng leaves by longjmp: the functions
// between a setjmp and libpng own nothing; every buffer is made before.

// The bit depth a PNG's header declares (0 when head is no PNG). head as for pngDecodesScaled.
int pngBitDepth(const QByteArray &head)
{
    if (!isPngHead(head, 29))
        return 0;
    return uchar(head.at(24));
}

void pngReadFromDevice(png_structp png, png_bytep data, size_t length)
{
    auto *device = static_cast<QIODevice *>(png_get_io_ptr(png));
    if (device->read(reinterpret_cast<char *>(data), qint64(length)) != qint64(length))
        png_error(png, "the file ends early");
}

void pngError(png_structp png, png_const_charp text)
{
    qstrncpy(static_cast<char *>(png_get_error_ptr(png)), text, 128);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Reads the header and sets the transforms to 8-bit BGRA (Format_ARGB32 in memory, the alpha
// filled with 255 when the file has none). False on an error.
bool pngStart(png_structp png, png_infop info, bool *alpha, int *passes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    const int colour = png_get_color_type(png, info);
    *alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_scale_16(png);
    png_set_expand(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (!*alpha)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_bgr(png);
    *passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

// Decodes every row straight into the image of the file's size. False on an error.
bool pngRowsWhole(png_structp png, QImage *image, int passes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < image->height(); ++y)
            png_read_row(png, image->scanLine(y), nullptr);
    }
    return true;
}

// Writes the averaged sums of one target row into the image and clears them.
void pngFlush(QImage *image, int y, quint32 *sums, quint32 *counts)
{
    uchar *line = image->scanLine(y);
    for (int x = 0; x < image->width(); ++x) {
        const quint32 n = qMax<quint32>(1, counts[x]);
        for (int c = 0; c < 4; ++c)
            line[4 * x + c] = uchar((sums[4 * x + c] + n / 2) / n);
        counts[x] = 0;
    }
    std::fill(sums, sums + 4 * image->width(), 0u);
}

// Decodes a non-interlaced file of width x height row by row into the smaller image, each pixel
// the mean of the file's pixels that fall on it. row holds one decoded row, sums and counts one
// target row. False on an error.
bool pngRowsScaled(png_structp png, int width, int height, QImage *image, png_byte *row, quint32 *sums,
                   quint32 *counts)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    const int targetWidth = image->width();
    const int targetHeight = image->height();
    int current = 0;
    for (int y = 0; y < height; ++y) {
        png_read_row(png, row, nullptr);
        const int ty = int(qint64(y) * targetHeight / height);
        if (ty != current) {
            pngFlush(image, current, sums, counts);
            current = ty;
        }
        for (int x = 0; x < width; ++x) {
            const int tx = int(qint64(x) * targetWidth / width);
            for (int c = 0; c < 4; ++c)
                sums[4 * tx + c] += row[4 * x + c];
            ++counts[tx];
        }
    }
    pngFlush(image, current, sums, counts);
    return true;
}

// A 16-bit PNG read from the device at its current position: size is the size its header
// declares, within MaxPixels.
Loaded readPng16(QIODevice *device, const QString &name, Loaded out, const Fit &fit)
{
    char error[128] = "the file is damaged";
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return unreadable(out, name, tr("out of memory"));
    }
    png_set_read_fn(png, device, pngReadFromDevice);
    // The image may be as large as MaxPixels: libpng's own limit of a million rows does not apply.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    bool alpha = false;
    int passes = 1;
    bool ok = pngStart(png, info, &alpha, &passes);
    const QSize size(int(png_get_image_width(png, info)), int(png_get_image_height(png, info)));
    const QImage::Format format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (ok && size != out.fileSize) {
        qstrncpy(error, "the header changed", sizeof error);
        ok = false;
    }
    const bool scaled = qMax(size.width(), size.height()) > fit.side;
    const qint64 pixels = qint64(size.width()) * size.height();
    if (ok && scaled && passes > 1 && pixels * 4 > DecodeBudget) {
        png_destroy_read_struct(&png, &info, nullptr);
        return refused(out, name);
    }
    if (ok && scaled && passes > 1 && fit.memory) {
        png_destroy_read_struct(&png, &info, nullptr);
        return refusedForMemory(out, name);
    }
    if (ok && scaled && passes == 1) {
        QImage image(targetSize(size, fit.side), format);
        std::vector<png_byte> row(size_t(size.width()) * 4);
        std::vector<quint32> sums(size_t(image.width()) * 4, 0u);
        std::vector<quint32> counts(size_t(image.width()), 0u);
        ok = !image.isNull()
             && pngRowsScaled(png, size.width(), size.height(), &image, row.data(), sums.data(), counts.data());
        out.image = ok ? image : QImage();
    } else if (ok) {
        QImage image(size, format);
        ok = !image.isNull() && pngRowsWhole(png, &image, passes);
        out.image = ok && scaled ? shrink(image, targetSize(size, fit.side)) : ok ? image : QImage();
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok || out.image.isNull())
        return unreadable(out, name, QString::fromLatin1(error));
    out.scaled = scaled;
    out.message = scaled ? scaledText(name, out.fileSize, out.image.size(), fit.memory)
                               + tr(" 16 bits per channel read as 8.")
                         : tr("%1: 16 bits per channel read as 8.").arg(name);
    return out;
}

// --- JPEG of several scans ------------------------------------------------------------------------
// A progressive JPEG, or one whose first scan leaves out components, is decoded by libjpeg with
// every coefficient of the whole image held (64 of 2 bytes a block of 8 x 8, each component's
// blocks rounded up to whole MCUs), at full size however far the output is scaled: a small file
// that declares a large image would take gigabytes. The header tells that size before anything is
// decoded. An error inside libjpeg leaves by longjmp, as in libpng above.

struct JpegError
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError *>(info->err)->jump, 1);
}

void jpegMessage(j_common_ptr) {}

// libjpeg's source: the device read through a buffer; past its end, an end-of-image marker.
struct JpegSource
{
    jpeg_source_mgr manager;
    QIODevice *device;
    JOCTET buffer[4096];
};

void jpegInit(j_decompress_ptr) {}

void jpegTerm(j_decompress_ptr) {}

boolean jpegFill(j_decompress_ptr info)
{
    auto *source = reinterpret_cast<JpegSource *>(info->src);
    qint64 got = source->device->read(reinterpret_cast<char *>(source->buffer), qint64(sizeof source->buffer));
    if (got <= 0) {
        source->buffer[0] = 0xff;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = size_t(got);
    return TRUE;
}

void jpegSkip(j_decompress_ptr info, long count)
{
    jpeg_source_mgr *source = info->src;
    while (count > long(source->bytes_in_buffer)) {
        count -= long(source->bytes_in_buffer);
        jpegFill(info);
    }
    if (count > 0) {
        source->next_input_byte += count;
        source->bytes_in_buffer -= size_t(count);
    }
}

// Reads the header into info and tells whether the image comes in several scans. False on an
// error. Owns nothing: the caller destroys info, which it made zero with its error manager set.
bool jpegHeader(jpeg_decompress_struct *info, JpegError *error, JpegSource *source, bool *multipleScans)
{
    if (setjmp(error->jump))
        return false;
    jpeg_create_decompress(info);
    info->src = &source->manager;
    jpeg_read_header(info, TRUE);
    *multipleScans = jpeg_has_multiple_scans(info);
    return true;
}

struct JpegCost
{
    QSize size;
    bool progressive = false;
    qint64 coefficientBytes = 0;  // what libjpeg holds for the whole image; 0 with one scan
};

// The cost of decoding the JPEG at the device's position, from its header (nothing when libjpeg
// does not read the header: the decoder then says what is wrong). The device is left where it
// was; a sequential one is read through the first MB it holds.
JpegCost jpegCost(QIODevice *device)
{
    const qint64 start = device->pos();
    QBuffer window;
    if (device->isSequential()) {
        window.setData(device->peek(qint64(1) << 20));
        window.open(QIODevice::ReadOnly);
    }
    JpegSource source{};
    source.device = device->isSequential() ? static_cast<QIODevice *>(&window) : device;
    source.manager.init_source = jpegInit;
    source.manager.fill_input_buffer = jpegFill;
    source.manager.skip_input_data = jpegSkip;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = jpegTerm;
    JpegError error{};
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    error.manager.output_message = jpegMessage;
    bool multipleScans = false;
    JpegCost cost;
    if (jpegHeader(&info, &error, &source, &multipleScans)) {
        cost.size = QSize(int(info.image_width), int(info.image_height));
        cost.progressive = info.progressive_mode;
        for (int c = 0; multipleScans && c < info.num_components; ++c) {
            const jpeg_component_info &component = info.comp_info[c];
            const auto wholeMcus = [](qint64 blocks, qint64 factor) { return (blocks + factor - 1) / factor * factor; };
            cost.coefficientBytes += wholeMcus(component.width_in_blocks, component.h_samp_factor)
                                     * wholeMcus(component.height_in_blocks, component.v_samp_factor)
                                     * qint64(sizeof(JBLOCK));
        }
    }
    jpeg_destroy_decompress(&info);
    if (!device->isSequential())
        device->seek(start);
    return cost;
}

// --- TGA -------------------------------------------------------------------------------------------
// Qt's TGA reader takes neither run-length compressed files nor files without the footer of
// version 2.0; stb_image reads every kind. A TGA is known by the format or the file's suffix (the
// format has no signature).

bool isTga(QIODevice *device, const QByteArray &format)
{
    if (format.compare("tga", Qt::CaseInsensitive) == 0)
        return true;
    const auto *file = qobject_cast<const QFile *>(device);
    return format.isEmpty() && file && QFileInfo(file->fileName()).suffix().compare(QLatin1String("tga"), Qt::CaseInsensitive) == 0;
}

void freeStbImage(void *data)
{
    stbi_image_free(data);
}

Loaded readTga(QIODevice *device, const QString &name, qint64 room)
{
    Loaded out;
    // The header alone gives the size: nothing is read or allocated for a file that is refused.
    const QByteArray head = device->peek(18);
    int width = 0;
    int height = 0;
    int channels = 0;
    if (head.size() < 18
        || !stbi_info_from_memory(reinterpret_cast<const stbi_uc *>(head.constData()), int(head.size()), &width, &height,
                                  &channels))
        return unreadable(out, name, tr("it is no TGA image"));
    out.fileSize = QSize(width, height);
    const qint64 pixels = qint64(width) * height;
    // stb_image decodes the whole image: a larger one has to fit DecodeBudget as well.
    if (pixels > MaxPixels || pixels * 4 > DecodeBudget)
        return refused(out, name);
    const Fit fit = fitFor(out.fileSize, room);
    if (room >= 0 && (fit.side == 0 || pixels * 4 > room))
        return refusedForMemory(out, name);
    // The file holds at most the pixels of 4 bytes, a palette and its header and footer; run-length
    // packets add one byte in 128 at worst.
    const qint64 most = pixels * 4 + pixels / 64 + (qint64(1) << 20);
    const QByteArray bytes = device->read(most);
    int decodedWidth = 0;
    int decodedHeight = 0;
    stbi_uc *data = stbi_load_from_memory(reinterpret_cast<const stbi_uc *>(bytes.constData()), int(bytes.size()),
                                          &decodedWidth, &decodedHeight, &channels, 4);
    if (!data)
        return unreadable(out, name, QString::fromLatin1(stbi_failure_reason()));
    // RGBA bytes become the image's pixels in place; the image frees stb_image's buffer.
    auto *pixel = reinterpret_cast<quint32 *>(data);
    const qint64 count = qint64(decodedWidth) * decodedHeight;
    for (qint64 i = 0; i < count; ++i) {
        const uchar *bytesOf = data + 4 * i;
        pixel[i] = qRgba(bytesOf[0], bytesOf[1], bytesOf[2], bytesOf[3]);
    }
    const bool alpha = channels == 2 || channels == 4;
    const QImage image(data, decodedWidth, decodedHeight, decodedWidth * 4,
                       alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32, freeStbImage, data);
    if (qMax(decodedWidth, decodedHeight) > fit.side) {
        out.image = shrink(image, targetSize(image.size(), fit.side));
        out.scaled = true;
        out.message = scaledText(name, out.fileSize, out.image.size(), fit.memory);
        return out;
    }
    out.image = image;
    return out;
}

} // namespace

Loaded read(QIODevice *device, const QString &name, const QByteArray &format, qint64 room)
{
    Loaded out;
    if (!device) {
        out.message = tr("%1 could not be read.").arg(name);
        return out;
    }
    if (isTga(device, format))
        return readTga(device, name, room);
    const QByteArray head = device->peek(29);
    if (head.startsWith(QByteArray("\xff\xd8", 2))) {
        const JpegCost jpeg = jpegCost(device);
        if (jpeg.coefficientBytes > DecodeBudget) {
            out.fileSize = jpeg.size;
            const QString kind = jpeg.progressive ? tr("a progressive JPEG of %1") : tr("a JPEG of %1 in several scans");
            return refused(out, name, kind.arg(sizeText(jpeg.size)));
        }
        if (room >= 0 && jpeg.coefficientBytes > room) {
            out.fileSize = jpeg.size;
            return refusedForMemory(out, name);
        }
    }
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
        if (kind == "tga")
            return readTga(device, name, room);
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
        const Fit fit = fitFor(size, room);
        if (fit.side == 0)
            return refusedForMemory(out, name);
        if (kind == "png" && pngBitDepth(head) == 16 && !device->isSequential())
            return readPng16(device, name, out, fit);
        const qint64 wholeBytes = pixels * bytesPerPixel(decodedFormat);
        const bool scaledDecode = decodesScaled(reader.format(), head);
        // A kind decoded whole takes the whole image first, whatever it is scaled to.
        if (room >= 0 && !scaledDecode && wholeBytes > room)
            return refusedForMemory(out, name);
        if (qMax(size.width(), size.height()) > fit.side) {
            const QSize target = targetSize(size, fit.side);
            if (scaledDecode) {
                reader.setScaledSize(target);
                out.image = reader.read();
            } else if (wholeBytes <= DecodeBudget) {
                out.image = shrink(reader.read(), target);
            } else {
                return refused(out, name);
            }
            if (!out.image.isNull()) {
                out.scaled = true;
                out.message = scaledText(name, size, out.image.size(), fit.memory);
            }
        }
    }
    if (!out.scaled)
        out.image = reader.read();
    if (out.image.isNull())
        out.message = tr("%1 could not be read as an image: %2").arg(name, reader.errorString());
    return out;
}

Loaded readFile(const QString &path, qint64 room)
{
    const QString name = QDir::toNativeSeparators(path);
    QFile file(path);
    QString reason;
    if (!kzOpenRegularFile(file, &reason)) {
        Loaded out;
        out.message = tr("%1 could not be read: %2").arg(name, reason);
        return out;
    }
    return read(&file, name, QByteArray(), room);
}

bool canReadFile(const QString &path)
{
    QFile file(path);
    if (!kzOpenRegularFile(file))
        return false;
    if (isTga(&file, QByteArray())) {
        const QByteArray head = file.peek(18);
        int width = 0, height = 0, channels = 0;
        return head.size() == 18
               && stbi_info_from_memory(reinterpret_cast<const stbi_uc *>(head.constData()), int(head.size()), &width,
                                        &height, &channels);
    }
    return QImageReader(&file).canRead();
}

QSize pngSize(const QByteArray &head)
{
    if (!isPngHead(head, 24))
        return QSize();
    const auto *h = reinterpret_cast<const uchar *>(head.constData());
    const quint32 width = qFromBigEndian<quint32>(h + 16);
    const quint32 height = qFromBigEndian<quint32>(h + 20);
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return QSize();
    return QSize(int(width), int(height));
}

QImage thumbnail(const QImage &image, int side)
{
    if (image.isNull() || side <= 0)
        return QImage();
    const QSize target = targetSize(image.size(), side);
    QImage source = image;
    const QSize sampled = target * 4;
    if (image.width() > sampled.width() && image.height() > sampled.height())
        source = image.scaled(sampled, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace kzimage
