/*
 * Checks the operations that rework faces around an edge or a corner: merging, serial merging,
 * spinning, triangulating and inserting a vertex. Small hand-built meshes are paired in data rows
 * with lambdas that look up the edge or face by index and return a number. One table drives the
 * successful operations through run, undo and redo, and another drives the refusals; both compare
 * pictures of the whole mesh. The remaining tests follow what the counts cannot show: UVs,
 * shaders, selection, weights and the preview. Edges are looked up anew for each call, because the
 * operations replace them.
 */
#include "kztest.h"
#include "kznear.h"

#include "kzeditfixture.h"

#include "edit/kzeditpatch.h"

#include <QUndoStack>

#include <functional>
#include <memory>

using zvm::Vector2;
using zvm::Vector3;

namespace {

// One patch operation on the document's mesh; its result as a number (a face, a vertex, or 1 for
// done and 0 for refused).
using PatchOperation = std::function<int(KZSolution *, KZMeshNode *)>;

// Two triangles on the diagonal 0-1 of the square (0,0)-(20,20), with UVs from the positions
// and shaders 3 and 5.
std::unique_ptr<KZMeshNode> trianglePair()
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (const Vector3 &p : {Vector3(0, 0, 0), Vector3(20, 20, 0), Vector3(0, 20, 0), Vector3(20, 0, 0)})
        mesh->appendVertex(p);
    // The first face runs along the diagonal from 0 to 1 and the second from 1 to 0, which is the
    // consistent winding that a merge requires.
    kzmesh::addFaces(mesh.get(), {{0, 1, 2}, {1, 0, 3}});
    for (int f = 0; f < 2; ++f) {
        // The array has room for a quad's four corners; the triangles fill three. Vertex 3 at (20,
        // 0), for example, gets the UV (1, 0).
        Vector2 uvs[4];
        for (int c = 0; c < 3; ++c) {
            const Vector3 p = mesh->vertexPosition(mesh->faceAt(f)->vertexIndices[c]);
            uvs[c] = Vector2(p.x / 20.0f, p.y / 20.0f);
        }
        // Deriving UVs from positions lets a later test work out the expected UV of any merged
        // corner from its vertex alone.
        mesh->setFaceUVs(f, uvs);
        mesh->setFaceShaderIndex(f, f == 0 ? 3 : 5);
    }
    return mesh;
}

// Two quads on the edge 0-1 (x = 10), and a line polygon that keeps vertex 0 in use.
std::unique_ptr<KZMeshNode> quadPair()
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (const Vector3 &p : {Vector3(10, 0, 0), Vector3(10, 10, 0), Vector3(0, 10, 0), Vector3(0, 0, 0),
                             Vector3(20, 0, 0), Vector3(20, 10, 0), Vector3(10, -10, 0)})
        mesh->appendVertex(p);
    // Joining two quads drops both ends of the shared edge from the outline, leaving corners 2, 3,
    // 4 and 5. Vertex 1 then has no face and goes, while the line {0, 6} still uses vertex 0, so
    // seven vertices become six.
    kzmesh::addFaces(mesh.get(), {{0, 1, 2, 3}, {1, 0, 4, 5}, {0, 6}});
    return mesh;
}

// 3 x 2 quads; vertex i + 4j at (10i, 10j); with `triangles` the upper left cell is two triangles.
std::unique_ptr<KZMeshNode> strip(bool triangles)
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 3; ++i)
            mesh->appendVertex({10.0f * i, 10.0f * j, 0.0f});
    // The lower row comes first, then the upper left cell, then the rest of the upper row. The
    // edges 1-5 and 5-9 form one straight loop at x = 10, which the serial patch follows.
    kzmesh::addFaces(mesh.get(), {{0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}});
    if (triangles)
        kzmesh::addFaces(mesh.get(), {{4, 8, 9}, {4, 9, 5}});
    else
        kzmesh::addFaces(mesh.get(), {{4, 8, 9, 5}});
    kzmesh::addFaces(mesh.get(), {{5, 9, 10, 6}, {6, 10, 11, 7}});
    return mesh;
}

