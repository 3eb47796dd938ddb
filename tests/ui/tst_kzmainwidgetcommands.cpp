/*
 * Drives a shown main window with key clicks and menu triggers and checks the resulting undo
 * steps. One long test builds a sphere and a polygonized cube, and its later parts work on these
 * two. A snapshot string of both objects is compared before a command, after it, after undo and
 * after repeat, next to the undo stack's index. That shared check ends with the command undone, so
 * a part that needs the command's result runs it again first. The last part drags the tool's
 * handle and sends keys in the middle of the drag.
 */
#include "kztest.h"
#include "kzwindowsession.h"

#include "kzscripteddialogs.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "render/viewtestutil.h"
#include "scene/kzcameranode.h"
#include "scene/kznodetype.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kztoolhandle.h"
#include "tools/kztooluniv.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzspinbox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QUndoStack>

#include <cmath>
#include <functional>

using kzsession::entry;
using zvm::Vector3;

namespace {

// What a command may change, in one line: the slots in use, faces by corner count, the selected
// elements, visibility and deletion of the two objects.
QString snapshot(const KZMeshNode *mesh, const KZContainerNode *other)
{
    int vertices = 0, selectedVertices = 0, lines = 0, surfaces = 0, selectedFaces = 0, selectedEdges = 0;
    // The lists may hold null slots, so every count below tests the pointer first.
    for (const KZVertex *v : mesh->vertices()) {
        vertices += v ? 1 : 0;
        selectedVertices += v && (v->flags & KZVertex::Selected) ? 1 : 0;
    }
    for (const KZFace *f : mesh->faces()) {
        // A face with fewer than three corners counts as a line, so turning surfaces into lines
        // shows up as a shift between l and f.
        lines += f && f->cornerCount < 3 ? 1 : 0;
        surfaces += f && f->cornerCount >= 3 ? 1 : 0;
        selectedFaces += f && (f->flags & KZFace::Selected) ? 1 : 0;
    }
    for (const KZEdge *e : mesh->edges())
        selectedEdges += e && (e->flags & KZEdge::Selected) ? 1 : 0;
    // With eight vertices of which one is selected the string starts "v8 sv1". The two digits
    // after vis are the mesh and the other object. The drag part of the test reads the second
    // field by position and strips its two letters, so keep sv there when changing the format.
    return QStringLiteral("v%1 sv%2 l%3 f%4 sf%5 se%6 vis%7%8 del%9")
        .arg(vertices).arg(selectedVertices).arg(lines).arg(surfaces).arg(selectedFaces).arg(selectedEdges)
        .arg(mesh->isVisible()).arg(other->isVisible()).arg(mesh->isDeleted());
}

} // namespace

// The Edit and Nodes menus through the real main window on an X server: a polygonized cube,
// Ctrl+A, Ctrl+D, F10, Shift+F10, Del and the Nodes menu's entries, each taken back by one Ctrl+Z
// and repeated by Z; during a handle drag neither a command key nor Ctrl+Z does anything.
class tst_KZMainWidgetCommands : public QObject
{
    Q_OBJECT
private slots:
    // Runs after the test function has returned, when its local window is already destroyed.
    void cleanup() { delete KZRenderer::instance(); }

