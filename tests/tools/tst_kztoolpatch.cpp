/*
 * Exercises KZToolPatch: merging faces across an edge, triangulating a face, spinning an edge and
 * inserting a vertex on an edge, by direct calls and through mouse events in a front view. The
 * cases build small meshes by hand, so vertex numbers follow from the order of appending and
 * results can be compared with literal corner lists. The undo stack is the second thing watched:
 * an accepted edit is expected to push a step, while a refused one must leave both the step count
 * and the mesh as they were. Where undo is checked in full, a text snapshot from before the edit
 * is compared with one taken after undo(). A mesh goes through prepare() once its faces exist,
 * before its edges are looked up or the view receives events.
 */
#include "kztest.h"
#include "mesh/kzmeshfixtures.h"
#include "kznear.h"
#include "kzfrontview.h"

#include "app/kzkeyboard.h"
#include "tools/kztoolpatch.h"

#include <QUndoStack>

#include <cmath>
#include <memory>

using zvm::Vector2;
using zvm::Vector3;

namespace {

// The corners of every face in slot order, "(a b c)", empty slots left out.
QStringList faceList(const KZMeshNode *mesh)
{
    // Slot order shows where a result was stored: in the quad merge the untouched "(0 6)" comes
    // before the new "(2 3 4 5)". Corners are listed from the stored first corner, so (1 2 0) and
    // (0 1 2) count as different even though they describe the same triangle.
    QStringList out;
    for (const KZFace *face : mesh->faces()) {
        if (!face)
            continue;
        QStringList corners;
        for (int c = 0; c < face->cornerCount; ++c)
            corners << QString::number(face->vertexIndices[c]);
        out << QLatin1Char('(') + corners.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

// Everything undo must give back: vertex positions, face corners, UVs and shaders, edge
// flags and weights.
QString snapshot(KZMeshNode *mesh)
{
    // Anything still marked dirty is brought up to date first, so a snapshot taken straight after
    // undo() describes the mesh in the same state as the one taken before the edit.
    mesh->update(mesh->dirty());
    QStringList lines;
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        // Empty slots are left out: undoing an added vertex may leave one behind.
        if (const KZVertex *vertex = mesh->vertexAt(v))
            lines << QStringLiteral("v%1 %2 %3 %4").arg(v).arg(vertex->position.x).arg(vertex->position.y)
                         .arg(vertex->position.z);
    }
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = mesh->faceAt(f);
        if (!face)
            continue;
        // The line carries no slot number and the sort below removes the order, so a face that
        // undo puts back into another slot still compares equal. Vertex lines do carry their
        // index, so a vertex has to return under its old number.
        QString line = QStringLiteral("f shader %1:").arg(face->shaderIndex);
        for (int c = 0; c < face->cornerCount; ++c)
            line += QStringLiteral(" %1[%2,%3]").arg(face->vertexIndices[c]).arg(face->uvs[c].x).arg(face->uvs[c].y);
        lines << line;
    }
    lines.sort();
    QStringList edges;
    // Only the Selected bit is masked in. A change to another flag, such as Hot, does not show in
    // a snapshot and needs its own check.
    for (const KZEdge *edge : mesh->edges())
        edges << QStringLiteral("e%1-%2 f%3 w%4").arg(edge->lower).arg(edge->higher).arg(edge->flags & KZEdge::Selected)
                     .arg(mesh->edgeWeight(edge));
    edges.sort();
    return (lines + edges).join(QLatin1Char('\n'));
}

// Gives the position within the face, not a vertex number: for vertex 4 in (2 4 1) the result is
// 1. The result is -1 if the face does not use the vertex.
int cornerOf(const KZFace &face, qint32 v)
{
    for (int c = 0; c < face.cornerCount; ++c) {
        if (face.vertexIndices[c] == v)
            return c;
    }
    return -1;
}

} // namespace

