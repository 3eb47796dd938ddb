/*
 * Checks the cutter tool on small meshes whose results can be counted by hand, in two ways of
 * cutting: through a whole ring of edges, and along a knife line drawn on the screen. makeMesh()
 * puts a fixture into the document, the tool cuts it, and the tests compare face kinds, vertex
 * counts, positions and undo steps. A ring cut runs in a fixed order: collect or prepare the ring,
 * place the cut points, then cut, which empties the ring. A knife cut needs only its line and a
 * camera. soundness() guards both against broken faces and flipped windings.
 */
#include "kztest.h"
#include "mesh/kzmeshfixtures.h"
#include "kznear.h"

#include "mesh/kzpickfixture.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzcameranode.h"
#include "tools/kztoolcutter.h"

#include <QUndoStack>

#include <functional>
#include <memory>

using zvm::Vector2;
using zvm::Vector3;

namespace {

using Builder = std::function<void(KZMeshNode *)>;

} // namespace

// The macro has to stand at global scope, so the unnamed namespace is closed before it and opened
// again after it. Without the declaration the test tables could not hold a Builder in a column.
Q_DECLARE_METATYPE(Builder)

namespace {

// Two quads side by side over x = 0..2, y = 0..1; vertex i at (i, 0), vertex 3 + i at (i, 1).
void twoQuads(KZMeshNode *mesh)
{
    for (int i = 0; i < 3; ++i)
        mesh->appendVertex({float(i), 0.0f, 0.0f});
    for (int i = 0; i < 3; ++i)
        mesh->appendVertex({float(i), 1.0f, 0.0f});
    // The shared edge 1-4 is run from 4 to 1 by the first quad and from 1 to 4 by the second.
    // Opposite directions mean a consistent winding, which soundness() later demands.
    kzmesh::addFaces(mesh, {{0, 3, 4, 1}, {1, 4, 5, 2}});
}

// The two quads with a triangle on each end: the loop continues to the triangles' third corners.
void stripWithEndTriangles(KZMeshNode *mesh)
{
    twoQuads(mesh);
    mesh->appendVertex({-1.0f, 0.5f, 0.0f});
    mesh->appendVertex({3.0f, 0.5f, 0.0f});
    // The triangles run the outer edges against the quads: 3 to 0 where the left quad goes 0 to 3,
    // and 2 to 5 where the right quad goes 5 to 2.
    kzmesh::addFaces(mesh, {{6, 3, 0}, {2, 5, 7}});
}

// The two quads, the right one's far side (2, 5) shared by two more triangles: the ring stops at
// that edge, so the right quad is a face next to the strip's end.
void stripEndingNextToFace(KZMeshNode *mesh)
{
    twoQuads(mesh);
    mesh->appendVertex({3.0f, 0.5f, 0.0f});
    mesh->appendVertex({3.0f, 0.5f, 1.0f});
    // Edge 2-5 now has three faces. soundness() looks only at edges with exactly two, so this edge
    // is not held against the fixture.
    kzmesh::addFaces(mesh, {{2, 5, 6}, {5, 2, 7}});
}

// Eight sides and two rows make 16 quads on three rings of eight vertices. Vertex s + 8 lies above
// vertex s, and the first vertex a cut adds gets index 24.
void cylinder(KZMeshNode *mesh)
{
    kzmesh::copyInto(mesh, *kzmesh::cylinder(8, 2));
}

// Six triangles around vertex 0, so the spokes that form the ring all meet in one vertex.
void pole(KZMeshNode *mesh)
{
    kzmesh::copyInto(mesh, *kzmesh::oneRing(6));
}

struct Histogram
{
    int lines = 0;
    int triangles = 0;
    int quads = 0;
};

// Counts the faces by their number of corners. Empty slots in the face list are skipped, and each
// comparison adds 0 or 1 to its counter.
Histogram faceKinds(const KZMeshNode *mesh)
{
    Histogram out;
    for (const KZFace *face : mesh->faces()) {
        if (!face)
            continue;
        out.lines += face->cornerCount == 2;
        out.triangles += face->cornerCount == 3;
        out.quads += face->cornerCount == 4;
    }
    return out;
}

// Every face names distinct existing vertices, and every edge between two faces is run in
// opposite directions by them.
QString soundness(const KZMeshNode *mesh)
{
    // Returns an empty string for a sound mesh and otherwise the first problem found, so a failing
    // QCOMPARE against QString() prints what is wrong.
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = mesh->faceAt(f);
        if (!face)
            continue;
        for (int c = 0; c < face->cornerCount; ++c) {
            const qint32 v = face->vertexIndices[c];
            if (v < 0 || v >= mesh->vertexCount() || !mesh->vertexAt(v))
                return QStringLiteral("face %1 names a missing vertex").arg(f);
            // Starting behind c compares each pair of corners once.
            for (int d = c + 1; d < face->cornerCount; ++d) {
                if (face->vertexIndices[d] == v)
                    return QStringLiteral("face %1 repeats a vertex").arg(f);
            }
        }
    }
    for (const KZEdge *edge : mesh->edges()) {
        // Border edges have one face and branching edges three or more; for those there is no pair
        // of directions to compare.
        if (edge->faces.size() == 2 && !mesh->isEdgeWindingConsistent(edge))
            return QStringLiteral("edge %1-%2 is run the same way twice").arg(edge->lower).arg(edge->higher);
    }
    return QString();
}

} // namespace

