#include "kzfbxsessionmodel.h"
#include "kzscripteddialogs.h"
#include "kztest.h"
#include "kzwindowsession.h"

#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxmanager.h"
#include "mesh/kzmeshnode.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagmorph.h"
#include "scene/kzproject.h"
#include "widgets/kzfileiodialog.h"

#include <QFile>
#include <QTemporaryDir>

using namespace kzsession;

// The FBX and COLLADA export as a user runs it through the real main window on an X server: a
// rigged panel comes in through File > Import > .fbx, File > Export > .fbx writes it with its
// skeleton, skin and morph, File > Import > .fbx brings the written file back with all of them,
// and File > Export > .dae writes a COLLADA file.
class tst_KZFbxExportSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void exportAndImportBack()
    {
        QTemporaryDir dir;
        const QString model = dir.filePath(QStringLiteral("panel.fbx"));
        QVERIFY(fbxSessionWriteModel(dir.path()));
        KZScriptedDialogs dialogs;
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZProject *project = KZProject::instance();
        KZSolution::instance()->setCurrentDir(QDir(dir.path()));

        dialogs.onExec = [](QDialog &) { return int(QDialog::Accepted); };
        dialogs.fileNames = QStringList(model);
        const QMenu *importMenu = window.findChild<QMenu *>(QStringLiteral("menuImport"));
        QAction *importFbx = entry(importMenu, QStringLiteral(".fbx"));
        importFbx->trigger();
        QCOMPARE(project->meshes().size(), 1);

        // File > Export > .fbx at scale 1, the skeleton chosen as listed.
        const QString written = dir.filePath(QStringLiteral("written.fbx"));
        dialogs.onExec = [](QDialog &dialog) {
            if (auto *options = qobject_cast<kzfileiodialog *>(&dialog))
                options->setScale(1.0);
            return int(QDialog::Accepted);
        };
        dialogs.asked.clear();
        dialogs.fileNames = QStringList(written);
        const QMenu *exportMenu = window.findChild<QMenu *>(QStringLiteral("menuExport"));
        QAction *exportFbx = entry(exportMenu, QStringLiteral(".fbx"));
        QVERIFY(exportFbx && exportFbx->isEnabled());
        exportFbx->trigger();
        QCOMPARE(dialogs.asked, (QStringList{"dialog: FBX File I/O", "save: Export File"}));
        QVERIFY(QFileInfo(written).size() > 0);

        // File > Import > .fbx brings the written file back.
        dialogs.onExec = [](QDialog &) { return int(QDialog::Accepted); };
        dialogs.fileNames = QStringList(written);
        importFbx->trigger();
        QCOMPARE(project->meshes().size(), 2);
        KZMeshNode *back = project->meshes().last();
        QCOMPARE(back->vertexCount(), 9);
        QCOMPARE(back->faceCount(), 4);
        int weights = 0, morphs = 0;
        for (KZTagBase *tag : back->tags()) {
            if (auto *skin = qobject_cast<KZTagBoneWeight *>(tag))
                weights += skin->entryCount();
            if (auto *morph = qobject_cast<KZTagMorph *>(tag))
                morphs += morph->liveMorphs().size();
        }
        QCOMPARE(weights, 18);
        QCOMPARE(morphs, 1);
        int containers = 0;
        for (KZNode *node : project->allNodes())
            containers += qobject_cast<KZBoneContainer *>(node) ? 1 : 0;
        QCOMPARE(containers, 2);

        // File > Export > .dae writes a COLLADA file.
        const QString dae = dir.filePath(QStringLiteral("written.dae"));
        dialogs.asked.clear();
        dialogs.fileNames = QStringList(dae);
        entry(exportMenu, QStringLiteral(".dae"))->trigger();
        QCOMPARE(dialogs.asked, (QStringList{"dialog: COLLADA File I/O", "save: Export File"}));
        QFile file(dae);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("<COLLADA"));
    }
};

KZ_TEST(tst_KZFbxExportSession)
#include "tst_kzfbxexportsession.moc"
