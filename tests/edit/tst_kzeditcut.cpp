#include "kztest.h"
#include "kznear.h"

#include "kzeditfixture.h"

#include "edit/kzeditcut.h"
#include "scene/kzcameranode.h"

#include <QUndoStack>

#include <functional>
#include <memory>

using zvm::Vector2;
using zvm::Vector3;

namespace {


// Two quads side by side over x = 0..2, y = 0..1; vertex i at (i, 0), vertex 3 + i at (i, 1).
std::unique_ptr<KZMeshNode> twoQuads()
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (int i = 0; i < 3; ++i)
        mesh->appendVertex({float(i), 0.0f, 0.0f});
    for (int i = 0; i < 3; ++i)
        mesh->appendVertex({float(i), 1.0f, 0.0f});
    kzmesh::addFaces(mesh.get(), {{0, 3, 4, 1}, {1, 4, 5, 2}});
    return mesh;
}

// The two quads with a triangle on each end: the loop continues to the triangles' third corners.
std::unique_ptr<KZMeshNode> stripWithEndTriangles()
{
    auto mesh = twoQuads();
    mesh->appendVertex({-1.0f, 0.5f, 0.0f});
    mesh->appendVertex({3.0f, 0.5f, 0.0f});
    kzmesh::addFaces(mesh.get(), {{6, 3, 0}, {2, 5, 7}});
    return mesh;
}

// The two quads, the right one's far side shared by two more triangles: the ring stops there.
std::unique_ptr<KZMeshNode> stripEndingNextToFace()
{
    auto mesh = twoQuads();
    mesh->appendVertex({3.0f, 0.5f, 0.0f});
    mesh->appendVertex({3.0f, 0.5f, 1.0f});
    kzmesh::addFaces(mesh.get(), {{2, 5, 6}, {5, 2, 7}});
    return mesh;
}

} // namespace


class tst_KZEditCut : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ringCut_data();
    void ringCut();
    void anchoredPlacement();
    void ringCutCarriesSelectionAndWeights();
    void ringCutRefused_data();
    void ringCutRefused();

    void knifeCut_data();
    void knifeCut();
    void knifeCutParameter();

private:
    std::unique_ptr<kzedittest::EditDocument> m_doc;
};

void tst_KZEditCut::init()
{
    m_doc = std::make_unique<kzedittest::EditDocument>();
}

void tst_KZEditCut::cleanup()
{
    m_doc.reset();
}

// --- Ring cut -------------------------------------------------------------------------------------

void tst_KZEditCut::ringCut_data()
{
    QTest::addColumn<MeshMaker>("make");
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("higher");
    QTest::addColumn<float>("ratio");
    QTest::addColumn<int>("ringSize");
    QTest::addColumn<bool>("fan");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("ends");
    QTest::addColumn<int>("triangles");
    QTest::addColumn<int>("quads");
    QTest::addColumn<int>("newVertices");

    const MeshMaker cylinder = [] { return kzmesh::cylinder(8, 2); };
    QTest::newRow("closed ring around a cylinder") << cylinder << 0 << 8 << 0.5f << 8 << false << true << 0 << 0 << 24 << 8;
    QTest::newRow("cylinder at a quarter") << cylinder << 0 << 8 << 0.25f << 8 << false << true << 0 << 0 << 24 << 8;
    QTest::newRow("strip ending in triangles") << MeshMaker(stripWithEndTriangles) << 1 << 4 << 0.5f << 3 << false
                                               << false << 2 << 4 << 4 << 3;
    QTest::newRow("strip ending next to a face") << MeshMaker(stripEndingNextToFace) << 0 << 3 << 0.5f << 2 << false
                                                 << false << 0 << 5 << 2 << 2;
    // The spokes' first and last edges share a triangle: the line closes.
    QTest::newRow("fan around a pole") << MeshMaker([] { return kzmesh::oneRing(6); }) << 0 << 1 << 0.5f << 6 << true
                                       << true << 0 << 6 << 6 << 6;
}

