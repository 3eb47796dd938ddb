#include "kztest.h"

#include "kzuvfixtures.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzsolution.h"
#include "uv/kzleastsquares.h"
#include "uv/kzuvisland.h"
#include "uv/kzuvunwrapper.h"

#include <QUndoCommand>
#include <QUndoStack>

#include <cmath>

using namespace kzuv;

namespace {

// A 4 x 4 grid in the z = 0 plane whose UVs are its positions scaled by 0.1, turned by 0.3 rad
// and moved: a conformal layout the relax must keep.
Vector2 turnedUV(int i, int j)
{
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    return Vector2(0.2f + 0.1f * (c * i - s * j), 0.3f + 0.1f * (s * i + c * j));
}

KZMeshNode *turnedGrid()
{
    return gridOf(4, 4, [](int i, int j) { return Vector3(float(i), float(j), 0); }, turnedUV);
}

// A gently waved 5 x 5 grid with a skewed starting layout.
KZMeshNode *wavedGrid()
{
    return gridOf(5, 5,
                  [](int i, int j) {
                      return Vector3(float(i), float(j), 0.3f * std::sin(float(i)) * std::cos(0.7f * float(j)));
                  },
                  [](int i, int j) { return Vector2(0.2f * i + 0.05f * j, 0.2f * j); });
}

// Pins the corners face * 4 + corner with the UV selected bit.
void pinCorners(KZMeshNode *mesh, const QVector<int> &corners)
{
    for (int k : corners)
        mesh->faceAt(k / 4)->cornerFlags[k % 4] |= KZFace::CornerSelected;
}

// The island lists of the engine's one-island working mesh, pins from the corner flags.
struct IslandLists
{
    QVector<Vector2> uvs;
    QVector<qint32> pins;
    QVector<qint32> faces;
    QHash<qint32, qint32> slotMap;
};

IslandLists listsOf(const KZMeshNode &mesh)
{
    IslandLists lists;
    for (int f = 0; f < mesh.faceCount(); ++f) {
        lists.faces << f;
        const KZFace *face = mesh.faceAt(f);
        for (int c = 0; c < face->cornerCount; ++c) {
            const qint32 v = face->vertexIndices[c];
            if (!lists.slotMap.contains(v)) {
                lists.slotMap.insert(v, lists.uvs.size());
                lists.uvs << face->uvs[c];
            }
            if (face->cornerFlags[c] & (KZFace::CornerSelected | KZFace::CornerLocked))
                lists.pins << v;
        }
    }
    return lists;
}

} // namespace

