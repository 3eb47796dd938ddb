#include "kztest.h"
#include "kzwindowsession.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "scene/kzcameranode.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"
#include "tools/kztoolwidget.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzspinbox.h"

#include <QUndoStack>

#include <cfloat>

using zvm::Vector3;

using kzsession::liveFaces;

namespace {

QVector<Vector3> positions(const KZMeshNode *mesh)
{
    QVector<Vector3> out;
    for (const KZVertex *vertex : mesh->vertices())
        out.append(vertex ? vertex->position : Vector3());
    return out;
}

Vector3 faceCentre(const KZMeshNode *mesh, const KZFace *face)
{
    Vector3 sum;
    for (int c = 0; c < face->cornerCount; ++c)
        sum += mesh->vertexPosition(face->vertexIndices[c]);
    return sum * (1.0f / float(face->cornerCount));
}

} // namespace

// The patch and magnet tools through the shown main window: P chooses the patch tool and steps its
// mode, a click splits a cube's face and a click on the new diagonal joins the two triangles again;
// G chooses the magnet, a drag on a polygonized sphere's vertex pulls its neighbourhood; Ctrl+Z
// undoes each step, and the redo key brings the split and the join back.
class tst_KZPatchMagnetSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void patchSplitsAndJoins()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();
        KZMeshNode *cube = kzsession::polygonizedPrimitive(window, QStringLiteral("Cube"));
        QVERIFY(cube);
        QCOMPARE(liveFaces(cube), 6);
        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        QVERIFY(view && view->camera() && view->isVisible());
        KZCameraNode *camera = view->camera();

        // P chooses the patch tool; P again steps its mode: Serial Patch, then Triangulate.
        QTest::keyClick(&window, Qt::Key_P);
        QTRY_VERIFY(solution->currentTool() && solution->currentTool()->toolId() == 9);
        KZTool *patch = solution->currentTool();
        QCOMPARE(patch->mode(), 0);
        for (int mode : {1, 2}) {
            QTest::keyClick(&window, Qt::Key_P);
            QTRY_COMPARE(patch->mode(), mode);
        }

        // The face nearest the eye, clicked a little towards its corner 0: split along 0-2.
        const KZFace *nearest = nullptr;
        float best = FLT_MAX;
        for (const KZFace *face : cube->faces()) {
            const float d = face ? (faceCentre(cube, face) - camera->eyePosition()).length() : FLT_MAX;
            if (d < best) {
                best = d;
                nearest = face;
            }
        }
        QVERIFY(nearest);
        const qint32 c0 = nearest->vertexIndices[0];
        const qint32 c2 = nearest->vertexIndices[2];
        const Vector3 centre = faceCentre(cube, nearest);
        view->grabFramebuffer();
        kzsession::click(view, kzsession::pixelOf(camera, centre + (cube->vertexPosition(c0) - centre) * 0.3f));
        QCOMPARE(stack->undoText(), QStringLiteral("Triangulate"));
        QCOMPARE(liveFaces(cube), 7);
        const int split = stack->index();
        const QVector<Vector3> triangles = positions(cube);

        // Back to Single Patch (P steps on through Spin Edge and Add Vertex); a click on the
        // diagonal joins the two triangles into one quad.
        for (int mode : {3, 4, 0}) {
            QTest::keyClick(&window, Qt::Key_P);
            QTRY_COMPARE(patch->mode(), mode);
        }
        view->grabFramebuffer();
        const Vector3 middle = (cube->vertexPosition(c0) + cube->vertexPosition(c2)) * 0.5f;
        // Hovering shows the joined quad in the overlay first.
        viewtest::move(view, kzsession::pixelOf(camera, middle), Qt::NoButton);
        QVERIFY(patch->gizmo(0)->isVisible());
        QCOMPARE(patch->gizmo(0)->faceCount(), 1);
        view->grabFramebuffer();
        kzsession::click(view, kzsession::pixelOf(camera, middle));
        QCOMPARE(stack->undoText(), QStringLiteral("Patch"));
        QCOMPARE(liveFaces(cube), 6);
        cube->update(cube->dirty());
        QVERIFY(!cube->findEdge(c0, c2));
        const QVector<Vector3> joined = positions(cube);

        // Ctrl+Z: the triangles again, then the cube as it was.
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(stack->index(), split);
        QCOMPARE(liveFaces(cube), 7);
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(liveFaces(cube), 6);
        cube->update(cube->dirty());
        QVERIFY(!cube->findEdge(c0, c2));

        // The redo key twice: the split into two triangles, then their join.
        QVERIFY(kzsession::typeRedoKey(window));
        QCOMPARE(stack->index(), split);
        QCOMPARE(stack->undoText(), QStringLiteral("Triangulate"));
        QCOMPARE(liveFaces(cube), 7);
        QCOMPARE(positions(cube), triangles);
        cube->update(cube->dirty());
        QVERIFY(cube->findEdge(c0, c2));
        QVERIFY(kzsession::typeRedoKey(window));
        QCOMPARE(stack->index(), split + 1);
        QCOMPARE(stack->undoText(), QStringLiteral("Patch"));
        QCOMPARE(liveFaces(cube), 6);
        QCOMPARE(positions(cube), joined);
        cube->update(cube->dirty());
        QVERIFY(!cube->findEdge(c0, c2));
    }

    void magnetPullsANeighbourhood()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();
        KZMeshNode *sphere = kzsession::polygonizedPrimitive(window, QStringLiteral("Sphere"));
        QVERIFY(sphere);
        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        QVERIFY(view && view->camera() && view->isVisible());
        KZCameraNode *camera = view->camera();

        QTest::keyClick(&window, Qt::Key_G);
        QTRY_VERIFY(solution->currentTool() && solution->currentTool()->toolId() == 11);
        // A radius of half the sphere's: the near cap follows, the far side stays.
        float size = 0.0f;
        for (const KZVertex *vertex : sphere->vertices())
            size = qMax(size, vertex ? vertex->position.length() : 0.0f);
        QVERIFY(size > 0.0f);
        auto *radius = window.toolPanel()->findChild<KZDoubleSpinBox *>(QStringLiteral("magnet_spin"));
        QVERIFY(radius);
        radius->setValue(double(size * 0.5f));
        QCOMPARE(solution->currentTool()->radius(), float(radius->value()));

        const QVector<Vector3> before = positions(sphere);
        const int v = kzsession::vertexNearestEye(sphere, camera);
        int far = 0;
        for (int i = 0; i < before.size(); ++i) {
            if ((before.at(i) - before.at(v)).length() > (before.at(far) - before.at(v)).length())
                far = i;
        }
        view->grabFramebuffer();
        const QPointF from = kzsession::pixelOf(camera, before.at(v));
        // Mid-drag the markers show the pulled vertices; after it the handle stands on the vertex.
        viewtest::press(view, from, Qt::LeftButton);
        viewtest::move(view, from + QPointF(20, -15), Qt::LeftButton);
        viewtest::move(view, from + QPointF(40, -30), Qt::LeftButton);
        view->grabFramebuffer();
        viewtest::release(view, from + QPointF(40, -30), Qt::LeftButton);
        view->grabFramebuffer();
        QCOMPARE(stack->undoText(), QStringLiteral("Magnet"));
        const QVector<Vector3> after = positions(sphere);
        QVERIFY((after.at(v) - before.at(v)).length() > 0.01f * size);
        int pulled = 0;
        for (int i = 0; i < before.size(); ++i) {
            if (i != v && after.at(i) != before.at(i)) {
                ++pulled;
                // Every neighbour moves less than the picked vertex.
                QVERIFY((after.at(i) - before.at(i)).length() <= (after.at(v) - before.at(v)).length() + 1e-4f);
            }
        }
        QVERIFY(pulled > 2);
        QCOMPARE(after.at(far), before.at(far));

        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(positions(sphere), before);
    }
};

KZ_TEST(tst_KZPatchMagnetSession)
#include "tst_kzpatchmagnetsession.moc"
