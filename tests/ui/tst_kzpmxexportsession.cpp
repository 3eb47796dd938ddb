#include "kzscripteddialogs.h"
#include "kztest.h"
#include "kzwindowsession.h"

#include "mesh/kzmeshrecords.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzshadernode.h"

#include <QTemporaryDir>
#include <QUndoStack>

using namespace kzsession;

// The PMX export as a user runs it through the real main window on an X server: a cube and a
// skeleton (Create > RootBone, then Bone > "Inset MMD Bone"), File > Export > .pmx with the options
// accepted as shown, then File > Import > .pmx brings the written model back with the cube's
// triangles and its material.
class tst_KZPmxExportSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void exportAndImportBack()
    {
        QTemporaryDir dir;
        KZScriptedDialogs dialogs;
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        KZProject *project = KZProject::instance();
        solution->setCurrentDir(QDir(dir.path()));

        KZMeshNode *cube = polygonizedPrimitive(window, QStringLiteral("Cube"));
        QVERIFY(cube);
        const int triangles = 2 * liveFaces(cube);
        const KZShaderNode *used = project->shader(cube->faceAt(0)->shaderIndex);
        const QString materialName = used ? used->name() : project->shader(-1)->name();

        // Without a skeleton the export only says so.
        const QMenu *exportMenu = window.findChild<QMenu *>(QStringLiteral("menuExport"));
        QAction *exportPmx = entry(exportMenu, QStringLiteral(".pmx"));
        QVERIFY(exportPmx && exportPmx->isEnabled());
        exportPmx->trigger();
        QVERIFY(dialogs.asked.isEmpty());

        const QMenu *createMenu = window.findChild<QMenu *>(QStringLiteral("menuCreate"));
        entry(createMenu, QStringLiteral("RootBone"))->trigger();
        auto *skeleton = qobject_cast<KZBoneContainer *>(solution->currentNode());
        QVERIFY(skeleton);
        const QMenu *boneMenu = window.findChild<QMenu *>(QStringLiteral("menuBone"));
        entry(boneMenu, QStringLiteral("Inset MMD Bone"))->trigger();
        QVERIFY(skeleton->boneCount() > 0);

        const QString file = dir.filePath(QStringLiteral("model.pmx"));
        dialogs.onExec = [](QDialog &) { return int(QDialog::Accepted); };
        dialogs.fileNames = QStringList(file);
        exportPmx->trigger();
        QCOMPARE(dialogs.asked.size(), 2);  // the options, the file
        QVERIFY(dialogs.asked.first().startsWith(QLatin1String("dialog: PMX")));
        QVERIFY(QFileInfo(file).size() > 0);

        // File > Import > .pmx: the notice, the options, the file, the model box.
        const int meshes = project->meshes().size();
        dialogs.asked.clear();
        dialogs.messageAnswers = {QMessageBox::Yes, QMessageBox::Ok};
        dialogs.fileNames = QStringList(file);
        const QMenu *importMenu = window.findChild<QMenu *>(QStringLiteral("menuImport"));
        entry(importMenu, QStringLiteral(".pmx"))->trigger();
        QCOMPARE(project->meshes().size(), meshes + 1);
        const KZMeshNode *imported = project->meshes().last();
        QCOMPARE(liveFaces(imported), triangles);
        const KZFace *face = nullptr;
        for (const KZFace *candidate : imported->faces())
            face = face ? face : candidate;
        QVERIFY(face);
        const KZShaderNode *material = project->shader(face->shaderIndex);
        QVERIFY(material);
        QVERIFY2(material->name().startsWith(materialName), qPrintable(material->name()));
    }
};

KZ_TEST(tst_KZPmxExportSession)
#include "tst_kzpmxexportsession.moc"
