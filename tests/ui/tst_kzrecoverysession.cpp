#include "kzscratchfolder.h"
#include "kzscripteddialogs.h"
#include "kztest.h"
#include "kzwindowsession.h"

#include "mesh/kzmeshnode.h"
#include "primitives/kzprimitivenode.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "scene/kzcameranode.h"
#include "scene/kzrecoverycopy.h"
#include "io/kzrecoverywriter.h"
#include "scene/kzsolution.h"
#include "ui/kzmainwidget.h"
#include <QPushButton>

#include <QAction>
#include <QImage>
#include <QRect>

#include <cstdlib>

namespace {

// Create > Primitive > Cube: the cube's result mesh, null when a step failed.
KZMeshNode *createCube(kzmainwidget &window)
{
    QAction *cube = kzsession::createEntry(window, QStringLiteral("Primitive"), QStringLiteral("Cube"));
    if (!cube)
        return nullptr;
    cube->trigger();
    auto *primitive = qobject_cast<KZPrimitiveNode *>(KZSolution::instance()->currentNode());
    return primitive ? primitive->outputMesh() : nullptr;
}

// The middle half of the window rectangle the mesh's vertices are drawn in.
QRect middleOf(const KZMeshNode *mesh, const KZCameraNode *camera)
{
    QRect rect;
    for (const KZVertex *vertex : mesh->vertices()) {
        if (vertex)
            rect = rect.united(QRect(kzsession::pixelOf(camera, vertex->position).toPoint(), QSize(1, 1)));
    }
    return rect.adjusted(rect.width() / 4, rect.height() / 4, -rect.width() / 4, -rect.height() / 4);
}

// The share of the rectangle's pixels that differ clearly between the two pictures.
double differingShare(const QImage &image, const QImage &reference, const QRect &rect)
{
    int differing = 0;
    int all = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (!image.rect().contains(x, y) || !reference.rect().contains(x, y))
                continue;
            const QColor a = image.pixelColor(x, y);
            const QColor b = reference.pixelColor(x, y);
            ++all;
            differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 30;
        }
    }
    return all == 0 ? 1.0 : double(differing) / all;
}

} // namespace

// A recovered document in the real main window, then File > New and Create > Primitive > Cube.
class tst_KZRecoverySession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    // The recovery copy keeps the document's view options and light, and the recovery brings them
    // back; File > New then starts from those of a fresh start. A view whose Face option the
    // document had off drew every later mesh as bare edges (the current one's wire alone) until
    // the program started again; a dark light drew them nearly black.
    void aCubeAfterNewIsDrawnAsOnAFreshStart()
    {
        kztest::ScratchFolder folder;
        KZScriptedDialogs dialogs;
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        QVERIFY(view && view->camera());
        KZCameraNode *camera = view->camera();
        auto *faceButton = window.findChild<QPushButton *>(QStringLiteral("boxFace"));
        QVERIFY(faceButton && faceButton->isChecked());

        // The cube as a fresh start draws it.
        const KZMeshNode *cube = createCube(window);
        QVERIFY(cube);
        const QImage fresh = view->grabFramebuffer();
        const QRect middle = middleOf(cube, camera);
        QVERIFY2(middle.width() > 10 && middle.height() > 10, qPrintable(QStringLiteral("%1 x %2").arg(middle.width()).arg(middle.height())));

        // The document of the session that ended: its view without faces and a dark light, kept
        // in its recovery copy; the next start recovers it.
        camera->viewOptions()->showFaces = false;
        solution->setLightColor(QColor(16, 16, 16));
        QVERIFY(solution->writeRecoveryCopy(window.recoveryWriter()->copyPath()));
        dialogs.savePromptAnswers = {QMessageBox::Discard};
        window.onMenuNew();
        dialogs.messageAnswers = {QMessageBox::Open};
        QVERIFY(window.recoverFiles());
        QVERIFY(!camera->viewOptions()->showFaces);
        QCOMPARE(solution->lightColor(), QColor(16, 16, 16));
        QVERIFY(!faceButton->isChecked());
        view->grabFramebuffer();

        dialogs.savePromptAnswers = {QMessageBox::Discard};
        window.onMenuNew();
        QCOMPARE(dialogs.asked.count(QStringLiteral("save prompt")), 2);
        QVERIFY(camera->viewOptions()->showFaces);
        QVERIFY(faceButton->isChecked());
        QVERIFY(createCube(window));
        const double share = differingShare(view->grabFramebuffer(), fresh, middle);
        QVERIFY2(share < 0.05, qPrintable(QStringLiteral("%1 of the cube's middle differs from a fresh start").arg(share)));
    }
};

KZ_TEST(tst_KZRecoverySession)
#include "tst_kzrecoverysession.moc"