// QtTest finds the cases through the private slots and runs init() and cleanup() around each one,
// and around each row of a case that has a _data() slot. No tool state or mesh is meant to pass
// from one row to the next.
class tst_KZToolPatch : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void twoTrianglesMergeIntoOneQuad();
    void twoQuadsKeepTheirOuterCorners();
    void refusedMergeLeavesNoStep_data();
    void refusedMergeLeavesNoStep();
    void serialPatchDissolvesTheLoop();
    void serialPatchStopsAtTriangles();
    void triangulateAlongNearestDiagonal_data();
    void triangulateAlongNearestDiagonal();
    void spinTwiceRestoresTheDiagonal();
    void spunEdgeKeepsSelectionAndWeight();

    void insertion_data();
    void insertion();
    void quadBecomesAFan();
    void lineAndTriangleOnOneEdgeBothSplit();
    void selectedEdgeHalvesKeepSelectionAndWeight();
    void edgeSeenEndOnGivesItsMidpoint();
    void lockedMeshInsertsNothing();

    void clickThroughViewPatchesAndPreviews();

private:
    KZMeshNode *freshMesh();
    // Two triangles (l 0, h 1, a 2) and (h, l, b 3) over the square [0, 20]^2 (l lower left,
    // h upper right), with UVs equal to the positions / 20 and shaders 3 and 5.
    void buildTrianglePair(KZMeshNode *mesh);
    void prepare(KZMeshNode *mesh);
    QPointF pixelOf(const Vector3 &world) const;
    // QUndoStack::count() includes steps that have been undone, so undo() does not lower it.
    // Compare it with a value read just before the edit; building the mesh may already have
    // changed the count.
    int steps() const { return m_front.doc->stack()->count(); }

    kzfront::FrontView m_front;
    std::unique_ptr<KZToolPatch> m_tool;
};

void tst_KZToolPatch::init()
{
    // The tool is owned here and the front view only receives a raw pointer, so the tool has to
    // exist before open().
    m_tool = std::make_unique<KZToolPatch>();
    QVERIFY(m_front.open(m_tool.get()));
}

void tst_KZToolPatch::cleanup()
{
    // The view is closed while the tool still exists; resetting first would leave the view holding
    // a pointer to a deleted tool.
    m_front.close();
    m_tool.reset();
}

KZMeshNode *tst_KZToolPatch::freshMesh()
{
    return m_front.addMesh();
}

void tst_KZToolPatch::buildTrianglePair(KZMeshNode *mesh)
{
    // The shared edge is 0-1, the diagonal from (0, 0) to (20, 20). The faces below run along it
    // in opposite directions, 0 to 1 and 1 to 0, which is the consistent winding a merge requires.
    for (const Vector3 &p : {Vector3(0, 0, 0), Vector3(20, 20, 0), Vector3(0, 20, 0), Vector3(20, 0, 0)})
        mesh->appendVertex(p);
    kzmesh::addFaces(mesh, {{0, 1, 2}, {1, 0, 3}});
    for (int f = 0; f < 2; ++f) {
        Vector2 uvs[4];
        for (int c = 0; c < 3; ++c) {
            const Vector3 p = mesh->vertexPosition(mesh->faceAt(f)->vertexIndices[c]);
            // Because the UV is a linear function of the position, the expected UV of any corner,
            // even a newly inserted one, can be computed from where it lies. Vertex 3 at (20, 0)
            // gets (1, 0).
            uvs[c] = Vector2(p.x / 20.0f, p.y / 20.0f);
        }
        mesh->setFaceUVs(f, uvs);
        // The two shaders differ so that a test can tell which of the original faces a result took
        // its shader from.
        mesh->setFaceShaderIndex(f, f == 0 ? 3 : 5);
    }
    prepare(mesh);
}

void tst_KZToolPatch::prepare(KZMeshNode *mesh)
{
    // Ties the mesh to the front camera for picking. Call it again when the mesh has been edited
    // and the view is about to receive further mouse events.
    kzpick::prepare(mesh, m_front.camera);
}

QPointF tst_KZToolPatch::pixelOf(const Vector3 &world) const
{
    const Vector2 p = kzpick::pixel(m_front.camera, world);
    return QPointF(double(p.x), double(p.y));
}

// --- Merging ---------------------------------------------------------------------------------------