class tst_KZLeastSquares : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { checkAndDropMeshes(); }

    // A small system by hand: x0 locked at 1, rows x1 - x0 = 0 and x2 - x1 = 0 twice (one
    // coefficient given in two parts), and x2 = 0 once: x1 = 4/5... solved in the least-squares
    // sense by both backends.
    void smallSystem_data()
    {
        QTest::addColumn<int>("backend");
        QTest::newRow("direct") << int(KZLeastSquares::Direct);
        QTest::newRow("iterative") << int(KZLeastSquares::Iterative);
    }
    void smallSystem()
    {
        QFETCH(int, backend);
        KZLeastSquares solver{KZLeastSquares::Backend(backend)};
        solver.beginSystem(3);
        solver.setVariable(0, 1.0);
        solver.lockVariable(0);
        const auto row = [&solver](std::initializer_list<std::pair<int, double>> terms) {
            solver.beginRow();
            for (const auto &term : terms)
                solver.coefficient(term.first, term.second);
            solver.endRow();
        };
        row({{1, 1.0}, {0, -1.0}});
        row({{2, 0.5}, {1, -1.0}, {2, 0.5}});
        row({{2, 1.0}});
        solver.endSystem();
        QCOMPARE(solver.freeCount(), 2);
        QVERIFY(solver.solve());
        // Minimise (x1 - 1)^2 + (x2 - x1)^2 + x2^2: x1 = 2/3, x2 = 1/3.
        QVERIFY(std::fabs(solver.variable(1) - 2.0 / 3.0) < 1e-6);
        QVERIFY(std::fabs(solver.variable(2) - 1.0 / 3.0) < 1e-6);
        QCOMPARE(solver.variable(0), 1.0);
        // A new locked value reuses the system.
        solver.setVariable(0, 3.0);
        QVERIFY(solver.solve());
        QVERIFY(std::fabs(solver.variable(1) - 2.0) < 1e-6);
        QVERIFY(!solver.fellBack());
    }

    // Nothing free, or a variable no row touches: no solve, or the iterative fallback.
    void degenerateSystems()
    {
        KZLeastSquares solver;
        solver.beginSystem(2);
        solver.setVariable(0, 5.0);
        solver.lockVariable(0);
        solver.lockVariable(1);
        solver.beginRow();
        solver.coefficient(0, 1.0);
        solver.endRow();
        QVERIFY(!solver.solve());
        QCOMPARE(solver.variable(0), 5.0);

        solver.beginSystem(2);
        solver.setVariable(1, 7.0);
        solver.beginRow();
        solver.coefficient(0, 1.0);
        solver.endRow();
        QVERIFY(solver.solve());
        QVERIFY(solver.fellBack());
        QVERIFY(std::isfinite(solver.variable(1)));
    }

    // The direct and the iterative backends agree on small islands (the iterative one within its
    // tolerance of 1e-6 on the residual, here within 1e-4 in UV).
    void backendsAgree_data()
    {
        QTest::addColumn<bool>("waved");
        QTest::newRow("flat grid") << false;
        QTest::newRow("waved grid") << true;
    }
    void backendsAgree()
    {
        QFETCH(bool, waved);
        KZMeshNode *mesh = waved ? wavedGrid() : turnedGrid();
        KZUVUnwrapper engine;
        engine.buildWorkMesh(mesh);
        IslandLists direct = listsOf(*engine.workMesh);
        KZUVUnwrapper::choosePins(engine.workMesh.get(), direct.faces, direct.pins);
        // Pins at their lattice UVs, everything else from a rough start.
        IslandLists iterative = direct;
        QVERIFY(KZUVUnwrapper::solveIsland(engine.workMesh.get(), direct.uvs, direct.pins,
                                           direct.faces, direct.slotMap, KZLeastSquares::Direct));
        QVERIFY(KZUVUnwrapper::solveIsland(engine.workMesh.get(), iterative.uvs, iterative.pins,
                                           iterative.faces, iterative.slotMap, KZLeastSquares::Iterative));
        for (int k = 0; k < direct.uvs.size(); ++k)
            QVERIFY2(kztest::near(direct.uvs[k], iterative.uvs[k], 1e-4f), qPrintable(QString::number(k)));
    }
};

