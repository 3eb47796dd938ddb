#include "io/kzpmxfixture.h"
#include "kzscripteddialogs.h"
#include "kztest.h"
#include "kzwindowsession.h"

#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "scene/kznodetype.h"
#include "scene/kzshadernode.h"
#include "scene/kztexturenode.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUndoStack>

#include <cstdlib>

using namespace kzsession;

namespace {

// How many pixels differ clearly between the two pictures.
int pmxSessionChangedPixels(const QImage &image, const QImage &reference)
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

} // namespace

// A PMX model as a user brings it in through the real main window on an X server: File > Import >
// .pmx, the notice answered "I agree", the PMX options accepted with their scale, the file chosen,
// the model information box closed; the model arrives with its textures, materials, skeleton and
// morphs, and the views draw it.
class tst_KZPmxSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void pmxModelSession()
    {
        QTemporaryDir dir;
        KZScriptedDialogs dialogs;
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        KZProject *project = KZProject::instance();
        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        QVERIFY(view && view->camera());
        const QImage empty = view->grabFramebuffer();

        // The fixture model, large enough to fill part of the view, with its two textures.
        KZPmxModel model = kzpmxfixture::model();
        for (int v = 0; v < model.mesh.vertexCount(); ++v)
            model.mesh.vertexAt(v)->position *= 6.0f;
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::yellow);
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("tex")));
        QVERIFY(image.save(dir.filePath(QStringLiteral("tex/skin.png"))));
        QVERIFY(image.save(dir.filePath(QStringLiteral("sphere.png"))));
        const QString file = dir.filePath(QStringLiteral("miku.pmx"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(kzpmx::writeModel(model));
        }

        dialogs.onExec = [](QDialog &) { return int(QDialog::Accepted); };
        dialogs.messageAnswers = {QMessageBox::Yes, QMessageBox::Ok};
        dialogs.fileNames = QStringList(file);
        const int textures = project->textureCount();
        const int shaders = project->shaderCount();
        const QMenu *importMenu = window.findChild<QMenu *>(QStringLiteral("menuImport"));
        QAction *importPmx = entry(importMenu, QStringLiteral(".pmx"));
        QVERIFY(importPmx && importPmx->isVisible() && importPmx->isEnabled());
        importPmx->trigger();

        QCOMPARE(dialogs.asked.size(), 4);  // the notice, the options, the file, the model box
        QVERIFY(dialogs.asked.at(3).contains(QStringLiteral("<b>line two</b>")));
        QCOMPARE(project->modelName(), QStringLiteral("ミク"));
        QCOMPARE(project->textureCount(), textures + 2);
        QCOMPARE(project->shaderCount(), shaders + 2);
        QCOMPARE(qobject_cast<KZBasicShaderNode *>(project->shader(shaders))->diffuseTexture, textures);
        KZBoneContainer *skeleton = nullptr;
        for (KZCtrlNode *ctrl : project->treeCtrlNodes()) {
            if (auto *container = qobject_cast<KZBoneContainer *>(ctrl))
                skeleton = container;
        }
        QVERIFY(skeleton);
        QCOMPARE(skeleton->boneCount(), 4);
        KZMeshNode *mesh = nullptr;
        for (KZMeshNode *candidate : project->meshes()) {
            if (!candidate->isDeleted())
                mesh = candidate;
        }
        QVERIFY(mesh);
        auto *morphs = static_cast<KZTagMorph *>(mesh->findTag(N_TAGMORPH));
        QVERIFY(morphs);
        QCOMPARE(morphs->morphs().size(), 2);
        QCOMPARE(window.undoStack()->count(), 0);
        QCOMPARE(solution->currentNode(), nullptr);

        solution->updateViews(31);
        const QImage imported = view->grabFramebuffer();
        QVERIFY(pmxSessionChangedPixels(imported, empty) > 50);
    }
};

KZ_TEST(tst_KZPmxSession)
#include "tst_kzpmxsession.moc"
