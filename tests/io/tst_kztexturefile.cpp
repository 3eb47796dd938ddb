// Where a model's texture names lead: names written on Windows (backslashes, a leading one, letter
// case that differs from the file's) find the image from the model's folder, and never from the
// root of this machine; a name on another machine's drive finds the image in the model's folder or
// a subfolder of it, within a bounded search; each folder is read once per import.

#include "kztest.h"

#include "io/kztexturefile.h"

#include <QDir>
#include <QFile>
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

    // The images (relative to the root) and the model's folder made.
    static bool writeModelFolder(const QDir &root, const QStringList &images, const QString &folder)
    {
        for (const QString &image : images)
            if (!writeImage(root, image))
                return false;
        return QDir().mkpath(root.filePath(folder));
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
        QVERIFY(writeModelFolder(root, images, QStringLiteral("models/Collada")));
        const QString folder = root.filePath(QStringLiteral("models/Collada"));
        kzio::TextureLookup lookup(folder);
        const QString path = lookup.imagePath({stored});
        QCOMPARE(path, found.isEmpty() ? QString() : root.filePath(found));
        QCOMPARE(lookup.misses().missing, missing.isEmpty() ? QStringList() : QStringList{root.filePath(missing)});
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
        kzio::TextureLookup lookup(folder);
        QCOMPARE(lookup.imagePath({stored}), QString());
        QCOMPARE(lookup.misses().missing,
                 QStringList{QDir::cleanPath(folder + root.filePath(QStringLiteral("outside/pic.png")))});
        // A name with slashes only is this machine's own: taken as it stands.
        QCOMPARE(lookup.imagePath({root.filePath(QStringLiteral("outside/pic.png"))}),
                 root.filePath(QStringLiteral("outside/pic.png")));
    }

    // A name the model took from elsewhere (another machine's drive, a folder layout that is not
    // there) finds the image of its file name in the model's folder or below it, shallowest first,
    // in the same letter case before another; deeper than the search reaches, in a hidden folder or
    // through a link nothing is found. The model lies in "model"; found is relative to the scratch
    // folder, empty for nothing.
    void namesFromElsewhereFindTheImageBelowTheModel_data()
    {
        QTest::addColumn<QStringList>("images");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("found");
        const QString drive = QStringLiteral("D:\\projects\\assimp_int\\test\\models\\OBJ\\drkwood2.jpg");
        QTest::newRow("drive name, image in textures/")
            << QStringList{"model/textures/drkwood2.jpg"} << drive << "model/textures/drkwood2.jpg";
        QTest::newRow("drive name with slashes, image beside the model")
            << QStringList{"model/drkwood2.jpg"} << "C:/maps/drkwood2.jpg" << "model/drkwood2.jpg";
        QTest::newRow("network share, image in textures/")
            << QStringList{"model/textures/drkwood2.jpg"} << "\\\\server\\maps\\drkwood2.jpg"
            << "model/textures/drkwood2.jpg";
        QTest::newRow("relative name whose folder is not there")
            << QStringList{"model/textures/drkwood2.jpg"} << "maps\\drkwood2.jpg" << "model/textures/drkwood2.jpg";
        QTest::newRow("the shallowest of two")
            << QStringList{"model/a/b/drkwood2.jpg", "model/z/drkwood2.jpg"} << drive << "model/z/drkwood2.jpg";
        QTest::newRow("same letter case before another, at one depth")
            << QStringList{"model/a/DRKWOOD2.JPG", "model/b/drkwood2.jpg"} << drive << "model/b/drkwood2.jpg";
        QTest::newRow("another letter case only")
            << QStringList{"model/textures/DrkWood2.JPG"} << drive << "model/textures/DrkWood2.JPG";
        QTest::newRow("as deep as the search reaches")
            << QStringList{"model/a/b/c/drkwood2.jpg"} << drive << "model/a/b/c/drkwood2.jpg";
        QTest::newRow("deeper than the search reaches") << QStringList{"model/a/b/c/d/drkwood2.jpg"} << drive << QString();
        QTest::newRow("in a hidden folder") << QStringList{"model/.cache/drkwood2.jpg"} << drive << QString();
        QTest::newRow("beside the model's folder, not below it")
            << QStringList{"other/drkwood2.jpg"} << drive << QString();
    }
    void namesFromElsewhereFindTheImageBelowTheModel()
    {
        QFETCH(QStringList, images);
        QFETCH(QString, stored);
        QFETCH(QString, found);
        QTemporaryDir scratch;
        const QDir root(scratch.path());
        QVERIFY(writeModelFolder(root, images, QStringLiteral("model")));
        kzio::TextureLookup lookup(root.filePath(QStringLiteral("model")));
        QCOMPARE(lookup.imagePath({stored}), found.isEmpty() ? QString() : root.filePath(found));
    }

    // A link to a folder is not followed (it may lead out of the tree, or round in a loop).
    void searchDoesNotFollowLinks()
    {
        QTemporaryDir scratch;
        const QDir root(scratch.path());
        QVERIFY(writeImage(root, QStringLiteral("outside/drkwood2.jpg")));
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("model"))));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("outside")), root.filePath(QStringLiteral("model/maps"))));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("model")), root.filePath(QStringLiteral("model/loop"))));
        kzio::TextureLookup lookup(root.filePath(QStringLiteral("model")));
        QCOMPARE(lookup.imagePath({QStringLiteral("D:\\maps\\drkwood2.jpg")}), QString());
    }

    // The search reads a bounded number of entries: an image behind a folder holding more than that
    // is not found; an image in a folder read before the large one is.
    void searchStopsAfterItsEntries()
    {
        QTemporaryDir scratch;
        const QDir root(scratch.path());
        QVERIFY(writeImage(root, QStringLiteral("model/0/before.jpg")));
        QVERIFY(writeImage(root, QStringLiteral("model/b/after.jpg")));
        const QDir large(root.filePath(QStringLiteral("model/a")));
        QVERIFY(QDir().mkpath(large.path()));
        for (int i = 0; i <= kzio::TextureLookup::searchEntries; ++i)
            QVERIFY(QFile(large.filePath(QString::number(i))).open(QIODevice::WriteOnly));
        kzio::TextureLookup lookup(root.filePath(QStringLiteral("model")));
        QCOMPARE(lookup.imagePath({QStringLiteral("D:\\maps\\before.jpg")}), root.filePath(QStringLiteral("model/0/before.jpg")));
        QCOMPARE(lookup.imagePath({QStringLiteral("D:\\maps\\after.jpg")}), QString());
    }

    // A texture that is not found is named as the model gives it when that is another machine's
    // name (never as a path joined to the model's folder); otherwise by the first place looked at.
    void missingTextureIsNamedAsTheModelGivesIt_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("named");  // empty: the model's folder joined with the file name
        QTest::newRow("drive name") << QStringList{"D:\\projects\\OBJ\\drkwood2.jpg"}
                                    << "D:\\projects\\OBJ\\drkwood2.jpg";
        QTest::newRow("drive name given twice (relative and absolute)")
            << QStringList{"D:\\projects\\OBJ\\drkwood2.jpg", "D:\\projects\\OBJ\\drkwood2.jpg"}
            << "D:\\projects\\OBJ\\drkwood2.jpg";
        QTest::newRow("empty relative name, then a drive name")
            << QStringList{QString(), "D:/projects/OBJ/drkwood2.jpg"} << "D:/projects/OBJ/drkwood2.jpg";
        QTest::newRow("plain name") << QStringList{"drkwood2.jpg"} << QString();
    }
    void missingTextureIsNamedAsTheModelGivesIt()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, named);
        QTemporaryDir scratch;
        kzio::TextureLookup lookup(scratch.path());
        QCOMPARE(lookup.imagePath(stored), QString());
        QCOMPARE(lookup.misses().missing,
                 QStringList{named.isEmpty() ? QDir(scratch.path()).filePath(QStringLiteral("drkwood2.jpg")) : named});
        QVERIFY(lookup.misses().notFiles.isEmpty() && lookup.misses().unreadable.isEmpty());
    }

    // One look-up serves one import, and reads each folder once however many textures it looks
    // for: an image that turns up in the folder after the first texture was looked for, in another
    // letter case than its name, is not seen; a new look-up sees it.
    void eachFolderIsReadOncePerLookup()
    {
        QTemporaryDir scratch;
        const QDir folder(scratch.path());
        kzio::TextureLookup lookup(folder.path());
        QCOMPARE(lookup.imagePath({QStringLiteral("first.png")}), QString());
        QVERIFY(writeImage(folder, QStringLiteral("second.png")));
        QCOMPARE(lookup.imagePath({QStringLiteral("SECOND.PNG")}), QString());
        // Named exactly, the file is found without reading the folder.
        QCOMPARE(lookup.imagePath({QStringLiteral("second.png")}), folder.filePath(QStringLiteral("second.png")));
        QCOMPARE(kzio::TextureLookup(folder.path()).imagePath({QStringLiteral("SECOND.PNG")}),
                 folder.filePath(QStringLiteral("second.png")));
    }
};

KZ_TEST(tst_KZTextureFile)
#include "tst_kztexturefile.moc"
