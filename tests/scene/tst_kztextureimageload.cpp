#include "kztest.h"

#include "kzimagefiles.h"
#include "kzmessagecatcher.h"
#include "kzscenefixture.h"
#include "app/kzmemorybudget.h"
#include "scene/kzimageload.h"
#include "scene/kztextureitem.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

using kztest::MessageCatcher;

// Texture images are read bounded: an image wider or taller than the load limit comes scaled
// down, one whose header declares more pixels than can be loaded is refused before anything is
// decoded, a FIFO is refused instead of blocking, and every image that is limited or cannot be
// read is named with its path in the status line and the log. Images come with 8 bits per
// channel, also from a PNG of 16 (which is said); every kind of TGA loads.
namespace {

constexpr qint64 MB = qint64(1) << 20;

// Lowers the memory budget so that room bytes are left (the budget keeps back a sixteenth of its
// limit, at least 48 MB).
void leaveRoom(qint64 room)
{
    const qint64 resident = kzmemory::residentBytes();
    kzmemory::setExtraLimit(qMax(resident + room + 48 * MB, (resident + room) * 16 / 15));
}

QImage filled(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    image.fill(QColor(200, 120, 40));
    return image;
}

} // namespace

class tst_KZTextureImageLoad : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { kzmemory::setExtraLimit(0); }

    void textureImagesAreBounded_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");        // invalid: not loaded
        QTest::addColumn<QString>("message");   // a part of the status line and the log; empty: none
        QTest::newRow("small png") << kztest::pngBytes(kztest::plainImage(64, 32)) << QSize(64, 32) << QString();
        QTest::newRow("wide png, decoded scaled")
            << kztest::pngBytes(kztest::plainImage(9000, 20)) << QSize(8192, 18)
            << QStringLiteral("is 9000 x 20 pixels: loaded scaled down to 8192 x 18 pixels");
        QTest::newRow("tall palette png, decoded whole")
            << kztest::pngBytes(kztest::plainImage(20, 9000, QImage::Format_Indexed8)) << QSize(18, 8192)
            << QStringLiteral("is 20 x 9000 pixels: loaded scaled down to 18 x 8192 pixels");
        QTest::newRow("header of 100000 x 100000")
            << kztest::pngHeaderOnly(100000, 100000) << QSize()
            << QStringLiteral("was not loaded: it is 100000 x 100000 pixels, too large");
        QTest::newRow("not an image") << QByteArray("plain text, no picture") << QSize()
                                      << QStringLiteral("could not be read as an image");
        // A progressive JPEG (or one whose first scan leaves out components) keeps every coefficient
        // while it decodes, 128 bytes a block of 8 x 8 pixels, scaled or not: beyond the budget of
        // 2^21 blocks it is refused from its header. Headers only (cheap): one within the budget goes
        // on to the decoder, which finds no tables.
        const QByteArray progressive = kztest::jpegBytes(kztest::plainImage(64, 32), true);
        QVERIFY(progressive.contains(QByteArray("\xff\xc2", 2)));
        const QByteArray grey(1, '\x11');
        const QByteArray colour("\x11\x11\x11", 3);
        const QByteArray halved("\x22\x11\x11", 3);  // 4:2:0
        QTest::newRow("small progressive jpeg") << progressive << QSize(64, 32) << QString();
        QTest::newRow("progressive grey jpeg of 1448 x 1448 blocks, decoded")
            << kztest::jpegHeaderOnly(11584, 11584, grey, true, 1) << QSize()
            << QStringLiteral("could not be read as an image");
        QTest::newRow("progressive grey jpeg of 1449 x 1448 blocks")
            << kztest::jpegHeaderOnly(11592, 11584, grey, true, 1) << QSize()
            << QStringLiteral("was not loaded: it is a progressive JPEG of 11592 x 11584 pixels, too large");
        QTest::newRow("progressive 4:2:0 jpeg over once its blocks fill whole MCUs")
            << kztest::jpegHeaderOnly(9448, 9464, halved, true, 3) << QSize()
            << QStringLiteral("was not loaded: it is a progressive JPEG of 9448 x 9464 pixels, too large");
        QTest::newRow("progressive jpeg of 32768 x 32768")
            << kztest::jpegHeaderOnly(32768, 32768, colour, true, 3) << QSize()
            << QStringLiteral("was not loaded: it is a progressive JPEG of 32768 x 32768 pixels, too large");
        QTest::newRow("baseline grey jpeg of 1449 x 1448 blocks, decoded scaled")
            << kztest::jpegHeaderOnly(11592, 11584, grey, false, 1) << QSize()
            << QStringLiteral("could not be read as an image");
        QTest::newRow("baseline jpeg of 3 x 837 x 837 blocks in one scan, decoded")
            << kztest::jpegHeaderOnly(6696, 6696, colour, false, 3) << QSize()
            << QStringLiteral("could not be read as an image");
        QTest::newRow("baseline jpeg of 3 x 837 x 837 blocks in a scan a component")
            << kztest::jpegHeaderOnly(6696, 6696, colour, false, 1) << QSize()
            << QStringLiteral("was not loaded: it is a JPEG of 6696 x 6696 pixels in several scans, too large");
    }
    void textureImagesAreBounded()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(QString, message);
        kzscene::Document doc(kzscene::Headless);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("image.png"));
        QVERIFY(kztest::writeBytes(path, bytes));
        MessageCatcher log;
        QString loadedFrom;
        const QImage image = loadTextureImage(path, &loadedFrom);
        QCOMPARE(image.isNull(), !size.isValid());
        if (size.isValid())
            QCOMPARE(image.size(), size);
        QCOMPARE(loadedFrom, size.isValid() ? path : QString());
        if (message.isEmpty()) {
            QVERIFY2(doc.status().isEmpty(), qPrintable(doc.status()));
            return;
        }
        const QString named = QDir::toNativeSeparators(path);
        QVERIFY2(doc.status().contains(named) && doc.status().contains(message), qPrintable(doc.status()));
        QVERIFY2(log.contains(named + QLatin1Char(' ')) && log.contains(message), qPrintable(log.lines().join('\n')));
    }

    // A PNG of 16 bits per channel comes as the 8-bit image the textures use, each channel
    // rounded, and scaled down as it is decoded when it is over the limit; the status line says so.
    void sixteenBitPngComesWithEightBits_data()
    {
        QTest::addColumn<QImage>("source");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("alpha");
        QImage colour(37, 23, QImage::Format_RGBX64);
        QImage translucent(37, 23, QImage::Format_RGBA64);
        QImage grey(37, 23, QImage::Format_Grayscale16);
        for (int y = 0; y < 23; ++y) {
            for (int x = 0; x < 37; ++x) {
                const quint16 r = quint16(x * 1771 + 129), g = quint16(y * 2851 + 3), b = quint16((x * y * 977) & 0xffff);
                colour.setPixelColor(x, y, QColor::fromRgba64(r, g, b));
                translucent.setPixelColor(x, y, QColor::fromRgba64(r, g, b, quint16(x * 1500 + y * 300)));
                reinterpret_cast<quint16 *>(grey.scanLine(y))[x] = quint16(x * 1771 + y * 97);
            }
        }
        QImage wide(9000, 20, QImage::Format_RGBX64);
        wide.fill(QColor::fromRgba64(0x1234, 0x8080, 0xfeff));
        QTest::newRow("rgb") << colour << QSize(37, 23) << false;
        QTest::newRow("rgba") << translucent << QSize(37, 23) << true;
        QTest::newRow("grey") << grey << QSize(37, 23) << false;
        QTest::newRow("wide, decoded scaled") << wide << QSize(8192, 18) << false;
    }
    void sixteenBitPngComesWithEightBits()
    {
        QFETCH(QImage, source);
        QFETCH(QSize, size);
        QFETCH(bool, alpha);
        kzscene::Document doc(kzscene::Headless);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("deep.png"));
        const QByteArray bytes = kztest::pngBytes(source);
        QCOMPARE(int(uchar(bytes.at(24))), 16);  // the file holds 16 bits per channel
        QVERIFY(kztest::writeBytes(path, bytes));
        MessageCatcher log;
        const QImage image = loadTextureImage(path);
        QCOMPARE(image.size(), size);
        QCOMPARE(image.format(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // The reduction is said once, naming the image, in the status line and the log.
        const QString note = QStringLiteral("16 bits per channel read as 8");
        const QString named = QDir::toNativeSeparators(path);
        QVERIFY2(doc.status().contains(named) && doc.status().contains(note), qPrintable(doc.status()));
        QCOMPARE(log.lines().filter(note).size(), 1);
        QVERIFY(log.lines().filter(note).first().contains(named));
        const QImage expected = source.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); x += qMax(1, size.width() / 50)) {
                const QRgb want = expected.pixel(x * source.width() / size.width(), y * source.height() / size.height());
                const QRgb got = image.pixel(x, y);
                const int difference = qMax(qMax(qAbs(qRed(got) - qRed(want)), qAbs(qGreen(got) - qGreen(want))),
                                            qMax(qAbs(qBlue(got) - qBlue(want)), qAbs(qAlpha(got) - qAlpha(want))));
                QVERIFY2(difference <= 1, qPrintable(QStringLiteral("pixel %1,%2: %3 for %4").arg(x).arg(y)
                                                         .arg(got, 8, 16).arg(want, 8, 16)));
            }
        }
    }

    // TGA files load as textures whether run-length compressed or not, with or without the footer
    // of version 2.0, in either row order, as true colour or grey; an embedded one by its format.
    void tgaTexturesOfEveryKindLoad_data()
    {
        QTest::addColumn<bool>("rle");
        QTest::addColumn<bool>("footer");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<bool>("grey");
        QTest::addColumn<bool>("topDown");
        QTest::newRow("raw, footer") << false << true << false << false << false;
        QTest::newRow("raw, no footer") << false << false << false << false << false;
        QTest::newRow("run-length, footer") << true << true << false << false << false;
        QTest::newRow("run-length, no footer") << true << false << false << false << false;
        QTest::newRow("run-length with alpha, top down") << true << false << true << false << true;
        QTest::newRow("run-length grey") << true << true << false << true << false;
    }
    void tgaTexturesOfEveryKindLoad()
    {
        QFETCH(bool, rle);
        QFETCH(bool, footer);
        QFETCH(bool, alpha);
        QFETCH(bool, grey);
        QFETCH(bool, topDown);
        // Runs and single pixels in every row, and rows that differ.
        QImage source(9, 5, QImage::Format_ARGB32);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 9; ++x) {
                const int v = x < 4 ? 40 : 30 * x + 7 * y;
                source.setPixel(x, y, grey ? qRgb(v, v, v) : qRgba(v, 200 - 20 * y, x * 25, alpha ? 60 + 20 * x : 255));
            }
        }
        const QByteArray bytes = kztest::tgaBytes(source, {rle, footer, alpha, grey, topDown});
        kzscene::Document doc(kzscene::Headless);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("wood.TGA"));
        QVERIFY(kztest::writeBytes(path, bytes));
        QVERIFY(kzimage::canReadFile(path));
        const QImage image = loadTextureImage(path);
        QVERIFY2(!image.isNull(), qPrintable(doc.status()));
        QCOMPARE(image.size(), source.size());
        QCOMPARE(image.hasAlphaChannel(), alpha);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 9; ++x)
                QCOMPARE(image.pixel(x, y), source.pixel(x, y));
        }
        QBuffer embedded;
        embedded.setData(bytes);
        QVERIFY(embedded.open(QIODevice::ReadOnly));
        QCOMPARE(kzimage::read(&embedded, QStringLiteral("embedded"), "tga").image, image);
    }

    // A texture takes at most half of the memory the budget leaves, less its upload for the views
    // (at most a quarter of the room): a larger one comes scaled down as it is decoded, and
    // one whose kind is decoded whole first, or that would not fit even small, is left out; either
    // is named in the status line and the log. Here the room leaves a texture about 2.25 MB.
    void texturesFitTheMemoryLeft_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("room");
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QString>("outcome");  // whole, scaled or left out
        const qint64 room = 9 * MB;
        QTest::newRow("small png within the room")
            << kztest::pngBytes(filled(256, 256, QImage::Format_RGB32)) << room << QSize(256, 256) << "whole";
        QTest::newRow("8-bit png over the room, decoded scaled")
            << kztest::pngBytes(filled(1024, 1024, QImage::Format_ARGB32)) << room << QSize(1024, 1024) << "scaled";
        QTest::newRow("16-bit png over the room, decoded scaled")
            << kztest::pngBytes(filled(1024, 1024, QImage::Format_RGBX64)) << room << QSize(1024, 1024) << "scaled";
        QTest::newRow("palette png decoded whole, over the room")
            << kztest::pngBytes(kztest::plainImage(2048, 2048, QImage::Format_Indexed8)) << room << QSize(2048, 2048)
            << "left out";
        QTest::newRow("no room left") << kztest::pngBytes(filled(256, 256, QImage::Format_RGB32)) << qint64(0)
                                      << QSize(256, 256) << "left out";
    }
    void texturesFitTheMemoryLeft()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, room);
        QFETCH(QSize, source);
        QFETCH(QString, outcome);
        kzscene::Document doc(kzscene::Headless);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("image.png"));
        QVERIFY(kztest::writeBytes(path, bytes));
        MessageCatcher log;
        leaveRoom(room);
        const QImage image = loadTextureImage(path);
        kzmemory::setExtraLimit(0);
        const QString named = QDir::toNativeSeparators(path);
        const QString size = QStringLiteral("is %1 x %2 pixels").arg(source.width()).arg(source.height());
        if (outcome == QLatin1String("whole")) {
            QCOMPARE(image.size(), source);
            QVERIFY2(doc.status().isEmpty(), qPrintable(doc.status()));
            return;
        }
        const QString message = outcome == QLatin1String("scaled")
                                    ? QStringLiteral(": loaded scaled down to %1 x %1 pixels, as much as the memory left allows")
                                          .arg(image.width())
                                    : QStringLiteral("was not loaded: it %1, more than the memory left allows").arg(size);
        if (outcome == QLatin1String("scaled")) {
            QCOMPARE(image.width(), image.height());
            QVERIFY2(image.width() >= 256 && image.width() < source.width(), qPrintable(QString::number(image.width())));
        } else {
            QVERIFY(image.isNull());
        }
        QVERIFY2(doc.status().contains(named) && doc.status().contains(message), qPrintable(doc.status()));
        QVERIFY2(log.contains(named + QLatin1Char(' ')) && log.contains(message), qPrintable(log.lines().join('\n')));
    }

    void missingTextureIsNamed()
    {
        kzscene::Document doc(kzscene::Headless);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nowhere/wood.tga"));
        MessageCatcher log;
        QVERIFY(loadTextureImage(path).isNull());
        const QString named = QDir::toNativeSeparators(path);
        QVERIFY2(doc.status().contains(named), qPrintable(doc.status()));
        QVERIFY(log.contains(named));
    }

    // A texture named by a document that is a FIFO: refused at once as not a regular file; the
    // rescuer would have to unblock a read that waited for a writer.
    void fifoTextureIsRefused()
    {
        kzscene::Document doc(kzscene::Headless);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pipe.png"));
        kztest::Fifo fifo(path);
        QVERIFY(fifo.made());
        MessageCatcher log;
        QVERIFY(loadTextureImage(path).isNull());
        QVERIFY(!fifo.rescued());
        QVERIFY2(doc.status().contains(QDir::toNativeSeparators(path)) && doc.status().contains(QStringLiteral("not a regular file")),
                 qPrintable(doc.status()));
    }
};

KZ_TEST(tst_KZTextureImageLoad)
#include "tst_kztextureimageload.moc"
