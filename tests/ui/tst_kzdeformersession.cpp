#include "kztest.h"
#include "kzwindowsession.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodpipenode.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "render/viewtestutil.h"
#include "scene/kzcameranode.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "tools/kztoolpen.h"
#include "tools/kztooluniv.h"
#include "ui/kzmainwidget.h"
#include "undo/kzmodparamcommands.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QUndoStack>

#include <cmath>

using kzsession::entry;
using zvm::Vector3;

namespace {

// The number of pixels of the view that differ from a picture taken before.
int changedPixels(const QImage &a, const QImage &b)
{
    int changed = 0;
    for (int y = 0; y < qMin(a.height(), b.height()); ++y)
        for (int x = 0; x < qMin(a.width(), b.width()); ++x)
            changed += a.pixel(x, y) != b.pixel(x, y);
    return changed;
}

} // namespace

// The deformers in the real main window: a cloner under a polygonized cube shows four copies; a
// pipe under a mesh of line polygons drawn with the pen shows a tube; an FFD's lattice point dragged in the view bends
// a sphere; each edit is one step that Ctrl+Z undoes.
class tst_KZDeformerSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void clonerAndPipeShowInTheView()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();
        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        QVERIFY(view);

        KZMeshNode *cube = kzsession::polygonizedPrimitive(window, QStringLiteral("Cube"));
        QVERIFY(cube);
        const QImage plain = view->grabFramebuffer();
        auto *cloner = kzsession::modifierUnder<KZModClonerNode>(window, QStringLiteral("ClonerNode"), cube);
        QVERIFY(cloner);
        const QImage cloned = view->grabFramebuffer();
        QCOMPARE(cloner->outputMesh()->vertexCount(), 4 * cube->vertexCount());
        QCOMPARE(cloner->outputMesh()->faceCount(), 4 * cube->faceCount());
        QVERIFY(cloner->outputMesh()->rendererMesh());
        QVERIFY(changedPixels(plain, cloned) > 1000);
        if (qEnvironmentVariableIsSet("KZ_SESSION_PICTURES"))
            cloned.save(QStringLiteral("/tmp/kz_cloner.png"));

        // A value edit as the page would commit it: one "Edit ClonerNode", undone by Ctrl+Z.
        const int steps = stack->count();
        const KZModClonerParam previous = cloner->param();
        KZModClonerParam two = previous;
        two.count = 2;
        QVERIFY(cloner->applyParam(two));
        solution->pushCommand(new editModClonerCommand(cloner, previous));
        view->grabFramebuffer();
        QCOMPARE(cloner->outputMesh()->vertexCount(), 2 * cube->vertexCount());
        QCOMPARE(stack->count(), steps + 1);
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        view->grabFramebuffer();
        QCOMPARE(cloner->outputMesh()->vertexCount(), 4 * cube->vertexCount());

        // A mesh of line polygons drawn with the pen (three clicks, two lines) in the front view of
        // the quad layout, made active by a click while the universal tool is current.
        const QMenu *createMenu = window.findChild<QMenu *>(QStringLiteral("menuCreate"));
        entry(createMenu, QStringLiteral("MeshNode"))->trigger();
        auto *lines = qobject_cast<KZMeshNode *>(solution->currentNode());
        QVERIFY(lines);
        view = kzsession::activeFrontView(window);
        QVERIFY(view);
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget *>(&window), Qt::Key_F);
        QTRY_VERIFY(qobject_cast<KZToolPen *>(solution->currentTool()));
        QCOMPARE(qobject_cast<KZToolPen *>(solution->currentTool())->mode(), int(KZToolPen::LinePolygon));
        const QPointF centre = QPointF(view->rect().center());
        // A click starts the line; the cursor moving on past the margin makes the next click add
        // a line, and the line after it goes on from there.
        QPointF last;
        for (const QPointF &at : {centre + QPointF(-80, 60), centre + QPointF(-80, -20), centre + QPointF(0, -60)}) {
            view->grabFramebuffer();
            if (!last.isNull())
                viewtest::move(view, last + QPointF(12, 0), Qt::NoButton);
            kzsession::click(view, at);
            last = at;
        }
        QCOMPARE(stack->undoText(), QStringLiteral("Add Edge Polygon"));
        int lineCount = 0;
        for (int f = 0; f < lines->faceCount(); ++f)
            lineCount += lines->faceAt(f) && lines->faceAt(f)->cornerCount == 2 ? 1 : 0;
        QCOMPARE(lineCount, 2);
        QCOMPARE(lines->vertexCount(), 3);
        // Each point lies where it was clicked.
        const QPointF clicked[3] = {centre + QPointF(-80, 60), centre + QPointF(-80, -20), centre + QPointF(0, -60)};
        for (int v = 0; v < 3; ++v) {
            const QPointF at = kzsession::pixelOf(view->camera(), lines->vertexPosition(v));
            QVERIFY2((at - clicked[v]).manhattanLength() <= 2.0,
                     qPrintable(QStringLiteral("point %1 at %2, %3").arg(v).arg(at.x()).arg(at.y())));
        }
        // V: back to the universal tool, which ends the line drawing.
        focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget *>(&window), Qt::Key_V);
        QTRY_VERIFY(qobject_cast<KZToolUniv *>(solution->currentTool()));
        QCOMPARE(lines->vertexCount(), 3);
        const QImage beforePipe = view->grabFramebuffer();
        auto *pipe = kzsession::modifierUnder<KZModPipeNode>(window, QStringLiteral("PipeNode"), lines);
        QVERIFY(pipe);
        const QImage piped = view->grabFramebuffer();
        QCOMPARE(pipe->outputMesh()->vertexCount(), 3 * 4);
        QCOMPARE(pipe->outputMesh()->faceCount(), 2 * 4);
        QVERIFY(changedPixels(beforePipe, piped) > 200);
        if (qEnvironmentVariableIsSet("KZ_SESSION_PICTURES"))
            piped.save(QStringLiteral("/tmp/kz_pipe.png"));

        const KZModPipeParam before = pipe->param();
        KZModPipeParam wide = before;
        wide.sectors = 8;
        wide.radius = 20.0f;
        QVERIFY(pipe->applyParam(wide));
        solution->pushCommand(new editModPipeCommand(pipe, before));
        view->grabFramebuffer();
        QCOMPARE(pipe->outputMesh()->vertexCount(), 3 * 8);
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        view->grabFramebuffer();
        QCOMPARE(pipe->outputMesh()->vertexCount(), 3 * 4);
    }

    // An FFD under a polygonized sphere, fitted to all its vertices: selecting the FFD shows its
    // lattice; a lattice point dragged with the universal tool bends the sphere; Ctrl+Z undoes it.
    void ffdLatticeBendsTheSphere()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();
        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        QVERIFY(view);

        KZMeshNode *sphere = kzsession::polygonizedPrimitive(window, QStringLiteral("Sphere"));
        QVERIFY(sphere && sphere->vertexCount() > 8);
        auto *ffd = kzsession::modifierUnder<KZModFFDNode>(window, QStringLiteral("FFDNode"), sphere);
        QVERIFY(ffd);
        for (int v = 0; v < sphere->vertexCount(); ++v)
            sphere->setVertexFlags(v, KZVertex::Selected);
        solution->setCurrentNode(ffd);
        QAction *fit = window.findChild<QAction *>(QStringLiteral("NodeComFitFFD"));
        QVERIFY(fit && fit->isEnabled());
        fit->trigger();
        QCOMPARE(stack->undoText(), QStringLiteral("Fit FFD"));
        for (int v = 0; v < sphere->vertexCount(); ++v)
            sphere->setVertexFlags(v, 0);

        // The lattice is drawn while the FFD is selected.
        solution->selectNode(sphere);
        const QImage withoutLattice = view->grabFramebuffer();
        solution->selectNode(ffd);
        const QImage withLattice = view->grabFramebuffer();
        QVERIFY(changedPixels(withoutLattice, withLattice) > 100);
        if (qEnvironmentVariableIsSet("KZ_SESSION_PICTURES"))
            withLattice.save(QStringLiteral("/tmp/kz_ffd.png"));

        // The fitted lattice leaves the sphere as it is.
        KZMeshNode *result = ffd->outputMesh();
        QCOMPARE(result->vertexCount(), sphere->vertexCount());
        for (int v = 0; v < sphere->vertexCount(); ++v)
            QVERIFY((result->vertexPosition(v) - sphere->vertexPosition(v)).length() < 1e-3f);

        // The lattice corner nearest the eye, picked and dragged with the universal tool.
        auto *tool = qobject_cast<KZToolUniv *>(solution->currentTool());
        QVERIFY(tool);
        KZMeshNode *lattice = ffd->latticeMesh();
        QVERIFY(lattice && lattice->rendererMesh());
        KZCameraNode *camera = view->camera();
        kzsession::click(view, QPointF(5, 5));
        view->grabFramebuffer();
        const int corner = kzsession::vertexNearestEye(lattice, camera);
        const Vector3 start = lattice->vertexPosition(corner);
        kzsession::click(view, kzsession::pixelOf(camera, start));
        QVERIFY(lattice->vertexAt(corner)->flags & KZVertex::Selected);
        view->grabFramebuffer();
        const int before = stack->index();
        const QPointF from = kzsession::handleCentre(tool);
        kzsession::drag(view, from, from + QPointF(40, -30));
        view->grabFramebuffer();
        QVERIFY((lattice->vertexPosition(corner) - start).length() > 1.0f);
        QCOMPARE(stack->index(), before + 1);
        float bent = 0.0f;
        for (int v = 0; v < sphere->vertexCount(); ++v)
            bent = qMax(bent, (result->vertexPosition(v) - sphere->vertexPosition(v)).length());
        QVERIFY(bent > 0.5f);

        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        view->grabFramebuffer();
        QVERIFY((lattice->vertexPosition(corner) - start).length() < 1e-3f);
        for (int v = 0; v < sphere->vertexCount(); ++v)
            QVERIFY((result->vertexPosition(v) - sphere->vertexPosition(v)).length() < 1e-3f);
    }
};

KZ_TEST(tst_KZDeformerSession)
#include "tst_kzdeformersession.moc"
