/*
 * Checks the three pen operations on a document's mesh: making a polygon from clicked points,
 * drawing a line between two points, and dragging an edge out into a quad. The tests call a kzedit
 * function on a mesh built from kzmesh::quad(), then compare its result, the live vertex and face
 * counts and the undo stack. Where the operation goes ahead it must push one named step, and undo
 * must bring back the picture taken beforehand. Where it is refused, no step may be pushed. The
 * picture therefore has to be taken after the set-up and before the call.
 */
#include "kztest.h"
#include "kznear.h"

#include "kzeditfixture.h"

#include "edit/kzeditpen.h"
#include "scene/kzcameranode.h"

#include <QUndoStack>

#include <memory>

using zvm::Vector3;

namespace {

using PenPointList = QVector<KZPenPoint>;

// A new point at p (its provisional index past the mesh's vertices).
KZPenPoint fresh(int index, const Vector3 &p)
{
    return {index, p};
}

// Index and position come from the same vertex, so they agree. The data rows read them from a quad
// of their own; its numbering fits because the test builds the document's mesh from the same
// kzmesh::quad().
KZPenPoint existing(const KZMeshNode &mesh, int v)
{
    return {v, mesh.vertexPosition(v)};
}

} // namespace

// Test columns hold their values in a QVariant, which needs the types declared as metatypes. The
// macro specializes a Qt template and so must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(KZPenPoint)
Q_DECLARE_METATYPE(PenPointList)

class tst_KZEditPen : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void polygon_data();
    void polygon();
    void polygonRefused_data();
    void polygonRefused();
    void line_data();
    void line();
    void edgeQuads_data();
    void edgeQuads();
    void edgeQuadsRefused();

private:
    std::unique_ptr<kzedittest::EditDocument> m_doc;
};

// Qt Test runs init() and cleanup() around each data row, so a row counts its steps from zero and
// does not see the mesh of the row before.
void tst_KZEditPen::init()
{
    m_doc = std::make_unique<kzedittest::EditDocument>();
}

void tst_KZEditPen::cleanup()
{
    m_doc.reset();
}

// --- Add Polygon ------------------------------------------------------------------------------------

void tst_KZEditPen::polygon_data()
{
    QTest::addColumn<PenPointList>("points");
    QTest::addColumn<QVector<qint32>>("corners");
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("faces");
    QTest::addColumn<int>("shader");

    // The fixture: a unit quad (vertices 0-3, shader 2) and a line polygon 2-3.
    const auto quad = kzmesh::quad();
    // The clicks 4, 5, 6 become the corners 4, 6, 5. Three new vertices on top of the quad's four
    // make 7; quad, line and triangle make 3 faces. No neighbour gives a shader, so it is -1.
    QTest::newRow("triangle of new points") << PenPointList{fresh(4, {5, 0, 0}), fresh(5, {5, 1, 0}), fresh(6, {6, 0, 0})}
                                            << QVector<qint32>{4, 6, 5} << 7 << 3 << -1;
    // On the quad's side 2-3: the line along it goes, the shader is the quad's.
    QTest::newRow("triangle on the quad's side")
        << PenPointList{existing(*quad, 2), existing(*quad, 3), fresh(4, {2, 0.5f, 0})} << QVector<qint32>{2, 4, 3} << 5
        << 2 << 2;
    QTest::newRow("quad of new points")
        << PenPointList{fresh(4, {5, 0, 0}), fresh(5, {5, 1, 0}), fresh(6, {6, 1, 0}), fresh(7, {6, 0, 0})}
        << QVector<qint32>{4, 7, 6, 5} << 8 << 3 << -1;
    // A fourth point on the first closes a triangle.
    QTest::newRow("quad closed early")
        << PenPointList{existing(*quad, 0), existing(*quad, 2), fresh(4, {-1, 0.5f, 0}), existing(*quad, 0)}
        << QVector<qint32>{0, 4, 2} << 5 << 3 << -1;
}

