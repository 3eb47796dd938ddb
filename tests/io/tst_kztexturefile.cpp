// Where a model's texture names lead: names written on Windows (backslashes, a leading one, letter
// case that differs from the file's) find the image from the model's folder, and never from the
// root of this machine.

#include "kztest.h"

#include "io/kztexturefile.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

class tst_KZTextureFile : public QObject
{
    Q_OBJECT

    // A 2 x 2 PNG at the path (relative to the folder), its folders made.
    static bool writeImage(const QDir &folder, const QString &relative)
    {
        const QString path = folder.filePath(relative);
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(Qt::green);
        return QDir().mkpath(QFileInfo(path).absolutePath()) && image.save(path, "PNG");
    }

private slots:
    // The model lies in models/Collada; each row names the images there are (relative to the
    // scratch folder), the stored name, and what it finds (relative to the scratch folder; empty:
    // nothing, and the note then names where it looked first).
    void windowsNamesFindTheirImage_data()
    {
        QTest::addColumn<QStringList>("images");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("found");
        QTest::addColumn<QString>("missing");
        QTest::newRow("name in capitals, file in small letters")
            << QStringList{"models/Collada/test.png"} << "TEST.PNG" << "models/Collada/test.png" << QString();
        QTest::newRow("leading backslash counts from the model's folder, folders and file in another case")
            << QStringList{"models/LWO/LWO2/maps/earthCylindric.png"} << "\\..\\lwo\\LWO2\\Maps\\EarthCylindric.png"
            << "models/LWO/LWO2/maps/earthCylindric.png" << QString();
        QTest::newRow("backslashes relative to the model")
            << QStringList{"models/Primitives/GridGrey.png"} << "..\\Primitives\\GridGrey.png"
            << "models/Primitives/GridGrey.png" << QString();
        QTest::newRow("two names that differ in case only: none taken")
            << QStringList{"models/Collada/a.png", "models/Collada/A.png"} << "a.PNG" << QString()
            << "models/Collada/a.PNG";
        QTest::newRow("two names that differ in case only: the exact one")
            << QStringList{"models/Collada/a.png", "models/Collada/A.png"} << "A.png" << "models/Collada/A.png"
            << QString();
    }
    void windowsNamesFindTheirImage()
    {
        QFETCH(QStringList, images);
        QFETCH(QString, stored);
        QFETCH(QString, found);
        QFETCH(QString, missing);
        QTemporaryDir scratch;
        const QDir root(scratch.path());
        for (const QString &image : qAsConst(images))
            QVERIFY(writeImage(root, image));
        const QString folder = root.filePath(QStringLiteral("models/Collada"));
        QVERIFY(QDir().mkpath(folder));
        kzio::TextureMisses misses;
        const QString path = kzio::textureImagePath(folder, {stored}, &misses);
        QCOMPARE(path, found.isEmpty() ? QString() : root.filePath(found));
        QCOMPARE(misses.missing, missing.isEmpty() ? QStringList() : QStringList{root.filePath(missing)});
    }

    // A Windows name from the root of its drive, "\<this machine's path of an image>", is looked
    // for under the model's folder: the image where that path leads on this machine is not taken.
    void leadingBackslashDoesNotReachThisRoot()
    {
        QTemporaryDir scratch;
        const QDir root(scratch.path());
        QVERIFY(writeImage(root, QStringLiteral("outside/pic.png")));
        const QString folder = root.filePath(QStringLiteral("model"));
        QVERIFY(QDir().mkpath(folder));
        QString stored = root.filePath(QStringLiteral("outside/pic.png"));
        stored.replace(QLatin1Char('/'), QLatin1Char('\\'));
        kzio::TextureMisses misses;
        QCOMPARE(kzio::textureImagePath(folder, {stored}, &misses), QString());
        QCOMPARE(misses.missing, QStringList{QDir::cleanPath(folder + root.filePath(QStringLiteral("outside/pic.png")))});
        // A name with slashes only is this machine's own: taken as it stands.
        QCOMPARE(kzio::textureImagePath(folder, {root.filePath(QStringLiteral("outside/pic.png"))}),
                 root.filePath(QStringLiteral("outside/pic.png")));
    }
};

KZ_TEST(tst_KZTextureFile)
#include "tst_kztexturefile.moc"
