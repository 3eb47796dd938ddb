/*
 * Drives the main window through its menu entries and checks which PMX data survives being written
 * and read back. Both tests load their answers into the scripted dialogs before triggering an
 * entry, because the dialogs are answered while the trigger runs. One test starts from a cube and
 * compares triangles and material name; the other starts from a fixture file and compares rig
 * counts and display frames. Neither empties the project before the reimport, so new nodes are
 * looked up at the end of the project's lists and totals are checked as growth.
 */
#include "kzscripteddialogs.h"
#include "kztest.h"
#include "kzwindowsession.h"

#include "../io/kzpmxfixture.h"
#include "io/kzriggedexport.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagmorph.h"
#include "scene/kzdisplaynode.h"
#include "scene/kznodetype.h"
#include "scene/kzshadernode.h"

#include <QCheckBox>
#include <QFile>

#include <QTemporaryDir>
#include <QUndoStack>

using namespace kzsession;

// The PMX export as a user runs it through the real main window on an X server: a cube and a
// skeleton (Create > RootBone, then Bone > "Inset MMD Bone"), File > Export > .pmx with the options
// accepted as shown, then File > Import > .pmx brings the written model back with the cube's
// triangles and its material. A model imported with File > Import > .pmx and exported again opens
// with its skeleton, morphs, display frames and physics.
class tst_KZPmxExportSession : public QObject
{
    Q_OBJECT

    // What a rig brought by an import holds: bones, live morphs of the mesh, rigid bodies, joints.
    struct RigCounts
    {
        int bones = 0;
        int morphs = 0;
        int bodies = 0;
        int joints = 0;
        bool operator==(const RigCounts &o) const
        {
            return bones == o.bones && morphs == o.morphs && bodies == o.bodies && joints == o.joints;
        }
    };
    // Bodies and joints are tags on bones, so they are counted in the bone loop, while morphs come
    // from a tag on the mesh.
    static RigCounts countsOf(const KZBoneContainer *container, const KZMeshNode *mesh)
    {
        RigCounts counts;
        for (const KZBone *bone : container->bones()) {
            // Skipping a deleted bone also leaves out the bodies and joints tagged on it.
            if (!bone || bone->isDeleted())
                continue;
            ++counts.bones;
            for (const KZTagBase *tag : bone->tags()) {
                counts.bodies += tag->nodeType() == N_TAGRIGID ? 1 : 0;
                counts.joints += tag->nodeType() == N_TAGJOINT ? 1 : 0;
            }
        }
        // A mesh without a morph tag makes the cast yield null, and the morph count stays 0.
        if (const auto *morphs = qobject_cast<const KZTagMorph *>(mesh->findTag(N_TAGMORPH)))
            counts.morphs = morphs->liveMorphs().size();
        return counts;
    }

private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void exportAndImportBack()
    {
        // Locals are destroyed in reverse order: the window goes first, while the scripted dialogs
        // and the folder still exist.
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
        // Two triangles are expected for each live face, which holds only while the cube consists
        // of quads: 6 quads would give 12.
        const int triangles = 2 * liveFaces(cube);
        const KZShaderNode *used = project->shader(cube->faceAt(0)->shaderIndex);
        // When the face's index finds no shader, the expected name comes from the shader at index
        // -1.
        const QString materialName = used ? used->name() : project->shader(-1)->name();

        // Without a skeleton the export only says so.
        const QMenu *exportMenu = window.findChild<QMenu *>(QStringLiteral("menuExport"));
        QAction *exportPmx = entry(exportMenu, QStringLiteral(".pmx"));
        QVERIFY(exportPmx && exportPmx->isEnabled());
        exportPmx->trigger();
        QVERIFY(dialogs.asked.isEmpty());

        const QMenu *createMenu = window.findChild<QMenu *>(QStringLiteral("menuCreate"));
        entry(createMenu, QStringLiteral("RootBone"))->trigger();
        // The menu entry leaves the new container as the current node, which is how the test gets
        // hold of it.
        auto *skeleton = qobject_cast<KZBoneContainer *>(solution->currentNode());
        QVERIFY(skeleton);
        const QMenu *boneMenu = window.findChild<QMenu *>(QStringLiteral("menuBone"));
        entry(boneMenu, QStringLiteral("Inset MMD Bone"))->trigger();
        QVERIFY(skeleton->boneCount() > 0);

        const QString file = dir.filePath(QStringLiteral("model.pmx"));
        dialogs.onExec = [](QDialog &) { return int(QDialog::Accepted); };
        dialogs.fileNames = QStringList(file);
        exportPmx->trigger();
        // The count covers everything asked since the start of the test, so creating the skeleton
        // must not have asked anything either.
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
        // The cube stays in the project, so the import has to add exactly one mesh, taken below as
        // the last in the list.
        QCOMPARE(project->meshes().size(), meshes + 1);
        const KZMeshNode *imported = project->meshes().last();
        QCOMPARE(liveFaces(imported), triangles);
        const KZFace *face = nullptr;
        // Keeps the first non-null entry, since the face list may contain null ones.
        for (const KZFace *candidate : imported->faces())
            face = face ? face : candidate;
        QVERIFY(face);
        const KZShaderNode *material = project->shader(face->shaderIndex);
        QVERIFY(material);
        // Only the start of the name is compared, so a suffix added on import still passes.
        QVERIFY2(material->name().startsWith(materialName), qPrintable(material->name()));
    }

