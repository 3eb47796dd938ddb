/*
 * Tests interactive weight dragging and the direct setting of weights on vertices and edges.
 * DragDoc holds a small symmetric mesh with its document, camera and drag, and its helpers write
 * and read weights without the undo stack. A drag collects targets with their start weights,
 * apply() rewrites them live for a distance, and commit() turns the outcome into one undo step.
 * setSelectedWeights() sets one value in a single call. Both keep weights within 0 to 5.
 */
#include "kztest.h"

#include "kzeditfixture.h"

#include "edit/kzeditweightdrag.h"

#include <QUndoStack>

#include <cmath>
#include <limits>

using zvm::Vector3;

namespace {

// Two quads side by side across the mirror plane x = 0, in the project:
//   2 (-10, 10)  5 (0, 10)  3 (10, 10)
//   0 (-10, 0)   4 (0, 0)   1 (10, 0)
// Edge 4-5 lies on the plane; 0-2 and 1-3 mirror each other.
struct DragDoc
{
    DragDoc()
    {
        mesh = new KZMeshNode;
        const Vector3 points[] = {{-10, 0, 0}, {10, 0, 0}, {-10, 10, 0}, {10, 10, 0}, {0, 0, 0}, {0, 10, 0}};
        for (const Vector3 &p : points)
            mesh->appendVertex(p);
        const qint32 left[4] = {0, 4, 5, 2};
        const qint32 right[4] = {4, 1, 3, 5};
        mesh->appendFace(4, left);
        mesh->appendFace(4, right);
        mesh->update(mesh->dirty());
        doc.project->appendMesh(mesh);
        mesh->setSelected(true);
        camera = kzedittest::frontCamera();
        // Clears what the setup may have pushed, so that steps() counts a test's own steps from 0.
        doc.stack()->clear();
    }
    void selectVertex(int v, float w)
    {
        mesh->vertexAt(v)->flags |= KZVertex::Selected;
        mesh->vertexAt(v)->weight = w;
    }
    KZEdge *edge(int a, int b) const { return mesh->findEdge(a, b); }
    void selectEdge(int a, int b, float w)
    {
        // a and b must be joined by an edge of the mesh, for instance 0 and 4 but not 0 and 1, as
        // the edge found is written to at once.
        edge(a, b)->flags |= KZEdge::Selected;
        mesh->storeEdgeWeight(edge(a, b), w);
    }
    float vw(int v) const { return mesh->vertexAt(v)->weight; }
    float ew(int a, int b) const { return mesh->edgeWeight(edge(a, b)); }

    kzedittest::EditDocument doc;
    KZMeshNode *mesh = nullptr;
    std::unique_ptr<KZCameraNode> camera;
    // Declared last, so it is destroyed before the document whose edges its targets point to.
    kzedit::WeightDrag drag;
};

bool dragNear(float a, float b)
{
    return std::fabs(a - b) < 1e-5f;
}

} // namespace

class tst_KZEditWeightDrag : public QObject
{
    Q_OBJECT
private slots:
    // Vertex 0 starts at 1.0, vertex 1 at 3.0, edge 4-5 at 0.5; all move by the same delta.
    void dragMovesEveryTargetFromItsStart_data()
    {
        QTest::addColumn<float>("dx");
        QTest::addColumn<float>("v0");
        QTest::addColumn<float>("v1");
        QTest::addColumn<float>("e45");
        // The distance acts by its square with the sign kept: a dx of 50 gives (50 / 100)^2 =
        // 0.25, 100 gives 1 and -150 gives -2.25.
        QTest::newRow("50 right adds 0.25") << 50.0f << 1.25f << 3.25f << 0.75f;
        QTest::newRow("100 right adds 1") << 100.0f << 2.0f << 4.0f << 1.5f;
        // The delta is 4: vertex 0 reaches 5 exactly, vertex 1 is cut from 7 to 5, and the edge
        // gets 0.5 + 4 = 4.5.
        QTest::newRow("200 right clamps at 5") << 200.0f << 5.0f << 5.0f << 4.5f;
        QTest::newRow("150 left subtracts 2.25") << -150.0f << 0.0f << 0.75f << 0.0f;
        QTest::newRow("no distance keeps all") << 0.0f << 1.0f << 3.0f << 0.5f;
    }
    void dragMovesEveryTargetFromItsStart()
    {
        QFETCH(float, dx);
        QFETCH(float, v0);
        QFETCH(float, v1);
        QFETCH(float, e45);
        DragDoc d;
        d.selectVertex(0, 1.0f);
        d.selectVertex(1, 3.0f);
        d.selectEdge(4, 5, 0.5f);
        d.drag.collect(kzedit::weightEditMeshes(), false, nullptr);
        QCOMPARE(d.drag.targets.size(), 3);
        // An earlier step never accumulates.
        d.drag.apply(37.0f);
        // Measured from the start weight, dx = 50 takes vertex 0 to 1 + 0.25. Building on the step
        // of 37 would add (37 / 100)^2 as well and give 1.387.
        d.drag.apply(dx);
        QVERIFY(dragNear(d.vw(0), v0) && dragNear(d.vw(1), v1) && dragNear(d.ew(4, 5), e45));
        // apply() writes the weights directly; only commit() reaches the undo stack. In the row
        // with dx = 0 commit() still returns true and pushes a step, since having targets is what
        // counts.
        QCOMPARE(d.doc.steps(), 0);
        QVERIFY(d.drag.commit(d.doc.solution.get(), QStringLiteral("Edit Weight")));
        QCOMPARE(d.doc.steps(), 1);
        QCOMPARE(d.doc.stack()->undoText(), QStringLiteral("Edit Weight"));
        QVERIFY(dragNear(d.vw(0), v0) && dragNear(d.vw(1), v1) && dragNear(d.ew(4, 5), e45));
        d.doc.stack()->undo();
        QVERIFY(dragNear(d.vw(0), 1.0f) && dragNear(d.vw(1), 3.0f) && dragNear(d.ew(4, 5), 0.5f));
        d.doc.stack()->redo();
        QVERIFY(dragNear(d.vw(0), v0) && dragNear(d.ew(4, 5), e45));
    }

