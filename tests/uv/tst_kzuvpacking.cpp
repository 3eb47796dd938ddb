#include "kztest.h"

#include "kzuvfixtures.h"

#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzsolution.h"
#include "uv/kzuvunwrapper.h"
#include "uv/t_algomaxrects.h"

#include <QUndoStack>

#include <cfloat>
#include <cmath>

using namespace kzuv;

namespace {

using Placements = QVector<QPair<KZPackSize, KZPackPosition>>;

// Appends an nx by ny grid of quads with the given corner positions and lattice UVs to mesh.
void appendGrid(KZMeshNode &mesh, int nx, int ny, const std::function<Vector3(int, int)> &position)
{
    const qint32 base = mesh.vertexCount();
    for (int j = 0; j <= ny; ++j) {
        for (int i = 0; i <= nx; ++i)
            mesh.appendVertex(position(i, j));
    }
    const auto at = [base, nx](int i, int j) { return base + qint32(j * (nx + 1) + i); };
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const qint32 corners[4] = {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)};
            KZFace *face = mesh.faceAt(mesh.appendFace(4, corners));
            face->uvs[0] = Vector2(float(i), float(j));
            face->uvs[1] = Vector2(float(i), float(j + 1));
            face->uvs[2] = Vector2(float(i + 1), float(j + 1));
            face->uvs[3] = Vector2(float(i + 1), float(j));
        }
    }
}

// Separate flat grids of 0.25-unit quads: nx by ny quads each, moved by (dx, 0, 0) per island.
KZMeshNode *islandsOf(const QVector<QPair<int, int>> &grids, float quad = 0.25f, float gap = 8.0f)
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (int k = 0; k < grids.size(); ++k) {
        appendGrid(*mesh, grids[k].first, grids[k].second, [=](int i, int j) {
            return Vector3(float(k) * gap + float(i) * quad, float(j) * quad,
                           0.0625f * float((i * j) % 3));
        });
    }
    mesh->rebuildEdges();
    return keep(std::move(mesh));
}

// UV bounding box of a set of faces of mesh.
struct Box
{
    float minU = FLT_MAX, minV = FLT_MAX, maxU = -FLT_MAX, maxV = -FLT_MAX;
};

Box boxOf(const KZMeshNode &mesh, const QVector<qint32> &faces)
{
    Box box;
    for (qint32 f : faces) {
        const KZFace *face = mesh.faceAt(f);
        for (int c = 0; c < face->cornerCount; ++c) {
            box.minU = std::min(box.minU, face->uvs[c].x);
            box.minV = std::min(box.minV, face->uvs[c].y);
            box.maxU = std::max(box.maxU, face->uvs[c].x);
            box.maxV = std::max(box.maxV, face->uvs[c].y);
        }
    }
    return box;
}

double areaOf(const KZMeshNode &mesh, const QVector<qint32> &faces, bool uv)
{
    double area = 0.0;
    for (qint32 f : faces) {
        const KZFace *face = mesh.faceAt(f);
        const auto point = [&](int c) {
            return uv ? Vector3(face->uvs[c]) : mesh.vertexPosition(face->vertexIndices[c]);
        };
        area += triangleArea(point(0), point(1), point(2));
        if (face->cornerCount == 4)
            area += triangleArea(point(0), point(2), point(3));
    }
    return area;
}

// The islands of the last unwrap's seam copy at the given stage, and the copy's UVs then.
struct StageRecord
{
    std::vector<QVector<qint32>> islands;
    QVector<Box> boxes;
    QVector<double> uvAreas;
    QVector<double> areas3D;
};

void watch(KZUVUnwrapper &engine, KZUVUnwrapper::Stage stage, StageRecord &record)
{
    engine.stageObserver = [stage, &record](KZUVUnwrapper::Stage now, const KZMeshNode &copy,
                                            const std::vector<QVector<qint32>> &islands) {
        if (now != stage)
            return;
        record.islands = islands;
        for (const QVector<qint32> &faces : islands) {
            record.boxes << boxOf(copy, faces);
            record.uvAreas << areaOf(copy, faces, true);
            record.areas3D << areaOf(copy, faces, false);
        }
    };
}

// Corner angles of a triangle.
void anglesOf(const Vector3 &a, const Vector3 &b, const Vector3 &c, double out[3])
{
    const Vector3 p[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        const Vector3 u = (p[(k + 1) % 3] - p[k]).normalized(), w = (p[(k + 2) % 3] - p[k]).normalized();
        out[k] = std::acos(std::max(-1.0, std::min(1.0, double(u.dot(w)))));
    }
}

} // namespace