void tst_KZToolPatch::twoTrianglesMergeIntoOneQuad()
{
    KZMeshNode *mesh = freshMesh();
    buildTrianglePair(mesh);
    const QString before = snapshot(mesh);
    const int stepsBefore = steps();
    m_tool->singlePatch(mesh, mesh->findEdge(0, 1));
    QCOMPARE(steps(), stepsBefore + 1);
    QCOMPARE(m_front.doc->stack()->undoText(), QStringLiteral("Patch"));
    // The quad is the first triangle with the far corner of the second put between the ends of the
    // shared edge: (0 1 2) and (1 0 3) give 0, 3, 1, 2.
    QCOMPARE(faceList(mesh), QStringList{QStringLiteral("(0 3 1 2)")});
    // The merged quad is expected in the last slot. Testing for live faces first keeps last() from
    // being called on an empty list.
    const KZFace *quad = mesh->liveFaces().isEmpty() ? nullptr : mesh->faces().last();
    QVERIFY(quad);
    // Shader 3 belongs to face 0 and 5 to face 1, so the merge has to keep the first face's
    // shader.
    QCOMPARE(quad->shaderIndex, 3);
    // Each corner's UV is its vertex's position / 20, as it was in the triangles.
    for (int c = 0; c < 4; ++c) {
        const Vector3 p = mesh->vertexPosition(quad->vertexIndices[c]);
        QCOMPARE(quad->uvs[c], Vector2(p.x / 20.0f, p.y / 20.0f));
    }
    // When two triangles merge, both ends of the edge stay corners of the quad, so no vertex may
    // be removed. Merging two quads is different, since there both ends drop out.
    for (int v = 0; v < 4; ++v)
        QVERIFY(mesh->vertexAt(v));
    m_front.doc->stack()->undo();
    QCOMPARE(snapshot(mesh), before);
}

void tst_KZToolPatch::twoQuadsKeepTheirOuterCorners()
{
    KZMeshNode *mesh = freshMesh();
    // l 0 and h 1 on x = 10; A to the left, B to the right; a line polygon keeps l in use; 7 is a
    // free vertex made before the click.
    for (const Vector3 &p : {Vector3(10, 0, 0), Vector3(10, 10, 0), Vector3(0, 10, 0), Vector3(0, 0, 0),
                             Vector3(20, 0, 0), Vector3(20, 10, 0), Vector3(10, -10, 0), Vector3(30, 30, 0)})
        mesh->appendVertex(p);
    kzmesh::addFaces(mesh, {{0, 1, 2, 3}, {1, 0, 4, 5}, {0, 6}});
    prepare(mesh);
    m_tool->singlePatch(mesh, mesh->findEdge(0, 1));
    // Each quad gives the two corners that are not on the edge: 2 and 3 from the first, 4 and 5
    // from the second. Vertices 0 and 1 drop out, which keeps the result at four corners instead
    // of six.
    QCOMPARE(faceList(mesh), (QStringList{QStringLiteral("(0 6)"), QStringLiteral("(2 3 4 5)")}));
    QVERIFY(mesh->vertexAt(0));   // the line polygon still uses it
    QVERIFY(!mesh->vertexAt(1));  // nothing uses it any more
    QVERIFY(mesh->vertexAt(7));   // never touched by a click
    m_front.doc->stack()->undo();
    QVERIFY(mesh->vertexAt(1));
    QCOMPARE(faceList(mesh), (QStringList{QStringLiteral("(0 1 2 3)"), QStringLiteral("(1 0 4 5)"),
                                          QStringLiteral("(0 6)")}));
}

void tst_KZToolPatch::refusedMergeLeavesNoStep_data()
{
    // Together the columns choose the second face on edge 0-1. A quad beside a triangle has the
    // wrong corner count, and (0 1 3) runs along the edge in the same direction as (0 1 2).
    QTest::addColumn<int>("secondCorners");
    QTest::addColumn<bool>("sameDirection");
    QTest::addColumn<bool>("locked");
    QTest::newRow("triangle and quad") << 4 << false << false;
    QTest::newRow("inconsistent winding") << 3 << true << false;
    QTest::newRow("locked mesh") << 3 << false << true;
}

