#include "kztest.h"
#include "kzwindowsession.h"

#include "mesh/kzmeshfixtures.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "render/viewtestutil.h"
#include "scene/kzcameranode.h"
#include "scene/kzsolution.h"
#include "tools/kztoolextrude.h"
#include "ui/kzmainwidget.h"

#include <QUndoStack>

#include <cmath>

using zvm::Vector3;

using kzsession::liveFaces;

namespace {

// The face whose centre is nearest the eye (a face the view shows in front).
int faceNearestEye(const KZMeshNode *mesh, const KZCameraNode *camera)
{
    const Vector3 eye = camera->eyePosition();
    int nearest = -1;
    float best = 0.0f;
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = mesh->faceAt(f);
        if (!face)
            continue;
        const float d = (mesh->faceCenter(face) - eye).length();
        if (nearest < 0 || d < best) {
            nearest = f;
            best = d;
        }
    }
    return nearest;
}

} // namespace

// A polygonized cube in the real main window: a face clicked with the universal tool, E, a drag
// from that face to the side extrudes it; Ctrl+Z gives the cube back, the redo key the extrusion.
class tst_KZExtrudeSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void cubeFaceExtrudedAndUndone()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();

        KZMeshNode *cube = kzsession::polygonizedPrimitive(window, QStringLiteral("Cube"));
        QVERIFY(cube);
        QCOMPARE(liveFaces(cube), 6);
        const QVector<Vector3> original = kzmesh::livePositions(cube);

        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        QVERIFY(view && view->camera());
        KZCameraNode *camera = view->camera();
        view->grabFramebuffer();
        const int face = faceNearestEye(cube, camera);
        const QPointF at = kzsession::pixelOf(camera, cube->faceCenter(cube->faceAt(face)));
        kzsession::click(view, at);
        QVERIFY(cube->faceAt(face)->flags & KZFace::Selected);

        // E chooses the extrude tool; a drag from the face to the side extrudes it.
        QTest::keyClick(&window, Qt::Key_E);
        QTRY_VERIFY(qobject_cast<KZToolExtrude *>(solution->currentTool()));
        auto *tool = qobject_cast<KZToolExtrude *>(solution->currentTool());
        view->grabFramebuffer();
        const int before = stack->count();
        viewtest::press(view, at, Qt::LeftButton);
        QVERIFY(tool->isExtruding());
        viewtest::move(view, at + QPointF(10, 0), Qt::LeftButton);
        viewtest::move(view, at + QPointF(60, 0), Qt::LeftButton);
        QVERIFY(tool->workingMesh()->isVisible());
        view->grabFramebuffer();  // the working copy is drawn like any guide
        viewtest::release(view, at + QPointF(60, 0), Qt::LeftButton);
        QCOMPARE(stack->undoText(), QStringLiteral("Extrude"));
        QVERIFY(stack->count() > before);
        QVERIFY(std::fabs(tool->value()) > 1e-3f);
        QCOMPARE(liveFaces(cube), 6 - 1 + 1 + 4);
        QVERIFY(!cube->faceAt(face));
        const QVector<Vector3> extruded = kzmesh::livePositions(cube);
        const int done = stack->index();
        view->grabFramebuffer();

        // Ctrl+Z: the cube as it was.
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(liveFaces(cube), 6);
        QVERIFY(cube->faceAt(face));
        QCOMPARE(kzmesh::livePositions(cube), original);
        view->grabFramebuffer();

        // The redo key: the extruded cube again.
        QVERIFY(kzsession::typeRedoKey(window));
        QCOMPARE(stack->index(), done);
        QCOMPARE(stack->undoText(), QStringLiteral("Extrude"));
        QCOMPARE(liveFaces(cube), 6 - 1 + 1 + 4);
        QVERIFY(!cube->faceAt(face));
        QCOMPARE(kzmesh::livePositions(cube), extruded);
        solution->setCurrentTool(nullptr);
    }
};

KZ_TEST(tst_KZExtrudeSession)
#include "tst_kzextrudesession.moc"
