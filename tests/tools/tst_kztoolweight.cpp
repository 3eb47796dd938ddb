/*
 * Checks how the weight tool changes vertex and edge weights, by dragging and by the panel option,
 * and what it puts on the undo stack. init builds a new tool, window and grid mesh for each row
 * and empties the stack. In a drag the press selects and gathers the targets, the moves write
 * weights live, and the release pushes one step. The remaining tests cover mirrored targets, the
 * visibility of the symmetry overlay and a press that hits nothing.
 */
#include "kztest.h"

#include "kzfrontview.h"

#include "scene/kzselectionmodes.h"
#include "tools/kztoolmesh.h"
#include "tools/kztoolweight.h"

#include <QSignalSpy>
#include <QUndoStack>

#include <cmath>

// The weight tool driven through the front view's mouse events on a 4 x 4 grid of 20-unit quads
// centred on the origin (vertex 12 at the centre, 13 to its right).
class tst_KZToolWeight : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_tool = new KZToolWeight;
        m_tool->setup();
        QVERIFY(m_front.open(m_tool));
        m_mesh = m_front.addMesh();
        // Five vertices a row, so vertex 12 = 2 * 5 + 2 lies at (0, 0), with 11 at x = -20 and 13
        // at x = 20.
        kzfront::addGrid(m_mesh, 4, -40.0f, -40.0f, 20.0f);
        m_mesh->update(m_mesh->dirty());
        kzfront::faceTheCamera(m_mesh, m_front.camera);
        // Emptied last so that adding the mesh isn't counted; setWeightFromThePanel compares the
        // number of steps with plain 0 and 1.
        m_front.doc->stack()->clear();
    }
    void cleanup()
    {
        // The window was opened with the tool, so it is closed before the tool is deleted.
        m_front.close();
        delete m_tool;
        m_tool = nullptr;
    }

    // Vertex 12 (1.0) and edge 0-1 (0.5) are selected; Shift+press on vertex 13 (3.0) adds it and
    // drags sideways by dx.
    void dragEditsTheSelection_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<float>("v12");
        QTest::addColumn<float>("v13");
        QTest::addColumn<float>("e01");
        // The change is the drag in hundreds of pixels, squared, with its sign kept: 50 gives
        // 0.25, -150 gives -2.25 and 200 gives 4. Results are held between 0 and 5, so 3 + 4 ends
        // at 5 and 1 - 2.25 at 0, while 0.5 + 4 stays 4.5.
        QTest::newRow("50 right adds 0.25") << 50 << 1.25f << 3.25f << 0.75f;
        QTest::newRow("150 left subtracts 2.25") << -150 << 0.0f << 0.75f << 0.0f;
        QTest::newRow("200 right clamps at 5") << 200 << 5.0f << 5.0f << 4.5f;
    }
    void dragEditsTheSelection()
    {
        QFETCH(int, dx);
        QFETCH(float, v12);
        QFETCH(float, v13);
        QFETCH(float, e01);
        m_mesh->vertexAt(12)->flags |= KZVertex::Selected;
        m_mesh->vertexAt(12)->weight = 1.0f;
        m_mesh->vertexAt(13)->weight = 3.0f;
        m_mesh->findEdge(0, 1)->flags |= KZEdge::Selected;
        // A vertex carries its weight as a field, but an edge's weight is written and read through
        // the mesh.
        m_mesh->storeEdgeWeight(m_mesh->findEdge(0, 1), 0.5f);
        QSignalSpy spy(m_tool, &KZToolWeight::onWeightValueChanged);
        const QPointF from = pixel(13);
        m_front.frame();
        {
            // Shift is set both as keyboard state and in the event, and just for the press: it
            // extends the selection, while the drag itself runs without a modifier.
            KZKeyboard::Override shift(Qt::ShiftModifier);
            kzfront::toolPress(m_tool, m_front.view, from, Qt::LeftButton, Qt::ShiftModifier);
        }
        QVERIFY(m_tool->isClickSelecting());
        // Vertices 12 and 13 and edge 0-1: the press adds its vertex before the targets are
        // gathered.
        QCOMPARE(m_tool->drag().targets.size(), 3);
        QCOMPARE(spy.count(), 1);
        // The signal carries the pressed vertex's weight in hundredths, so 3.0 arrives as 300.
        QCOMPARE(spy.first().first().toInt(), 300);
        const int steps = m_front.steps();  // the click selection
        kzfront::toolMove(m_tool, m_front.view, from + QPointF(dx, 0), Qt::LeftButton, Qt::NoModifier);
        // Written live, nothing pushed yet.
        QVERIFY(m_tool->isDragStarted());
        QCOMPARE(m_front.steps(), steps);
        QVERIFY(near(m_mesh->vertexAt(13)->weight, v13));
        kzfront::toolRelease(m_tool, m_front.view, from + QPointF(dx, 0), Qt::NoButton, Qt::NoModifier);
        QVERIFY(!m_tool->isEditing());
        QCOMPARE(m_front.steps(), steps + 1);
        QCOMPARE(m_front.lastStep(), QStringLiteral("Edit Weight"));
        QVERIFY(near(m_mesh->vertexAt(12)->weight, v12));
        QVERIFY(near(m_mesh->vertexAt(13)->weight, v13));
        QVERIFY(near(m_mesh->edgeWeight(m_mesh->findEdge(0, 1)), e01));
        // Undo must bring back the stored old weights. Subtracting the change would not do after
        // clamping: in the second row vertex 12 went from 1 to 0, not to -1.25.
        m_front.doc->stack()->undo();
        QVERIFY(near(m_mesh->vertexAt(12)->weight, 1.0f));
        QVERIFY(near(m_mesh->vertexAt(13)->weight, 3.0f));
        QVERIFY(near(m_mesh->edgeWeight(m_mesh->findEdge(0, 1)), 0.5f));
    }

    void shortDragEditsNothing()
    {
        m_mesh->vertexAt(12)->weight = 1.0f;
        const QPointF from = pixel(12);
        m_front.frame();
        kzfront::toolPress(m_tool, m_front.view, from, Qt::LeftButton, Qt::NoModifier);
        // Counted after the press, which selects vertex 12. That selection stays, while the
        // one-pixel move is below the start threshold and adds no step.
        const int steps = m_front.steps();
        kzfront::toolMove(m_tool, m_front.view, from + QPointF(1, 0), Qt::LeftButton, Qt::NoModifier);
        kzfront::toolRelease(m_tool, m_front.view, from + QPointF(1, 0), Qt::NoButton, Qt::NoModifier);
        QCOMPARE(m_front.steps(), steps);
        QCOMPARE(m_mesh->vertexAt(12)->weight, 1.0f);
        QVERIFY(m_mesh->vertexAt(12)->flags & KZVertex::Selected);
    }

    void symmetryEditsTheMirror()
    {
        m_front.doc->solution()->editFilter()->symmetry = 1;
        const QPointF from = pixel(11);  // (-20, 0); its mirror is 13
        m_front.frame();
        kzfront::toolPress(m_tool, m_front.view, from, Qt::LeftButton, Qt::NoModifier);
        // Vertex 11 and its mirror 13, though the press was on 11 alone.
        QCOMPARE(m_tool->drag().targets.size(), 2);
        kzfront::toolMove(m_tool, m_front.view, from + QPointF(100, 0), Qt::LeftButton, Qt::NoModifier);
        kzfront::toolRelease(m_tool, m_front.view, from + QPointF(100, 0), Qt::NoButton, Qt::NoModifier);
        // 100 pixels add 1.0 to both sides. Vertex 12 lies on the mirror line, is not a target and
        // stays at 0.
        QVERIFY(near(m_mesh->vertexAt(11)->weight, 1.0f));
        QVERIFY(near(m_mesh->vertexAt(13)->weight, 1.0f));
        QVERIFY(near(m_mesh->vertexAt(12)->weight, 0.0f));
    }

    void setWeightFromThePanel_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<double>("value");
        QTest::addColumn<float>("stored");
        QTest::newRow("sets the selection") << true << 2.5 << 2.5f;
        // The panel value is held to the same upper limit of 5 as a drag.
        QTest::newRow("clamps") << true << 7.5 << 5.0f;
        QTest::newRow("nothing selected") << false << 2.5 << 0.0f;
    }
    void setWeightFromThePanel()
    {
        QFETCH(bool, selected);
        QFETCH(double, value);
        QFETCH(float, stored);
        if (selected)
            m_mesh->findEdge(0, 1)->flags |= KZEdge::Selected;
        m_tool->applyOption(KZTool::IdWeight, QStringLiteral("applyWeight"), value);
        // With nothing selected the option must not push even an empty step.
        QCOMPARE(m_front.steps(), selected ? 1 : 0);
        if (selected)
            QCOMPARE(m_front.lastStep(), QStringLiteral("Set Weight"));
        QCOMPARE(m_mesh->edgeWeight(m_mesh->findEdge(0, 1)), stored);
    }

    void symmetryOverlayNeedsSymmetryAndMesh_data()
    {
        QTest::addColumn<bool>("symmetry");
        QTest::addColumn<bool>("currentMesh");
        QTest::addColumn<bool>("shown");
        QTest::newRow("both") << true << true << true;
        QTest::newRow("symmetry off") << false << true << false;
        QTest::newRow("no current mesh") << true << false << false;
    }
    void symmetryOverlayNeedsSymmetryAndMesh()
    {
        QFETCH(bool, symmetry);
        QFETCH(bool, currentMesh);
        QFETCH(bool, shown);
        m_front.doc->solution()->editFilter()->symmetry = symmetry ? 1 : 0;
        m_front.doc->solution()->setCurrentNode(currentMesh ? m_mesh : nullptr);
        // Called directly, so the check doesn't depend on a frame being drawn. In the last row the
        // mesh still exists and merely isn't the current node.
        m_tool->updateOverlay(m_front.view);
        QCOMPARE(m_tool->symmetryGrid()->mesh()->isVisible(), shown);
    }

    void pressOnNothingSelectsByShape()
    {
        m_front.doc->solution()->editFilter()->shape = KZSelectionModes::SquareSelect;
        m_mesh->vertexAt(12)->flags |= KZVertex::Selected;
        m_front.frame();
        // A point near the view's corner, away from the grid, so the press hits no element.
        // Releasing at the same point leaves the rectangle empty.
        const QPointF start(5, 5);
        kzfront::toolPress(m_tool, m_front.view, start, Qt::LeftButton, Qt::NoModifier);
        QVERIFY(m_tool->selection().isRectSelecting());
        kzfront::toolRelease(m_tool, m_front.view, start, Qt::NoButton, Qt::NoModifier);
        QVERIFY(!m_tool->selection().isRectSelecting());
        // An empty rectangle unselects all.
        QVERIFY(!(m_mesh->vertexAt(12)->flags & KZVertex::Selected));
    }

private:
    QPointF pixel(int v) const { return m_front.pixelOf(m_mesh->vertexPosition(v)); }
    // An absolute tolerance also works for expected weights of 0, where the relative float
    // comparison of QCOMPARE would reject a tiny rounding error.
    static bool near(float a, float b) { return std::fabs(a - b) < 1e-4f; }

    kzfront::FrontView m_front;
    KZToolWeight *m_tool = nullptr;
    KZMeshNode *m_mesh = nullptr;
};

KZ_TEST(tst_KZToolWeight)
#include "tst_kztoolweight.moc"