class tst_KZToolCutter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ringCut_data();
    void ringCut();
    void fixedRatioFollowsTheNearerEnd_data();
    void fixedRatioFollowsTheNearerEnd();
    void anchoredDistanceIsClampedOnShortEdges();
    void selectionAndWeightsSurviveAndUndo();
    void freeVertexSurvivesTheCut();
    void divideEntryPointsCutEqualThirds();

    void knife_data();
    void knife();
    void knifeLinePolygon();
    void knifeKeepsSelectionAndWeight();
    void knifeZeroLengthEdgeTakesScreenParameter();

private:
    KZMeshNode *makeMesh(const Builder &build, float scale = 1.0f);
    int steps() const { return m_doc->stack()->count(); }

    std::unique_ptr<kzscene::Document> m_doc;
    std::unique_ptr<KZToolCutter> m_tool;
    std::unique_ptr<KZCameraNode> m_camera;
};

void tst_KZToolCutter::init()
{
    m_doc = std::make_unique<kzscene::Document>();
    m_tool = std::make_unique<KZToolCutter>();
    m_tool->createGizmos();
    m_camera = kzpick::frontCamera();
}

// The gizmos go while the tool that made them is alive, and the document is released last, after
// everything that worked on it.
void tst_KZToolCutter::cleanup()
{
    m_tool->deleteGizmos();
    m_tool.reset();
    m_camera.reset();
    m_doc.reset();
}

// Builds the fixture in a scratch node and copies it into a mesh of the document, scaled. This
// puts nothing on the undo stack through a command of its own, and tests that count steps take the
// difference to a starting value.
KZMeshNode *tst_KZToolCutter::makeMesh(const Builder &build, float scale)
{
    KZMeshNode *mesh = m_doc->addMesh();
    auto source = std::make_unique<KZMeshNode>();
    build(source.get());
    kzmesh::copyInto(mesh, *source, scale);
    // knifeCut() is handed a camera and no mesh, so the mesh under test is already selected in the
    // document when it runs.
    mesh->setSelected(true);
    mesh->update(mesh->dirty());
    return mesh;
}

// --- Ring cut -------------------------------------------------------------------------------------