Q_DECLARE_METATYPE(Placements)
Q_DECLARE_METATYPE(QVector<KZPackSize>)

class tst_t_algoMaxRects : public QObject
{
    Q_OBJECT

private slots:
    // Layouts worked out by hand from the placement rule (smallest short-side leftover, earlier
    // pair on ties), the split around a placed box and the pruning.
    void run_data()
    {
        QTest::addColumn<QVector<KZPackSize>>("sizes");
        QTest::addColumn<float>("bin");
        QTest::addColumn<Placements>("placements");  // in map order
        QTest::newRow("tall box first, equal boxes in recorded order")
            << QVector<KZPackSize>{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.25f, 0.625f}} << 1.0f
            << Placements{{{0.5f, 0.5f}, {0.25f, 0.0f}},
                          {{0.5f, 0.5f}, {0.25f, 0.5f}},
                          {{0.25f, 0.625f}, {0.0f, 0.0f}}};
        // The second box overlaps the free rectangle above the first, which is split around it.
        QTest::newRow("split around a placed box")
            << QVector<KZPackSize>{{0.75f, 0.25f}, {0.25f, 0.75f}} << 1.0f
            << Placements{{{0.75f, 0.25f}, {0.0f, 0.0f}}, {{0.25f, 0.75f}, {0.75f, 0.0f}}};
        QTest::newRow("exact fit of four") << QVector<KZPackSize>{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}
                                           << 1.0f
                                           << Placements{{{0.5f, 0.5f}, {0.0f, 0.0f}},
                                                         {{0.5f, 0.5f}, {0.5f, 0.0f}},
                                                         {{0.5f, 0.5f}, {0.0f, 0.5f}},
                                                         {{0.5f, 0.5f}, {0.5f, 0.5f}}};
        QTest::newRow("too wide") << QVector<KZPackSize>{{0.25f, 0.25f}, {1.5f, 0.25f}} << 1.0f << Placements{};
        QTest::newRow("five halves do not fit") << QVector<KZPackSize>(5, {0.5f, 0.5f}) << 1.0f << Placements{};
    }
    void run()
    {
        QFETCH(QVector<KZPackSize>, sizes);
        QFETCH(float, bin);
        QFETCH(Placements, placements);
        for (bool flag : {false, true}) {
            bool success = flag;
            t_algoMaxRects packer;
            const KZPackResult result = packer.run(std::vector<KZPackSize>(sizes.begin(), sizes.end()), bin, bin, success);
            Placements got;
            for (const auto &entry : result)
                got.append({entry.first, entry.second});
            QCOMPARE(got, placements);
            // A failed run leaves the flag as it was.
            QCOMPARE(success, placements.isEmpty() ? flag : true);
        }
    }

    // Boxes whose left piece, width end - start, would reach past the placed box by rounding (and
    // so be split again without end): the run ends, and the boxes it places lie apart in the bin.
    void splitRoundingEnds()
    {
        const std::vector<KZPackSize> sizes{{0.405000001f, 0.324999988f},
                                            {0.0450000018f, 0.62499994f},
                                            {0.594999969f, 0.495000005f}};
        bool success = false;
        const KZPackResult result = t_algoMaxRects().run(sizes, 1.0f, 1.0f, success);
        QVERIFY(success);
        QCOMPARE(int(result.size()), 3);
        std::vector<KZPackRect> boxes;
        for (const auto &entry : result)
            boxes.push_back({entry.second.first, entry.second.second, entry.first.first, entry.first.second});
        for (size_t a = 0; a < boxes.size(); ++a) {
            QVERIFY(boxes[a].x >= 0.0f && boxes[a].x + boxes[a].w <= 1.0f);
            QVERIFY(boxes[a].y >= 0.0f && boxes[a].y + boxes[a].h <= 1.0f);
            for (size_t b = a + 1; b < boxes.size(); ++b) {
                const KZPackRect &p = boxes[a], &q = boxes[b];
                QVERIFY(p.x + p.w <= q.x || q.x + q.w <= p.x || p.y + p.h <= q.y || q.y + q.h <= p.y);
            }
        }
    }
};