// The ring collected from the edge, its placed line, the faces after the cut; one step that undo
// takes back exactly and redo repeats.
void tst_KZEditCut::ringCut()
{
    QFETCH(MeshMaker, make);
    QFETCH(int, lower);
    QFETCH(int, higher);
    QFETCH(float, ratio);
    QFETCH(int, ringSize);
    QFETCH(bool, fan);
    QFETCH(bool, closed);
    QFETCH(int, ends);
    QFETCH(int, triangles);
    QFETCH(int, quads);
    QFETCH(int, newVertices);
    KZMeshNode *mesh = m_doc->mesh(*make());
    const QStringList before = kzedittest::picture(mesh);
    const int vertices = kzmesh::liveVertexCount(mesh);
    KZEdge *edge = mesh->findEdge(lower, higher);
    QVERIFY(edge);
    const quint64 key = edge->key();

    KZCutRing ring;
    QVERIFY(kzedit::collectEdgeRing(mesh, edge, ring) || kzedit::collectEdgeFan(mesh, edge, ring));
    QCOMPARE(int(ring.entries.size()), ringSize);
    QCOMPARE(ring.fan, fan);
    KZRingCutPlace place;
    place.ratio = ratio;
    KZRingCutLine line;
    kzedit::placeRingCut(mesh, ring, place, &line);
    QCOMPARE(line.points.size(), ringSize);
    QCOMPARE(line.closed, closed);
    QCOMPARE(line.ends.size(), ends);
    QCOMPARE(m_doc->steps(), 0);

    const int made = kzedit::ringCut(m_doc->solution.get(), mesh, ring, key);
    QCOMPARE(m_doc->steps(), 1);
    QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Cut Serial Edge"));
    QVERIFY(ring.entries.empty());
    QVERIFY(made >= 0);
    const Vector3 a = mesh->vertexPosition(lower);
    const Vector3 b = mesh->vertexPosition(higher);
    QVERIFY(kztest::within(mesh->vertexPosition(made), a + (b - a) * ratio, 1e-5f));
    QCOMPARE(kzedittest::faceKinds(mesh).triangles, triangles);
    QCOMPARE(kzedittest::faceKinds(mesh).quads, quads);
    QCOMPARE(kzmesh::liveVertexCount(mesh), vertices + newVertices);
    for (const KZEdge *each : mesh->edges())
        QVERIFY(each->faces.size() != 2 || mesh->isEdgeWindingConsistent(each));
    const QStringList after = kzedittest::picture(mesh);

    m_doc->stack()->undo();
    QCOMPARE(kzedittest::picture(mesh), before);
    m_doc->stack()->redo();
    QCOMPARE(kzedittest::picture(mesh), after);
}

// A cut anchored at the start edge's lower end lies at the distance from that end on every ring
// edge, at the far end of an edge shorter than that; swapped, from the other end.
void tst_KZEditCut::anchoredPlacement()
{
    auto source = twoQuads();
    source->setVertexPosition(3, {0.0f, 3.0f, 0.0f});
    source->setVertexPosition(4, {1.0f, 3.0f, 0.0f});
    source->setVertexPosition(5, {2.0f, 0.5f, 0.0f});
    KZMeshNode *mesh = m_doc->mesh(*source);
    KZCutRing ring;
    QVERIFY(kzedit::collectEdgeRing(mesh, mesh->findEdge(0, 3), ring));
    QCOMPARE(int(ring.entries.size()), 3);
    KZRingCutPlace place;
    place.anchored = true;
    place.distance = 1.0f;
    kzedit::placeRingCut(mesh, ring, place, nullptr);
    for (const auto &entry : ring.entries)
        QVERIFY(kztest::near(entry->cutPosition.y, entry->lower == 2 ? 0.5f : 1.0f, 1e-5f));
    place.swap = true;
    kzedit::placeRingCut(mesh, ring, place, nullptr);
    for (const auto &entry : ring.entries)
        QVERIFY(kztest::near(entry->cutPosition.y, entry->lower == 2 ? 0.0f : 2.0f, 1e-5f));
}