class tst_KZUVSolve : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { checkAndDropMeshes(); }

    void triangleFrame_data()
    {
        QTest::addColumn<Vector3>("p0");
        QTest::addColumn<Vector3>("p1");
        QTest::addColumn<Vector3>("p2");
        QTest::addColumn<Vector2>("z1");
        QTest::addColumn<Vector2>("z2");
        QTest::newRow("right triangle") << Vector3(1, 1, 1) << Vector3(1, 3, 1) << Vector3(0, 1, 1)
                                        << Vector2(2, 0) << Vector2(0, 1);
        QTest::newRow("upright") << Vector3(0, 0, 0) << Vector3(0, 0, 2) << Vector3(0, 3, 1)
                                 << Vector2(2, 0) << Vector2(1, 3);
        QTest::newRow("first two points coincide") << Vector3(1, 2, 3) << Vector3(1, 2, 3)
                                                   << Vector3(4, 5, 6) << Vector2(0, 0) << Vector2(0, 0);
    }
    void triangleFrame()
    {
        QFETCH(Vector3, p0);
        QFETCH(Vector3, p1);
        QFETCH(Vector3, p2);
        QFETCH(Vector2, z1);
        QFETCH(Vector2, z2);
        Vector2 a, b, c;
        KZUVUnwrapper::projectTriangle(p0, p1, p2, a, b, c);
        QCOMPARE(a, Vector2(0, 0));
        QVERIFY(kztest::near(b, z1, 1e-6f));
        QVERIFY(kztest::near(c, z2, 1e-6f));
    }

    // A triangle whose first two frame points (corners 0 and 2) coincide gives rows of zeros;
    // the solve still finishes with finite values and keeps the pins.
    void zeroFrameTriangle()
    {
        KZMeshNode *mesh = meshOf({{0, 0, 0}, {1, 1, 0}, {0, 0, 0}}, {{0, 1, 2}},
                                  {{{0, 0}, {1, 1}, {0.5f, 0}}});
        QVector<Vector2> uvs{{0, 0}, {1, 1}, {0.5f, 0}};
        const QHash<qint32, qint32> slotMap{{0, 0}, {1, 1}, {2, 2}};
        QVERIFY(KZUVUnwrapper::solveIsland(mesh, uvs, {0, 1}, {0}, slotMap));
        QCOMPARE(uvs[0], Vector2(0, 0));
        QCOMPARE(uvs[1], Vector2(1, 1));
        QVERIFY(std::isfinite(uvs[2].x) && std::isfinite(uvs[2].y));
    }

    // Pin choice: the extremes of the longest extent, ties going to z, and the first face's
    // corners 0 and 1 when both extremes are one vertex.
    void choosePins_data()
    {
        QTest::addColumn<QVector<Vector3>>("positions");
        QTest::addColumn<QVector<QVector<qint32>>>("faces");
        QTest::addColumn<QVector<qint32>>("given");
        QTest::addColumn<QVector<qint32>>("pins");
        const QVector<QVector<qint32>> one{{0, 1, 2}};
        QTest::newRow("triangle along x") << QVector<Vector3>{{0, 0, 0}, {1, 0.5f, 0}, {3, 1, 0}} << one
                                          << QVector<qint32>{} << QVector<qint32>{0, 2};
        QTest::newRow("triangle along y, reversed") << QVector<Vector3>{{0, 4, 0}, {1, 0, 0}, {0.5f, 2, 1}}
                                                    << one << QVector<qint32>{} << QVector<qint32>{1, 0};
        QTest::newRow("x equals z, so z") << QVector<Vector3>{{0, 0, 2}, {2, 0, 0}, {1, 1, 1}} << one
                                          << QVector<qint32>{} << QVector<qint32>{1, 0};
        QTest::newRow("square in xy: one vertex, corners 0 and 1")
            << QVector<Vector3>{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}
            << QVector<QVector<qint32>>{{2, 3, 0, 1}} << QVector<qint32>{} << QVector<qint32>{2, 3};
        QTest::newRow("one pin given is replaced") << QVector<Vector3>{{0, 0, 0}, {1, 0.5f, 0}, {3, 1, 0}}
                                                   << one << QVector<qint32>{1} << QVector<qint32>{0, 2};
        QTest::newRow("two pins given stay") << QVector<Vector3>{{0, 0, 0}, {1, 0.5f, 0}, {3, 1, 0}}
                                             << one << QVector<qint32>{1, 1} << QVector<qint32>{1, 1};
        QTest::newRow("two faces: later extremes") << QVector<Vector3>{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {-2, 0, 0}, {5, 1, 0}}
                                                   << QVector<QVector<qint32>>{{0, 1, 2}, {1, 3, 4}}
                                                   << QVector<qint32>{} << QVector<qint32>{3, 4};
    }
    void choosePins()
    {
        QFETCH(QVector<Vector3>, positions);
        QFETCH(QVector<QVector<qint32>>, faces);
        QFETCH(QVector<qint32>, given);
        QFETCH(QVector<qint32>, pins);
        KZMeshNode *mesh = meshOf(positions, faces);
        QVector<qint32> faceList;
        for (int f = 0; f < faces.size(); ++f)
            faceList << f;
        KZUVUnwrapper::choosePins(mesh, faceList, given);
        QCOMPARE(given, pins);
    }
};

