#include "kzimagefiles.h"
#include "kzmessagecatcher.h"
#include "kzmotionfixture.h"
#include "kzscenefixture.h"
#include "kzscripteddialogs.h"
#include "kztest.h"

#include "app/kzmemorybudget.h"
#include "io/gltf/kzimportgltf.h"
#include "io/kzdocumentrecords.h"
#include "io/kzfilereader.h"
#include "io/kzimportmqo.h"
#include "io/kzimportobj.h"
#include "io/kzimportvmd.h"
#include "io/kzimportvpd.h"
#include "io/kzrecordwriter.h"
#include "io/pmx/kzimportpmx.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kztexturenode.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

using kztest::MessageCatcher;

namespace {

// Marks the thumbnail and the embedded image of the file written below: their PNG bytes are then
// replaced by those of the image under test.
QImage fileImagesMarker(QRgb colour)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A native file with a thumbnail and one embedded texture "Noise"; the one named by which
// ("thumbnail" or "embedded") has the PNG given, the other a small image.
QByteArray fileWithImage(const QString &which, const QByteArray &png)
{
    KZDocumentRecord d;
    const QImage thumbnail = fileImagesMarker(qRgb(1, 2, 3));
    const QImage embedded = fileImagesMarker(qRgb(4, 5, 6));
    d.thumbnail = thumbnail;
    KZTextureEntryRecord texture;
    texture.type = qint32(N_EMBEDDEDTEXTURE);
    texture.id = 7;
    texture.name = QStringLiteral("Noise");
    texture.image = embedded;
    d.textures.append(texture);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    kzrecord::writeDocument(out, d);
    const QByteArray marker = kztest::pngBytes(which == QLatin1String("thumbnail") ? thumbnail : embedded);
    const int at = bytes.indexOf(marker);
    if (at < 0 || bytes.indexOf(marker, at + 1) >= 0)
        return QByteArray();
    return bytes.replace(at, marker.size(), png);
}

// The file's bytes (empty when it cannot be read).
QByteArray fileImagesBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The PNG with a private chunk before IEND, which decoders pass over and no encoder writes: the
// bytes survive a save only when they are kept as they were read.
QByteArray fileImagesMarked(const QByteArray &png)
{
    const int end = png.lastIndexOf("IEND") - 4;
    return end < 8 ? QByteArray() : png.left(end) + kztest::pngChunk("kzMk", "kept as read") + png.mid(end);
}

// A PNG whose chunks are whole but whose pixel data is not a zlib stream.
QByteArray undecodablePng()
{
    QByteArray png = kztest::pngBytes(kztest::plainImage(16, 16));
    const int idat = png.indexOf("IDAT");
    for (int i = idat + 4; i < idat + 20 && i < png.size() - 16; ++i)
        png[i] = char(0xa5);
    return png;
}

} // namespace