    void importExportAndOpenAgain()
    {
        QTemporaryDir dir;
        KZScriptedDialogs dialogs;
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        KZProject *project = KZProject::instance();
        solution->setCurrentDir(QDir(dir.path()));
        const QString source = dir.filePath(QStringLiteral("source.pmx"));
        {
            // The inner block ends the file's lifetime, which flushes and closes it before the
            // import reads it.
            QFile out(source);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(kzpmxfixture::bytes(kzpmxfixture::model()));
        }
        const QMenu *importMenu = window.findChild<QMenu *>(QStringLiteral("menuImport"));
        const QMenu *exportMenu = window.findChild<QMenu *>(QStringLiteral("menuExport"));
        // Every dialog is accepted; the export's is told to write the physics.
        dialogs.onExec = [](QDialog &dialog) {
            // The same hook answers the import's dialogs too; where the box does not exist,
            // findChild returns null and the dialog is simply accepted.
            if (auto *skip = dialog.findChild<QCheckBox *>(QStringLiteral("check_skipPhysics")))
                skip->setChecked(false);
            return int(QDialog::Accepted);
        };

        // Sets the message answers and the file name afresh for each run, then triggers the
        // import.
        auto importFile = [&](const QString &file) {
            dialogs.messageAnswers = {QMessageBox::Yes, QMessageBox::Ok};
            dialogs.fileNames = QStringList(file);
            entry(importMenu, QStringLiteral(".pmx"))->trigger();
        };
        importFile(source);
        QList<KZBoneContainer *> containers = kzio::exportBoneContainers(project);
        QCOMPARE(containers.size(), 1);
        const RigCounts first = countsOf(containers.first(), project->meshes().last());
        // Without nonzero counts here, the comparisons after the second import could pass as 0
        // against 0.
        QVERIFY(first.bones > 0 && first.morphs > 0 && first.bodies > 0 && first.joints > 0);
        const int frames = project->displayNodes().size();
        QVERIFY(frames >= 2);

        const QString file = dir.filePath(QStringLiteral("again.pmx"));
        dialogs.fileNames = QStringList(file);
        entry(exportMenu, QStringLiteral(".pmx"))->trigger();
        QVERIFY(QFileInfo(file).size() > 0);

        importFile(file);
        // The list is fetched again because the earlier one was taken before the second import.
        containers = kzio::exportBoneContainers(project);
        QCOMPARE(containers.size(), 2);
        const RigCounts again = countsOf(containers.last(), project->meshes().last());
        QCOMPARE(again.bones, first.bones);
        QCOMPARE(again.morphs, first.morphs);
        QCOMPARE(again.bodies, first.bodies);
        QCOMPARE(again.joints, first.joints);
        QCOMPARE(project->displayNodes().size(), 2 * frames);
        // The second import's frames follow the first's in the same order: with 2 frames, 0 and 1
        // are compared with 2 and 3.
        for (int f = 0; f < frames; ++f) {
            const KZDisplayNode *before = project->displayNodes().at(f);
            const KZDisplayNode *after = project->displayNodes().at(frames + f);
            QCOMPARE(after->name(), before->name());
            QCOMPARE(after->itemCount(), before->itemCount());
        }
    }
};

KZ_TEST(tst_KZPmxExportSession)
#include "tst_kzpmxexportsession.moc"