class tst_KZUVRelax : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { session.open(); }
    void cleanupTestCase() { session.close(); }
    void cleanup() { session.afterTest(); }

    // Relax inside the caller's macro: islands it skips push nothing; an island with two pins is
    // re-laid, its pins keep their UVs exactly; one undo restores every UV.
    void relax_data()
    {
        QTest::addColumn<QVector<int>>("pinned");
        QTest::addColumn<bool>("solved");
        QVector<int> every;
        for (int i = 0; i < 64; ++i)
            every << i;
        QTest::newRow("no pin") << QVector<int>{} << false;
        QTest::newRow("one pin") << QVector<int>{5} << false;
        QTest::newRow("every corner") << every << false;
        QTest::newRow("two pins") << QVector<int>{0, 62} << true;
        QTest::newRow("a pinned vertex at several corners") << QVector<int>{0, 62, 2, 5} << true;
    }
    void relax()
    {
        QFETCH(QVector<int>, pinned);
        QFETCH(bool, solved);
        // A skewed start, so that a solve moves the free corners.
        KZMeshNode *mesh = gridOf(4, 4, [](int i, int j) { return Vector3(float(i), float(j), 0); },
                                  [](int i, int j) { return Vector2(0.1f * i + 0.03f * j * j, 0.1f * j); });
        pinCorners(mesh, pinned);
        const QVector<Vector2> before = allUVs(*mesh);

        KZSolution::instance()->beginMacro(QStringLiteral("LSCM Relax"));
        KZUVUnwrapper().relax(mesh);
        KZSolution::instance()->endMacro();
        QCOMPARE(session.stack()->count(), 1);
        const QUndoCommand *outer = session.stack()->command(0);
        QCOMPARE(outer->childCount(), 1);
        QCOMPARE(outer->child(0)->text(), QStringLiteral("LSCM relax"));
        QCOMPARE(outer->child(0)->childCount(), solved ? mesh->faceCount() : 0);

        const QVector<Vector2> after = allUVs(*mesh);
        int moved = 0;
        for (int k = 0; k < after.size(); ++k) {
            if (pinned.contains(k))
                QCOMPARE(after[k], before[k]);
            moved += after[k] == before[k] ? 0 : 1;
        }
        QCOMPARE(moved > 0, solved);
        session.stack()->undo();
        QCOMPARE(allUVs(*mesh), before);
    }

    // A flat grid laid out as a scaled, turned copy of itself is already conformal: relax between
    // two pins keeps it.
    void conformalLayoutStays()
    {
        KZMeshNode *mesh = turnedGrid();
        pinCorners(mesh, {0, 62});
        const QVector<Vector2> before = allUVs(*mesh);
        KZUVUnwrapper().relax(mesh);
        const QVector<Vector2> after = allUVs(*mesh);
        for (int k = 0; k < after.size(); ++k)
            QVERIFY2(kztest::near(after[k], before[k], 1e-5f), qPrintable(QString::number(k)));
    }

    // The live relax solves the prepared island from the pins' current UVs, writes without undo
    // and lands where a relax from scratch lands.
    void liveRelaxFollowsThePins()
    {
        const auto grid = [] {
            KZMeshNode *mesh = wavedGrid();
            pinCorners(mesh, {0, 98});
            return mesh;
        };
        KZMeshNode *live = grid();
        KZUVUnwrapper engine;
        engine.buildWorkMesh(live);
        engine.buildIslands();
        engine.fillIslandRecords(live);
        QVERIFY(engine.islands.front()->usePins);

        // Two moves of the last pin (vertex (5, 5), corner 2 of face 24).
        for (const Vector2 &target : {Vector2(1.5f, 1.2f), Vector2(0.7f, 1.9f)}) {
            live->faceAt(24)->uvs[2] = target;
            const int steps = session.stack()->count();
            engine.liveRelax(live);
            QCOMPARE(session.stack()->count(), steps);
            QCOMPARE(live->faceAt(24)->uvs[2], target);
            QCOMPARE(live->faceAt(0)->uvs[0], Vector2(0, 0));

            KZMeshNode *fresh = grid();
            fresh->faceAt(24)->uvs[2] = target;
            KZUVUnwrapper().relax(fresh);
            const QVector<Vector2> expected = allUVs(*fresh), got = allUVs(*live);
            for (int k = 0; k < got.size(); ++k)
                QVERIFY2(kztest::near(got[k], expected[k], 1e-5f), qPrintable(QString::number(k)));
        }
    }

private:
    UndoSession session;
};

KZ_TEST(tst_KZLeastSquares)
KZ_TEST(tst_KZUVSolve)
KZ_TEST(tst_KZUVRelax)
#include "tst_kzuvsolve.moc"