void tst_KZToolCutter::ringCut_data()
{
    QTest::addColumn<Builder>("build");
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("higher");
    QTest::addColumn<int>("ringSize");
    QTest::addColumn<bool>("fan");
    QTest::addColumn<int>("previewLines");
    QTest::addColumn<int>("triangles");
    QTest::addColumn<int>("quads");
    QTest::addColumn<int>("newVertices");

    // Eight spokes of the first row: the walk meets its own start, the preview closes.
    QTest::newRow("closed ring around a cylinder") << Builder(cylinder) << 0 << 8 << 8 << false << 8 << 0 << 24 << 8;
    // Three rungs cross the two quads. The preview has two lines inside the quads and two more out
    // to corners 6 and 7, so 4. The cut turns 2 quads into 4 and halves each end triangle, giving
    // 4 triangles.
    QTest::newRow("strip ending in triangles") << Builder(stripWithEndTriangles) << 1 << 4 << 3 << false << 4 << 4 << 4 << 3;
    // The ring is 0-3 and 1-4, with one preview line between them. The left quad becomes two
    // quads. The right one gets a fifth corner on its side 1-4 and is divided into 3 triangles,
    // which with the 2 existing ones makes 5.
    QTest::newRow("strip ending next to a face") << Builder(stripEndingNextToFace) << 0 << 3 << 2 << false << 1 << 5 << 2 << 2;
    // Each of the 6 triangles is divided into a smaller triangle at the pole and a quad outside
    // it, with one new vertex on each of the 6 spokes.
    QTest::newRow("fan around a pole") << Builder(pole) << 0 << 1 << 6 << true << 6 << 6 << 6 << 6;
}

// One table row per fixture: the ring found from the edge, its preview, and the faces after the
// cut at one half; one undo step restores the mesh.
void tst_KZToolCutter::ringCut()
{
    QFETCH(Builder, build);
    QFETCH(int, lower);
    QFETCH(int, higher);
    QFETCH(int, ringSize);
    QFETCH(bool, fan);
    QFETCH(int, previewLines);
    QFETCH(int, triangles);
    QFETCH(int, quads);
    QFETCH(int, newVertices);
    KZMeshNode *mesh = makeMesh(build);
    const int vertices = kzmesh::liveVertexCount(mesh);
    const Histogram before = faceKinds(mesh);
    KZEdge *edge = mesh->findEdge(lower, higher);
    QVERIFY(edge);

    QVERIFY(m_tool->prepareEdgeRing(mesh, edge, 0.5f));
    // Ring, fan flag and preview have to be read before the cut, since the ring is empty after it.
    QCOMPARE(int(m_tool->ring().size()), ringSize);
    QCOMPARE(m_tool->isFan(), fan);
    // Ring cuts work without a view: the camera may be null here because the ratio was already
    // given to prepareEdgeRing().
    m_tool->placeCutPoints(nullptr, mesh, edge, QPointF(), 0.0f, false);
    QCOMPARE(m_tool->preview()->faceCount(), previewLines);

    const int start = steps();
    const int made = m_tool->cutEdgeRing(mesh, mesh->findEdge(lower, higher), 0.5f);
    // The cut touches many edges and faces but counts as one step, so the single undo below must
    // restore all of them.
    QCOMPARE(steps(), start + 1);
    QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Cut Serial Edge"));
    QVERIFY(made >= 0);
    // The returned index is the new vertex on the edge that was asked for, not just any vertex of
    // the ring.
    QVERIFY(kztest::within(mesh->vertexPosition(made),
                           (mesh->vertexPosition(lower) + mesh->vertexPosition(higher)) * 0.5f, 1e-5f));
    const Histogram after = faceKinds(mesh);
    QCOMPARE(after.triangles, triangles);
    QCOMPARE(after.quads, quads);
    QCOMPARE(kzmesh::liveVertexCount(mesh), vertices + newVertices);
    QCOMPARE(soundness(mesh), QString());
    QVERIFY(m_tool->ring().empty());

    m_doc->stack()->undo();
    QCOMPARE(faceKinds(mesh).triangles, before.triangles);
    QCOMPARE(faceKinds(mesh).quads, before.quads);
    QCOMPARE(kzmesh::liveVertexCount(mesh), vertices);
    // The cut replaced this edge by two halves; finding it again shows that undo restored the edge
    // and not only the counts.
    QVERIFY(mesh->findEdge(lower, higher));
}

void tst_KZToolCutter::fixedRatioFollowsTheNearerEnd_data()
{
    QTest::addColumn<float>("towards");
    QTest::addColumn<float>("x");
    QTest::newRow("near the lower end") << 0.1f << 25.0f;
    // Edge 1-2 runs from x = 20 to x = 40. A quarter of its length is 5, so the cut lies at 20 + 5
    // = 25 for a cursor near vertex 1 and at 40 - 5 = 35 for one near vertex 2.
    QTest::newRow("near the higher end") << 0.9f << 35.0f;
}

