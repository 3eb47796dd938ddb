#include "kzfbxsessionmodel.h"
#include "kzscripteddialogs.h"
#include "kztest.h"
#include "kzwindowsession.h"

#include "edit/kzeditweightpaint.h"
#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxmanager.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/viewtestutil.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagmorph.h"
#include "scene/kzcameranode.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzshadernode.h"
#include "tools/kztoolboneweight.h"
#include "ui/kzbonetreewidget.h"
#include "ui/kzbonewidget.h"
#include "ui/kztreewidget.h"

#include <QFile>
#include <QImage>
#include <QMenu>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>
#include <QUndoStack>

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace kzsession;

namespace {

// How many pixels differ clearly between the two pictures.
int fbxSessionChangedPixels(const QImage &image, const QImage &reference)
{
    int count = 0;
    const QRect area = image.rect() & reference.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor a = image.pixelColor(x, y);
            const QColor b = reference.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 60)
                ++count;
        }
    }
    return count;
}

// How many of the bone's weight entries the picture of the view shows at their vertices in the
// colour of their weight, from red at 1 to yellow at 0 (an entry hidden behind the mesh shows
// none); total gives the entries whose vertex lies inside the view and is neither hot nor selected.
int fbxSessionWeightPoints(const KZOpenGLWidget *view, const QImage &image, const KZMeshNode *mesh, const KZBone *bone,
                           int *total)
{
    const qreal ratio = view->devicePixelRatio();
    const auto *tag = qobject_cast<const KZTagBoneWeight *>(mesh->findTag(N_TAGBONEWEIGHT));
    int shown = 0;
    *total = 0;
    for (int e = 0; tag && e < tag->entryCount(); ++e) {
        const KZBoneWeightEntry &entry = tag->entryAt(e);
        const KZVertex *vertex = entry.bone == bone ? mesh->vertexAt(entry.index) : nullptr;
        if (!vertex || (vertex->flags & (KZVertex::Hot | KZVertex::Selected)))
            continue;
        const QPointF pixel = pixelOf(view->camera(), vertex->position);
        if (!view->rect().adjusted(4, 4, -4, -4).contains(pixel.toPoint()))
            continue;
        ++*total;
        const QColor seen = image.isNull() ? QColor() : image.pixelColor(int(pixel.x() * ratio), int(pixel.y() * ratio));
        const int green = qRound(255.0f * (1.0f - qBound(0.0f, entry.weight, 1.0f)));
        if (seen.red() > 215 && std::abs(seen.green() - green) < 40 && seen.blue() < 60)
            ++shown;
    }
    return shown;
}

} // namespace