void tst_KZToolPatch::refusedMergeLeavesNoStep()
{
    QFETCH(int, secondCorners);
    QFETCH(bool, sameDirection);
    QFETCH(bool, locked);
    KZMeshNode *mesh = freshMesh();
    for (const Vector3 &p : {Vector3(0, 0, 0), Vector3(20, 20, 0), Vector3(0, 20, 0), Vector3(20, 0, 0),
                             Vector3(30, 10, 0)})
        mesh->appendVertex(p);
    kzmesh::addFaces(mesh, {{0, 1, 2}});
    if (secondCorners == 4)
        kzmesh::addFaces(mesh, {{1, 0, 3, 4}});
    else if (sameDirection)
        kzmesh::addFaces(mesh, {{0, 1, 3}});
    else
        kzmesh::addFaces(mesh, {{1, 0, 3}});
    prepare(mesh);
    // The lock is set only after the mesh is built and prepared, so what it has to stop is the
    // tool's edit and not the setup.
    mesh->setLocked(locked);
    const QString before = snapshot(mesh);
    const int stepsBefore = steps();
    m_tool->singlePatch(mesh, mesh->findEdge(0, 1));
    // The same refusal is checked one level lower, where it shows as the return value -1. Neither
    // call may push a step, not even an empty one.
    QCOMPARE(m_tool->mergeAcrossEdge(mesh, mesh->findEdge(0, 1), false), -1);
    QCOMPARE(steps(), stepsBefore);
    QCOMPARE(snapshot(mesh), before);
}

void tst_KZToolPatch::serialPatchDissolvesTheLoop()
{
    KZMeshNode *mesh = freshMesh();
    // 3 x 2 quads; vertex i + 4j at (10i, 10j). The loop x = 10 runs through vertex 5.
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 3; ++i)
            mesh->appendVertex({10.0f * i, 10.0f * j, 0.0f});
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            kzmesh::addFaces(mesh, {{i + 4 * j, i + 4 * (j + 1), i + 1 + 4 * (j + 1), i + 1 + 4 * j}});
    prepare(mesh);
    const QString before = snapshot(mesh);
    const int stepsBefore = steps();
    // Starting from edge 1-5, the patch must carry on to 5-9 in the row above. In each row the
    // left and middle quads become one, so six faces become four, and vertices 1, 5 and 9 are left
    // without a user and disappear.
    m_tool->serialPatch(mesh, mesh->findEdge(1, 5));
    QCOMPARE(steps(), stepsBefore + 1);
    QCOMPARE(m_front.doc->stack()->undoText(), QStringLiteral("Serial Patch"));
    mesh->update(mesh->dirty());
    QCOMPARE(mesh->liveFaces().size(), 4);
    for (int v : {1, 5, 9})
        QVERIFY2(!mesh->vertexAt(v), qPrintable(QString::number(v)));
    QVERIFY(!mesh->findEdge(1, 5) && !mesh->findEdge(5, 9));
    // No edge may stay marked Hot after the patch. The snapshot comparison below cannot catch
    // this, because it records only the Selected bit.
    for (const KZEdge *edge : mesh->edges())
        QVERIFY(!(edge->flags & KZEdge::Hot));
    m_front.doc->stack()->undo();
    QCOMPARE(snapshot(mesh), before);
}

void tst_KZToolPatch::serialPatchStopsAtTriangles()
{
    KZMeshNode *mesh = freshMesh();
    // The same 3 x 2 grid with the upper left cell as two triangles.
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 3; ++i)
            mesh->appendVertex({10.0f * i, 10.0f * j, 0.0f});
    kzmesh::addFaces(mesh, {{0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {4, 8, 9}, {4, 9, 5}, {5, 9, 10, 6}, {6, 10, 11, 7}});
    prepare(mesh);
    // The lower pair (0 4 5 1) and (1 5 6 2) merges, taking seven faces to six. Edge 5-9 lies
    // between triangle (4 9 5) and quad (5 9 10 6), so the walk ends there; vertex 5 survives
    // because the upper row still uses it.
    m_tool->serialPatch(mesh, mesh->findEdge(1, 5));
    mesh->update(mesh->dirty());
    QCOMPARE(mesh->liveFaces().size(), 6);
    QVERIFY(!mesh->vertexAt(1));
    QVERIFY(mesh->vertexAt(5));
    QVERIFY(mesh->findEdge(5, 9));
}

void tst_KZToolPatch::triangulateAlongNearestDiagonal_data()
{
    QTest::addColumn<int>("corner");
    QTest::addColumn<bool>("alongOneThree");
    // Odd corners lie on the diagonal 1-3 and even ones on 0-2, so the parity of the nearest
    // corner gives the expected cut.
    for (int c = 0; c < 4; ++c)
        QTest::addRow("near corner %d", c) << c << (c % 2 == 1);
}

