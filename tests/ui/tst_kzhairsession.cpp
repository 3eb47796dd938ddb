/*
 * Plays one long user session in the shown main window, with synthetic mouse and key events. It
 * draws two guide lines, adds a hair modifier from the tree's context menu, drags the radius, a
 * profile point and a guide vertex, and then undoes those edits. The stages depend on each other:
 * each takes a snapshot of the strand positions (shape, wide, profiled) and of the undo count, and
 * the undo part walks back through the same snapshots. A frame is grabbed before strands are read,
 * so that they are compared after drawing.
 */
#include "kztest.h"
#include "kzwindowsession.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodhairnode.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "render/viewtestutil.h"
#include "scene/kzcameranode.h"
#include "scene/kznodetree.h"
#include "scene/kzsolution.h"
#include "tools/kztoolpen.h"
#include "tools/kztooluniv.h"
#include "ui/kzattributewidget.h"
#include "ui/kzhairpage.h"
#include "ui/kzmainwidget.h"
#include "ui/kznodewidget.h"
#include "ui/kztreewidget.h"
#include "widgets/kzspinbox.h"
#include "widgets/kzsplinectrlwidget.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTabWidget>
#include <QUndoStack>

using zvm::Vector3;

namespace {

// Returns a copy in vertex order. Strands follow one another in it, so a range of indices selects
// one strand.
QVector<Vector3> hairPositions(const KZMeshNode *mesh)
{
    QVector<Vector3> list;
    for (int v = 0; v < mesh->vertexCount(); ++v)
        list.append(mesh->vertexPosition(v));
    return list;
}

// Sends the key to the widget that has the focus, as a keyboard would, and falls back to the
// window when nothing has it.
void hairKey(kzmainwidget &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : static_cast<QWidget *>(&window), key, modifiers);
}

} // namespace

// Hair in the real main window: guide lines drawn with the pen in a mesh, a HairNode added from
// the node dock's modifier menu shows strands; dragging the radius and a profile point on the hair
// page reshapes them live and commits "Edit HairNode"; moving a guide vertex moves its strand;
// Ctrl+Z undoes each commit.
class tst_KZHairSession : public QObject
{
    Q_OBJECT
private slots:
    // The window is local to the test function, so it is already gone when this deletes the
    // renderer, even after a failed check returned early.
    void cleanup() { delete KZRenderer::instance(); }

    void guidesGrowStrands()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();

        const QMenu *createMenu = window.findChild<QMenu *>(QStringLiteral("menuCreate"));
        kzsession::entry(createMenu, QStringLiteral("MeshNode"))->trigger();
        auto *mesh = qobject_cast<KZMeshNode *>(solution->currentNode());
        QVERIFY(mesh);
        KZOpenGLWidget *view = kzsession::activeFrontView(window);
        QVERIFY(view);

        // Two guides of five points each, drawn with the pen's line mode; V ends each drawing.
        const QPointF centre = QPointF(view->rect().center());
        // The first guide starts 80 pixels left of the centre, the second 40 pixels right of it.
        // Each climbs 160 pixels in four steps and drifts 32 pixels to the right. Leaving the pen
        // after each guide keeps the two lines apart.
        for (int g = 0; g < 2; ++g) {
            hairKey(window, Qt::Key_F);
            QTRY_VERIFY(qobject_cast<KZToolPen *>(solution->currentTool()));
            QCOMPARE(qobject_cast<KZToolPen *>(solution->currentTool())->mode(), int(KZToolPen::LinePolygon));
            // A default QPointF is null, which marks the first point of a guide: there is no
            // earlier point to move away from.
            QPointF last;
            for (int k = 0; k < 5; ++k) {
                const QPointF at = centre + QPointF(-80.0 + 120.0 * g + 8.0 * k, 90.0 - 40.0 * k);
                view->grabFramebuffer();
                if (!last.isNull())
                    viewtest::move(view, last + QPointF(12, 0), Qt::NoButton);
                kzsession::click(view, at);
                last = at;
            }
            hairKey(window, Qt::Key_V);
            QTRY_VERIFY(qobject_cast<KZToolUniv *>(solution->currentTool()));
        }
        int lines = 0;
        // Counts the two-corner faces; faceAt() is tested for null before it is read. Two guides
        // of five points give 2 * 4 = 8 lines and 10 vertices.
        for (int f = 0; f < mesh->faceCount(); ++f)
            lines += mesh->faceAt(f) && mesh->faceAt(f)->cornerCount == 2;
        QCOMPARE(lines, 8);
        QCOMPARE(mesh->vertexCount(), 10);