// The face's corners (click order reversed, the first kept first), its shader, one "Add Polygon"
// step; undo restores the mesh exactly.
void tst_KZEditPen::polygon()
{
    QFETCH(PenPointList, points);
    QFETCH(QVector<qint32>, corners);
    QFETCH(int, vertices);
    QFETCH(int, faces);
    QFETCH(int, shader);
    KZMeshNode *mesh = m_doc->mesh(*kzmesh::quad());
    mesh->setFaceShaderIndex(0, 2);
    // A face with two corners is a line polygon and counts as a face. It lies on side 2-3, so the
    // row that builds there ends with 2 faces instead of 3.
    kzmesh::addFace(*mesh, {2, 3});
    mesh->update(mesh->dirty());
    const QStringList before = kzedittest::picture(mesh);
    // Starts at a value that a success must not report, so the check for None proves that
    // penPolygon() wrote it.
    auto refusal = kzedit::KZPenPolygonRefusal::Duplicate;
    const int f = kzedit::penPolygon(m_doc->solution.get(), mesh, points, nullptr, &refusal);
    QVERIFY(f >= 0);
    QCOMPARE(int(refusal), int(kzedit::KZPenPolygonRefusal::None));
    QCOMPARE(m_doc->steps(), 1);
    QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Add Polygon"));
    // Everything about the new face is read before undo(), which takes the face away again.
    const KZFace *face = mesh->faceAt(f);
    QCOMPARE((QVector<qint32>(face->vertexIndices, face->vertexIndices + face->cornerCount)), corners);
    // In the closed-early row the triangle 0, 4, 2 meets the quad only along its diagonal 0-2.
    // That is no side of the quad, so the shader is -1 and not 2.
    QCOMPARE(face->shaderIndex, shader);
    QCOMPARE(kzmesh::liveVertexCount(mesh), vertices);
    QCOMPARE(kzmesh::liveFaceCount(mesh), faces);
    m_doc->stack()->undo();
    QCOMPARE(kzedittest::picture(mesh), before);
}

void tst_KZEditPen::polygonRefused_data()
{
    QTest::addColumn<PenPointList>("points");
    QTest::addColumn<int>("refusal");

    const auto quad = kzmesh::quad();
    const int invalid = int(kzedit::KZPenPolygonRefusal::InvalidPoints);
    const int duplicate = int(kzedit::KZPenPolygonRefusal::Duplicate);
    QTest::newRow("the quad again") << PenPointList{existing(*quad, 0), existing(*quad, 1), existing(*quad, 2),
                                                 existing(*quad, 3)}
                                    << duplicate;
    // 2, 0, 3, 1 is neither a rotation nor a reversal of 0, 1, 2, 3, so a duplicate is told by
    // which corners it has, whatever their order.
    QTest::newRow("the quad in another order") << PenPointList{existing(*quad, 2), existing(*quad, 0), existing(*quad, 3),
                                                            existing(*quad, 1)}
                                               << duplicate;
    // Here -1 is refused, while penLine() takes the same index as a request for a new vertex.
    QTest::newRow("a point without an index") << PenPointList{existing(*quad, 0), existing(*quad, 1), fresh(-1, {})}
                                              << invalid;
    // Index 4 names an emptied slot in this mesh. In polygon() the same index lies past the last
    // vertex and so stands for a new point.
    QTest::newRow("a deleted vertex") << PenPointList{existing(*quad, 0), existing(*quad, 1), fresh(4, {9, 9, 0})}
                                      << invalid;
    QTest::newRow("two points") << PenPointList{existing(*quad, 0), existing(*quad, 1)} << invalid;
}

// Invalid points or a face that is there already: refused with the reason, no step, nothing
// changed.
void tst_KZEditPen::polygonRefused()
{
    QFETCH(PenPointList, points);
    QFETCH(int, refusal);
    KZMeshNode *mesh = m_doc->mesh(*kzmesh::quad());
    // Vertex 4 was deleted: its slot stays empty.
    mesh->appendVertex({9, 9, 0});
    mesh->update(mesh->dirty());
    mesh->deleteVertex(4);
    // Drops any steps of the set-up, so that the count of 0 below speaks for penPolygon() alone.
    m_doc->stack()->clear();
    const QStringList before = kzedittest::picture(mesh);
    auto why = kzedit::KZPenPolygonRefusal::None;
    QCOMPARE(kzedit::penPolygon(m_doc->solution.get(), mesh, points, nullptr, &why), -1);
    QCOMPARE(int(why), refusal);
    QCOMPARE(m_doc->steps(), 0);
    QCOMPARE(kzedittest::picture(mesh), before);
}

