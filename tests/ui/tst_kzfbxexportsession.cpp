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

namespace {

// A quad panel skinned to a two-bone skeleton, with a morph.
bool fbxExportSessionModel(const QString &file)
{
    KZFbxDocument doc;
    KZFbxNode *body = doc.create<KZFbxNode>("Panel");
    doc.rootNode()->addChild(body);
    auto *mesh = doc.create<KZFbxMesh>("Panel");
    body->setNodeAttribute(mesh);
    for (int y = 0; y <= 2; ++y)
        for (int x = 0; x <= 2; ++x)
            mesh->controlPoints.emplace_back(x * 50.0 - 50.0, y * 50.0, 0.0, 1.0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            mesh->beginPolygon();
            for (int v : {y * 3 + x, y * 3 + x + 1, y * 3 + x + 4, y * 3 + x + 3})
                mesh->addPolygon(v);
            mesh->endPolygon();
        }
    KZFbxNode *hips = doc.create<KZFbxNode>("Hips");
    doc.rootNode()->addChild(hips);
    hips->setNodeAttribute(doc.create<KZFbxSkeleton>("Hips"));
    KZFbxNode *spine = doc.create<KZFbxNode>("Spine");
    hips->addChild(spine);
    spine->setNodeAttribute(doc.create<KZFbxSkeleton>("Spine"));
    spine->lclTranslation = KZFbxVector4(0, 60, 0);
    auto *skin = doc.create<KZFbxSkin>();
    for (KZFbxNode *link : {hips, spine}) {
        auto *cluster = doc.create<KZFbxCluster>();
        cluster->link = link;
        for (int v = 0; v < 9; ++v)
            cluster->addControlPointIndex(v, 0.5);
        skin->addCluster(cluster);
    }
    mesh->addDeformer(skin);
    auto *blendShape = doc.create<KZFbxBlendShape>("Morph");
    auto *channel = doc.create<KZFbxBlendShapeChannel>("Bulge");
    auto *shape = doc.create<KZFbxShape>("Bulge");
    shape->controlPoints = mesh->controlPoints;
    shape->controlPoints[4][2] += 30.0;
    channel->addTargetShape(shape);
    blendShape->addChannel(channel);
    mesh->addDeformer(blendShape);
    KZFbxExporter exporter;
    return exporter.initialize(file, KZFbxExporter::BinaryFbx) && exporter.exportDocument(doc);
}

} // namespace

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
        QVERIFY(fbxExportSessionModel(model));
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