// Fix Ratio 0.25 on a column of a 3 x 3 grid: every cut at 25 % from the end on the cursor's side.
void tst_KZToolCutter::fixedRatioFollowsTheNearerEnd()
{
    QFETCH(float, towards);
    QFETCH(float, x);
    KZMeshNode *mesh = makeMesh([](KZMeshNode *m) { kzmesh::copyInto(m, *kzmesh::grid(3)); }, 20.0f);
    KZEdge *edge = mesh->findEdge(1, 2);
    m_tool->setMode(KZToolCutter::FixRatio);
    m_tool->setFixedRatio(0.25f);
    QVERIFY(m_tool->collectEdgeRing(mesh, edge));
    QCOMPARE(int(m_tool->ring().size()), 4);
    const Vector3 sa = m_camera->project(mesh->vertexPosition(1));
    const Vector3 sb = m_camera->project(mesh->vertexPosition(2));
    // The cursor is placed on the projected edge, 10 or 90 percent of the way from vertex 1 to
    // vertex 2, because the nearer end is judged on the screen.
    const Vector3 at = sa + (sb - sa) * towards;
    m_tool->placeCutPoints(m_camera.get(), mesh, edge, QPointF(double(at.x), double(at.y)), -1.0f, false);
    // The cursor is over one edge only, but all four rungs of the column must take the same side.
    for (const auto &entry : m_tool->ring())
        QVERIFY2(kztest::near(entry->cutPosition.x, x, 1e-3f), qPrintable(QString::number(double(entry->cutPosition.x))));
}

// A cut anchored at a vertex sits at the distance from the anchor's side on every ring edge; an
// edge shorter than the distance takes it at its far end.
void tst_KZToolCutter::anchoredDistanceIsClampedOnShortEdges()
{
    // The rungs 0-3 and 1-4 become 3 units long and rung 2-5 only 0.5, shorter than the distance
    // of 1 set below.
    KZMeshNode *mesh = makeMesh([](KZMeshNode *m) {
        twoQuads(m);
        m->setVertexPosition(3, {0.0f, 3.0f, 0.0f});
        m->setVertexPosition(4, {1.0f, 3.0f, 0.0f});
        m->setVertexPosition(5, {2.0f, 0.5f, 0.0f});
    });
    m_tool->setMode(KZToolCutter::FixValue);
    m_tool->setDistance(1.0f);
    m_tool->setAnchor(mesh, 0);
    KZEdge *edge = mesh->findEdge(0, 3);
    QVERIFY(m_tool->collectEdgeRing(mesh, edge));
    m_tool->placeCutPoints(m_camera.get(), mesh, edge, QPointF(), -1.0f, false);
    QCOMPARE(int(m_tool->ring().size()), 3);
    for (const auto &entry : m_tool->ring()) {
        // Measured upwards from the anchor's side, the long rungs are cut at y = 1. The short one
        // ends at 0.5, so the cut is held there.
        const float expected = entry->lower == 2 ? 0.5f : 1.0f;
        QVERIFY(kztest::near(entry->cutPosition.y, expected, 1e-5f));
    }
    // From the other end of the same edge.
    m_tool->setAnchor(mesh, 3);
    // The ring is not collected again; only the cut points move when the anchor changes ends.
    m_tool->placeCutPoints(m_camera.get(), mesh, edge, QPointF(), -1.0f, false);
    for (const auto &entry : m_tool->ring()) {
        // Measured downwards from the far side, the long rungs give 3 - 1 = 2, and the short one
        // would give 0.5 - 1 = -0.5, which is held at its end, y = 0.
        const float expected = entry->lower == 2 ? 0.0f : 2.0f;
        QVERIFY(kztest::near(entry->cutPosition.y, expected, 1e-5f));
    }
}

