/*
 * Tests a texture tile, the node it creates, the image loading behind it and the icon that shows a
 * texture. Most tests build a tile, give it a node with createTextureNode and then set an image
 * directly, load a file or report a file change, checking tile and node together. The reload tests
 * either let the event loop deliver the file watcher's notice or call handleFileChanged
 * themselves, which does its work before it returns. Tests that resolve relative paths or read the
 * status bar create a document fixture first, since the folder and the message come from there.
 */
#include "kztest.h"

#include "kzmessagecatcher.h"

#include "kzscenefixture.h"
#include "app/kzutility.h"
#include "scene/kznoderegistry.h"
#include "scene/kzproctexturenode.h"
#include "scene/kzstringnode.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>

#include <thread>

namespace {

QImage filled(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Writes an image under a temporary name and renames it over the path, as editors that save by
// replacing the file do; the reader never sees a half-written file.
bool replaceFile(const QString &path, const QImage &image)
{
    // The name still ends in .png because QImage::save picks the format from the suffix.
    const QString temporary = path + QStringLiteral(".part.png");
    if (!image.save(temporary))
        return false;
    // QFile::rename does not overwrite an existing file, so the old one has to go first. For a
    // moment nothing exists at the path, and a watcher may report that as a change of its own. The
    // result of remove is ignored because the path may not exist yet.
    QFile::remove(path);
    return QFile::rename(temporary, path);
}

using kztest::MessageCatcher;

} // namespace

class tst_KZTextureItem : public QObject
{
    Q_OBJECT
private slots:
    void tileCreatesTheNodeOfItsTypeCode_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QStringList>("ports");
        QTest::newRow("file") << quint32(N_FILETEXTURE) << QStringList{QStringLiteral("name"), QStringLiteral("filename")};
        QTest::newRow("procedural") << quint32(N_PROCTEXTURE) << QStringList{QStringLiteral("name")};
        QTest::newRow("embedded") << quint32(N_EMBEDDEDTEXTURE) << QStringList{QStringLiteral("name")};
        // An empty port list marks the row whose code must yield no node at all.
        QTest::newRow("other code") << quint32(N_BASICSHADER) << QStringList();
    }
    void tileCreatesTheNodeOfItsTypeCode()
    {
        QFETCH(quint32, code);
        QFETCH(QStringList, ports);
        quint64 handle = 0;
        {
            // The inner scope destroys the tile before the registry is asked about its node.
            KZTextureItem tile;
            QVERIFY(!tile.node());
            KZTextureNode *node = tile.createTextureNode(code);
            tile.setName(QStringLiteral("Wood"));
            QCOMPARE(tile.name(), QStringLiteral("Wood"));
            // The name was already read back above, so a tile without a node keeps its name too.
            if (ports.isEmpty()) {
                QVERIFY(!node && !tile.node());
                return;
            }
            QCOMPARE(node, tile.node());
            QCOMPARE(node->nodeType(), code);
            QCOMPARE(node->textureItem(), &tile);
            QCOMPARE(node->name(), QStringLiteral("Wood"));
            QStringList names;
            for (const KZNodePort &port : node->nodePorts())
                names << port.name;
            // The list comparison also fixes the order of the ports: name comes before filename.
            QCOMPARE(names, ports);
            // The handle is kept as a number because the node pointer dangles once the tile is
            // gone; the registry can still be asked about the number.
            handle = node->handle();
        }
        QVERIFY(!KZNodeRegistry::isLive(handle));
    }

    void fileNameGoesIntoTheFilenamePort()
    {
        KZTextureItem tile;
        auto *node = qobject_cast<KZFileTextureNode *>(tile.createTextureNode(N_FILETEXTURE));
        tile.setFileName(QStringLiteral("textures/wood.png"));
        QCOMPARE(tile.fileName(), QStringLiteral("textures/wood.png"));
        QCOMPARE(node->fileName(), QStringLiteral("textures/wood.png"));
        QCOMPARE(static_cast<KZStringNode *>(node->findNodePort(QStringLiteral("filename")))->data(),
                 QStringLiteral("textures/wood.png"));
    }