// A triangle and a quad on the edge 0-1, a line on 0-4: every face kind the insertion splits.
std::unique_ptr<KZMeshNode> mixedEdge()
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (const Vector3 &p : {Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(5, 10, 0), Vector3(10, -10, 0),
                             Vector3(0, -10, 0)})
        mesh->appendVertex(p);
    // All three faces, the line polygon {0, 1} included, lie on the edge 0-1, so one insertion has
    // to split each of them.
    kzmesh::addFaces(mesh.get(), {{0, 2, 1}, {0, 1, 3, 4}, {0, 1}});
    return mesh;
}

PatchOperation single(int a, int b)
{
    // The edge is looked up when the operation runs, because the mesh does not exist yet while the
    // data rows are being built. A missing edge is passed on as it is, which the refusal rows rely
    // on.
    return [a, b](KZSolution *s, KZMeshNode *m) { return kzedit::singlePatch(s, m, m->findEdge(a, b)) ? 1 : 0; };
}

PatchOperation serial(int a, int b)
{
    return [a, b](KZSolution *s, KZMeshNode *m) { return kzedit::serialPatch(s, m, m->findEdge(a, b)) ? 1 : 0; };
}

PatchOperation spin(int a, int b)
{
    return [a, b](KZSolution *s, KZMeshNode *m) { return kzedit::spinEdge(s, m, m->findEdge(a, b)) ? 1 : 0; };
}

PatchOperation split(int f, int corner)
{
    return [f, corner](KZSolution *s, KZMeshNode *m) { return kzedit::triangulate(s, m, f, corner) ? 1 : 0; };
}

PatchOperation insert(int a, int b, float t)
{
    // Unlike the other helpers this one returns a vertex index, for which 0 would be a valid
    // result and a negative number means refused.
    return [a, b, t](KZSolution *s, KZMeshNode *m) { return kzedit::insertVertex(s, m, m->findEdge(a, b), t); };
}

} // namespace

// Needed for the lambdas to travel through QTest::addColumn and QFETCH; it has to be placed at
// global scope.
Q_DECLARE_METATYPE(PatchOperation)

class tst_KZEditPatch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void operation_data();
    void operation();
    void refused_data();
    void refused();
    void mergedQuadKeepsCornerAttributes();
    void spinCarriesSelectionAndTwiceRestores();
    void insertionCarriesSelectionAndPreviews();

private:
    std::unique_ptr<kzedittest::EditDocument> m_doc;
};

void tst_KZEditPatch::init()
{
    m_doc = std::make_unique<kzedittest::EditDocument>();
}

void tst_KZEditPatch::cleanup()
{
    m_doc.reset();
}