// Selected ring edges of weight 0.5 leave selected halves of weight 0.5; undo restores them.
void tst_KZEditCut::ringCutCarriesSelectionAndWeights()
{
    KZMeshNode *mesh = m_doc->mesh(*kzmesh::cylinder(8, 2));
    for (int s = 0; s < 8; ++s)
        kzedittest::selectEdge(mesh, s, s + 8, 0.5f);
    const QStringList before = kzedittest::picture(mesh);
    KZCutRing ring;
    QVERIFY(kzedit::collectEdgeRing(mesh, mesh->findEdge(0, 8), ring));
    kzedit::placeRingCut(mesh, ring, KZRingCutPlace(), nullptr);
    QVERIFY(kzedit::ringCut(m_doc->solution.get(), mesh, ring) < 0);  // no key asked for
    int selected = 0;
    for (const KZEdge *edge : mesh->edges()) {
        if (edge->flags & KZEdge::Selected) {
            ++selected;
            QCOMPARE(mesh->edgeWeight(edge), 0.5f);
        }
    }
    QCOMPARE(selected, 16);
    m_doc->stack()->undo();
    QCOMPARE(kzedittest::picture(mesh), before);
}

void tst_KZEditCut::ringCutRefused_data()
{
    QTest::addColumn<MeshMaker>("make");
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("higher");

    // A lone triangle: no quad to walk across and no pole with triangles around it.
    QTest::newRow("lone triangle") << MeshMaker([] { return kzmesh::triangle(); }) << 0 << 1;
    // An edge between two triangles of a quad fan, none of them a pole of two or more.
    QTest::newRow("edge of three faces") << MeshMaker([] {
        auto mesh = kzmesh::quad();
        mesh->appendVertex({0.5f, 0.5f, 1.0f});
        mesh->appendVertex({0.5f, 0.5f, -1.0f});
        kzmesh::addFaces(mesh.get(), {{1, 0, 4}, {0, 1, 5}});
        return mesh;
    }) << 0 << 1;
}

// A ring of fewer than two edges is refused: no step, the mesh untouched.
void tst_KZEditCut::ringCutRefused()
{
    QFETCH(MeshMaker, make);
    QFETCH(int, lower);
    QFETCH(int, higher);
    KZMeshNode *mesh = m_doc->mesh(*make());
    const QStringList before = kzedittest::picture(mesh);
    KZEdge *edge = mesh->findEdge(lower, higher);
    QVERIFY(edge);
    KZCutRing ring;
    QVERIFY(!kzedit::collectEdgeRing(mesh, edge, ring));
    QVERIFY(!kzedit::collectEdgeFan(mesh, edge, ring));
    kzedit::placeRingCut(mesh, ring, KZRingCutPlace(), nullptr);
    QCOMPARE(kzedit::ringCut(m_doc->solution.get(), mesh, ring, edge->key()), -1);
    QCOMPARE(kzedit::ringCut(m_doc->solution.get(), nullptr, ring), -1);
    QCOMPARE(m_doc->steps(), 0);
    QCOMPARE(kzedittest::picture(mesh), before);
}

// --- Knife cut ------------------------------------------------------------------------------------

void tst_KZEditCut::knifeCut_data()
{
    QTest::addColumn<MeshMaker>("make");
    QTest::addColumn<Vector2>("from");
    QTest::addColumn<Vector2>("to");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("triangles");
    QTest::addColumn<int>("quads");
    QTest::addColumn<int>("newVertices");

    const MeshMaker plane = [] { return kzmesh::grid(4); };
    const MeshMaker box = [] { return kzmesh::cube(); };
    const MeshMaker segment = [] {
        auto mesh = std::make_unique<KZMeshNode>();
        mesh->appendVertex({0.0f, 0.0f, 0.0f});
        mesh->appendVertex({2.0f, 0.0f, 0.0f});
        kzmesh::addFaces(mesh.get(), {{0, 1}});
        return mesh;
    };
    // World points in units of 20 (a grid cell; half a box side).
    QTest::newRow("across a plane") << plane << Vector2(-0.5f, 1.5f) << Vector2(4.5f, 1.4f) << 0 << 0 << 20 << 5;
    QTest::newRow("near a corner") << plane << Vector2(0.8f, -0.5f) << Vector2(-0.5f, 0.8f) << 0 << 2 << 16 << 2;
    QTest::newRow("ending inside a face") << plane << Vector2(-0.5f, 1.5f) << Vector2(2.5f, 1.5f) << 0 << 0 << 18 << 3;
    QTest::newRow("across a closed box") << box << Vector2(-1.5f, 0.2f) << Vector2(1.5f, 0.3f) << 0 << 0 << 10 << 4;
    QTest::newRow("a line polygon") << segment << Vector2(0.5f, -0.5f) << Vector2(0.5f, 0.5f) << 2 << 0 << 0 << 1;
    // Refused: nothing crossed twice, so no step.
    QTest::newRow("crossing nothing") << plane << Vector2(-2.0f, -2.0f) << Vector2(-1.0f, 5.0f) << 0 << 0 << 16 << 0;
    QTest::newRow("one side only") << plane << Vector2(-0.5f, 0.5f) << Vector2(0.5f, 0.5f) << 0 << 0 << 16 << 0;
}