// A selected ring with weights 0.5 leaves selected halves of weight 0.5; undo gives the uncut
// edges their selection and weights back.
void tst_KZToolCutter::selectionAndWeightsSurviveAndUndo()
{
    KZMeshNode *mesh = makeMesh(cylinder);
    for (int s = 0; s < 8; ++s) {
        KZEdge *edge = mesh->findEdge(s, s + 8);
        edge->flags |= KZEdge::Selected;
        mesh->storeEdgeWeight(edge, 0.5f);
    }
    QVERIFY(m_tool->prepareEdgeRing(mesh, mesh->findEdge(0, 8), 0.5f));
    QVERIFY(m_tool->cutEdgeRing(mesh, mesh->findEdge(0, 8), 0.5f) >= 0);
    int selected = 0;
    for (const KZEdge *edge : mesh->edges()) {
        if (edge->flags & KZEdge::Selected) {
            ++selected;
            QCOMPARE(mesh->edgeWeight(edge), 0.5f);
            // One end of every selected edge must be a vertex made by the cut, so no untouched
            // edge has picked up the selection.
            QVERIFY(qMax(edge->lower, edge->higher) >= 24);
        }
    }
    // Eight rungs with two halves each make 16. The eight new edges that run around the cylinder
    // must not be selected, or the count would be 24.
    QCOMPARE(selected, 16);

    m_doc->stack()->undo();
    for (int s = 0; s < 8; ++s) {
        const KZEdge *edge = mesh->findEdge(s, s + 8);
        QVERIFY(edge);
        QVERIFY(edge->flags & KZEdge::Selected);
        QCOMPARE(mesh->edgeWeight(edge), 0.5f);
    }
}

void tst_KZToolCutter::freeVertexSurvivesTheCut()
{
    KZMeshNode *mesh = makeMesh(cylinder);
    // This vertex belongs to no face. A cut that tidied up every unused vertex of the mesh would
    // delete it along with its own leftovers.
    const int free = mesh->appendVertex({5.0f, 5.0f, 5.0f});
    mesh->update(mesh->dirty());
    QVERIFY(m_tool->prepareEdgeRing(mesh, mesh->findEdge(0, 8), 0.5f));
    QVERIFY(m_tool->cutEdgeRing(mesh, mesh->findEdge(0, 8), 0.5f) >= 0);
    QVERIFY(mesh->vertexAt(free));
}

// Divide Edge's use: the edge at 1/3, then the longer remaining piece at 1/2, each through the
// whole ring, without any view: every rung ends in three equal parts.
void tst_KZToolCutter::divideEntryPointsCutEqualThirds()
{
    KZMeshNode *mesh = makeMesh([](KZMeshNode *m) {
        for (int i = 0; i < 4; ++i)
            m->appendVertex({float(i), 0.0f, 0.0f});
        for (int i = 0; i < 4; ++i)
            m->appendVertex({float(i), 3.0f, 0.0f});
        kzmesh::addFaces(m, {{0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}});
    });
    KZToolCutter first;
    QVERIFY(first.prepareCut(mesh, mesh->findEdge(0, 4), 1.0f / 3.0f));
    const int v = first.cutAt(mesh, mesh->findEdge(0, 4), 1.0f / 3.0f);
    QVERIFY(v >= 0);
    QVERIFY(kztest::within(mesh->vertexPosition(v), Vector3(0, 1, 0), 1e-5f));
    // The rest of the rung goes from the new vertex at y = 1 to vertex 4 at y = 3. At one half it
    // does not matter from which end the ratio is counted: the cut lands at y = 2.
    KZEdge *rest = mesh->findEdge(v, 4);
    QVERIFY(rest);
    KZToolCutter second;
    QVERIFY(second.prepareCut(mesh, rest, 0.5f));
    const int w = second.cutAt(mesh, rest, 0.5f);
    QVERIFY(w >= 0);
    QVERIFY(kztest::within(mesh->vertexPosition(w), Vector3(0, 2, 0), 1e-5f));
    // Two cuts across 3 quads make 3 x 3 = 9 quads, and the 4 rungs gain two vertices each, 8 + 8
    // = 16.
    QCOMPARE(faceKinds(mesh).quads, 9);
    QCOMPARE(kzmesh::liveVertexCount(mesh), 16);
    for (const KZVertex *vertex : mesh->vertices()) {
        const float y = vertex->position.y;
        QVERIFY(kztest::near(y, 0.0f, 1e-5f) || kztest::near(y, 1.0f, 1e-5f) || kztest::near(y, 2.0f, 1e-5f)
                || kztest::near(y, 3.0f, 1e-5f));
    }
    QCOMPARE(soundness(mesh), QString());
    // cleanup() deals only with m_tool, so these two local tools have their gizmos deleted here.
    first.deleteGizmos();
    second.deleteGizmos();
}

