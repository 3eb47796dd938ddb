/*
 * Checks how the UV unwrapper divides a mesh into islands. Each test builds a source mesh through
 * the fixtures and derives from it the engine's working mesh, which splits vertices where UVs
 * differ, the seam copy, which is cut along selected edges, or both. On the working mesh the order
 * is buildWorkMesh, buildIslands and then, for pins, fillIslandRecords; buildSeamMesh is static
 * and needs no engine. Source meshes belong to the fixture store and live until cleanup, so tests
 * hold plain pointers to them.
 */
#include "kztest.h"

#include "kzuvfixtures.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "uv/kzuvisland.h"
#include "uv/kzuvunwrapper.h"

#include <QVector>

#include <functional>

using namespace kzuv;

namespace {

using MeshMaker = std::function<KZMeshNode *()>;

// Two unit quads sharing the side x = 1; the shared corners carry the same UVs unless split.
KZMeshNode *twoQuads(bool splitUVs)
{
    // Quad 1 meets quad 0 at vertices 3 and 2. With the shift, vertex 3 has UV (1, 0) in quad 0
    // and (6, 0) in quad 1; without it both corners agree.
    const float shift = splitUVs ? 5.0f : 0.0f;
    return meshOf({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {2, 1, 0}, {2, 0, 0}},
                  {{0, 1, 2, 3}, {3, 2, 4, 5}},
                  {{{0, 0}, {0, 1}, {1, 1}, {1, 0}},
                   {{1 + shift, 0}, {1 + shift, 1}, {2 + shift, 1}, {2 + shift, 0}}});
}

// A row of three unit quads with continuous UVs; the side between the first and the second
// (vertices 2 and 3) selected when asked.
KZMeshNode *strip(bool seam)
{
    // The UVs run on across all three quads, so selecting an edge changes the seam copy's islands
    // but not the working mesh's.
    KZMeshNode *mesh = gridOf(3, 1, [](int i, int j) { return Vector3(float(i), float(j), 0); },
                              [](int i, int j) { return Vector2(float(i) / 3, float(j)); });
    // The lattice numbers (i, j) as j * 4 + i: the shared side of quads 0 and 1 is {1, 5}.
    if (seam)
        mesh->setEdgeFlags(mesh->findEdge(1, 5), KZEdge::Selected);
    return mesh;
}

QVector<QVector<qint32>> islandFaces(const KZUVUnwrapper &engine)
{
    QVector<QVector<qint32>> out;
    for (const auto &island : engine.islands)
        out.append(island->faces);
    return out;
}

// Starts a search at the lowest face not yet taken and marks all it returns, so islands come out
// ordered by their starting face. The tests compare that order exactly.
QVector<QVector<qint32>> seamIslands(const KZMeshNode &copy)
{
    QVector<QVector<qint32>> out;
    QVector<bool> taken(copy.faceCount(), false);
    for (int f = 0; f < copy.faceCount(); ++f) {
        if (taken[f])
            continue;
        const QVector<qint32> faces = KZUVUnwrapper::collectConnectedFaces(&copy, f);
        for (qint32 g : faces)
            taken[g] = true;
        out.append(faces);
    }
    return out;
}

} // namespace

// Lets a MeshMaker be stored in a QVariant, as test data columns require. It has to stand at
// global scope and before the first column that uses the type.
Q_DECLARE_METATYPE(MeshMaker)

