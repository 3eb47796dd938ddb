/*
 * Picks elements of a cube with simulated mouse clicks, runs one selection command on them and
 * checks both the edit and its undo. Each data row names the clicks, the command's action and its
 * key. init() builds the window, camera, mesh and tool that the run shares through the members,
 * and cleanup() takes them down again. The run snapshots the mesh after the clicks, so the later
 * comparisons measure the command alone.
 */
#include "kztest.h"

#include "kzscripteddialogs.h"
#include "kzselectionfixture.h"
#include "mesh/kzpickfixture.h"
#include "render/viewtestutil.h"

#include "app/kzkeyboard.h"
#include "primitives/kzprimcubenode.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "tools/kztooluniv.h"

#include <QMenu>

#include <cmath>

using namespace kzscene;
using namespace kzselfix;
using zvm::Vector3;

// The Selection menu as a user meets it: a polygonized cube in the front view, elements picked
// with the universal tool, a command run by its key (or from the menu where it has none) and
// taken back with one Ctrl+Z.
class tst_KZSelectionMenuWindow : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_doc = std::make_unique<Document>();
        m_doc->window->show();
        // Qt matches window shortcuts against the active window, so the key presses here and in
        // runAndUndo() need this activation and the wait for it.
        QApplication::setActiveWindow(m_doc->window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_doc->window.get()));
        m_camera = viewtest::useFrontCamera(m_doc->window->viewBox(), &m_view);
        QVERIFY(m_camera);

        auto *cube = new KZPrimCubeNode;
        m_doc->project()->addNode(cube);
        m_doc->solution()->setCurrentNode(cube);
        // The key replaces the primitive by an editable mesh node. The node is therefore fetched
        // again from the solution afterwards, and `cube` must not be used past this point.
        QTest::keyClick(m_doc->window.get(), Qt::Key_E, Qt::ControlModifier);
        m_mesh = qobject_cast<KZMeshNode *>(m_doc->solution()->currentNode());
        QVERIFY(m_mesh);
        QVERIFY(m_mesh->isSelected());
        m_tool = qobject_cast<KZToolUniv *>(m_doc->solution()->tool(6));
        QVERIFY(m_tool);
        m_doc->window->createToolGizmos();
        m_doc->solution()->setCurrentTool(m_tool);
    }

    void cleanup()
    {
        // The tool is taken off while the document still exists. After the reset the raw pointers
        // among the members are stale until init() sets them again.
        if (m_doc)
            m_doc->solution()->setCurrentTool(nullptr);
        m_doc.reset();
    }

    void runAndUndo_data()
    {
        // One letter is one click, so "vv" clicks two corners. The first letter alone decides
        // where the clicks go and which kind of selection is checked.
        QTest::addColumn<QString>("pick");  // what is clicked, in order: f face, v vertex, e edge
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");   // empty: from the menu
        // False makes no claim about the mesh: the row then skips the check that the snapshot
        // differs, while the undo step is still required.
        QTest::addColumn<bool>("changes");
        QTest::newRow("Reverse Face") << "f" << "SelComReverseFace" << "Ctrl+I" << true;
        QTest::newRow("Hide Face") << "f" << "SelComHideFace" << "Ctrl+H" << true;
        QTest::newRow("Rotate Face") << "f" << "SelComRotateFace" << "" << true;
        QTest::newRow("Triangulate") << "f" << "SelComTriangulate" << "" << true;
        QTest::newRow("Separate Vertex") << "v" << "SelComSeparateVertex" << "Shift+D" << true;
        QTest::newRow("Merge Vertex") << "vv" << "SelComMergeVertex" << "Shift+J" << true;
        QTest::newRow("Merge Same Pos Vertex") << "vv" << "SelComMergeSamePosVertex" << "Ctrl+J" << false;
        QTest::newRow("Align Vertex") << "vv" << "SelComAlignVertex" << "Shift+B" << true;
        QTest::newRow("Symmetrize") << "vv" << "SelComSymmetrizingVertex" << "Shift+R" << false;
        QTest::newRow("Edge Extrude") << "e" << "SelComEdgeExtrude" << "N" << true;
        QTest::newRow("Separate Edge") << "e" << "SelComSeparateEdge" << "" << true;
    }

    void runAndUndo()
    {
        QFETCH(QString, pick);
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(bool, changes);
        // The front face of the cube (nearest the camera) and its corners on screen.
        m_mesh->update(m_mesh->dirty());
        kzpick::prepare(m_mesh, m_camera);
        int front = -1;
        float nearest = 1e30f;
        // Depth is the sum of the four corners' screen z. With four corners on each face of the
        // cube, sums rank the faces as averages would, and on a tie the lower index stays.
        for (int f = 0; f < m_mesh->faceCount(); ++f) {
            float depth = 0.0f;
            for (int c = 0; c < 4; ++c)
                depth += m_mesh->vertexAt(m_mesh->faceAt(f)->vertexIndices[c])->screen.z;
            if (depth < nearest) {
                nearest = depth;
                front = f;
            }
        }
        QPointF corner[4];
        for (int c = 0; c < 4; ++c) {
            const Vector3 s = m_mesh->vertexAt(m_mesh->faceAt(front)->vertexIndices[c])->screen;
            corner[c] = QPointF(s.x, s.y);
        }
        const QPointF centre = (corner[0] + corner[1] + corner[2] + corner[3]) / 4.0;
        // "f" clicks the face centre, "e" the middle of the side between corners 0 and 1, and "vv"
        // corner 0 and then corner 1. The third entry stays at (0, 0), as no row makes three
        // clicks.
        const QPointF clicks[3] = {pick.startsWith('f') ? centre : pick.startsWith('e') ? (corner[0] + corner[1]) / 2.0 : corner[0],
                                   corner[1]};
        for (int i = 0; i < pick.size(); ++i) {
            // The override lasts for one pass of the loop: the first click sees no modifier, the
            // second one sees Shift.
            KZKeyboard::Override held(i > 0 ? Qt::ShiftModifier : Qt::NoModifier);
            kzpick::prepare(m_mesh, m_camera);
            m_tool->updateOverlay(m_view);
            // Press and release share one whole-pixel position, which makes this a click and not a
            // drag.
            const QPointF at(std::round(clicks[i].x()), std::round(clicks[i].y()));
            viewtest::press(m_view, at, Qt::LeftButton);
            viewtest::release(m_view, at, Qt::LeftButton);
        }
        // Confirms that the clicks hit the intended kind of element, so that a missed pick fails
        // here and not later as a puzzling command result.
        const bool picked = pick.startsWith('f') ? m_mesh->hasSelection(false, false, true)
                            : pick.startsWith('e') ? m_mesh->hasSelection(false, true, false)
                                                   : m_mesh->hasSelection(true, false, false);
        QVERIFY(picked);
        kzpick::prepare(m_mesh, m_camera);

        KZScriptedDialogs dialogs;
        // A dialog that the command opens is accepted with the values it comes up with.
        dialogs.onExec = [](QDialog &) { return int(QDialog::Accepted); };
        const QString before = snapshot(m_mesh);
        // Counted after the clicks, so steps that picking may have added are not taken for the
        // command's.
        const int steps = m_doc->stack()->count();
        QAction *command = kzscene::command(*m_doc, qPrintable(name));
        auto *menu = m_doc->window->findChild<QMenu *>(QStringLiteral("menuSelection"));
        // Checked for rows with a key too, so each command is known to be in the menu as well.
        QVERIFY(menu->actions().contains(command));
        if (key.isEmpty())
            command->trigger();
        else
            QTest::keySequence(m_doc->window.get(), QKeySequence(key));
        QCOMPARE(m_doc->stack()->count(), steps + 1);
        QCOMPARE(m_doc->stack()->undoText(), command->text());
        m_mesh->update(m_mesh->dirty());
        if (changes)
            QVERIFY(snapshot(m_mesh) != before);

        QTest::keyClick(m_doc->window.get(), Qt::Key_Z, Qt::ControlModifier);
        m_mesh->update(m_mesh->dirty());
        // Undo moves the stack's index but keeps the command for redo. Starting from 3 steps, the
        // count stays at 4 while the index returns to 3.
        QCOMPARE(m_doc->stack()->count(), steps + 1);
        QCOMPARE(m_doc->stack()->index(), steps);
        QCOMPARE(snapshot(m_mesh), before);
    }

private:
    std::unique_ptr<Document> m_doc;
    KZOpenGLWidget *m_view = nullptr;
    KZCameraNode *m_camera = nullptr;
    KZMeshNode *m_mesh = nullptr;
    KZToolUniv *m_tool = nullptr;
};

KZ_TEST(tst_KZSelectionMenuWindow)
#include "tst_kzselectionmenuwindow.moc"