        // The node dock's modifier menu on the mesh: HairNode.
        const QImage plain = view->grabFramebuffer();
        KZTreeWidget *tree = window.nodeWidget()->tree();
        // The runner stands in for showing the menu, so the test does not wait for a user. It must
        // be in place before the right click is sent and is taken out afterwards. If the entry is
        // absent or disabled nothing is triggered, and the wait for a child item fails.
        KZTreeWidget::setMenuRunner([](QMenu *menu) {
            for (QAction *action : menu->actions())
                if (action->objectName() == QLatin1String("HairNode") && action->isEnabled())
                    action->trigger();
        });
        const QRect row = tree->visualItemRect(mesh->item());
        // The click lands on the mesh's row, 12 pixels inside the right edge of the first column.
        const QPoint at(tree->header()->sectionViewportPosition(0) + tree->columnWidth(0) - 12, row.center().y());
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // As in real events, the press reports the right button as held and the release
            // reports no button held.
            QMouseEvent event(type, at, tree->viewport()->mapToGlobal(at), Qt::RightButton,
                              type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(tree->viewport(), &event);
        }
        KZTreeWidget::setMenuRunner(nullptr);
        QTRY_VERIFY(mesh->item()->childCount() > 0);
        KZModHairNode *hair = nullptr;
        for (int c = 0; c < mesh->item()->childCount() && !hair; ++c)
            hair = qobject_cast<KZModHairNode *>(nodeFromItem(mesh->item()->child(c)));
        QVERIFY(hair);
        // Each poll draws a frame before it reads the count. The inner parentheses keep the comma
        // an operator, not a separator of macro arguments.
        QTRY_VERIFY((view->grabFramebuffer(), hair->outputMesh()->vertexCount() > 0));
        QCOMPARE(hair->strandCount(), 2);
        // A guide of five points gives 4 * (4 + 3 * 3) = 52 vertices, so the two strands make 104.
        // The index 52 used further down is where the second strand starts.
        QCOMPARE(hair->outputMesh()->vertexCount(), 2 * 4 * (4 + 3 * 3));
        const QImage grown = view->grabFramebuffer();
        int changed = 0;
        // Compares the two frames over their common size, which keeps pixel() in range, and asks
        // for more than 50 changed pixels as proof that the strands are drawn.
        for (int y = 0; y < qMin(plain.height(), grown.height()); ++y)
            for (int x = 0; x < qMin(plain.width(), grown.width()); ++x)
                changed += plain.pixel(x, y) != grown.pixel(x, y);
        QVERIFY2(changed > 50, qPrintable(QString::number(changed)));
        if (qEnvironmentVariableIsSet("KZ_SESSION_PICTURES"))
            grown.save(QStringLiteral("/tmp/kz_hair.png"));

        // The hair page of the new modifier.
        solution->selectNode(hair);
        kzattributewidget *panel = window.attributeWidget();
        QTRY_COMPARE(panel->currentPage(), int(kzattributewidget::PageHair));
        auto *radius = panel->findChild<KZDoubleSpinBox *>(QStringLiteral("hair_radius"));
        QVERIFY(radius);
        QCOMPARE(radius->value(), 10.0);

