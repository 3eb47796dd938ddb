#include "kztest.h"
#include "kzwindowsession.h"

#include "mesh/kzmeshfixtures.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "scene/kzcameranode.h"
#include "scene/kzsolution.h"
#include "tools/kztoolerase.h"
#include "tools/kztoolpen.h"
#include "ui/kzmainwidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QUndoStack>

using zvm::Vector3;

using kzsession::liveFaces;
using kzsession::liveVertices;

namespace {

void typeKey(kzmainwidget &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &window, key, modifiers);
}

} // namespace

// Building and erasing by hand in the real main window: with F the pen (F again: Tri Polygon)
// adds a triangle from three clicks in the front view, Ctrl+Z takes it back and the redo key gives
// it again; drawn again, D and a click on it delete it; F on to Quad Polygon, four clicks add a
// quad, undone and redone.
class tst_KZPenSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void penTriangleUndoAndErase()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();
        KZMeshNode *mesh = kzsession::polygonizedPrimitive(window, QStringLiteral("Plane"));
        QVERIFY(mesh);
        const int faces = liveFaces(mesh);

        // The front view of the quad layout, made active by a click while the universal tool is
        // current.
        KZOpenGLWidget *view = kzsession::activeFrontView(window);
        QVERIFY(view);

        typeKey(window, Qt::Key_F);
        QTRY_VERIFY(qobject_cast<KZToolPen *>(solution->currentTool()));
        auto *pen = qobject_cast<KZToolPen *>(solution->currentTool());
        QVERIFY(pen);
        // F again steps the pen on to Tri Polygon.
        typeKey(window, Qt::Key_F);
        QTRY_COMPARE(pen->mode(), int(KZToolPen::TriPolygon));
        auto *tri = window.findChild<QAbstractButton *>(QStringLiteral("toolPen_sub1"));
        QVERIFY(tri && tri->isEnabled() && tri->isChecked());

        // Lower left, top, lower right: the face (first, third, second) faces the camera.
        const QPointF centre = QPointF(view->rect().center());
        const QPointF clicks[3] = {centre + QPointF(-60, 50), centre + QPointF(0, -70), centre + QPointF(60, 50)};
        const auto drawTriangle = [&] {
            for (const QPointF &at : clicks) {
                view->grabFramebuffer();
                kzsession::click(view, at);
            }
        };
        drawTriangle();
        QCOMPARE(stack->undoText(), QStringLiteral("Add Polygon"));
        QCOMPARE(liveFaces(mesh), faces + 1);
        const QVector<Vector3> triangle = kzmesh::livePositions(mesh);
        typeKey(window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(liveFaces(mesh), faces);
        // The redo key gives the triangle back; Ctrl+Z takes it again.
        QVERIFY(kzsession::typeRedoKey(window, QApplication::focusWidget()));
        QCOMPARE(stack->undoText(), QStringLiteral("Add Polygon"));
        QCOMPARE(liveFaces(mesh), faces + 1);
        QCOMPARE(kzmesh::livePositions(mesh), triangle);
        typeKey(window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(liveFaces(mesh), faces);

        drawTriangle();
        QCOMPARE(liveFaces(mesh), faces + 1);
        typeKey(window, Qt::Key_D);
        QTRY_VERIFY(qobject_cast<KZToolErase *>(solution->currentTool()));
        view->grabFramebuffer();
        kzsession::click(view, (clicks[0] + clicks[1] + clicks[2]) / 3);
        QCOMPARE(stack->undoText(), QStringLiteral("Delete Face"));
        QCOMPARE(liveFaces(mesh), faces);

        // F back to the pen, stepped on to Quad Polygon: four clicks (lower left, upper left,
        // upper right, lower right) add one quad of four new corners.
        typeKey(window, Qt::Key_F);
        QTRY_VERIFY(qobject_cast<KZToolPen *>(solution->currentTool()));
        pen = qobject_cast<KZToolPen *>(solution->currentTool());
        QCOMPARE(pen->mode(), int(KZToolPen::TriPolygon));
        typeKey(window, Qt::Key_F);
        QTRY_COMPARE(pen->mode(), int(KZToolPen::QuadPolygon));
        const int quadFaces = liveFaces(mesh);
        const int quadVertices = liveVertices(mesh);
        for (const QPointF &at : {centre + QPointF(-40, 30), centre + QPointF(-40, -30), centre + QPointF(40, -30),
                                  centre + QPointF(40, 30)}) {
            view->grabFramebuffer();
            kzsession::click(view, at);
        }
        QCOMPARE(stack->undoText(), QStringLiteral("Add Polygon"));
        QCOMPARE(liveFaces(mesh), quadFaces + 1);
        QCOMPARE(liveVertices(mesh), quadVertices + 4);
        const KZFace *quad = nullptr;
        for (const KZFace *face : mesh->faces())
            quad = face ? face : quad;
        QVERIFY(quad && quad->cornerCount == 4);
        const QVector<Vector3> quadDrawn = kzmesh::livePositions(mesh);
        const int drawn = stack->index();

        // Ctrl+Z takes the quad back, the redo key gives it again.
        typeKey(window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(stack->index(), drawn - 1);
        QCOMPARE(liveFaces(mesh), quadFaces);
        QCOMPARE(liveVertices(mesh), quadVertices);
        QVERIFY(kzsession::typeRedoKey(window, QApplication::focusWidget()));
        QCOMPARE(stack->index(), drawn);
        QCOMPARE(stack->undoText(), QStringLiteral("Add Polygon"));
        QCOMPARE(liveFaces(mesh), quadFaces + 1);
        QCOMPARE(liveVertices(mesh), quadVertices + 4);
        QCOMPARE(kzmesh::livePositions(mesh), quadDrawn);
    }
};

KZ_TEST(tst_KZPenSession)
#include "tst_kzpensession.moc"
