#include "kztest.h"
#include "kzwindowsession.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodsdvnode.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "render/viewtestutil.h"
#include "scene/kzcameranode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kztoolhandle.h"
#include "tools/kztooluniv.h"
#include "ui/kzmainwidget.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QUndoStack>

#include <cmath>

using zvm::Vector3;

namespace {

QVector<Vector3> positionsOf(const KZMeshNode *mesh)
{
    QVector<Vector3> list;
    for (const KZVertex *v : mesh->vertices())
        list.append(v ? v->position : Vector3());
    return list;
}

float largestDifference(const QVector<Vector3> &a, const QVector<Vector3> &b)
{
    float worst = 0.0f;
    for (int i = 0; i < qMin(a.size(), b.size()); ++i)
        worst = qMax(worst, (a.at(i) - b.at(i)).length());
    return worst;
}

} // namespace

// A smooth model in the real main window: Create > Primitive > Cube, Ctrl+E, Create > Modifiers >
// SubdivisionNode moved under the cube, a cage vertex dragged with the universal tool (the surface
// follows live), Ctrl+Z.
class tst_KZSubdivisionSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void smoothCubeFollowsTheCage()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();

        KZMeshNode *mesh = kzsession::polygonizedPrimitive(window, QStringLiteral("Cube"));
        QVERIFY(mesh);
        QCOMPARE(stack->undoText(), QStringLiteral("Polygonize"));
        const int cageFaces = mesh->faceCount();

        // Create > Modifiers > SubdivisionNode, then under the cube as a drop in the node tree
        // would put it.
        auto *sdv = kzsession::modifierUnder<KZModSdvNode>(window, QStringLiteral("SubdivisionNode"), mesh);
        QVERIFY(sdv);
        QVERIFY(mesh->hasModifiers());
        QCOMPARE(mesh->modifierStack().first().modifier, sdv);

        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        QVERIFY(view && view->camera());
        KZCameraNode *camera = view->camera();
        view->grabFramebuffer();
        KZMeshNode *result = sdv->outputMesh();
        QCOMPARE(result->faceCount(), cageFaces * 16);
        QVERIFY(result->rendererMesh());
        const QVector<Vector3> smooth = positionsOf(result);
        const KZFace *firstFace = result->faceAt(0);

        // Select the cage vertex nearest the eye with the universal tool and drag the handle.
        solution->selectNode(mesh);
        auto *tool = qobject_cast<KZToolUniv *>(solution->currentTool());
        QVERIFY(tool);
        view->grabFramebuffer();
        const int nearest = kzsession::vertexNearestEye(mesh, camera);
        const Vector3 start = mesh->vertexPosition(nearest);
        kzsession::click(view, kzsession::pixelOf(camera, start));
        QVERIFY(mesh->vertexAt(nearest)->flags & KZVertex::Selected);
        QVERIFY(tool->isHandleShown());
        const int selected = stack->count();

        view->grabFramebuffer();
        const QPointF from = kzsession::handleCentre(tool);
        const QPointF to = from + QPointF(40, -30);
        viewtest::press(view, from, Qt::LeftButton);
        viewtest::move(view, (from + to) / 2, Qt::LeftButton);
        view->grabFramebuffer();
        // Live: the surface follows while the button is still down, without a new refinement.
        QVERIFY(largestDifference(positionsOf(result), smooth) > 0.5f);
        QCOMPARE(result->faceAt(0), firstFace);
        viewtest::move(view, to, Qt::LeftButton);
        viewtest::release(view, to, Qt::LeftButton);
        QCOMPARE(stack->count(), selected + 1);
        view->grabFramebuffer();
        QVERIFY((mesh->vertexPosition(nearest) - start).length() > 1.0f);
        QCOMPARE(result->faceCount(), cageFaces * 16);
        QVERIFY(largestDifference(positionsOf(result), smooth) > 0.5f);

        // Ctrl+Z puts the cage vertex, and with it the surface, back.
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        view->grabFramebuffer();
        QVERIFY((mesh->vertexPosition(nearest) - start).length() < 1e-3f);
        QVERIFY2(largestDifference(positionsOf(result), smooth) < 1e-3f,
                 qPrintable(QString::number(largestDifference(positionsOf(result), smooth))));
        solution->setCurrentTool(nullptr);
    }
};

KZ_TEST(tst_KZSubdivisionSession)
#include "tst_kzsubdivisionsession.moc"