void tst_KZEditPatch::operation_data()
{
    QTest::addColumn<MeshMaker>("make");
    QTest::addColumn<PatchOperation>("run");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("triangles");
    QTest::addColumn<int>("quads");
    QTest::addColumn<QVector<int>>("gone");

    // Two triangles share two corners, so the merged outline has 3 + 3 - 2 = 4 corners and no
    // vertex is lost.
    QTest::newRow("patch two triangles") << MeshMaker(trianglePair) << single(0, 1) << "Patch" << 4 << 0 << 1
                                         << QVector<int>{};
    // The edge's higher end loses its last face; the lower one is held by the line polygon.
    QTest::newRow("patch two quads") << MeshMaker(quadPair) << single(0, 1) << "Patch" << 6 << 0 << 1
                                     << QVector<int>{1};
    // Both rows lose one dividing edge: six quads become four, and the loop's vertices 1, 5 and 9
    // go, leaving 9 of 12.
    QTest::newRow("serial patch through a loop") << MeshMaker([] { return strip(false); }) << serial(1, 5)
                                                 << "Serial Patch" << 9 << 0 << 4 << QVector<int>{1, 5, 9};
    // Only the lower pair merges, so five quads become four and the two triangles stay. Vertex 5
    // survives because faces of the upper row still use it.
    QTest::newRow("serial patch stops at triangles") << MeshMaker([] { return strip(true); }) << serial(1, 5)
                                                     << "Serial Patch" << 11 << 2 << 4 << QVector<int>{1};
    QTest::newRow("spin edge") << MeshMaker(trianglePair) << spin(0, 1) << "Spin Edge" << 4 << 2 << 0
                               << QVector<int>{};
    // A quad has two diagonals, one through corners 0 and 2 and one through 1 and 3, so one even
    // and one odd corner cover both cases.
    QTest::newRow("triangulate at an even corner") << MeshMaker(kzmesh::quad) << split(0, 2) << "Triangulate" << 4
                                                   << 2 << 0 << QVector<int>{};
    QTest::newRow("triangulate at an odd corner") << MeshMaker(kzmesh::quad) << split(0, 3) << "Triangulate" << 4
                                                  << 2 << 0 << QVector<int>{};
    // Triangle into two, quad into a fan of three, line into two lines.
    QTest::newRow("add vertex") << MeshMaker(mixedEdge) << insert(0, 1, 0.25f) << "Add Vertex" << 6 << 5 << 0
                                << QVector<int>{};
}

// Each operation's counts and one step under its title; undo restores the mesh exactly, redo
// repeats the result.
void tst_KZEditPatch::operation()
{
    QFETCH(MeshMaker, make);
    QFETCH(PatchOperation, run);
    QFETCH(QString, text);
    QFETCH(int, vertices);
    QFETCH(int, triangles);
    QFETCH(int, quads);
    QFETCH(QVector<int>, gone);
    KZMeshNode *mesh = m_doc->mesh(*make());
    const QStringList before = kzedittest::picture(mesh);
    // The bound admits 0 because an inserted vertex may have any index from 0 up; for the yes/no
    // operations it is the step count below that tells done from refused.
    QVERIFY(run(m_doc->solution.get(), mesh) >= 0);
    QCOMPARE(m_doc->steps(), 1);
    QCOMPARE(m_doc->stack()->undoText(), text);
    QCOMPARE(kzmesh::liveVertexCount(mesh), vertices);
    QCOMPARE(kzedittest::faceKinds(mesh).triangles, triangles);
    QCOMPARE(kzedittest::faceKinds(mesh).quads, quads);
    for (int v : gone)
        QVERIFY2(!mesh->vertexAt(v), qPrintable(QString::number(v)));
    // No edge may keep the Hot flag once the operation is over.
    for (const KZEdge *edge : mesh->edges())
        QVERIFY(!(edge->flags & KZEdge::Hot));
    // Taken before undo, so that redo can be compared with the first result, not just with the
    // counts.
    const QStringList after = kzedittest::picture(mesh);
    m_doc->stack()->undo();
    QCOMPARE(kzedittest::picture(mesh), before);
    m_doc->stack()->redo();
    QCOMPARE(kzedittest::picture(mesh), after);
}

