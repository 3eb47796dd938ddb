#pragma once

// Image files and non-regular files for the tests of image loading and of the readers that open
// the files a document names. Header-only.

#include <QByteArray>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kztest {

inline quint32 pngCrc(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    return crc ^ 0xffffffffu;
}

inline QByteArray pngChunk(const char type[4], const QByteArray &data)
{
    QByteArray body = QByteArray(type, 4) + data;
    uchar length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    uchar crc[4];
    qToBigEndian<quint32>(pngCrc(body), crc);
    return QByteArray(reinterpret_cast<const char *>(length), 4) + body + QByteArray(reinterpret_cast<const char *>(crc), 4);
}

// A PNG whose header declares width x height 8-bit RGB pixels, followed by one small IDAT chunk
// (a few rows' worth) and IEND: the header reads as valid, the pixels run out at once.
inline QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(width, reinterpret_cast<uchar *>(ihdr.data()));
    qToBigEndian<quint32>(height, reinterpret_cast<uchar *>(ihdr.data()) + 4);
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 2;  // RGB
    QByteArray idat = qCompress(QByteArray(64, '\0')).mid(4);  // the zlib stream without Qt's length
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", idat)
           + pngChunk("IEND", QByteArray());
}

// A JPEG whose frame header declares width x height pixels, progressive (SOF2) or baseline (SOF0),
// with one component for each sampling byte (horizontal factor in the high nibble), followed by the
// header of a first scan over the first scanComponents of them and at once by the end: no tables,
// no data. The header reads as valid; a decoder stops at the missing tables before it decodes.
inline QByteArray jpegHeaderOnly(quint16 width, quint16 height, const QByteArray &sampling, bool progressive,
                                 int scanComponents)
{
    QByteArray frame(6, '\0');
    frame[0] = 8;  // bits per sample
    qToBigEndian<quint16>(height, reinterpret_cast<uchar *>(frame.data()) + 1);
    qToBigEndian<quint16>(width, reinterpret_cast<uchar *>(frame.data()) + 3);
    frame[5] = char(sampling.size());
    for (int c = 0; c < sampling.size(); ++c)
        frame.append(char(c + 1)).append(sampling.at(c)).append('\0');
    QByteArray scan(1, char(scanComponents));
    for (int c = 0; c < scanComponents; ++c)
        scan.append(char(c + 1)).append('\0');
    // A progressive file starts with the DC coefficients; a baseline scan holds all 64.
    scan.append('\0').append(progressive ? '\0' : char(63)).append('\0');
    const auto segment = [](char marker, const QByteArray &data) {
        uchar length[2];
        qToBigEndian<quint16>(quint16(data.size() + 2), length);
        return QByteArray("\xff", 1) + marker + QByteArray(reinterpret_cast<const char *>(length), 2) + data;
    };
    return QByteArray("\xff\xd8", 2) + segment(progressive ? '\xc2' : '\xc0', frame) + segment('\xda', scan)
           + QByteArray("\xff\xd9", 2);
}

// An image encoded as JPEG, progressive or baseline.
inline QByteArray jpegBytes(const QImage &image, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// An image encoded as TGA: true colour of 24 bits (32 with alpha) or grey of 8 bits, raw or
// run-length compressed (runs within a row), rows from the bottom up or, with topDown, from the
// top down, with or without the version 2.0 footer.
struct TgaOptions
{
    bool rle = false;
    bool footer = true;
    bool alpha = false;
    bool grey = false;
    bool topDown = false;
};

inline QByteArray tgaBytes(const QImage &image, const TgaOptions &options)
{
    const int width = image.width();
    const int height = image.height();
    const int bytesPerPixel = options.grey ? 1 : options.alpha ? 4 : 3;
    QByteArray out(18, '\0');
    out[2] = char((options.grey ? 3 : 2) + (options.rle ? 8 : 0));
    qToLittleEndian<quint16>(quint16(width), reinterpret_cast<uchar *>(out.data()) + 12);
    qToLittleEndian<quint16>(quint16(height), reinterpret_cast<uchar *>(out.data()) + 14);
    out[16] = char(8 * bytesPerPixel);
    out[17] = char((options.alpha ? 8 : 0) | (options.topDown ? 0x20 : 0));
    const auto pixelBytes = [&](QRgb rgb) {
        if (options.grey)
            return QByteArray(1, char(qGray(rgb)));
        QByteArray bytes;
        bytes.append(char(qBlue(rgb))).append(char(qGreen(rgb))).append(char(qRed(rgb)));
        if (options.alpha)
            bytes.append(char(qAlpha(rgb)));
        return bytes;
    };
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < height; ++row) {
        const int y = options.topDown ? row : height - 1 - row;
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        int x = 0;
        while (x < width) {
            if (!options.rle) {
                out += pixelBytes(line[x++]);
                continue;
            }
            int run = 1;
            while (x + run < width && run < 128 && line[x + run] == line[x])
                ++run;
            if (run > 1) {
                out.append(char(0x80 | (run - 1))).append(pixelBytes(line[x]));
                x += run;
                continue;
            }
            int raw = 1;
            while (x + raw < width && raw < 128 && line[x + raw] != line[x + raw - 1])
                ++raw;
            if (x + raw < width && raw > 1)
                --raw;  // the last pixel starts the next run
            out.append(char(raw - 1));
            for (int k = 0; k < raw; ++k)
                out += pixelBytes(line[x + k]);
            x += raw;
        }
    }
    if (options.footer)
        out += QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.", 17) + QByteArray(1, '\0');
    return out;
}

// An image encoded as PNG.
inline QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QImage plainImage(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(40, 120, 200));
    return format == QImage::Format_RGB32 ? image : image.convertToFormat(format);
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A FIFO at path for as long as the object lives. A program that opens it for reading blocks until
// a writer comes; after a grace time the rescuer comes as that writer (and goes at once), so that
// a test of a reader that blocks ends instead of hanging, and tells it by rescued().
class Fifo
{
public:
    explicit Fifo(const QString &path, int graceMs = 3000)
        : m_path(path)
    {
        m_made = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        if (m_made)
            m_rescuer = std::thread([this, graceMs] { rescue(graceMs); });
    }
    ~Fifo()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_rescuer.joinable())
            m_rescuer.join();
        QFile::remove(m_path);
    }
    bool made() const { return m_made; }
    // Whether something had opened the FIFO for reading and waited for a writer until the rescue.
    bool rescued() const { return m_rescued.load(); }

private:
    void rescue(int graceMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_done) {
            m_wake.wait_for(lock, std::chrono::milliseconds(graceMs));
            if (m_done)
                return;
            // Succeeds only while a reader has the FIFO open (or waits in its open).
            const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                m_rescued = true;
                ::close(fd);
            }
        }
    }

    QString m_path;
    bool m_made = false;
    std::atomic<bool> m_rescued{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_rescuer;
};

} // namespace kztest