    void commandsFromKeysAndMenus()
    {
        // Declared first, so it is destroyed last; the window, stack and action used below are
        // borrowed from it.
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();
        QAction *doLast = window.doLastCommandAction();
        // Keys go to the main window itself, not to whichever child has the focus.
        auto key = [&window](int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(&window, Qt::Key(k), modifiers);
        };

        // Z before any command: nothing.
        key(Qt::Key_Z);
        QCOMPARE(stack->count(), 0);
        QCOMPARE(doLast->text(), QStringLiteral("Do Last Command"));

        // A sphere to hide and show, then the cube, polygonized.
        const QMenu *create = entry(window.findChild<QMenu *>(QStringLiteral("menuCreate")), QStringLiteral("Primitive"))->menu();
        entry(create, QStringLiteral("Sphere"))->trigger();
        // Creating a primitive makes it the current node, which is how the test gets hold of it.
        auto *sphere = qobject_cast<KZContainerNode *>(solution->currentNode());
        QVERIFY(sphere);
        entry(create, QStringLiteral("Cube"))->trigger();
        key(Qt::Key_E, Qt::ControlModifier);
        auto *mesh = qobject_cast<KZMeshNode *>(solution->currentNode());
        // The cast alone would also accept a class derived from KZMeshNode, so the node type is
        // checked as well.
        QVERIFY(mesh && mesh->nodeType() == N_MESH);
        QCOMPARE(doLast->text(), QStringLiteral("Polygonize"));
        // The node's own flag and its tree row are both set; clearing the tree first leaves the
        // cube as the sole selected row.
        mesh->setSelected(true);
        mesh->item()->treeWidget()->clearSelection();
        mesh->item()->setSelected(true);

        // One command: its step, one Ctrl+Z back, Z again, Ctrl+Z back.
        auto check = [&](const QString &what, const std::function<void()> &run, const QString &title) {
            const QString before = snapshot(mesh, sphere);
            const int index = stack->index();
            run();
            QCOMPARE(stack->index(), index + 1);
            QCOMPARE(stack->undoText(), title);
            const QString after = snapshot(mesh, sphere);
            // Delete Overlapped faces may leave the snapshot as it was, but it still has to push
            // its step.
            QVERIFY2(after != before || title == QLatin1String("Delete Overlapped faces"), qPrintable(what));
            key(Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(stack->index(), index);
            QCOMPARE(snapshot(mesh, sphere), before);
            key(Qt::Key_Z);
            QCOMPARE(stack->index(), index + 1);
            QCOMPARE(snapshot(mesh, sphere), after);
            key(Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(snapshot(mesh, sphere), before);
        };
// A failing QCOMPARE inside the lambda returns from the lambda alone. The macro looks at the
// failure flag and leaves the test function, so later commands don't run on a state that is
// already wrong.
#define CHECK_COMMAND(...)                                                                         \
    do {                                                                                           \
        check(__VA_ARGS__);                                                                        \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

        CHECK_COMMAND(QStringLiteral("Ctrl+A"), [&] { key(Qt::Key_A, Qt::ControlModifier); }, QStringLiteral("Select All"));
        QCOMPARE(doLast->text(), QStringLiteral("Select All"));
        // The check left Select All undone; it is applied again so that Ctrl+D has something to
        // unselect.
        key(Qt::Key_A, Qt::ControlModifier);
        CHECK_COMMAND(QStringLiteral("Ctrl+D"), [&] { key(Qt::Key_D, Qt::ControlModifier); }, QStringLiteral("UnSelectAll"));
        key(Qt::Key_Z, Qt::ControlModifier);  // back to nothing selected
        CHECK_COMMAND(QStringLiteral("F10"), [&] { key(Qt::Key_F10); }, QStringLiteral("Show current only"));
        // Hides the sphere for real this time, otherwise Show All would change nothing and fail
        // the snapshot comparison.
        key(Qt::Key_F10);
        QVERIFY(!sphere->isVisible());
        CHECK_COMMAND(QStringLiteral("Shift+F10"), [&] { key(Qt::Key_F10, Qt::ShiftModifier); }, QStringLiteral("Show All"));
        // Takes back the F10 above, so the sphere is visible again for the following commands.
        key(Qt::Key_Z, Qt::ControlModifier);
        CHECK_COMMAND(QStringLiteral("Del"), [&] { key(Qt::Key_Delete); }, QStringLiteral("Delete Node"));

        // The Nodes menu, each entry as the user picks it.
        const QMenu *nodes = window.findChild<QMenu *>(QStringLiteral("menuNodes"));
        KZScriptedDialogs dialogs;
        // Answers a dialog as a user would: fill in the number field, then accept. The field is
        // used without a null test, so a dialog opened here must contain a KZDoubleSpinBox.
        dialogs.onExec = [](QDialog &dialog) {
            dialog.findChild<KZDoubleSpinBox *>()->setValue(9999.0);
            return int(QDialog::Accepted);
        };
        // These texts serve both as the menu entry to find and as the undo title to expect, so the
        // two must match letter for letter.
        for (const char *text : {"Invert Vertex Selection", "Invert Edge Selection", "Invert Face Selection",
                                 "Wired", "Merge Closed Vertex", "Delete Overlapped faces", "Delete X Minus Vertex"}) {
            QAction *action = entry(nodes, QLatin1String(text));
            QVERIFY2(action && action->isEnabled(), text);
            CHECK_COMMAND(QLatin1String(text), [action] { action->trigger(); }, QLatin1String(text));
        }
        // Wired, then Delete LinePolygon; Align Faces and View Hide Face have nothing to do on a
        // closed cube; Assign Shader and Freeze Modifiier explain why they refuse.
        entry(nodes, QStringLiteral("Wired"))->trigger();
        CHECK_COMMAND(QStringLiteral("Delete LinePolygon"), [&] { entry(nodes, QStringLiteral("Delete LinePolygon"))->trigger(); },
              QStringLiteral("Delete LinePolygon"));
        // Delete LinePolygon is already undone by the check, so this Ctrl+Z takes back Wired.
        key(Qt::Key_Z, Qt::ControlModifier);
        const int steps = stack->count();
        for (const char *text : {"Align Faces", "View Hide Face", "Assign Shader", "Freeze Modifiier", "Projection"})
            entry(nodes, QLatin1String(text))->trigger();
        // Two undone steps lie above the index here. A single push would drop both and add one, so
        // even then the count would change, from 10 to 9 for example.
        QCOMPARE(stack->count(), steps);
        // Fit FFD on a mesh explains that it needs an FFD and changes nothing.
        QVERIFY(entry(nodes, QStringLiteral("Fit FFD"))->isEnabled());
        entry(nodes, QStringLiteral("Fit FFD"))->trigger();
        QCOMPARE(dialogs.messages.last().text, QStringLiteral("Please Select FFDNode."));
        QCOMPARE(stack->count(), steps);

        // A handle drag: during it neither Ctrl+A nor Ctrl+Z does anything; afterwards both do.
        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        KZCameraNode *camera = view->camera();
        auto *tool = qobject_cast<KZToolUniv *>(solution->currentTool());
        QVERIFY(tool);
        // Renders a frame now, before the camera is used to project points.
        view->grabFramebuffer();
        const Vector3 eye = camera->eyePosition();
        // Look for the vertex closest to the eye, since no other part of the closed cube can cover
        // it.
        int nearest = 0;
        for (int v = 1; v < mesh->vertexCount(); ++v) {
            if ((mesh->vertexPosition(v) - eye).length() < (mesh->vertexPosition(nearest) - eye).length())
                nearest = v;
        }
        const Vector3 s = camera->project(mesh->vertexPosition(nearest));
        const QPointF at(std::round(s.x), std::round(s.y));
        viewtest::press(view, at, Qt::LeftButton);
        viewtest::release(view, at, Qt::LeftButton);
        QVERIFY(tool->isHandleShown());
        // Another frame, drawn with the handle shown, before the screen positions of its vertices
        // are read.
        view->grabFramebuffer();
        const KZMeshNode *centrePart = tool->handle()->part(KZToolHandle::CentreMesh);
        Vector3 sum;
        for (const KZVertex *vertex : centrePart->vertices())
            sum += vertex->screen;
        // The mean of the centre part's screen positions is the point to grab.
        sum = sum * (1.0f / float(centrePart->vertexCount()));
        const QPointF from(std::round(sum.x), std::round(sum.y));
        const int beforeDrag = stack->count();
        // Field 1 of the snapshot is, say, "sv1"; dropping two characters leaves the number 1.
        const int selectedBefore = snapshot(mesh, sphere).section(QLatin1Char(' '), 1, 1).mid(2).toInt();
        viewtest::press(view, from, Qt::LeftButton);
        viewtest::move(view, from + QPointF(20, -10), Qt::LeftButton);
        // The button is still down, so all three keys fall inside the drag and must not touch the
        // stack.
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_Z, Qt::ControlModifier);
        key(Qt::Key_Z);
        QCOMPARE(stack->count(), beforeDrag);
        viewtest::move(view, from + QPointF(40, -20), Qt::LeftButton);
        viewtest::release(view, from + QPointF(40, -20), Qt::LeftButton);
        QCOMPARE(stack->count(), beforeDrag + 1);
        // An unchanged selection shows that Ctrl+A was dropped, not merely put off until the
        // release.
        QCOMPARE(snapshot(mesh, sphere).section(QLatin1Char(' '), 1, 1).mid(2).toInt(), selectedBefore);
        key(Qt::Key_Z, Qt::ControlModifier);
        // After a push the index equals the count, here beforeDrag + 1, so one undo brings it to
        // beforeDrag.
        QCOMPARE(stack->index(), beforeDrag);
        key(Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(stack->undoText(), QStringLiteral("Select All"));

        // Lets go of the tool while the window and its views still exist.
        solution->setCurrentTool(nullptr);
#undef CHECK_COMMAND
    }
};

// The Q_OBJECT class is declared in a .cpp file, so its moc output has to be included below it.
KZ_TEST(tst_KZMainWidgetCommands)
#include "tst_kzmainwidgetcommands.moc"