void tst_KZToolPatch::triangulateAlongNearestDiagonal()
{
    QFETCH(int, corner);
    QFETCH(bool, alongOneThree);
    KZMeshNode *mesh = freshMesh();
    const int f = kzpick::addSquare(mesh, 0.0f, 0.0f, 0.0f, 20.0f);
    prepare(mesh);
    // A quarter of the way from the corner to the centre.
    const Vector3 p = mesh->vertexPosition(corner);
    // For a corner at (0, 0) this is (2.5, 2.5): well inside the face, yet clearly closer to that
    // corner than to the others, so rounding to a whole pixel does not change the answer.
    const QPointF at = pixelOf(p + (Vector3(10, 10, 0) - p) * 0.25f);
    QCOMPARE(KZToolPatch::nearestCorner(mesh, f, at.toPoint()), corner);
    m_tool->triangulate(mesh, f, at.toPoint());
    QCOMPARE(m_front.doc->stack()->undoText(), QStringLiteral("Triangulate"));
    mesh->update(mesh->dirty());
    QCOMPARE(mesh->liveFaces().size(), 2);
    // Both diagonals are checked, since two live faces alone would not show which way the square
    // was cut.
    QCOMPARE(mesh->findEdge(1, 3) != nullptr, alongOneThree);
    QCOMPARE(mesh->findEdge(0, 2) != nullptr, !alongOneThree);
}

void tst_KZToolPatch::spinTwiceRestoresTheDiagonal()
{
    KZMeshNode *mesh = freshMesh();
    buildTrianglePair(mesh);
    // The spin swaps the shared diagonal 0-1 for the one between the opposite corners, 2-3.
    // Spinning that edge leads back to 0-1, with two faces at each stage.
    m_tool->spinEdge(mesh, mesh->findEdge(0, 1));
    QCOMPARE(m_front.doc->stack()->undoText(), QStringLiteral("Spin Edge"));
    mesh->update(mesh->dirty());
    QVERIFY(!mesh->findEdge(0, 1));
    QVERIFY(mesh->findEdge(2, 3));
    QCOMPARE(mesh->liveFaces().size(), 2);
    m_tool->spinEdge(mesh, mesh->findEdge(2, 3));
    mesh->update(mesh->dirty());
    QVERIFY(mesh->findEdge(0, 1));
    QVERIFY(!mesh->findEdge(2, 3));
    QCOMPARE(mesh->liveFaces().size(), 2);
    // Quads are not spun.
    KZMeshNode *quads = freshMesh();
    kzpick::addSquare(quads, 0.0f, 0.0f, 0.0f, 10.0f);
    quads->appendVertex({20, 0, 0});
    quads->appendVertex({20, 10, 0});
    // The second quad shares edge 1-2 with the square. The edge therefore has two faces and is
    // refused for their corner count, not for lying on a border.
    kzmesh::addFaces(quads, {{1, 4, 5, 2}});
    prepare(quads);
    const int stepsBefore = steps();
    m_tool->spinEdge(quads, quads->findEdge(1, 2));
    QCOMPARE(steps(), stepsBefore);
}

void tst_KZToolPatch::spunEdgeKeepsSelectionAndWeight()
{
    KZMeshNode *mesh = freshMesh();
    buildTrianglePair(mesh);
    KZEdge *edge = mesh->findEdge(0, 1);
    mesh->setEdgeFlags(edge, KZEdge::Selected);
    mesh->storeEdgeWeight(edge, 0.75f);
    // Taken after the flag and weight are set, so undo has to restore them on edge 0-1 along with
    // the faces.
    const QString before = snapshot(mesh);
    m_tool->spinEdge(mesh, edge);
    mesh->update(mesh->dirty());
    // The spun edge joins other vertices, so selection and weight have to be carried over from 0-1
    // to 2-3. The edge is looked up anew instead of using the old pointer.
    const KZEdge *spun = mesh->findEdge(2, 3);
    QVERIFY(spun);
    QVERIFY(spun->flags & KZEdge::Selected);
    QCOMPARE(mesh->edgeWeight(spun), 0.75f);
    m_front.doc->stack()->undo();
    QCOMPARE(snapshot(mesh), before);
}