// --- Add Edge Polygon ------------------------------------------------------------------------------

void tst_KZEditPen::line_data()
{
    QTest::addColumn<KZPenPoint>("a");
    QTest::addColumn<KZPenPoint>("b");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("faces");

    const auto quad = kzmesh::quad();
    // The quad uses 0 to 3, so a becomes vertex 4 and b vertex 5, which is the returned end.
    QTest::newRow("two new points") << KZPenPoint{-1, {5, 0, 0}} << KZPenPoint{-1, {6, 0, 0}} << 5 << 6 << 2;
    QTest::newRow("from a vertex") << existing(*quad, 2) << KZPenPoint{-1, {6, 0, 0}} << 4 << 5 << 2;
    // 0 and 2 are opposite corners with no side between them, so a line is added without a new
    // vertex.
    QTest::newRow("between vertices") << existing(*quad, 0) << existing(*quad, 2) << 2 << 4 << 2;
    // Joined already, or one vertex twice: no line, the end is still b.
    QTest::newRow("along a side") << existing(*quad, 0) << existing(*quad, 1) << 1 << 4 << 1;
    QTest::newRow("a vertex to itself") << existing(*quad, 0) << existing(*quad, 0) << 0 << 4 << 1;
}

void tst_KZEditPen::line()
{
    QFETCH(KZPenPoint, a);
    QFETCH(KZPenPoint, b);
    QFETCH(int, end);
    QFETCH(int, vertices);
    QFETCH(int, faces);
    KZMeshNode *mesh = m_doc->mesh(*kzmesh::quad());
    const QStringList before = kzedittest::picture(mesh);
    QCOMPARE(kzedit::penLine(m_doc->solution.get(), mesh, a, b, nullptr), end);
    // This holds for the rows without a line too: the mesh stays as it was, yet one step is
    // pushed.
    QCOMPARE(m_doc->steps(), 1);
    QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Add Edge Polygon"));
    QCOMPARE(kzmesh::liveVertexCount(mesh), vertices);
    QCOMPARE(kzmesh::liveFaceCount(mesh), faces);
    // Only rows that added a line have 2 faces. If a was new too, it got the index just before
    // b's: end 5 gives 4.
    if (faces == 2)
        QVERIFY(mesh->findLinePolygon(a.vertexIndex >= 0 ? a.vertexIndex : end - 1, end) >= 0);
    m_doc->stack()->undo();
    QCOMPARE(kzedittest::picture(mesh), before);
    // Without a mesh or a solution the result is -1, which cannot be mistaken for a vertex index.
    QCOMPARE(kzedit::penLine(m_doc->solution.get(), nullptr, a, b, nullptr), -1);
    QCOMPARE(kzedit::penLine(nullptr, mesh, a, b, nullptr), -1);
}

// --- Fix QuadPolygon -------------------------------------------------------------------------------

void tst_KZEditPen::edgeQuads_data()
{
    QTest::addColumn<bool>("snap");
    QTest::addColumn<int>("vertices");

    // Four quad vertices, the free one and two far corners make 7; welding one far corner saves a
    // vertex.
    QTest::newRow("free") << false << 7;
    // The far corner over (2, 0) is welded onto the free vertex there.
    QTest::newRow("snapped") << true << 6;
}