// The images inside a native file are read bounded. An Open does not decode the thumbnail (it
// drops it), so that neither a huge nor a damaged one stops it; an embedded texture larger than the
// load limit comes scaled down, one whose header declares too many pixels is left out; both are
// named in the status line and the log. Every reader refuses a FIFO, named directly or by a file,
// instead of blocking on it.
class tst_KZFileImages : public QObject
{
    Q_OBJECT
private slots:
    void imagesInANativeFileAreBounded_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<QSize>("embeddedSize");  // invalid: left out
        QTest::addColumn<QString>("message");     // part of the status line and the log; empty: none
        const QByteArray small = kztest::pngBytes(fileImagesMarker(qRgb(4, 5, 6)));
        QTest::newRow("thumbnail of 100000 x 100000") << "thumbnail" << kztest::pngHeaderOnly(100000, 100000)
                                                      << QSize(3, 2) << QString();
        QTest::newRow("thumbnail that does not decode") << "thumbnail" << undecodablePng() << QSize(3, 2) << QString();
        QTest::newRow("embedded 9000 x 20") << "embedded" << kztest::pngBytes(kztest::plainImage(9000, 20))
                                            << QSize(8192, 18)
                                            << "Embedded texture \"Noise\" is 9000 x 20 pixels: loaded scaled down";
        QTest::newRow("embedded of 100000 x 100000")
            << "embedded" << kztest::pngHeaderOnly(100000, 100000) << QSize()
            << "Embedded texture \"Noise\" was not loaded: it is 100000 x 100000 pixels, too large";
    }
    void imagesInANativeFileAreBounded()
    {
        QFETCH(QString, which);
        QFETCH(QByteArray, png);
        QFETCH(QSize, embeddedSize);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("images.kzm"));
        const QByteArray bytes = fileWithImage(which, png);
        QVERIFY(!bytes.isEmpty());
        QVERIFY(kztest::writeBytes(file, bytes));
        kzscene::Document doc(kzscene::Headless);
        MessageCatcher log;
        QVERIFY2(doc.solution()->open(file), qPrintable(doc.status()));
        QCOMPARE(doc.project()->textureCount(), 1);
        auto *texture = qobject_cast<KZEmbeddedTextureNode *>(doc.project()->texture(0));
        QVERIFY(texture);
        QCOMPARE(texture->image().isNull(), !embeddedSize.isValid());
        if (embeddedSize.isValid())
            QCOMPARE(texture->image().size(), embeddedSize);
        QCOMPARE(texture->isLoaded(), embeddedSize.isValid());
        if (!message.isEmpty()) {
            QVERIFY2(doc.status().contains(message), qPrintable(doc.status()));
            QVERIFY(log.contains(message));
        }
        // An embedded image scaled down or left out is saved as it was stored.
        if (which == QLatin1String("embedded")) {
            const QString saved = dir.filePath(QStringLiteral("saved.kzm"));
            QVERIFY2(doc.solution()->saveAs(saved), qPrintable(doc.status()));
            QVERIFY(fileImagesBytes(saved).contains(png));
        }
    }

    // Under a memory limit an embedded texture takes at most the texture's share of the memory left
    // (half, less its upload for the views): a larger one comes scaled down as it is decoded, named
    // in the status line and the log. Here the room leaves the image about 9.6 MB. Saved, it is
    // written as it was stored, byte for byte, and opened without the limit it is whole again.
    void anEmbeddedTextureFitsTheMemoryLeft()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("images.kzm"));
        const QByteArray png = fileImagesMarked(kztest::pngBytes(kztest::plainImage(2048, 2048)));
        const QByteArray bytes = fileWithImage(QStringLiteral("embedded"), png);
        QVERIFY(!png.isEmpty() && !bytes.isEmpty());
        QVERIFY(kztest::writeBytes(file, bytes));
        kzscene::Document doc(kzscene::Headless);
        MessageCatcher log;
        // The budget keeps back a sixteenth of its limit, at least 48 MB.
        constexpr qint64 MB = qint64(1) << 20;
        const qint64 resident = kzmemory::residentBytes();
        kzmemory::setExtraLimit(qMax(resident + 72 * MB, (resident + 24 * MB) * 16 / 15));
        const bool opened = doc.solution()->open(file);
        kzmemory::setExtraLimit(0);
        QVERIFY2(opened, qPrintable(doc.status()));
        auto *texture = qobject_cast<KZEmbeddedTextureNode *>(doc.project()->texture(0));
        QVERIFY(texture);
        const QSize size = texture->image().size();
        QVERIFY2(size.width() == size.height() && size.width() >= 512 && size.width() < 2048,
                 qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
        const QString message = QStringLiteral("Embedded texture \"Noise\" is 2048 x 2048 pixels: loaded scaled down to "
                                               "%1 x %1 pixels, as much as the memory left allows")
                                    .arg(size.width());
        QVERIFY2(doc.status().contains(message), qPrintable(doc.status()));
        QVERIFY(log.contains(message));

        const QString saved = dir.filePath(QStringLiteral("saved.kzm"));
        QVERIFY2(doc.solution()->saveAs(saved), qPrintable(doc.status()));
        QVERIFY(fileImagesBytes(saved).contains(png));
        QVERIFY2(doc.solution()->open(saved), qPrintable(doc.status()));
        texture = qobject_cast<KZEmbeddedTextureNode *>(doc.project()->texture(0));
        QVERIFY(texture);
        QCOMPARE(texture->image().size(), QSize(2048, 2048));
        QCOMPARE(texture->storedPng(), png);
    }

    // Each reader given a FIFO, or a file naming one, refuses it (a message, nothing added) instead
    // of waiting for a writer; the FIFO's rescuer would otherwise have to unblock it.
    void readersRefuseFifos_data()
    {
        QTest::addColumn<QString>("fifoName");
        QTest::addColumn<QString>("fileName");   // the file the reader is given; the FIFO itself when empty
        QTest::addColumn<QByteArray>("fileText");
        QTest::addColumn<QString>("reader");
        QTest::newRow("native open") << "pipe.kzm" << QString() << QByteArray() << "open";
        QTest::newRow("native import") << "pipe.kzm" << QString() << QByteArray() << "import";
        QTest::newRow("obj") << "pipe.obj" << QString() << QByteArray() << "obj";
        QTest::newRow("obj mtllib") << "pipe.mtl" << "quad.obj"
                                    << QByteArray("mtllib pipe.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n") << "obj";
        QTest::newRow("mqo") << "pipe.mqo" << QString() << QByteArray() << "mqo";
        QTest::newRow("pmx") << "pipe.pmx" << QString() << QByteArray() << "pmx";
        QTest::newRow("vmd") << "pipe.vmd" << QString() << QByteArray() << "vmd";
        QTest::newRow("vpd") << "pipe.vpd" << QString() << QByteArray() << "vpd";
        QTest::newRow("glb") << "pipe.glb" << QString() << QByteArray() << "glb";
    }
    void readersRefuseFifos()
    {
        QFETCH(QString, fifoName);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, fileText);
        QFETCH(QString, reader);
        QTemporaryDir dir;
        kzscene::Document doc(kzscene::Headless);
        kztest::Fifo fifo(dir.filePath(fifoName));
        QVERIFY(fifo.made());
        const QString path = dir.filePath(fileName.isEmpty() ? fifoName : fileName);
        if (!fileName.isEmpty())
            QVERIFY(kztest::writeBytes(path, fileText));
        if (reader == QLatin1String("vmd") || reader == QLatin1String("vpd"))
            doc.solution()->setCurrentNode(kzmotion::addSkeleton(doc.project(), {QStringLiteral("Arm")}));  // bones to pose
        KZScriptedDialogs dialogs;
        MessageCatcher log;
        const std::function<bool()> run = [&]() -> bool {
            if (reader == QLatin1String("open"))
                return doc.solution()->open(path);
            if (reader == QLatin1String("import"))
                return doc.solution()->importFile(path, 1.0f);
            if (reader == QLatin1String("obj"))
                return KZImportOBJ().importOBJ(path);
            if (reader == QLatin1String("mqo"))
                return KZImportMQO().importFile(path);
            if (reader == QLatin1String("pmx"))
                return KZImportPMX().importFile(path);
            if (reader == QLatin1String("vmd"))
                return KZImportVMD().importFile(path);
            if (reader == QLatin1String("vpd"))
                return KZImportVPD().importFile(path);
            return importGLTF(path.toStdString());
        };
        const bool read = run();
        QVERIFY(!fifo.rescued());
        if (fileName.isEmpty()) {
            QVERIFY(!read);
            // Named where the user sees it: the status line or a message box.
            const QString said = doc.status() + QLatin1Char('\n') + dialogs.asked.join('\n');
            QVERIFY2(said.contains(QStringLiteral("not a regular file")), qPrintable(said));
        } else {
            // The model comes in; its material library is named as unreadable.
            QVERIFY(read);
            QVERIFY(log.contains(QStringLiteral("\"pipe.mtl\" cannot be read: it is not a regular file")));
            QVERIFY2(doc.status().contains(QStringLiteral("pipe.mtl (it is not a regular file)")), qPrintable(doc.status()));
        }
    }
};

KZ_TEST(tst_KZFileImages)
#include "tst_kzfileimages.moc"