// --- Knife ----------------------------------------------------------------------------------------

void tst_KZToolCutter::knife_data()
{
    QTest::addColumn<Builder>("build");
    QTest::addColumn<Vector2>("from");
    QTest::addColumn<Vector2>("to");
    QTest::addColumn<int>("triangles");
    QTest::addColumn<int>("quads");
    QTest::addColumn<int>("newVertices");

    const Builder plane = [](KZMeshNode *m) { kzmesh::copyInto(m, *kzmesh::grid(4)); };
    const Builder box = [](KZMeshNode *m) { kzmesh::copyInto(m, *kzmesh::cube()); };
    // World points, 20 units per grid cell (box: 20 units per half side).
    QTest::newRow("across a plane") << plane << Vector2(-0.5f, 1.5f) << Vector2(4.5f, 1.4f) << 0 << 20 << 5;
    // The line x + y = 0.3 crosses only the corner quad, at (0.3, 0) and (0, 0.3). It cuts off one
    // triangle, and the remaining five corners become a triangle and a quad: 2 triangles, and 15 +
    // 1 = 16 quads.
    QTest::newRow("near a corner") << plane << Vector2(0.8f, -0.5f) << Vector2(-0.5f, 0.8f) << 2 << 16 << 2;
    // Three edges are crossed, at x = 0, 1 and 2. The first two quads are divided, 16 + 2 = 18,
    // while the third is entered but not left and stays one quad.
    QTest::newRow("ending inside a face") << plane << Vector2(-0.5f, 1.5f) << Vector2(2.5f, 1.5f) << 0 << 18 << 3;
    // The knife goes through to the back: the four sides that the line passes around are each
    // divided, 6 + 4 = 10, with one new vertex on each of the four edges between them.
    QTest::newRow("across a closed box") << box << Vector2(-1.5f, 0.2f) << Vector2(1.5f, 0.3f) << 0 << 10 << 4;
    // Both ends lie left of the grid, so nothing is crossed and no undo step may appear.
    QTest::newRow("crossing nothing") << plane << Vector2(-2.0f, -2.0f) << Vector2(-1.0f, 5.0f) << 0 << 16 << 0;
}

// The line's crossed faces are divided, faces crossed once stay; a line that divides nothing
// opens no macro.
void tst_KZToolCutter::knife()
{
    QFETCH(Builder, build);
    QFETCH(Vector2, from);
    QFETCH(Vector2, to);
    QFETCH(int, triangles);
    QFETCH(int, quads);
    QFETCH(int, newVertices);
    KZMeshNode *mesh = makeMesh(build, 20.0f);
    const int vertices = kzmesh::liveVertexCount(mesh);
    const Vector3 s = m_camera->project(Vector3(from.x, from.y, 0.0f) * 20.0f);
    const Vector3 e = m_camera->project(Vector3(to.x, to.y, 0.0f) * 20.0f);
    // The line is held in whole pixels, so the cut lies only near the given world points. The
    // table therefore checks counts and no exact positions.
    m_tool->setKnifeLine(QPoint(int(s.x), int(s.y)), QPoint(int(e.x), int(e.y)));
    const int start = steps();
    m_tool->knifeCut(m_camera.get());
    QCOMPARE(steps(), start + (newVertices > 0 ? 1 : 0));
    if (newVertices > 0)
        QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Cut Edge"));
    const Histogram after = faceKinds(mesh);
    QCOMPARE(after.triangles, triangles);
    QCOMPARE(after.quads, quads);
    QCOMPARE(kzmesh::liveVertexCount(mesh), vertices + newVertices);
    QCOMPARE(soundness(mesh), QString());
    // Looks at the slots behind the old vertices and skips empty ones: a new vertex without a face
    // would be a leftover of the cut.
    for (int v = vertices; v < mesh->vertexCount(); ++v) {
        if (mesh->vertexAt(v))
            QVERIFY(!mesh->vertexAt(v)->faces.isEmpty());
    }
}