// --- Insertion -------------------------------------------------------------------------------------

void tst_KZToolPatch::insertion_data()
{
    QTest::addColumn<float>("cursorShare");  // of the way from l to h on the screen
    QTest::addColumn<bool>("shift");
    // A ratio of -1 means none is set, so Shift or the cursor decides. 0 and 1 are real ratios,
    // which is why both ends have a row of their own.
    QTest::addColumn<float>("ratio");
    QTest::addColumn<float>("expected");
    QTest::newRow("cursor midway") << 0.5f << false << -1.0f << 0.5f;
    QTest::newRow("cursor at a quarter") << 0.25f << false << -1.0f << 0.25f;
    QTest::newRow("shift gives the midpoint") << 0.25f << true << -1.0f << 0.5f;
    QTest::newRow("ratio wins over shift") << 0.5f << true << 0.3f << 0.3f;
    QTest::newRow("ratio 0") << 0.5f << false << 0.0f << 0.0f;
    QTest::newRow("ratio 1") << 0.5f << false << 1.0f << 1.0f;
}

void tst_KZToolPatch::insertion()
{
    QFETCH(float, cursorShare);
    QFETCH(bool, shift);
    QFETCH(float, ratio);
    QFETCH(float, expected);
    KZMeshNode *mesh = freshMesh();
    buildTrianglePair(mesh);
    const QString before = snapshot(mesh);
    const QPointF l = pixelOf(mesh->vertexPosition(0));
    const QPointF h = pixelOf(mesh->vertexPosition(1));
    // The edge lies in the plane z = 0, facing the front camera, so a share of its length on
    // screen is the same share in space: 0.25 leads to the point (5, 5, 0).
    const QPointF cursor = l + (h - l) * double(cursorShare);
    if (cursorShare == 0.5f)
        QVERIFY(std::fabs(KZToolPatch::cursorFraction(mesh, mesh->findEdge(0, 1), cursor.x(), cursor.y(), m_front.view) - 0.5f) < 1e-4f);
    m_tool->setInsertionRatio(ratio);
    // The override has to stay in scope until insertVertex() returns, because the modifier is not
    // passed as an argument.
    KZKeyboard::Override keys(shift ? Qt::ShiftModifier : Qt::NoModifier);
    const int n = m_tool->insertVertex(mesh, mesh->findEdge(0, 1), cursor.x(), cursor.y(), m_front.view, true);
    // The pair uses vertices 0 to 3, so the new one must be 4. This holds for ratios 0 and 1 too:
    // a vertex is added on top of an end instead of the existing one being returned.
    QCOMPARE(n, 4);
    QCOMPARE(m_front.doc->stack()->undoText(), QStringLiteral("Add Vertex"));
    QVERIFY(kztest::within(mesh->vertexPosition(n), Vector3(20, 20, 0) * expected, 1e-3f));
    // Both triangles split, the UV of the new corner interpolated, the shaders kept.
    mesh->update(mesh->dirty());
    // Each triangle is cut from its corner opposite the edge to the new vertex: (0 1 2) gives (2 0
    // 4) and (2 4 1), and (1 0 3) gives (3 1 4) and (3 4 0). The original winding is kept.
    QCOMPARE(faceList(mesh), (QStringList{QStringLiteral("(2 0 4)"), QStringLiteral("(2 4 1)"),
                                          QStringLiteral("(3 1 4)"), QStringLiteral("(3 4 0)")}));
    for (const KZFace *face : mesh->liveFaces()) {
        const int c = cornerOf(*face, n);
        // The edge's UVs run from (0, 0) at vertex 0 to (1, 1) at vertex 1, so the interpolated UV
        // has the fraction itself in both components, for example (0.3, 0.3) at ratio 0.3.
        QVERIFY((face->uvs[c] - Vector2(expected, expected)).length() < 1e-3f);
    }
    // Live faces 0 and 1 come from the first triangle, 2 and 3 from the second, so one index from
    // each pair shows that the shaders were not mixed up.
    QCOMPARE(mesh->liveFaces().at(0)->shaderIndex, 3);
    QCOMPARE(mesh->liveFaces().at(2)->shaderIndex, 5);
    m_front.doc->stack()->undo();
    QCOMPARE(snapshot(mesh), before);
}