// An FBX model as a user brings it in through the real main window on an X server: File > Import >
// .fbx shows the FBX options, asks for the file and draws the model in the view with its texture,
// its skeleton in one container, its skin weights and its morph; the document stays untitled and
// the history empty. A damaged file then changes nothing and says so, and an OBJ and a DXF file
// chosen through the same entry come in as meshes.
class tst_KZFbxSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void importSession()
    {
        QTemporaryDir dir;
        QVERIFY(fbxSessionWriteModel(dir.path()));
        KZScriptedDialogs dialogs;
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        KZProject *project = KZProject::instance();
        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        QVERIFY(view && view->camera());
        const QImage empty = view->grabFramebuffer();

        dialogs.onExec = [](QDialog &) { return int(QDialog::Accepted); };
        dialogs.fileNames = QStringList(dir.filePath(QStringLiteral("panel.fbx")));
        const QMenu *importMenu = window.findChild<QMenu *>(QStringLiteral("menuImport"));
        QAction *importFbx = entry(importMenu, QStringLiteral(".fbx"));
        QVERIFY(importFbx && importFbx->isVisible() && importFbx->isEnabled());
        importFbx->trigger();
        QCOMPARE(dialogs.asked, (QStringList{"dialog: FBX File I/O", "open: Import File"}));

        QCOMPARE(project->meshes().size(), 1);
        KZMeshNode *mesh = project->meshes().first();
        QCOMPARE(mesh->name(), QStringLiteral("Panel"));
        QCOMPARE(mesh->vertexCount(), 9);
        QCOMPARE(mesh->faceCount(), 4);
        QCOMPARE(project->textureCount(), 1);
        auto *shader = qobject_cast<KZBasicShaderNode *>(project->shader(0));
        QVERIFY(shader);
        QCOMPARE(shader->diffuseTexture, 0);
        QCOMPARE(mesh->faceAt(0)->shaderIndex, 0);
        int weights = 0, morphs = 0;
        for (KZTagBase *tag : mesh->tags()) {
            if (auto *skin = qobject_cast<KZTagBoneWeight *>(tag))
                weights += skin->entryCount();
            if (auto *morph = qobject_cast<KZTagMorph *>(tag))
                morphs += morph->morphs().size();
        }
        QCOMPARE(weights, 18); // the skeleton comes after the mesh in the file
        QCOMPARE(morphs, 1);
        KZBoneContainer *skeleton = nullptr;
        int containers = 0;
        for (KZNode *node : project->allNodes())
            if (auto *c = qobject_cast<KZBoneContainer *>(node)) {
                ++containers;
                skeleton = c;
            }
        QCOMPARE(containers, 1);
        QVERIFY(skeleton);
        QCOMPARE(skeleton->bones().size(), 2);
        QCOMPARE(window.undoStack()->count(), 0);
        QVERIFY(solution->fileName().isEmpty());
        QCOMPARE(project->animationFrame(), 0);

        solution->updateViews(31);
        const QImage imported = view->grabFramebuffer();
        QVERIFY(fbxSessionChangedPixels(imported, empty) > 200);

        // A damaged file: reported, nothing changes.
        const QString damaged = dir.filePath(QStringLiteral("damaged.fbx"));
        {
            QFile file(damaged);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QFile whole(dir.filePath(QStringLiteral("panel.fbx")));
            QVERIFY(whole.open(QIODevice::ReadOnly));
            file.write(whole.readAll().left(300));
        }
        const int nodes = project->allNodes().size();
        dialogs.fileNames = QStringList(damaged);
        importFbx->trigger();
        QCOMPARE(project->allNodes().size(), nodes);
        QCOMPARE(project->meshes().size(), 1);
        QVERIFY(window.statusBar()->currentMessage().contains(QStringLiteral("damaged.fbx")));

        // Other formats through the same entry: an OBJ quad and a DXF face come in as meshes.
        const QString obj = dir.filePath(QStringLiteral("quad.obj"));
        const QString dxf = dir.filePath(QStringLiteral("face.dxf"));
        {
            QFile file(obj);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("o Quad\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
        }
        {
            QFile file(dxf);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("0\nSECTION\n2\nENTITIES\n0\n3DFACE\n8\n0\n10\n0.0\n20\n0.0\n30\n0.0\n11\n1.0\n21\n0.0\n"
                       "31\n0.0\n12\n1.0\n22\n1.0\n32\n0.0\n13\n0.0\n23\n1.0\n33\n0.0\n0\nENDSEC\n0\nEOF\n");
        }
        for (const QString &other : {obj, dxf}) {
            const int meshes = project->meshes().size();
            dialogs.asked.clear();
            dialogs.fileNames = QStringList(other);
            importFbx->trigger();
            QCOMPARE(dialogs.asked, (QStringList{"dialog: FBX File I/O", "open: Import File"}));
            QVERIFY2(project->meshes().size() > meshes, qPrintable(other));
            KZMeshNode *added = project->meshes().last();
            QVERIFY2(added->faceCount() >= 1, qPrintable(other));
            QVERIFY2(added->vertexCount() >= 3, qPrintable(other));
        }
        QCOMPARE(window.undoStack()->count(), 0);
    }

    // assimp's skinned rig winds its faces inwards, its normals with them (Blender, like most
    // viewers, lights a face from the side it is seen from). It imports with its light grey
    // material and is drawn in it: the face nearest the eye, lit from near the eye, shows a grey
    // of at least half the material's diffuse colour, not the ambient colour alone.
    void importedRigShowsItsMaterial()
    {
        const QString rig = QStringLiteral("/usr/share/assimp/models/FBX/animation_with_skeleton.fbx");
        if (!QFile::exists(rig))
            QSKIP("assimp-testmodels is not installed");
        KZScriptedDialogs dialogs;
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZProject *project = KZProject::instance();
        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        QVERIFY(view && view->camera());
        dialogs.onExec = [](QDialog &) { return int(QDialog::Accepted); };
        dialogs.fileNames = QStringList(rig);
        entry(window.findChild<QMenu *>(QStringLiteral("menuImport")), QStringLiteral(".fbx"))->trigger();
        QCOMPARE(project->meshes().size(), 1);
        KZMeshNode *mesh = project->meshes().first();
        auto *material = qobject_cast<KZBasicShaderNode *>(project->shader(mesh->faceAt(0)->shaderIndex));
        QVERIFY(material);
        QCOMPARE(material->diffuse.rgb(), qRgb(204, 204, 204));
        QVERIFY(material->ambient.lightness() < 40);

        // The face nearest the eye among those whose middle the view shows (a first frame gives
        // the camera the view's size).
        view->grabFramebuffer();
        const KZCameraNode *camera = view->camera();
        const zvm::Vector3 eye = camera->eyePosition();
        const QRect shownArea = view->rect().adjusted(20, 20, -20, -20);
        QPointF middlePixel;
        float nearest = std::numeric_limits<float>::max();
        for (int f = 0; f < mesh->faceCount(); ++f) {
            if (!mesh->faceAt(f) || mesh->faceCornerCount(f) < 3)
                continue;
            qint32 corners[4];
            mesh->faceVertexIndices(f, corners);
            zvm::Vector3 middle;
            for (int c = 0; c < mesh->faceCornerCount(f); ++c)
                middle += mesh->vertexPosition(corners[c]);
            middle = middle * (1.0f / float(mesh->faceCornerCount(f)));
            const QPointF pixel = pixelOf(camera, middle);
            const float distance = (middle - eye).length();
            if (shownArea.contains(pixel.toPoint()) && distance < nearest) {
                nearest = distance;
                middlePixel = pixel;
            }
        }
        QVERIFY(nearest < std::numeric_limits<float>::max());
        const QImage image = view->grabFramebuffer();
        const qreal ratio = view->devicePixelRatio();
        const QColor colour = image.pixelColor(int(middlePixel.x() * ratio), int(middlePixel.y() * ratio));
        const QString seen = QStringLiteral("%1 at (%2, %3)").arg(colour.name()).arg(middlePixel.x()).arg(middlePixel.y());
        QVERIFY2(std::abs(colour.red() - colour.green()) < 8 && std::abs(colour.green() - colour.blue()) < 8, qPrintable(seen));
        QVERIFY2(colour.green() >= material->diffuse.green() / 2, qPrintable(seen));
    }

    // BoneWeight on the same rig, as a user picks its parts: the mesh clicked in the node tree, a
    // bone clicked in the bone panel, the tool chosen. With the element mode on faces only, a
    // stroke says that the tool paints vertices and changes nothing; with vertices on, the stroke
    // is one "Edit BoneWeight" step that gives the bone weights, which the view shows as points
    // from red (weight 1) to yellow (weight 0).
    void boneWeightOnTheImportedRig()
    {
        const QString rig = QStringLiteral("/usr/share/assimp/models/FBX/animation_with_skeleton.fbx");
        if (!QFile::exists(rig))
            QSKIP("assimp-testmodels is not installed");
        KZScriptedDialogs dialogs;
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        KZProject *project = KZProject::instance();
        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        dialogs.onExec = [](QDialog &) { return int(QDialog::Accepted); };
        dialogs.fileNames = QStringList(rig);
        entry(window.findChild<QMenu *>(QStringLiteral("menuImport")), QStringLiteral(".fbx"))->trigger();
        QCOMPARE(project->meshes().size(), 1);
        KZMeshNode *mesh = project->meshes().first();
        KZBoneContainer *skeleton = nullptr;
        for (KZNode *node : project->allNodes())
            if (auto *container = qobject_cast<KZBoneContainer *>(node))
                skeleton = container;
        QVERIFY(skeleton);
        skeleton->rebuildHierarchy();
        KZBone *bone = skeleton->hierarchy().value(2);
        QVERIFY(bone);

        KZTreeWidget *nodes = window.nodeTreeWidget();
        nodes->scrollToItem(mesh->item());
        QTest::mouseClick(nodes->viewport(), Qt::LeftButton, Qt::NoModifier, nodes->visualItemRect(mesh->item()).center());
        QVERIFY(mesh->isSelected());
        KZBoneTreeWidget *bones = window.boneWidget()->currentTree();
        QVERIFY(bones);
        QTreeWidgetItem *row = nullptr;
        for (QTreeWidgetItemIterator it(bones); *it; ++it)
            if ((*it)->text(0) == bone->name())
                row = *it;
        QVERIFY(row);
        bones->scrollToItem(row);
        QTest::mouseClick(bones->viewport(), Qt::LeftButton, Qt::NoModifier, bones->visualItemRect(row).center());
        QCOMPARE(KZToolBoneWeight::currentWeightBone(), bone);
        QVERIFY(mesh->isSelected());
        solution->tool(KZTool::IdBoneWeight)->mousePressEvent(nullptr);
        QCOMPARE(solution->currentTool()->toolId(), int(KZTool::IdBoneWeight));

        // A stroke along the side of the bar facing the eye.
        const auto stroke = [&] {
            QVERIFY(kzsession::activate(&window));
            view->grabFramebuffer();
            const QPointF from = pixelOf(view->camera(), {100, 0, -91});
            const QPointF to = pixelOf(view->camera(), {300, 0, -91});
            viewtest::press(view, from, Qt::LeftButton);
            for (int k = 1; k <= 8; ++k)
                viewtest::move(view, from + (to - from) * (k / 8.0), Qt::LeftButton);
            viewtest::release(view, to, Qt::LeftButton);
        };
        KZSelectionModes *modes = solution->editFilter();
        modes->vertex = 0;
        const int steps = window.undoStack()->count();
        window.statusBar()->clearMessage();
        stroke();
        QCOMPARE(window.undoStack()->count(), steps);
        QVERIFY2(window.statusBar()->currentMessage().contains(QStringLiteral("vertex selection mode")),
                 qPrintable(window.statusBar()->currentMessage()));

        modes->vertex = 1;
        stroke();
        QCOMPARE(window.undoStack()->count(), steps + 1);
        QCOMPARE(window.undoStack()->text(steps), QStringLiteral("Edit BoneWeight"));
        int weighted = 0;
        for (int v = 0; v < mesh->vertexCount(); ++v) {
            float weight = 0.0f;
            if (kzedit::storedBoneWeight(mesh, v, bone, &weight) && weight > 0.5f)
                ++weighted;
        }
        QVERIFY2(weighted > 0, qPrintable(QString::number(weighted)));

        // While the tool is on, the view shows the current bone's weighted vertices in their
        // weights' colours: the bone with the most of them in the view, chosen as the bone panel
        // chooses it. Once another tool is chosen they are gone.
        KZBone *shownBone = nullptr;
        int inView = 0;
        for (KZBone *other : skeleton->bones()) {
            int count = 0;
            fbxSessionWeightPoints(view, QImage(), mesh, other, &count);
            if (count > inView) {
                inView = count;
                shownBone = other;
            }
        }
        QVERIFY(shownBone);
        solution->selectBone(shownBone);
        QCOMPARE(solution->currentBone(), static_cast<KZNode *>(shownBone));
        QVERIFY(kzsession::activate(&window));
        const int drawn = fbxSessionWeightPoints(view, view->grabFramebuffer(), mesh, shownBone, &inView);
        // The far side of the bar and the bones hide the others.
        QVERIFY2(drawn >= 5 && drawn * 4 >= inView, qPrintable(QStringLiteral("%1 of %2").arg(drawn).arg(inView)));
        solution->tool(KZTool::IdUniversal)->mousePressEvent(nullptr);
        QCOMPARE(solution->currentTool()->toolId(), int(KZTool::IdUniversal));
        // Only where an orange edge of the selected mesh happens to pass.
        const int without = fbxSessionWeightPoints(view, view->grabFramebuffer(), mesh, shownBone, &inView);
        QVERIFY2(without * 3 < drawn, qPrintable(QStringLiteral("%1 and %2").arg(without).arg(drawn)));
    }
};

KZ_TEST(tst_KZFbxSession)
#include "tst_kzfbxsession.moc"