    void onlyFileTexturesWatchTheirFile()
    {
        KZTextureItem file;
        file.createTextureNode(N_FILETEXTURE);
        file.watchFile(QStringLiteral("/nonexistent/a.png"));
        // Watching counts as on even though the file does not exist, which lets a texture whose
        // file is missing be picked up later.
        QVERIFY(file.isWatching());
        KZTextureItem embedded;
        embedded.createTextureNode(N_EMBEDDEDTEXTURE);
        embedded.watchFile(QStringLiteral("/nonexistent/a.png"));
        // The path is remembered for any node type; only the watching itself depends on the type.
        QCOMPARE(embedded.watchedPath(), QStringLiteral("/nonexistent/a.png"));
        QVERIFY(!embedded.isWatching());
    }

    void displayCopiesFitTheTile_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::newRow("wide") << QSize(400, 100);
        QTest::newRow("tall") << QSize(30, 90);
        QTest::newRow("square") << QSize(512, 512);
    }
    void displayCopiesFitTheTile()
    {
        QFETCH(QSize, source);
        KZTextureItem tile;
        tile.createTextureNode(N_EMBEDDEDTEXTURE);
        tile.setImage(filled(source.width(), source.height(), qRgba(10, 20, 30, 255)));
        QCOMPARE(tile.image().size(), source);
        // The picture area is the tile's width less a margin of 3 scaled pixels on both sides.
        const int inner = tile.width() - 2 * dpiScaled(3);
        const QSize scaled = tile.scaledImage().size();
        // The longer side fills the area exactly, whatever the size of the source: 400 x 100
        // becomes inner wide and about a quarter of that high.
        QCOMPARE(qMax(scaled.width(), scaled.height()), inner);
        QCOMPARE(tile.checkerImage().size(), QSize(inner, inner));
        const int cell = inner / 8;
        QCOMPARE(qRed(tile.checkerImage().pixel(0, 0)), 128);
        QCOMPARE(qRed(tile.checkerImage().pixel(cell, 0)), 96);
        QCOMPARE(qRed(tile.checkerImage().pixel(cell, cell)), 128);
        // Without an OpenGL context there is no texture.
        QVERIFY(!tile.existingTexture());
        QVERIFY(!tile.glTexture());

        // A larger tile rebuilds the copies from the source; a null image changes nothing.
        tile.setItemSize(2);
        // The comparison is with the inner size of the tile before it grew, so copies left at the
        // old size would fail here.
        QVERIFY(qMax(tile.scaledImage().width(), tile.scaledImage().height()) > inner);
        tile.setImage(QImage());
        QCOMPARE(tile.image().size(), source);
        tile.grab();
    }

    void checkerboardHasEightCells()
    {
        const QImage board = textureCheckerboard(40);
        QCOMPARE(board.size(), QSize(40, 40));
        // Cells are 40 / 8 = 5 pixels wide, so x = 4 is the last pixel of the first cell and x = 5
        // the first of the second. Pixel 39,39 lies in cell 7,7, whose index sum of 14 is even,
        // giving the lighter grey of cell 0,0.
        QCOMPARE(qRed(board.pixel(4, 4)), 128);
        QCOMPARE(qRed(board.pixel(5, 4)), 96);
        QCOMPARE(qRed(board.pixel(39, 39)), 128);
        // Here 3 / 8 is 0 in whole numbers, which would leave cells without any width.
        QCOMPARE(textureCheckerboard(3).size(), QSize(3, 3));  // cells of at least one pixel
    }

    // Rewriting the watched file reloads the tile, also after an editor replaced the file.
    void rewritingTheWatchedFileReloadsTheTile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("skin.png"));
        QVERIFY(filled(4, 4, qRgba(255, 0, 0, 255)).save(path));

        KZTextureItem tile;
        KZTextureNode *node = tile.createTextureNode(N_FILETEXTURE);
        tile.setImage(QImage(path));
        tile.watchFile(path);
        QSignalSpy reloaded(&tile, &KZTextureItem::imageReloaded);

        QVERIFY(filled(6, 6, qRgba(0, 0, 255, 255)).save(path));
        // The notice of the watcher arrives through the event loop, which the QTRY macros keep
        // running while they wait.
        QTRY_COMPARE(reloaded.count(), 1);
        QCOMPARE(tile.image().size(), QSize(6, 6));
        QCOMPARE(tile.image().pixel(0, 0), qRgba(0, 0, 255, 255));
        QVERIFY(node->isLoaded());

        QVERIFY(replaceFile(path, filled(8, 8, qRgba(0, 255, 0, 255))));
        // Removing and renaming can cause more than one reload, so the count is only a lower
        // bound. The colour is waited for separately, as the count alone does not tell which
        // content was read.
        QTRY_VERIFY(reloaded.count() >= 2);
        QTRY_COMPARE(tile.image().pixel(0, 0), qRgba(0, 255, 0, 255));
        QCOMPARE(tile.image().size(), QSize(8, 8));
    }

    void failedReloadKeepsTheImageAndWatchesAgain()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gone.png"));
        KZTextureItem tile;
        KZTextureNode *node = tile.createTextureNode(N_FILETEXTURE);
        tile.setImage(filled(4, 4, qRgba(1, 2, 3, 255)));
        // Set by hand so that the failed reload below has a flag to clear.
        node->setLoaded(true);
        tile.watchFile(path);
        {
            MessageCatcher messages;
            tile.handleFileChanged(path);
            QVERIFY(messages.contains(QStringLiteral("texture load [NG]")));
            QVERIFY(messages.contains(path));
        }
        QVERIFY(!node->isLoaded());
        QCOMPARE(tile.image().pixel(0, 0), qRgba(1, 2, 3, 255));
        QVERIFY(tile.isWatching());

        // Once the file exists, a later change reloads it: the watcher was renewed.
        QSignalSpy reloaded(&tile, &KZTextureItem::imageReloaded);
        QVERIFY(filled(2, 2, qRgba(9, 9, 9, 255)).save(path));
        // No event loop runs between the save and this call, so the watcher's own notice cannot
        // add a second reload to the count.
        tile.handleFileChanged(path);
        QCOMPARE(reloaded.count(), 1);
        QVERIFY(node->isLoaded());
    }

    // A file that is not readable for a few milliseconds is read on a later attempt.
    void fileAppearingDuringTheAttemptsIsRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("late.png"));
        KZTextureItem tile;
        KZTextureNode *node = tile.createTextureNode(N_FILETEXTURE);
        tile.setImage(filled(4, 4, qRgba(1, 2, 3, 255)));
        const QImage next = filled(5, 5, qRgba(7, 8, 9, 255));
        // The lambda holds path and next by reference, so the thread must be joined before they go
        // out of scope. The file appears after about 35 ms, while handleFileChanged is still
        // making its attempts on the test's thread, and comes by rename so that no attempt meets
        // half a file.
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(35));
            replaceFile(path, next);
        });
        tile.handleFileChanged(path);
        writer.join();
        QVERIFY(node->isLoaded());
        QCOMPARE(tile.image().pixel(0, 0), qRgba(7, 8, 9, 255));
    }

    void texturePathsAreTriedAsGivenThenInTheDocumentFolder()
    {
        kzscene::Document doc;
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("tex")));
        const QString file = dir.filePath(QStringLiteral("tex/a.png"));
        QVERIFY(filled(3, 3, qRgba(4, 5, 6, 255)).save(file));

        QString resolved;
        QCOMPARE(loadTextureImage(file, &resolved).size(), QSize(3, 3));
        QCOMPARE(resolved, file);
        // Relative to the document's folder only once the document has a file.
        QVERIFY(loadTextureImage(QStringLiteral("tex/a.png"), &resolved).isNull());
        // The earlier success left a path in here, so this shows that a failed load clears it.
        QVERIFY(resolved.isEmpty());
        // The model file is never written; its name alone supplies the folder for relative paths.
        doc.solution()->setFileName(dir.filePath(QStringLiteral("model.kzm")));
        QCOMPARE(loadTextureImage(QStringLiteral("tex/a.png"), &resolved).size(), QSize(3, 3));
        QCOMPARE(resolved, dir.path() + QStringLiteral("/tex/a.png"));
        QVERIFY(loadTextureImage(QStringLiteral("tex/missing.png"), &resolved).isNull());
        QVERIFY(loadTextureImage(QString(), &resolved).isNull());
    }

    void loadingAFileKeepsItsPathAndReportsAFailure()
    {
        kzscene::Document doc;
        QTemporaryDir dir;
        QVERIFY(filled(3, 3, qRgba(4, 5, 6, 255)).save(dir.filePath(QStringLiteral("a.png"))));
        doc.solution()->setFileName(dir.filePath(QStringLiteral("model.kzm")));

        KZTextureItem tile;
        KZTextureNode *node = tile.createTextureNode(N_FILETEXTURE);
        QVERIFY(tile.loadFile(QStringLiteral("a.png")));
        QVERIFY(node->isLoaded());
        QCOMPARE(tile.image().size(), QSize(3, 3));
        QCOMPARE(tile.fileName(), QStringLiteral("a.png"));
        // The tile keeps the name as it was given but watches the resolved path.
        QCOMPARE(tile.watchedPath(), dir.path() + QStringLiteral("/a.png"));

        KZTextureItem missing;
        KZTextureNode *missingNode = missing.createTextureNode(N_FILETEXTURE);
        {
            MessageCatcher messages;
            QVERIFY(!missing.loadFile(QStringLiteral("../elsewhere/b.png")));
        }
        QVERIFY(!missingNode->isLoaded());
        QVERIFY(missing.image().isNull());
        // The name survives the failed load in both the tile and its node, so the reference to the
        // missing file is not lost.
        QCOMPARE(missing.fileName(), QStringLiteral("../elsewhere/b.png"));
        QCOMPARE(qobject_cast<KZFileTextureNode *>(missingNode)->fileName(), QStringLiteral("../elsewhere/b.png"));
        QVERIFY(doc.window->statusBar()->currentMessage().contains(QStringLiteral("../elsewhere/b.png")));
        missing.grab();
    }

    void rightClickSelectsOnPressAndAsksForContextOnRelease()
    {
        KZTextureItem tile;
        tile.createTextureNode(N_EMBEDDEDTEXTURE);
        QSignalSpy selected(&tile, &KZTextureItem::onSelect);
        QSignalSpy context(&tile, &KZTextureItem::onContext);
        QTest::mousePress(&tile, Qt::RightButton, Qt::NoModifier, QPoint(4, 4));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(context.count(), 0);
        QTest::mouseRelease(&tile, Qt::RightButton, Qt::NoModifier, QPoint(4, 4));
        QCOMPARE(context.count(), 1);
        tile.setSelected(true);
        QVERIFY(tile.node()->isSelected());
        tile.grab();
    }

    void iconFollowsItsTexture()
    {
        KZTextureIcon icon;
        QCOMPARE(icon.size(), QSize(dpiScaled(64), dpiScaled(64)));
        {
            KZTextureItem tile;
            tile.setImage(filled(8, 8, qRgba(255, 255, 0, 255)));
            // The image was set before the node existed; the icon reaches it through the node's
            // tile.
            icon.setTexture(tile.createTextureNode(N_EMBEDDEDTEXTURE));
            QCOMPARE(icon.grab().toImage().pixel(icon.width() / 2, icon.height() / 2), qRgba(255, 255, 0, 255));
        }
        // The tile took its node with it, so the icon must have dropped its pointer by itself.
        // Without a texture it paints the checkerboard, whose first cell has grey 128.
        QVERIFY(!icon.texture());
        QCOMPARE(qRed(icon.grab().toImage().pixel(0, 0)), 128);
    }
};

KZ_TEST(tst_KZTextureItem)
#include "tst_kztextureitem.moc"
