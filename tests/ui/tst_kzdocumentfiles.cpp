/*
 * Runs one scene through two lifetimes of the main window and compares what the node tree shows in
 * each. outline() reduces the tree to plain strings, so the result survives the window it came
 * from and can be matched against a second one. Menu actions do the work, and KZScriptedDialogs
 * answers their file dialogs from a queue of names that has to be filled before the action is
 * triggered. The first window must be closed and destroyed before the second starts, so that the
 * scene can only come back through the file.
 */
#include "kzscripteddialogs.h"
#include "kztest.h"
#include "kzwindowsession.h"

#include "app/kzapplication.h"
#include "io/kzdocumentrecords.h"
#include "io/kzfilereader.h"
#include "render/kzrenderer.h"
#include "scene/kzcontainernode.h"
#include "scene/kznodetree.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzmainwidget.h"
#include "ui/kztreewidget.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

#include <memory>

using kzsession::entry;

namespace {

// Each node of the node tree as "depth dots + name (type code)", in tree order.
QStringList outline(kzmainwidget &window)
{
    QStringList lines;
    for (QTreeWidgetItem *item : allTreeItems(window.nodeTreeWidget())) {
        // Counts the ancestors, so a top-level item gets no dots and a grandchild of one gets two.
        int depth = 0;
        for (QTreeWidgetItem *p = item->parent(); p; p = p->parent())
            ++depth;
        const KZContainerNode *node = containerFromItem(item);
        // The type code is written in hexadecimal. An item without a container still yields a
        // line, "?", so the number of lines equals the number of items.
        lines << QString(depth, QLatin1Char('.')) + (node ? QStringLiteral("%1 (%2)").arg(node->name()).arg(node->nodeType(), 0, 16)
                                                          : QStringLiteral("?"));
    }
    return lines;
}

std::unique_ptr<kzmainwidget> startWindow()
{
    auto window = std::make_unique<kzmainwidget>();
    window->resize(1280, 800);
    window->show();
    kzsession::activate(window.get());
    return window;
}

} // namespace

// The document's round trip as a user makes it, through the real main window on an X server:
// build a scene from the Create menu, File > Save as with backups on, quit, start again,
// File > Open, and the scene is back; the backup folder holds the zip.
class tst_KZDocumentFiles : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function, also when a failed check has left it early.
    void cleanup() { delete KZRenderer::instance(); }

    void saveQuitStartOpen()
    {
        KZRenderer::setFailureNotifier([](const QString &) {});
        QTemporaryDir dir;
        KZSettings settings;
        settings.glSamples = 0;
        settings.enableBackup = true;
        settings.setBackupDir(QStringLiteral("backup"));
        const QString backups = QDir(applicationFolder()).filePath(QStringLiteral("backup"));
        // A zip left by an earlier run that stopped halfway would spoil the count of exactly one
        // below, so the folder starts out empty.
        QDir(backups).removeRecursively();
        QVERIFY(QDir().mkpath(backups));
        const QString file = QDir(dir.path()).filePath(QStringLiteral("scene.kzm"));
        KZScriptedDialogs dialogs;

        // Declared outside the block, because the outline is compared after the first window is
        // gone.
        QStringList scene;
        {
            std::unique_ptr<kzmainwidget> window = startWindow();
            const QMenu *create = window->findChild<QMenu *>(QStringLiteral("menuCreate"));
            QVERIFY(create);
            QAction *primitive = entry(create, QStringLiteral("Primitive"));
            QVERIFY(primitive && primitive->menu());
            for (const char *name : {"Sphere", "Cube", "Torus"}) {
                QAction *action = entry(primitive->menu(), QString::fromLatin1(name));
                QVERIFY2(action && action->isEnabled(), name);
                action->trigger();
            }
            window->findChild<QAction *>(QStringLiteral("actionCreateNullNode"))->trigger();
            window->findChild<QAction *>(QStringLiteral("actionCreateMeshNode"))->trigger();
            scene = outline(*window);
            // Three primitives, the null node and the mesh node.
            QCOMPARE(scene.size(), 5);
            // Makes the check after saving meaningful: the flag must be seen set before the save
            // can be shown to clear it.
            QVERIFY(KZSolution::instance()->isModified());

            // File > Save as.
            dialogs.fileNames << file;
            QAction *saveAs = window->findChild<QAction *>(QStringLiteral("actionSaveAs"));
            QVERIFY(saveAs->isEnabled());
            saveAs->trigger();
            // The title carries the base name only, so scene.kzm appears as [scene].
            QCOMPARE(window->windowTitle(), QStringLiteral("KAZUV2 - [scene]"));
            QVERIFY(!KZSolution::instance()->isModified());
            QVERIFY(QFile::exists(file));
            // The thumbnail is the view's picture.
            QFile saved(file);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            KZDocumentRecord record;
            QString error;
            QVERIFY2(KZFileReader::parse(saved.readAll(), record, &error), qPrintable(error));
            QVERIFY(!record.thumbnail.isNull());
            QVERIFY(record.thumbnail.width() <= 256 && record.thumbnail.height() <= 256);
            QVERIFY(!record.grids.isEmpty());
            // Quit.
            QVERIFY(window->close());
        }
        // One save leaves one zip. The wildcard takes whatever the backup puts between the name
        // and the extension.
        const QStringList zips = QDir(backups).entryList({QStringLiteral("scene_*.zip")}, QDir::Files);
        QCOMPARE(zips.size(), 1);

        // Start again and open the file.
        std::unique_ptr<kzmainwidget> window = startWindow();
        // An empty tree here proves that the nodes found after opening were read from the file.
        QCOMPARE(outline(*window), QStringList());
        dialogs.fileNames << file;
        QAction *open = window->findChild<QAction *>(QStringLiteral("actionOpen"));
        QVERIFY(open->isEnabled());
        open->trigger();
        // Compares names, type codes, nesting and order in one go.
        QCOMPARE(outline(*window), scene);
        QCOMPARE(window->windowTitle(), QStringLiteral("KAZUV2 - [scene]"));
        QVERIFY(!KZSolution::instance()->isModified());
        QVERIFY(window->recentFiles().contains(file));
        QVERIFY(window->close());
        // Reached only when the checks above pass; after a failure the removal at the start of the
        // next run does this work.
        QDir(backups).removeRecursively();
    }
};

KZ_TEST(tst_KZDocumentFiles)
#include "tst_kzdocumentfiles.moc"