void tst_KZToolPatch::quadBecomesAFan()
{
    KZMeshNode *mesh = freshMesh();
    // The quad (l 0, h 1, a 2, b 3).
    for (const Vector3 &p : {Vector3(0, 0, 0), Vector3(0, 10, 0), Vector3(10, 10, 0), Vector3(10, 0, 0)})
        mesh->appendVertex(p);
    kzmesh::addFaces(mesh, {{0, 1, 2, 3}});
    prepare(mesh);
    const int n = m_tool->insertVertexAtRatio(mesh, mesh->findEdge(0, 1), 0.5f);
    QCOMPARE(n, 4);
    // Splitting 0-1 would give the quad five corners, so it becomes three triangles that all meet
    // at the new vertex 4, at (0, 5).
    QCOMPARE(faceList(mesh), (QStringList{QStringLiteral("(1 2 4)"), QStringLiteral("(4 2 3)"),
                                          QStringLiteral("(4 3 0)")}));
}

void tst_KZToolPatch::lineAndTriangleOnOneEdgeBothSplit()
{
    KZMeshNode *mesh = freshMesh();
    for (const Vector3 &p : {Vector3(0, 0, 0), Vector3(0, 10, 0), Vector3(10, 0, 0)})
        mesh->appendVertex(p);
    kzmesh::addFaces(mesh, {{0, 1, 2}, {0, 1}});
    prepare(mesh);
    const int n = m_tool->insertVertexAtRatio(mesh, mesh->findEdge(0, 1), 0.5f);
    // The triangle and the line polygon must share one new vertex, 3. The triangle becomes two
    // triangles and the line two lines, both starting at the new vertex.
    QCOMPARE(faceList(mesh), (QStringList{QStringLiteral("(2 0 3)"), QStringLiteral("(2 3 1)"),
                                          QStringLiteral("(3 0)"), QStringLiteral("(3 1)")}));
    QCOMPARE(n, 3);
}

void tst_KZToolPatch::selectedEdgeHalvesKeepSelectionAndWeight()
{
    KZMeshNode *mesh = freshMesh();
    buildTrianglePair(mesh);
    KZEdge *edge = mesh->findEdge(0, 1);
    mesh->setEdgeFlags(edge, KZEdge::Selected);
    mesh->storeEdgeWeight(edge, 0.4f);
    const QString before = snapshot(mesh);
    const int n = m_tool->insertVertexAtRatio(mesh, edge, 0.5f);
    mesh->update(mesh->dirty());
    // The old edge 0-1 is replaced by 0-n and n-1. Each half has to take over the full weight of
    // 0.4; it is not divided between them.
    for (int end : {0, 1}) {
        const KZEdge *half = mesh->findEdge(end, n);
        QVERIFY(half);
        QVERIFY(half->flags & KZEdge::Selected);
        QCOMPARE(mesh->edgeWeight(half), 0.4f);
    }
    m_front.doc->stack()->undo();
    QCOMPARE(snapshot(mesh), before);
}

void tst_KZToolPatch::edgeSeenEndOnGivesItsMidpoint()
{
    KZMeshNode *mesh = freshMesh();
    // The edge 0-1 runs along the front camera's line of sight.
    for (const Vector3 &p : {Vector3(5, 5, -10), Vector3(5, 5, 10), Vector3(15, 5, 0)})
        mesh->appendVertex(p);
    kzmesh::addFaces(mesh, {{0, 1, 2}});
    prepare(mesh);
    const QPointF end = pixelOf(mesh->vertexPosition(0));
    // Both ends share the same x and y, so the edge has no length on screen to divide by. The
    // second cursor lies a few pixels off the point, where a quotient could grow very large
    // instead of being undefined.
    for (const QPointF &cursor : {end, end + QPointF(3, 2)}) {
        const float t = KZToolPatch::cursorFraction(mesh, mesh->findEdge(0, 1), cursor.x(), cursor.y(), m_front.view);
        QVERIFY(std::isfinite(t));
        QVERIFY(std::fabs(t - 0.5f) < 1e-3f);
    }
    const int n = m_tool->insertVertex(mesh, mesh->findEdge(0, 1), end.x(), end.y(), m_front.view, true);
    QVERIFY(kztest::within(mesh->vertexPosition(n), Vector3(5, 5, 0), 1e-3f));
    // A zero-length edge has nothing to measure either.
    KZMeshNode *flat = freshMesh();
    for (const Vector3 &p : {Vector3(1, 1, 0), Vector3(1, 1, 0), Vector3(8, 1, 0)})
        flat->appendVertex(p);
    kzmesh::addFaces(flat, {{0, 1, 2}});
    prepare(flat);
    // Vertices 0 and 1 coincide at (1, 1, 0), so the length is zero from any direction. The
    // fallback is exactly 0.5, however far away the cursor is.
    const float t = KZToolPatch::cursorFraction(flat, flat->findEdge(0, 1), 100.0, 100.0, m_front.view);
    QCOMPARE(t, 0.5f);
}