        // Dragging the radius box upwards reshapes the strands live without a rebuild.
        const int steps = stack->count();
        const QVector<Vector3> shape = hairPositions(hair->outputMesh());
        const QPoint press(5, radius->height() / 2);
        viewtest::sendMouse(radius, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        // Ten moves of 4 pixels each, sent with the left button held. Node and box must both have
        // changed before the release.
        for (int dy = 4; dy <= 40; dy += 4)
            viewtest::sendMouse(radius, QEvent::MouseMove, press - QPoint(0, dy), Qt::NoButton, Qt::LeftButton);
        QVERIFY(radius->value() > 10.0);
        QVERIFY(hair->radius() > 10.0f);
        view->grabFramebuffer();
        QCOMPARE(hair->outputMesh()->vertexCount(), shape.size());
        QVERIFY(hairPositions(hair->outputMesh()) != shape);
        // Releasing the mouse does not commit the radius; the step appears with Return below.
        viewtest::sendMouse(radius, QEvent::MouseButtonRelease, press - QPoint(0, 40), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(stack->count(), steps);
        // Return ends the edit, as the user confirms the dragged value.
        QTest::keyClick(radius, Qt::Key_Return);
        QCOMPARE(stack->count(), steps + 1);
        QCOMPARE(stack->undoText(), QStringLiteral("Edit HairNode"));
        // The dragged value is read back instead of being predicted, so the undo checks can ask
        // for exactly this radius.
        const float draggedRadius = hair->radius();
        view->grabFramebuffer();
        const QVector<Vector3> wide = hairPositions(hair->outputMesh());

        // A profile point dragged on the "Side Curve" tab: live, then one commit on release.
        panel->hairPage()->tabs()->setCurrentIndex(1);
        KZSplineCtrlWidget *ctrl = panel->hairPage()->curveEditor();
        // The next lines turn curve coordinates into pixels, so the editor needs its laid-out size
        // first.
        QTRY_VERIFY(ctrl->isVisible() && ctrl->height() >= 64);
        const QVector2D point = ctrl->points().at(2);
        // Curve y grows upwards and widget y downwards, hence the flip: with a height of 64, a
        // point at y = 0.5 lies on pixel row 32. Dragging upwards therefore raises y.
        const QPoint from(qRound(point.x() * ctrl->width()), qRound(ctrl->height() - point.y() * ctrl->height()));
        viewtest::sendMouse(ctrl, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int dy = 3; dy <= 18; dy += 3)
            viewtest::sendMouse(ctrl, QEvent::MouseMove, from - QPoint(0, dy), Qt::NoButton, Qt::LeftButton);
        QVERIFY(hair->sideCurve()[2].y > point.y());
        view->grabFramebuffer();
        QVERIFY(hairPositions(hair->outputMesh()) != wide);
        // Unlike the radius box, the curve editor commits on release.
        viewtest::sendMouse(ctrl, QEvent::MouseButtonRelease, from - QPoint(0, 18), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(stack->count(), steps + 2);
        QCOMPARE(stack->undoText(), QStringLiteral("Edit HairNode"));
        view->grabFramebuffer();
        const QVector<Vector3> profiled = hairPositions(hair->outputMesh());

        // Moving a guide vertex (the second guide's tip) with the universal tool moves only its
        // strand, live while the button is down, and commits one step.
        solution->selectNode(mesh);
        auto *tool = qobject_cast<KZToolUniv *>(solution->currentTool());
        QVERIFY(tool);
        KZCameraNode *camera = view->camera();
        view->grabFramebuffer();
        // The second guide holds vertices 5 to 9, so 9 is its last point.
        const Vector3 tip = mesh->vertexPosition(9);
        kzsession::click(view, kzsession::pixelOf(camera, tip));
        QVERIFY(mesh->vertexAt(9)->flags & KZVertex::Selected);
        QVERIFY(tool->isHandleShown());
        // Taken after the selection click, so that click's own step is not counted as part of the
        // move.
        const int beforeMove = stack->count();
        view->grabFramebuffer();
        const QPointF grab = kzsession::handleCentre(tool);
        const QPointF to = grab + QPointF(40, 0);
        viewtest::press(view, grab, Qt::LeftButton);
        // A stop half-way, with the button still down, checks that the second strand follows
        // before anything is committed.
        viewtest::move(view, (grab + to) / 2, Qt::LeftButton);
        view->grabFramebuffer();
        QVERIFY(hairPositions(hair->outputMesh()).mid(52) != profiled.mid(52));
        viewtest::move(view, to, Qt::LeftButton);
        viewtest::release(view, to, Qt::LeftButton);
        QCOMPARE(stack->count(), beforeMove + 1);
        view->grabFramebuffer();
        QVERIFY((mesh->vertexPosition(9) - tip).length() > 1.0f);
        const QVector<Vector3> moved = hairPositions(hair->outputMesh());
        // The first 52 vertices belong to the first guide, which was not touched.
        QCOMPARE(moved.mid(0, 52), profiled.mid(0, 52));
        QVERIFY(moved.mid(52) != profiled.mid(52));

        // Ctrl+Z undoes the move (the selection click's step with it), the profile commit, then
        // the radius commit.
        for (int k = 0; k < 4 && stack->index() > steps + 2; ++k)
            hairKey(window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(stack->index(), steps + 2);
        QVERIFY((mesh->vertexPosition(9) - tip).length() < 1e-3f);
        view->grabFramebuffer();
        QCOMPARE(hairPositions(hair->outputMesh()), profiled);
        hairKey(window, Qt::Key_Z, Qt::ControlModifier);
        // Only the profile is back at this point; the radius must still be the dragged one, which
        // gives the snapshot taken before the profile drag.
        QCOMPARE(hair->sideCurve()[2].y, point.y());
        QCOMPARE(hair->radius(), draggedRadius);
        view->grabFramebuffer();
        QCOMPARE(hairPositions(hair->outputMesh()), wide);
        hairKey(window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(hair->radius(), 10.0f);
        view->grabFramebuffer();
        QCOMPARE(hairPositions(hair->outputMesh()), shape);
        QCOMPARE(stack->index(), steps);
    }
};

KZ_TEST(tst_KZHairSession)
#include "tst_kzhairsession.moc"