class tst_KZUVIslands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after every data row, not just after each test function. A mesh built in
    // a _data function would be gone by the second row, which is why rows carry a maker rather
    // than a mesh.
    void cleanup() { checkAndDropMeshes(); }

    // Islands of the working mesh (relax) and of the seam copy (unwrap) of one source mesh.
    void islands_data()
    {
        QTest::addColumn<MeshMaker>("make");
        QTest::addColumn<int>("workVertices");
        QTest::addColumn<QVector<QVector<qint32>>>("workIslands");
        QTest::addColumn<QVector<QVector<qint32>>>("seamIslands");
        using Islands = QVector<QVector<qint32>>;

        // Faces of fewer than three corners form no island, though their three vertices still
        // count.
        QTest::newRow("faces of one and two corners")
            << MeshMaker([] { return meshOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0}, {0, 1}, {1, 2}}); })
            << 3 << Islands{} << Islands{};
        QTest::newRow("two quads, one UV per shared corner")
            << MeshMaker([] { return twoQuads(false); }) << 6 << Islands{{0, 1}} << Islands{{0, 1}};
        // Both shared vertices get a copy, hence 6 + 2 = 8. The seam copy ignores the UV
        // difference and keeps the quads together, since no edge is selected.
        QTest::newRow("two quads, other UVs on the shared side")
            << MeshMaker([] { return twoQuads(true); }) << 8 << Islands{{0}, {1}} << Islands{{0, 1}};
        QTest::newRow("strip without seam")
            << MeshMaker([] { return strip(false); }) << 8 << Islands{{0, 1, 2}} << Islands{{0, 1, 2}};
        QTest::newRow("strip cut after its first quad")
            << MeshMaker([] { return strip(true); }) << 8 << Islands{{0, 1, 2}} << Islands{{0}, {1, 2}};
        // The copies of a UV seam come after many loose vertices.
        QTest::newRow("loose vertices and a UV seam")
            << MeshMaker([] {
                   // Loose vertices are carried over as well: 6 + 20 + 2 copies = 28.
                   KZMeshNode *mesh = twoQuads(true);
                   for (int i = 0; i < 20; ++i)
                       mesh->appendVertex({float(i), 5, 0});
                   return mesh;
               })
            << 28 << Islands{{0}, {1}} << Islands{{0, 1}};
        QTest::newRow("a triangle and a line beside a quad")
            << MeshMaker([] {
                   // The quad and the triangle share vertex 3 alone, with UV (1, 0) in both, so
                   // nothing is split; a common vertex without a common side does not join
                   // islands. The line is dropped, which turns source face 2 into face 1.
                   return meshOf({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {3, 0, 0}, {3, 1, 0}},
                                 {{0, 1, 2, 3}, {3, 4}, {3, 5, 4}},
                                 {{{0, 0}, {0, 1}, {1, 1}, {1, 0}}, {}, {{1, 0}, {2, 1}, {2, 0}}});
               })
            << 6 << Islands{{0}, {1}} << Islands{{0}, {1}};
    }
    void islands()
    {
        QFETCH(MeshMaker, make);
        QFETCH(int, workVertices);
        QFETCH(QVector<QVector<qint32>>, workIslands);
        // This local hides the helper of the same name, so the last comparison calls the helper
        // through the global scope.
        QFETCH(QVector<QVector<qint32>>, seamIslands);
        KZMeshNode *source = make();

        KZUVUnwrapper engine;
        engine.buildWorkMesh(source);
        engine.buildIslands();
        QCOMPARE(engine.workMesh->vertexCount(), workVertices);
        QCOMPARE(islandFaces(engine), workIslands);
        // Every working vertex carries one UV.
        for (int f = 0; f < engine.workMesh->faceCount(); ++f) {
            const KZFace *face = engine.workMesh->faceAt(f);
            QVERIFY(engine.workMesh->sourceFace(f));
            for (int c = 0; c < face->cornerCount; ++c) {
                // Compares each corner with all corners on the same working vertex, across all
                // faces. The scan is quadratic, which is fine for meshes of at most three faces.
                for (int g = 0; g < engine.workMesh->faceCount(); ++g) {
                    const KZFace *other = engine.workMesh->faceAt(g);
                    for (int k = 0; k < other->cornerCount; ++k) {
                        if (other->vertexIndices[k] == face->vertexIndices[c])
                            QCOMPARE(other->uvs[k], face->uvs[c]);
                    }
                }
            }
        }

        std::unique_ptr<KZMeshNode> copy = KZUVUnwrapper::buildSeamMesh(source);
        // The seam copy's faces are the source's faces of three or four corners, in order.
        QCOMPARE(::seamIslands(*copy), seamIslands);
    }

    // Corners around one vertex carrying A, B, C, B: only the vertex and its latest copy are
    // compared, so the second B makes a fourth vertex.
    void splitComparesOnlyTheLatestCopy()
    {
        const Vector2 a(0, 0), b(0.5f, 0), c(0.5f, 0.5f);
        QVector<Vector3> positions{{0, 0, 0}};
        QVector<QVector<qint32>> faces;
        QVector<QVector<Vector2>> uvs;
        const Vector2 centre[4] = {a, b, c, b};
        for (int k = 0; k < 4; ++k) {
            // Each triangle gets two outer vertices of its own, so vertex 0 is the one vertex
            // whose corners can disagree.
            positions << Vector3(float(k), 1, 0) << Vector3(float(k) + 1, 1, 0);
            faces.append({0, qint32(1 + 2 * k), qint32(2 + 2 * k)});
            uvs.append({centre[k], Vector2(float(k), 1), Vector2(float(k) + 1, 1)});
        }
        KZMeshNode *source = meshOf(positions, faces, uvs);
        KZUVUnwrapper engine;
        engine.buildWorkMesh(source);
        const KZMeshNode &work = *engine.workMesh;
        // Face 0 keeps vertex 0 with A. Face 1 brings B and makes vertex 9, face 2 brings C and
        // makes 10. Face 3 brings B again, is compared with A on vertex 0 and C on vertex 10, and
        // makes 11.
        QCOMPARE(work.vertexCount(), 9 + 3);
        QVector<qint32> centreVertices;
        for (int f = 0; f < 4; ++f)
            centreVertices << work.faceAt(f)->vertexIndices[0];
        QCOMPARE(centreVertices, (QVector<qint32>{0, 9, 10, 11}));
        for (qint32 v : centreVertices)
            QCOMPARE(work.vertexPosition(v), Vector3(0, 0, 0));
        // The map has one entry for each of the nine source vertices, each pointing to itself; the
        // three copies have none.
        QCOMPARE(engine.vertexMap, (QVector<qint32>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    }

    // The live relax's records: which islands it solves, and where their UVs come from.
    void usePins_data()
    {
        QTest::addColumn<QVector<int>>("pinned");  // corners of the 2 x 2 grid, face * 4 + corner
        QTest::addColumn<bool>("moveSecond");       // the second pin's UV differs from the first's
        QTest::addColumn<bool>("usePins");
        QTest::newRow("no pin") << QVector<int>{} << true << false;
        QTest::newRow("one pin") << QVector<int>{0} << true << false;
        // Corner 0 is face 0, corner 0, at lattice point (0, 0). Corner 14 is face 3, corner 2, at
        // (2, 2), the opposite end of the grid, with UV (0.5, 0.5).
        QTest::newRow("two pins apart") << QVector<int>{0, 14} << true << true;
        QTest::newRow("two pins on one UV") << QVector<int>{0, 14} << false << false;
        QVector<int> every;
        for (int i = 0; i < 16; ++i)
            every << i;
        // Pins are used when there are two with different UVs and something is left free to move.
        // Here every corner is pinned, so the island is not solved.
        QTest::newRow("every corner") << every << true << false;
    }
    void usePins()
    {
        QFETCH(QVector<int>, pinned);
        QFETCH(bool, moveSecond);
        QFETCH(bool, usePins);
        KZMeshNode *source = gridOf(2, 2, [](int i, int j) { return Vector3(float(i), float(j), 0); },
                                    [](int i, int j) { return Vector2(i * 0.25f, j * 0.25f); });
        for (int k = 0; k < pinned.size(); ++k) {
            KZFace *face = source->faceAt(pinned[k] / 4);
            // Alternates the two flags, so that a pair of pins has one selected and one locked
            // corner and both kinds must count.
            face->cornerFlags[pinned[k] % 4] |= (k % 2 ? KZFace::CornerLocked : KZFace::CornerSelected);
            if (k == 1 && !moveSecond) {
                // Both pins on one UV: give the second corner's vertex the first's UV everywhere.
                const Vector2 first = source->faceAt(pinned[0] / 4)->uvs[pinned[0] % 4];
                const qint32 v = face->vertexIndices[pinned[k] % 4];
                // A vertex left with two different UVs would be split by buildWorkMesh and break
                // the count of nine below, so all its corners change together. Corner 14's vertex
                // lies in a single face; the loop matters for a vertex that faces share.
                for (int f = 0; f < source->faceCount(); ++f) {
                    for (int c = 0; c < 4; ++c) {
                        if (source->faceAt(f)->vertexIndices[c] == v)
                            source->faceAt(f)->uvs[c] = first;
                    }
                }
            }
        }
        KZUVUnwrapper engine;
        engine.buildWorkMesh(source);
        engine.buildIslands();
        engine.fillIslandRecords(source);
        QCOMPARE(int(engine.islands.size()), 1);
        const KZUVIsland &island = *engine.islands.front();
        QCOMPARE(island.cornerCount, 16);
        // Pins are recorded per corner and even when they go unused: the last row has 16 pins on 9
        // vertices.
        QCOMPARE(island.pins.size(), pinned.size());
        QCOMPARE(island.usePins, usePins);
        QCOMPARE(bool(island.solver), usePins);
        QCOMPARE(island.vertices.size(), 9);
        for (int k = 0; k < island.vertices.size(); ++k) {
            // Slot k ties together a working vertex, its UV and the source corner that UV was read
            // from; vertexSlot leads back from the vertex to k.
            const KZUVCornerRef ref = island.uvSources[k];
            QCOMPARE(island.uvs[k], source->faceAt(ref.face)->uvs[ref.corner]);
            QCOMPARE(island.vertexSlot.value(island.vertices[k]), k);
        }
    }

    // UV repair and face choice of the seam copy.
    void seamCopyFaces_data()
    {
        QTest::addColumn<MeshMaker>("make");
        QTest::addColumn<QVector<qint32>>("copied");  // source faces in the copy, in order
        QTest::addColumn<QVector<bool>>("unitSquare"); // per copied face: UVs replaced
        const float nan = std::nanf("");
        const float inf = INFINITY;
        const QVector<Vector3> square{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
        const QVector<Vector2> good{{0, 0}, {0, 0.5f}, {0.5f, 0.5f}, {0.5f, 0}};
        QTest::newRow("valid quad") << MeshMaker([=] { return meshOf(square, {{0, 1, 2, 3}}, {good}); })
                                    << QVector<qint32>{0} << QVector<bool>{false};
        // A single bad corner replaces the UVs of the whole face. The source has to be exempted
        // from the cleanup check, which would otherwise fail on the NaN put there on purpose.
        QTest::newRow("NaN UV") << MeshMaker([=] {
            return uncheckedUVs(meshOf(square, {{0, 1, 2, 3}}, {{{0, 0}, {0, nan}, {1, 1}, {1, 0}}}));
        }) << QVector<qint32>{0} << QVector<bool>{true};
        QTest::newRow("infinite UV") << MeshMaker([=] {
            return uncheckedUVs(meshOf(square, {{0, 1, 2}}, {{{inf, 0}, {0, 1}, {1, 1}}}));
        }) << QVector<qint32>{0} << QVector<bool>{true};
        QTest::newRow("coinciding UVs") << MeshMaker([=] {
            return meshOf(square, {{0, 1, 2, 3}}, {{{0.3f, 0.3f}, {0.3f, 0.3f}, {0.3f, 0.3f}, {0.3f, 0.3f}}});
        }) << QVector<qint32>{0} << QVector<bool>{true};
        // The three UVs differ but enclose no area: 0.5 * 1 - 0.5 * 1 = 0. They are replaced just
        // like coinciding ones.
        QTest::newRow("UVs on a line") << MeshMaker([=] {
            return meshOf(square, {{0, 1, 2}}, {{{0, 0}, {0.5f, 0.5f}, {1, 1}}});
        }) << QVector<qint32>{0} << QVector<bool>{true};
        QTest::newRow("five corners dropped") << MeshMaker([=] {
            KZMeshNode *mesh = meshOf(square, {{0, 1, 2, 3}, {0, 1, 2}}, {good, good});
            // The count is raised after the face is built, so its four corners stay valid data and
            // the count alone is what excludes it. Source face 1 becomes the copy's face 0.
            mesh->faceAt(0)->cornerCount = 5;
            return mesh;
        }) << QVector<qint32>{1} << QVector<bool>{false};
        QTest::newRow("zero 3D area and a line dropped") << MeshMaker([=] {
            // The first triangle lies along the x axis but has usable UVs, so it is the flat 3D
            // shape that drops it, not a UV repair. Source face 2 alone survives.
            return meshOf({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}},
                          {{0, 1, 2}, {0, 1}, {0, 3, 1}},
                          {{{0, 0}, {0, 1}, {1, 1}}, {}, good});
        }) << QVector<qint32>{2} << QVector<bool>{false};
    }
    void seamCopyFaces()
    {
        QFETCH(MeshMaker, make);
        QFETCH(QVector<qint32>, copied);
        QFETCH(QVector<bool>, unitSquare);
        KZMeshNode *source = make();
        // The copy is owned here and not by the store, so the cleanup check does not see it; the
        // UV comparison below covers it instead.
        std::unique_ptr<KZMeshNode> copy = KZUVUnwrapper::buildSeamMesh(source);
        QCOMPARE(copy->faceCount(), copied.size());
        // Replacement UVs in corner order. A triangle takes the first three: (0, 0), (1, 0), (1,
        // 1).
        const Vector2 square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int k = 0; k < copied.size(); ++k) {
            const KZFace *face = copy->faceAt(k);
            const KZFace *from = source->faceAt(copied[k]);
            QCOMPARE(copy->sourceFace(k), from);
            QCOMPARE(face->cornerCount, from->cornerCount);
            for (int c = 0; c < face->cornerCount; ++c) {
                // Positions are looked up through each mesh's own indices, so the copy is free to
                // number its vertices differently.
                QCOMPARE(copy->vertexPosition(face->vertexIndices[c]),
                         source->vertexPosition(from->vertexIndices[c]));
                QCOMPARE(face->uvs[c], unitSquare[k] ? square[c] : from->uvs[c]);
                QCOMPARE(int(face->cornerFlags[c]), 0);
            }
        }
    }
};

KZ_TEST(tst_KZUVIslands)
#include "tst_kzuvislands.moc"
