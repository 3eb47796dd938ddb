#include "kztest.h"

#include "kzimagefiles.h"
#include "kzmessagecatcher.h"
#include "kzscenefixture.h"
#include "scene/kztextureitem.h"

#include <QDir>
#include <QTemporaryDir>

using kztest::MessageCatcher;

// Texture images are read bounded: an image wider or taller than the load limit comes scaled
// down, one whose header declares more pixels than can be loaded is refused before anything is
// decoded, a FIFO is refused instead of blocking, and every image that is limited or cannot be
// read is named with its path in the status line and the log.
class tst_KZTextureImageLoad : public QObject
{
    Q_OBJECT
private slots:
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