void tst_KZEditPatch::refused_data()
{
    QTest::addColumn<MeshMaker>("make");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<PatchOperation>("run");

    const MeshMaker triangleAndQuad = [] {
        auto mesh = std::make_unique<KZMeshNode>();
        for (const Vector3 &p : {Vector3(0, 0, 0), Vector3(20, 20, 0), Vector3(0, 20, 0), Vector3(20, 0, 0),
                                 Vector3(30, 10, 0)})
            mesh->appendVertex(p);
        // A merge here would leave 3 + 4 - 2 = 5 corners, more than a face of this mesh type is
        // given in these tests.
        kzmesh::addFaces(mesh.get(), {{0, 1, 2}, {1, 0, 3, 4}});
        return mesh;
    };
    const MeshMaker inconsistent = [] {
        auto mesh = std::make_unique<KZMeshNode>();
        for (const Vector3 &p : {Vector3(0, 0, 0), Vector3(20, 20, 0), Vector3(0, 20, 0), Vector3(20, 0, 0)})
            mesh->appendVertex(p);
        // Both faces run from 0 to 1, so their windings oppose each other across the shared edge.
        kzmesh::addFaces(mesh.get(), {{0, 1, 2}, {0, 1, 3}});
        return mesh;
    };
    QTest::newRow("patch a triangle and a quad") << triangleAndQuad << false << single(0, 1);
    QTest::newRow("patch across inconsistent winding") << inconsistent << false << single(0, 1);
    QTest::newRow("patch a locked mesh") << MeshMaker(trianglePair) << true << single(0, 1);
    // The edge 0-2 belongs to the first triangle only, so there is no second face to merge with.
    QTest::newRow("patch a border edge") << MeshMaker(trianglePair) << false << single(0, 2);
    QTest::newRow("serial patch a locked mesh") << MeshMaker([] { return strip(false); }) << true << serial(1, 5);
    // Vertices 0 and 5 are opposite corners of the first quad; no edge joins them.
    QTest::newRow("serial patch no edge") << MeshMaker([] { return strip(false); }) << false << serial(0, 5);
    QTest::newRow("spin between quads") << MeshMaker(quadPair) << false << spin(0, 1);
    QTest::newRow("spin a locked mesh") << MeshMaker(trianglePair) << true << spin(0, 1);
    QTest::newRow("triangulate a triangle") << MeshMaker(trianglePair) << false << split(0, 0);
    QTest::newRow("triangulate a missing face") << MeshMaker(kzmesh::quad) << false << split(4, 0);
    QTest::newRow("triangulate a locked mesh") << MeshMaker(kzmesh::quad) << true << split(0, 0);
    QTest::newRow("add vertex to a locked mesh") << MeshMaker(mixedEdge) << true << insert(0, 1, 0.5f);
    QTest::newRow("add vertex to no edge") << MeshMaker(mixedEdge) << false << insert(2, 3, 0.5f);
}

// A refused operation records no step and leaves the mesh as it was.
void tst_KZEditPatch::refused()
{
    QFETCH(MeshMaker, make);
    QFETCH(bool, locked);
    QFETCH(PatchOperation, run);
    KZMeshNode *mesh = m_doc->mesh(*make());
    mesh->setLocked(locked);
    const QStringList before = kzedittest::picture(mesh);
    // Covers both forms of refusal: 0 from the yes/no operations and a negative index from the
    // insertion.
    QVERIFY(run(m_doc->solution.get(), mesh) <= 0);
    QCOMPARE(m_doc->steps(), 0);
    QCOMPARE(kzedittest::picture(mesh), before);
}

// The merged quad keeps each corner's UV and the first face's shader.
void tst_KZEditPatch::mergedQuadKeepsCornerAttributes()
{
    KZMeshNode *mesh = m_doc->mesh(*trianglePair());
    const auto source = trianglePair();
    // Sets the UVs and shaders again on the document's own mesh, so the checks below do not depend
    // on what was carried over when it was made.
    for (int f = 0; f < 2; ++f) {
        mesh->setFaceUVs(f, source->faceAt(f)->uvs);
        mesh->setFaceShaderIndex(f, source->faceAt(f)->shaderIndex);
    }
    QVERIFY(kzedit::canMerge(mesh, mesh->findEdge(0, 1)));
    // The merged face is returned by value and the mesh still has its edge 0-1, which the real
    // merge further down needs.
    const KZFace merged = kzedit::mergedQuad(mesh, mesh->findEdge(0, 1));
    QCOMPARE(merged.cornerCount, 4);
    QCOMPARE(merged.shaderIndex, 3);
    // The second triangle's free corner 3 goes between 0 and 1 of the first face {0, 1, 2}, which
    // keeps its winding. The extra parentheses stop the macro from splitting its arguments at the
    // commas in the braces.
    QCOMPARE((QVector<qint32>(merged.vertexIndices, merged.vertexIndices + 4)), (QVector<qint32>{0, 3, 1, 2}));
    for (int c = 0; c < 4; ++c) {
        const Vector3 p = mesh->vertexPosition(merged.vertexIndices[c]);
        QCOMPARE(merged.uvs[c], Vector2(p.x / 20.0f, p.y / 20.0f));
    }
    const int q = kzedit::mergeAcrossEdge(m_doc->solution.get(), mesh, mesh->findEdge(0, 1));
    QVERIFY(q >= 0);
    QCOMPARE(mesh->faceAt(q)->shaderIndex, 3);
}