class tst_KZUVUnwrap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { session.open(); }
    void cleanupTestCase() { session.close(); }
    void cleanup() { session.afterTest(); }

    // Before packing every island's UV area equals its 3D area; after it every UV lies in the
    // unit square, the boxes with their margins do not overlap, and islands of one size take
    // different places. One macro holds the edit and one undo restores every UV.
    void packedLayout()
    {
        KZMeshNode *mesh = islandsOf({{4, 3}, {4, 3}, {2, 6}, {1, 1}, {5, 2}}, 0.0625f);
        const QVector<Vector2> before = allUVs(*mesh);
        KZUVUnwrapper engine;
        StageRecord scaled, packed;
        watch(engine, KZUVUnwrapper::Scaled, scaled);
        const KZUVUnwrapper::StageObserver scaledWatcher = engine.stageObserver;
        watch(engine, KZUVUnwrapper::Packed, packed);
        const KZUVUnwrapper::StageObserver packedWatcher = engine.stageObserver;
        engine.stageObserver = [&](KZUVUnwrapper::Stage stage, const KZMeshNode &copy,
                                   const std::vector<QVector<qint32>> &islands) {
            scaledWatcher(stage, copy, islands);
            packedWatcher(stage, copy, islands);
        };
        KZSolution::instance()->beginMacro(QStringLiteral("LSCM Unwrap"));
        engine.unwrap(mesh);
        KZSolution::instance()->endMacro();

        QCOMPARE(int(scaled.islands.size()), 5);
        for (int k = 0; k < 5; ++k)
            QVERIFY(std::fabs(scaled.uvAreas[k] / scaled.areas3D[k] - 1.0) < 1e-4);
        // The first two islands are one shape.
        QCOMPARE(scaled.boxes[0].maxU - scaled.boxes[0].minU, scaled.boxes[1].maxU - scaled.boxes[1].minU);
        QVERIFY(packed.boxes[0].minU != packed.boxes[1].minU || packed.boxes[0].minV != packed.boxes[1].minV);

        for (const Vector2 &uv : allUVs(*mesh))
            QVERIFY(uv.x >= 0.0f && uv.x <= 1.0f && uv.y >= 0.0f && uv.y <= 1.0f);
        for (int a = 0; a < 5; ++a) {
            for (int b = a + 1; b < 5; ++b) {
                const Box &p = packed.boxes[a], &q = packed.boxes[b];
                const bool apart = p.maxU + 0.025f <= q.minU + 1e-6f || q.maxU + 0.025f <= p.minU + 1e-6f
                                   || p.maxV + 0.025f <= q.minV + 1e-6f || q.maxV + 0.025f <= p.minV + 1e-6f;
                QVERIFY2(apart, qPrintable(QStringLiteral("islands %1 and %2").arg(a).arg(b)));
            }
        }
        // The source holds the packed UVs.
        QCOMPARE(boxOf(*mesh, packed.islands[2]).minU, packed.boxes[2].minU);

        QCOMPARE(session.stack()->count(), 1);
        session.stack()->undo();
        QCOMPARE(allUVs(*mesh), before);
    }

    // Nothing to unwrap: no face of three or more corners, nothing pushed.
    void nothingToUnwrap()
    {
        KZMeshNode *mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1}, {1, 2}});
        KZUVUnwrapper().unwrap(mesh);
        QCOMPARE(session.stack()->count(), 0);
    }

    // One island: placed at the origin; when larger than the unit square, scaled into
    // [0.01, 0.99] on its longer side.
    void singleIsland_data()
    {
        QTest::addColumn<float>("quad");
        QTest::addColumn<float>("start");
        QTest::addColumn<float>("longer");  // expected longer UV side; 0: the 3D size
        QTest::newRow("small") << 0.125f << 0.0f << 0.0f;
        QTest::newRow("larger than the square") << 0.5f << 0.01f << 0.98f;
    }
    void singleIsland()
    {
        QFETCH(float, quad);
        QFETCH(float, start);
        QFETCH(float, longer);
        KZMeshNode *mesh = islandsOf({{4, 2}}, quad);
        KZSolution::instance()->beginMacro(QStringLiteral("LSCM Unwrap"));
        KZUVUnwrapper().unwrap(mesh);
        KZSolution::instance()->endMacro();
        QVector<qint32> faces;
        for (int f = 0; f < mesh->faceCount(); ++f)
            faces << f;
        const Box box = boxOf(*mesh, faces);
        QVERIFY(kztest::near(box.minU, start, 1e-6f));
        QVERIFY(kztest::near(box.minV, start, 1e-6f));
        if (longer > 0.0f)
            QVERIFY(kztest::near(std::max(box.maxU - box.minU, box.maxV - box.minV), longer, 1e-5f));
        else
            QVERIFY(std::fabs(areaOf(*mesh, faces, true) / areaOf(*mesh, faces, false) - 1.0) < 1e-4);
    }

    // Islands too large for every bin go on a grid: five islands, three columns of cell 1/3,
    // each island's longer side 0.95 / 3 from its cell's corner.
    void gridFallback()
    {
        KZMeshNode *mesh = islandsOf({{4, 4}, {4, 4}, {4, 4}, {2, 4}, {4, 2}}, 2.75f, 40.0f);
        KZUVUnwrapper engine;
        StageRecord packed;
        watch(engine, KZUVUnwrapper::Packed, packed);
        engine.unwrap(mesh);
        QCOMPARE(int(packed.boxes.size()), 5);
        const float cell = 1.0f / 3.0f;
        for (int i = 0; i < 5; ++i) {
            const Box &box = packed.boxes[i];
            const QString name = QString::number(i);
            QVERIFY2(kztest::near(box.minU, float(i % 3) * cell, 1e-6f), qPrintable(name));
            QVERIFY2(kztest::near(box.minV, float(i / 3) * cell, 1e-6f), qPrintable(name));
            QVERIFY2(kztest::near(std::max(box.maxU - box.minU, box.maxV - box.minV), 0.95f * cell, 1e-5f),
                     qPrintable(name));
        }
    }

    // Passing over the bins that cannot hold the boxes changes no layout.
    void binPreCheckKeepsTheLayout()
    {
        const QVector<QPair<int, int>> grids{{4, 3}, {9, 2}, {1, 1}, {3, 7}, {6, 6}, {2, 2}, {5, 1}};
        QVector<Vector2> layouts[2];
        for (int k = 0; k < 2; ++k) {
            KZMeshNode *mesh = islandsOf(grids, 0.5f);
            KZUVUnwrapper engine;
            engine.binPreCheck = k == 0;
            engine.unwrap(mesh);
            layouts[k] = allUVs(*mesh);
        }
        QCOMPARE(layouts[0], layouts[1]);
    }

    // A quarter cylinder is developable: every triangle keeps its 3D angles.
    void quarterCylinderKeepsAngles()
    {
        KZMeshNode *mesh = gridOf(8, 4,
                                  [](int i, int j) {
                                      const float a = float(M_PI_2) * float(i) / 8.0f;
                                      return Vector3(std::cos(a), std::sin(a), 0.3f * float(j));
                                  },
                                  [](int i, int j) { return Vector2(0.1f * i + 0.02f * j, 0.1f * j); });
        KZUVUnwrapper().unwrap(mesh);
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = mesh->faceAt(f);
            static const int triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (const auto &t : triangles) {
                double in3D[3], inUV[3];
                anglesOf(mesh->vertexPosition(face->vertexIndices[t[0]]),
                         mesh->vertexPosition(face->vertexIndices[t[1]]),
                         mesh->vertexPosition(face->vertexIndices[t[2]]), in3D);
                anglesOf(Vector3(face->uvs[t[0]]), Vector3(face->uvs[t[1]]), Vector3(face->uvs[t[2]]), inUV);
                for (int k = 0; k < 3; ++k)
                    QVERIFY2(std::fabs(in3D[k] - inUV[k]) < 1e-3, qPrintable(QString::number(f)));
            }
        }
    }

    // Islands that cannot be solved or scaled (pins starting on one spot, a NaN position) get no
    // non-finite UV (the suite's check) and leave the other islands correct.
    void brokenIslandsLeaveTheOthers_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("pins start on one spot") << 0;
        QTest::newRow("NaN vertex position") << 1;
        QTest::newRow("NaN UV in the source") << 2;
    }
    void brokenIslandsLeaveTheOthers()
    {
        QFETCH(int, fault);
        KZMeshNode *mesh = islandsOf({{3, 1}, {4, 3}});
        // Island 0 is a row of three quads along x; its pins are the x extremes first met:
        // vertex 0 at corner 0 of face 0 and vertex 7 (lattice (3, 1)) at corner 2 of face 2.
        if (fault == 0)
            mesh->faceAt(2)->uvs[2] = mesh->faceAt(0)->uvs[0];
        else if (fault == 1)
            mesh->setVertexPosition(5, Vector3(std::nanf(""), 0.25f, 0));
        else
            mesh->faceAt(1)->uvs[1] = Vector2(std::nanf(""), 0);
        KZUVUnwrapper engine;
        StageRecord scaled;
        watch(engine, KZUVUnwrapper::Scaled, scaled);
        engine.unwrap(mesh);
        QCOMPARE(int(scaled.islands.size()), 2);
        QVERIFY(std::fabs(scaled.uvAreas[1] / scaled.areas3D[1] - 1.0) < 1e-4);
        for (const Vector2 &uv : allUVs(*mesh))
            QVERIFY(uv.x >= 0.0f && uv.x <= 1.0f && uv.y >= 0.0f && uv.y <= 1.0f);
    }

private:
    UndoSession session;
};

KZ_TEST(tst_t_algoMaxRects)
KZ_TEST(tst_KZUVUnwrap)
#include "tst_kzuvpacking.moc"