void tst_KZToolPatch::lockedMeshInsertsNothing()
{
    KZMeshNode *mesh = freshMesh();
    buildTrianglePair(mesh);
    mesh->setLocked(true);
    const QString before = snapshot(mesh);
    const int stepsBefore = steps();
    // Both ways in have to check the lock themselves and answer with -1, the value that cannot be
    // a vertex number.
    QCOMPARE(m_tool->insertVertexAtRatio(mesh, mesh->findEdge(0, 1), 0.5f), -1);
    QCOMPARE(m_tool->splitEdgeAt(mesh, mesh->findEdge(0, 1), 0.5f), -1);
    QCOMPARE(steps(), stepsBefore);
    QCOMPARE(snapshot(mesh), before);
}

// --- Through the view ------------------------------------------------------------------------------

void tst_KZToolPatch::clickThroughViewPatchesAndPreviews()
{
    KZMeshNode *mesh = freshMesh();
    buildTrianglePair(mesh);
    // This is the midpoint of the shared edge 0-1, so the pointer events below aim at the edge
    // that both modes act on.
    const QPointF middle = pixelOf(Vector3(10, 10, 0));
    const int stepsBefore = steps();

    // Hovering the shared edge in "Add Vertex" previews the four triangles in the overlay.
    m_tool->setMode(KZToolPatch::AddVertex);
    viewtest::move(m_front.view, middle, Qt::NoButton);
    QVERIFY(m_tool->overlay()->isVisible());
    // The overlay shows the result before it exists: two triangles for each of the two faces on
    // the edge. Hovering must not touch the undo stack, which the step count below confirms.
    QCOMPARE(m_tool->overlay()->faceCount(), 4);
    QCOMPARE(steps(), stepsBefore);

    // In "Single Patch" the hover shows the merged quad, and a click merges.
    m_tool->setMode(KZToolPatch::SinglePatch);
    prepare(mesh);
    viewtest::move(m_front.view, middle, Qt::NoButton);
    QCOMPARE(m_tool->overlay()->faceCount(), 1);
    QCOMPARE(m_tool->overlay()->faceAt(0)->cornerCount, 4);
    viewtest::press(m_front.view, middle, Qt::LeftButton);
    viewtest::release(m_front.view, middle, Qt::LeftButton);
    // The click turns the preview into a real edit, so the overlay has to go; otherwise it would
    // still cover the merged quad.
    QVERIFY(!m_tool->overlay()->isVisible());
    QCOMPARE(faceList(mesh), QStringList{QStringLiteral("(0 3 1 2)")});
    // A press elsewhere with the right button is left to the camera.
    m_front.doc->stack()->undo();
    // The merge and its undo changed the mesh after the last prepare(), so it is prepared again
    // before the view gets another press.
    prepare(mesh);
    // The pixel is the one where the left click merged the faces, so the button alone makes the
    // difference. The two triangles must still be there afterwards.
    viewtest::press(m_front.view, middle, Qt::RightButton);
    viewtest::release(m_front.view, middle, Qt::RightButton);
    QCOMPARE(faceList(mesh), (QStringList{QStringLiteral("(0 1 2)"), QStringLiteral("(1 0 3)")}));
}

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included here, after the
// class definition, for its meta-object to be built.
KZ_TEST(tst_KZToolPatch)
#include "tst_kztoolpatch.moc"