// The unit quad's side 2-3 dragged out to x = 2: one quad joined to it, wound like it, with its
// shader; a snap welds a far corner onto its target. One step; undo restores the mesh.
void tst_KZEditPen::edgeQuads()
{
    QFETCH(bool, snap);
    QFETCH(int, vertices);
    KZMeshNode *mesh = m_doc->mesh(*kzmesh::quad());
    mesh->setFaceShaderIndex(0, 4);
    const int free = mesh->appendVertex({2, 0, 0});
    mesh->update(mesh->dirty());
    const QStringList before = kzedittest::picture(mesh);

    // Overlay: the pressed edge's base corners 0 (vertex 2) and 1 (vertex 3), its moving corners
    // 2 (vertex 3's copy) and 3 (vertex 2's copy).
    KZMeshNode overlay;
    for (const Vector3 &p : {Vector3(1, 1, 0), Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(2, 1, 0)})
        overlay.appendVertex(p);
    KZPenEdgeGroup group;
    group.mesh = mesh;
    // Both maps lead from an overlay corner to a mesh vertex. The overlay corners run round the
    // new quad, so the moving pair comes in the opposite order to the base pair.
    group.baseBackMap = {{0, 2}, {1, 3}};
    group.movingBackMap = {{2, 3}, {3, 2}};
    group.movingVertices = {2, 3};
    KZPenEdgeRecord record;
    record.lower = 2;
    record.higher = 3;
    record.baseLower = 0;
    record.baseHigher = 1;
    record.movingHigher = 2;
    record.movingLower = 3;
    group.records = {&record};
    QVector<KZPenSnap> snaps;
    // The 3 is the mesh vertex being dragged, not overlay corner 3. Its copy is overlay corner 2
    // at (2, 0, 0), exactly where the free vertex lies.
    if (snap)
        snaps.append({mesh, 3, free});
    const std::unique_ptr<KZCameraNode> camera = kzedittest::frontCamera();

    QVERIFY(kzedit::penEdgeQuads(m_doc->solution.get(), {&group}, &overlay, snaps, camera.get()));
    // The record is a local declared after the group and is destroyed first, so its pointer is
    // taken out before the group's destructor runs.
    group.records.clear();
    QCOMPARE(m_doc->steps(), 1);
    QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Fix QuadPolygon"));
    mesh->update(mesh->dirty());
    QCOMPARE(kzmesh::liveVertexCount(mesh), vertices);
    QCOMPARE(kzmesh::liveFaceCount(mesh), 2);
    // Two faces on edge 2-3 show that the new quad uses the original vertices and not copies of
    // them.
    const KZEdge *shared = mesh->findEdge(2, 3);
    QVERIFY(shared);
    QCOMPARE(shared->faces.size(), 2);
    QVERIFY(mesh->isEdgeWindingConsistent(shared));
    for (const KZFace *face : mesh->faces()) {
        // Slots in the face list can be null, so each one is tested before use.
        if (face)
            QCOMPARE(face->shaderIndex, 4);
    }
    QCOMPARE(kzedittest::verticesAt(mesh, {2, 1, 0}).size(), 1);
    // Without a snap the free vertex and the new corner share the place but stay two vertices.
    QCOMPARE(kzedittest::verticesAt(mesh, {2, 0, 0}).size(), snap ? 1 : 2);
    m_doc->stack()->undo();
    QCOMPARE(kzedittest::picture(mesh), before);
}

// Nothing dragged, no overlay or no camera: no step.
void tst_KZEditPen::edgeQuadsRefused()
{
    KZMeshNode *mesh = m_doc->mesh(*kzmesh::quad());
    const std::unique_ptr<KZCameraNode> camera = kzedittest::frontCamera();
    KZMeshNode overlay;
    KZPenEdgeGroup empty;
    empty.mesh = mesh;
    QVERIFY(!kzedit::penEdgeQuads(m_doc->solution.get(), {}, &overlay, {}, camera.get()));
    QVERIFY(!kzedit::penEdgeQuads(m_doc->solution.get(), {&empty}, &overlay, {}, camera.get()));
    KZPenEdgeRecord record;
    KZPenEdgeGroup one;
    one.mesh = mesh;
    one.records = {&record};
    // This group has a record, so unlike the two calls above the refusal does not come from an
    // empty drag.
    QVERIFY(!kzedit::penEdgeQuads(m_doc->solution.get(), {&one}, nullptr, {}, camera.get()));
    QVERIFY(!kzedit::penEdgeQuads(m_doc->solution.get(), {&one}, &overlay, {}, nullptr));
    // Takes out the address of the local record before the group is destroyed.
    one.records.clear();
    QCOMPARE(m_doc->steps(), 0);
}

KZ_TEST(tst_KZEditPen)
#include "tst_kzeditpen.moc"