// The spun edge takes the selection and weight; a second spin gives the first diagonal back.
void tst_KZEditPatch::spinCarriesSelectionAndTwiceRestores()
{
    KZMeshNode *mesh = m_doc->mesh(*trianglePair());
    kzedittest::selectEdge(mesh, 0, 1, 0.75f);
    QVERIFY(kzedit::spinEdge(m_doc->solution.get(), mesh, mesh->findEdge(0, 1)));
    QVERIFY(!mesh->findEdge(0, 1));
    // The spun edge joins the two corners that lay opposite the old diagonal.
    const KZEdge *spun = mesh->findEdge(2, 3);
    QVERIFY(spun);
    QVERIFY(spun->flags & KZEdge::Selected);
    QCOMPARE(mesh->edgeWeight(spun), 0.75f);
    QVERIFY(kzedit::spinEdge(m_doc->solution.get(), mesh, mesh->findEdge(2, 3)));
    QVERIFY(mesh->findEdge(0, 1));
    QVERIFY(!mesh->findEdge(2, 3));
    QCOMPARE(m_doc->steps(), 2);
}

// The halves of a selected edge are selected with its weight; the preview draws the same split
// into another mesh and leaves the document alone.
void tst_KZEditPatch::insertionCarriesSelectionAndPreviews()
{
    KZMeshNode *mesh = m_doc->mesh(*mixedEdge());
    kzedittest::selectEdge(mesh, 0, 1, 0.5f);
    const QStringList before = kzedittest::picture(mesh);
    KZMeshNode preview;
    const int p = kzedit::previewInsertVertex(mesh, mesh->findEdge(0, 1), 0.25f, &preview);
    QVERIFY(p >= 0);
    // The parameter runs from vertex 0 at x = 0 to vertex 1 at x = 10, so 0.25 lands at x = 2.5.
    // The index p is valid in the preview mesh, not in the document's.
    QVERIFY(kztest::within(preview.vertexPosition(p), Vector3(2.5f, 0, 0), 1e-5f));
    QCOMPARE(kzedittest::faceKinds(&preview).triangles, 5);
    QCOMPARE(kzedittest::faceKinds(&preview).lines, 2);
    QCOMPARE(kzedittest::picture(mesh), before);
    QCOMPARE(m_doc->steps(), 0);

    const int n = kzedit::insertVertex(m_doc->solution.get(), mesh, mesh->findEdge(0, 1), 0.25f);
    QVERIFY(n >= 0);
    QVERIFY(kztest::within(mesh->vertexPosition(n), Vector3(2.5f, 0, 0), 1e-5f));
    // The old edge disappears only if every face on it was split, the line polygon too.
    QVERIFY(!mesh->findEdge(0, 1));
    for (int end : {0, 1}) {
        const KZEdge *half = mesh->findEdge(end, n);
        QVERIFY(half);
        QVERIFY(half->flags & KZEdge::Selected);
        QCOMPARE(mesh->edgeWeight(half), 0.5f);
    }
    QCOMPARE(kzedittest::faceKinds(mesh).lines, 2);
}

KZ_TEST(tst_KZEditPatch)
#include "tst_kzeditpatch.moc"