void tst_KZToolCutter::knifeLinePolygon()
{
    KZMeshNode *mesh = makeMesh([](KZMeshNode *m) {
        m->appendVertex({0.0f, 0.0f, 0.0f});
        m->appendVertex({40.0f, 0.0f, 0.0f});
        // A face with two corners is a line polygon. The knife has no area to divide here and
        // splits the line itself into 0-2 and 2-1.
        kzmesh::addFaces(m, {{0, 1}});
    });
    const Vector3 s = m_camera->project({10.0f, -10.0f, 0.0f});
    const Vector3 e = m_camera->project({10.0f, 10.0f, 0.0f});
    m_tool->setKnifeLine(QPoint(int(s.x), int(s.y)), QPoint(int(e.x), int(e.y)));
    m_tool->knifeCut(m_camera.get());
    QCOMPARE(faceKinds(mesh).lines, 2);
    QVERIFY(mesh->findEdge(0, 2));
    QVERIFY(mesh->findEdge(1, 2));
    QVERIFY(!mesh->findEdge(0, 1));
    // The tolerance is wide because the end points of the knife line were cut down to whole
    // pixels.
    QVERIFY(kztest::near(mesh->vertexPosition(2).x, 10.0f, 0.2f));
}

// Crossing a selected edge of weight 1 leaves both halves selected with weight 1.
void tst_KZToolCutter::knifeKeepsSelectionAndWeight()
{
    KZMeshNode *mesh = makeMesh([](KZMeshNode *m) { kzmesh::copyInto(m, *kzmesh::grid(2)); }, 20.0f);
    // Vertex 1 is at (20, 0) and vertex 4 at (20, 20), so the horizontal line at y = 10 crosses
    // this edge in the middle.
    KZEdge *edge = mesh->findEdge(1, 4);
    edge->flags |= KZEdge::Selected;
    mesh->storeEdgeWeight(edge, 1.0f);
    const Vector3 s = m_camera->project({-10.0f, 10.0f, 0.0f});
    const Vector3 e = m_camera->project({50.0f, 10.0f, 0.0f});
    m_tool->setKnifeLine(QPoint(int(s.x), int(s.y)), QPoint(int(e.x), int(e.y)));
    m_tool->knifeCut(m_camera.get());
    QVERIFY(!mesh->findEdge(1, 4));
    int halves = 0;
    for (const KZEdge *each : mesh->edges()) {
        if (each->flags & KZEdge::Selected) {
            ++halves;
            QCOMPARE(mesh->edgeWeight(each), 1.0f);
            QVERIFY(each->lower == 1 || each->lower == 4 || each->higher == 1 || each->higher == 4);
        }
    }
    // The line crosses two more upright edges and adds edges of its own; none of them may become
    // selected, so exactly the two halves count.
    QCOMPARE(halves, 2);
    m_doc->stack()->undo();
    QVERIFY(mesh->findEdge(1, 4));
    QVERIFY(mesh->findEdge(1, 4)->flags & KZEdge::Selected);
    QCOMPARE(mesh->edgeWeight(mesh->findEdge(1, 4)), 1.0f);
}

void tst_KZToolCutter::knifeZeroLengthEdgeTakesScreenParameter()
{
    const Vector3 p(3.0f, 4.0f, 5.0f);
    // Both ends are the same point, so there is no length to divide by and the parameter measured
    // on the screen, 0.3, is returned as it is.
    QCOMPARE(KZToolCutter::knifeCutParameter(0.3f, Vector3(9, 9, 9), p, p), 0.3f);
    // On an edge of length 4 the point at x = 1 decides: 1 / 4 = 0.25, and the screen's 0.3 is
    // ignored.
    QVERIFY(kztest::near(KZToolCutter::knifeCutParameter(0.3f, Vector3(1, 0, 0), Vector3(), Vector3(4, 0, 0)), 0.25f,
                         1e-6f));
}

KZ_TEST(tst_KZToolCutter)
#include "tst_kztoolcutter.moc"