// The crossed faces are divided and the new vertices all used; undo restores the mesh exactly. A
// line that crosses fewer than two sides is refused and changes nothing.
void tst_KZEditCut::knifeCut()
{
    QFETCH(MeshMaker, make);
    QFETCH(Vector2, from);
    QFETCH(Vector2, to);
    QFETCH(int, lines);
    QFETCH(int, triangles);
    QFETCH(int, quads);
    QFETCH(int, newVertices);
    KZMeshNode *mesh = m_doc->mesh(*make(), 20.0f);
    const std::unique_ptr<KZCameraNode> camera = kzedittest::frontCamera();
    const QStringList before = kzedittest::picture(mesh);
    const int vertices = kzmesh::liveVertexCount(mesh);
    const Vector3 s3 = camera->project(Vector3(from.x, from.y, 0.0f) * 20.0f);
    const Vector3 e3 = camera->project(Vector3(to.x, to.y, 0.0f) * 20.0f);
    const Vector2 s(float(int(s3.x)), float(int(s3.y)));
    const Vector2 e(float(int(e3.x)), float(int(e3.y)));
    const bool cuts = newVertices > 0;
    QCOMPARE(kzedit::knifeCrosses({mesh}, camera.get(), s, e), cuts);
    QCOMPARE(kzedit::knifeCut(m_doc->solution.get(), {mesh}, camera.get(), s, e), cuts);
    QCOMPARE(m_doc->steps(), cuts ? 1 : 0);
    QCOMPARE(kzedittest::faceKinds(mesh).lines, lines);
    QCOMPARE(kzedittest::faceKinds(mesh).triangles, triangles);
    QCOMPARE(kzedittest::faceKinds(mesh).quads, quads);
    QCOMPARE(kzmesh::liveVertexCount(mesh), vertices + newVertices);
    for (int v = vertices; v < mesh->vertexCount(); ++v) {
        if (mesh->vertexAt(v))
            QVERIFY(!mesh->vertexAt(v)->faces.isEmpty());
    }
    if (!cuts) {
        QCOMPARE(kzedittest::picture(mesh), before);
        QVERIFY(!kzedit::knifeCut(m_doc->solution.get(), {mesh}, nullptr, s, e));
        return;
    }
    QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Cut Edge"));
    m_doc->stack()->undo();
    QCOMPARE(kzedittest::picture(mesh), before);
}

void tst_KZEditCut::knifeCutParameter()
{
    const Vector3 p(3.0f, 4.0f, 5.0f);
    QCOMPARE(kzedit::knifeCutParameter(0.3f, Vector3(9, 9, 9), p, p), 0.3f);
    QVERIFY(kztest::near(kzedit::knifeCutParameter(0.3f, Vector3(1, 0, 0), Vector3(), Vector3(4, 0, 0)), 0.25f, 1e-6f));
    QCOMPARE(kzedit::knifeCutParameter(0.3f, Vector3(9, 0, 0), Vector3(), Vector3(4, 0, 0)), 1.0f);
}

KZ_TEST(tst_KZEditCut)
#include "tst_kzeditcut.moc"