    void commitWithoutTargetsPushesNothing()
    {
        DragDoc d;
        d.drag.collect(kzedit::weightEditMeshes(), false, nullptr);
        QVERIFY(!d.drag.commit(d.doc.solution.get(), QStringLiteral("Edit Weight")));
        QCOMPARE(d.doc.steps(), 0);
    }

    // Symmetry on: the listed element and the mirrors collected with it.
    void mirrorTargets_data()
    {
        QTest::addColumn<QString>("selected");  // "v<i>" or "e<a>-<b>"
        QTest::addColumn<QStringList>("targets");
        QTest::newRow("a vertex and its mirror") << "v0" << QStringList{"v0", "v1"};
        QTest::newRow("a vertex on the plane is not its own mirror") << "v4" << QStringList{"v4"};
        QTest::newRow("an edge and its mirror") << "e0-2" << QStringList{"e0-2", "e1-3"};
        QTest::newRow("an edge on the plane once") << "e4-5" << QStringList{"e4-5"};
        // Vertex 4 is on the plane and maps to itself, vertex 0 maps to 1, so edge 0-4 has 1-4 as
        // its mirror.
        QTest::newRow("an edge across the plane is its own mirror") << "e0-4" << QStringList{"e0-4", "e1-4"};
    }
    void mirrorTargets()
    {
        QFETCH(QString, selected);
        QFETCH(QStringList, targets);
        DragDoc d;
        if (selected.startsWith('v')) {
            d.selectVertex(selected.mid(1).toInt(), 1.0f);
        } else {
            const QStringList ends = selected.mid(1).split('-');
            d.selectEdge(ends.at(0).toInt(), ends.at(1).toInt(), 1.0f);
        }
        d.drag.collect(kzedit::weightEditMeshes(), true, d.camera.get());
        QStringList got;
        // A target is an edge when its edge pointer is set and a vertex otherwise. Comparing the
        // lists also fixes the order, selected element first, and fails on duplicates.
        for (const kzedit::KZWeightEditTarget &t : d.drag.targets) {
            got << (t.edge ? QStringLiteral("e%1-%2").arg(t.edge->lower).arg(t.edge->higher)
                           : QStringLiteral("v%1").arg(t.vertex));
        }
        QCOMPARE(got, targets);
        d.drag.apply(100.0f);
        d.drag.commit(d.doc.solution.get(), QStringLiteral("Edit Weight"));
        // The mirror moves by the same delta from its own weight: vertex 1 goes from 0 to 1 while
        // vertex 0 goes from 1 to 2.
        if (targets.size() == 2 && targets.at(1).startsWith('v'))
            QVERIFY(dragNear(d.vw(1), 1.0f));
    }

    void setWeightClamps_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<bool>("pushed");
        QTest::addColumn<float>("stored");
        QTest::newRow("in range") << 2.5f << true << 2.5f;
        QTest::newRow("above the bound") << 7.5f << true << 5.0f;
        QTest::newRow("negative") << -1.0f << true << 0.0f;
        // NaN has no place in the range, so the call is refused as a whole: no step, and the old
        // weight 1 stays.
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << false << 1.0f;
    }
    void setWeightClamps()
    {
        QFETCH(float, value);
        QFETCH(bool, pushed);
        QFETCH(float, stored);
        DragDoc d;
        d.selectVertex(0, 1.0f);
        d.selectEdge(4, 5, 1.0f);
        QCOMPARE(kzedit::setSelectedWeights(d.doc.solution.get(), QStringLiteral("Set Weight"), kzedit::weightEditMeshes(), value),
                 pushed);
        // Vertex and edge change together in one step.
        QCOMPARE(d.doc.steps(), pushed ? 1 : 0);
        QVERIFY(dragNear(d.vw(0), stored) && dragNear(d.ew(4, 5), stored));
        QVERIFY(dragNear(d.vw(1), 0.0f));
        if (pushed) {
            d.doc.stack()->undo();
            QVERIFY(dragNear(d.vw(0), 1.0f) && dragNear(d.ew(4, 5), 1.0f));
        }
    }

    void setWeightWithoutSelectionPushesNothing()
    {
        DragDoc d;
        QVERIFY(!kzedit::setSelectedWeights(d.doc.solution.get(), QStringLiteral("Set Weight"), kzedit::weightEditMeshes(), 1.0f));
        d.mesh->faceAt(0)->flags |= KZFace::Selected;  // faces do not count
        QVERIFY(!kzedit::setSelectedWeights(d.doc.solution.get(), QStringLiteral("Set Weight"), kzedit::weightEditMeshes(), 1.0f));
        QCOMPARE(d.doc.steps(), 0);
    }
};

KZ_TEST(tst_KZEditWeightDrag)
#include "tst_kzeditweightdrag.moc"
