/*
 * Checks the geometry queries on plain points and planes, and the mesh queries on faces, edges and
 * vertices. The table tests come in pairs: a _data() slot fills rows, and the slot of the same
 * name runs once for each row. Mesh tests build a small KZMeshNode, call updated() before they
 * look up edges, then query by slot number or record pointer. Front-facing tests write the screen
 * or front fields by hand, so they need no drawing. Results that should come out exact use
 * QCOMPARE, the others a tolerance.
 */
#include "kztest.h"
#include "kznear.h"

#include "kzmeshfixtures.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshqueries.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzcameranode.h"
#include "scene/kznullnode.h"
#include "scene/kzsettings.h"
#include "scene/kztransformsrt.h"

#include <cmath>
#include <memory>


using namespace kzmesh;
using zvm::Vector2;
using zvm::Vector3;

namespace {


// The angle comes in degrees and is multiplied by kDeg because setRotate() takes radians.
zvm::Quaternion rotationAbout(const Vector3 &axis, float degrees)
{
    zvm::Quaternion q;
    q.setRotate(axis, degrees * kzmesh::kDeg);
    return q;
}

} // namespace

// The slots share no state, since each builds its own mesh or values. Several are named after the
// function they test, and inside the class that name finds the slot, so those calls need the
// leading "::".
class tst_KZMeshQueries : public QObject
{
    Q_OBJECT
private slots:
    void planeQueries();
    void pointLineDistance2D();
    void pointSegmentDistanceSquared_data();
    void pointSegmentDistanceSquared();
    void closestPointOnLine();
    void angleBetweenLines_data();
    void angleBetweenLines();
    void mirrorPointAcrossNode_data();
    void mirrorPointAcrossNode();
    void transformPointSRT();
    void faceCenterAndNormal();
    void faceCornerIndex();
    void findLinePolygon();
    void findSharedEdge();
    void edgeWindingConsistency_data();
    void edgeWindingConsistency();
    void faceFrontFacingOnScreenFields();
    void edgeAndVertexFrontFlags();
};

void tst_KZMeshQueries::planeQueries()
{
    // The plane is stored with its offset first and its normal after it: distance = normal · point
    // - plane[0]. For (0, 0, 5) that is 5 - 2 = 3, and for (7, -3, 1) it is 1 - 2 = -1, so the
    // sign tells the side.
    const float plane[4] = {2, 0, 0, 1};
    QCOMPARE(planeDistance({0, 0, 5}, plane), 3.0f);
    QCOMPARE(planeDistance({7, -3, 1}, plane), -1.0f);
    // This form takes a point on the plane and a normal instead: (3 - 1) along z gives 2.
    QCOMPARE(pointPlaneOffset({1, 2, 3}, {0, 0, 1}, {0, 0, 1}), 2.0f);
}

void tst_KZMeshQueries::pointLineDistance2D()
{
    QCOMPARE(::pointLineDistance2D({3, 4}, {0, 1}, {1, 1}), 3.0f);
    // The point lies on y = 1 but outside the stretch from x = 0 to x = 1. Distance 0 shows that
    // the line is endless, unlike the segment below.
    QCOMPARE(::pointLineDistance2D({-5, 1}, {0, 1}, {1, 1}), 0.0f);
}

void tst_KZMeshQueries::pointSegmentDistanceSquared_data()
{
    QTest::addColumn<Vector3>("a");
    QTest::addColumn<Vector3>("b");
    QTest::addColumn<Vector3>("p");
    QTest::addColumn<float>("expected");
    const Vector3 a(0, 0, 0), b(2, 0, 0);
    QTest::newRow("beside the middle") << a << b << Vector3(1, 1, 0) << 1.0f;
    QTest::newRow("before the start") << a << b << Vector3(-1, 0, 0) << 1.0f;
    // The nearest point is the end (2, 0, 0), not the foot of the perpendicular at x = 3, so the
    // square is 1 + 1 = 2.
    QTest::newRow("past the end") << a << b << Vector3(3, 1, 0) << 2.0f;
    QTest::newRow("on the segment") << a << b << Vector3(0.5f, 0, 0) << 0.0f;
    // Both ends coincide, so the result must fall back to the distance from that point, 9 + 16 =
    // 25, without dividing by a zero length.
    QTest::newRow("degenerate segment") << a << a << Vector3(0, 3, 4) << 25.0f;
}

void tst_KZMeshQueries::pointSegmentDistanceSquared()
{
    QFETCH(Vector3, a);
    QFETCH(Vector3, b);
    QFETCH(Vector3, p);
    QFETCH(float, expected);
    QVERIFY(std::fabs(::pointSegmentDistanceSquared(a, b, p) - expected) < 1e-5f);
}

void tst_KZMeshQueries::closestPointOnLine()
{
    // The foot at x = 5 lies beyond the second point at x = 2 and must not be clamped to it.
    QVERIFY_WITHIN(::closestPointOnLine({5, 3, 0}, {0, 0, 0}, {2, 0, 0}), Vector3(5, 0, 0), 1e-5f);
    // The second point is far from unit length, so the projection has to divide by the squared
    // length: t = 8 / 48 = 1/6, and 4 / 6 = 2/3 on each axis.
    QVERIFY_WITHIN(::closestPointOnLine({1, 1, 0}, {0, 0, 0}, {4, 4, 4}), Vector3(2, 2, 2) / 3.0f, 1e-5f);
    // With two equal points there is no direction, and the result is that point itself.
    QCOMPARE(::closestPointOnLine({5, 3, 0}, {1, 2, 3}, {1, 2, 3}), Vector3(1, 2, 3));
}

void tst_KZMeshQueries::angleBetweenLines_data()
{
    QTest::addColumn<Vector3>("p1");
    QTest::addColumn<Vector3>("p2");
    QTest::addColumn<Vector3>("p3");
    QTest::addColumn<Vector3>("p4");
    QTest::addColumn<bool>("found");
    QTest::addColumn<Vector3>("first");
    QTest::addColumn<Vector3>("second");

    // The value none fills the columns of rows that find nothing; the test returns before it would
    // compare them.
    const Vector3 o(0, 0, 0), x(1, 0, 0), none;
    QTest::newRow("skew") << o << x << Vector3(0, 1, 1) << Vector3(0, 2, 1) << true << o
                          << Vector3(0, 0, 1);
    QTest::newRow("parallel") << o << x << Vector3(0, 1, 0) << Vector3(3, 1, 0) << false << none
                              << none;
    QTest::newRow("anti-parallel") << o << x << Vector3(3, 1, 0) << Vector3(0, 1, 0) << false
                                   << none << none;
    const Vector3 half(std::cos(0.5f * kzmesh::kDeg), std::sin(0.5f * kzmesh::kDeg), 0);
    // The two unit directions bracket the angle below which lines count as parallel: half a degree
    // is refused, two degrees is accepted.
    const Vector3 two(std::cos(2.0f * kzmesh::kDeg), std::sin(2.0f * kzmesh::kDeg), 0);
    // Both lines pass through (5, 0, 0).
    QTest::newRow("half a degree") << o << x << Vector3(5, 0, 0) - half << Vector3(5, 0, 0) + half
                                   << false << none << none;
    QTest::newRow("two degrees") << o << x << Vector3(5, 0, 0) - two << Vector3(5, 0, 0) + two
                                 << true << Vector3(5, 0, 0) << Vector3(5, 0, 0);
    // A line given by two equal points has no direction, so nothing is found whichever of the two
    // lines it is.
    QTest::newRow("degenerate first") << x << x << o << Vector3(0, 1, 0) << false << none << none;
    QTest::newRow("degenerate second") << o << x << x << x << false << none << none;
}

void tst_KZMeshQueries::angleBetweenLines()
{
    QFETCH(Vector3, p1);
    QFETCH(Vector3, p2);
    QFETCH(Vector3, p3);
    QFETCH(Vector3, p4);
    QFETCH(bool, found);
    QFETCH(Vector3, first);
    QFETCH(Vector3, second);
    // The outputs start at a value that no row expects, so a call that fails but still writes to
    // them is caught.
    const Vector3 sentinel(7, 7, 7);
    Vector3 out[2] = {sentinel, sentinel};
    QCOMPARE(::angleBetweenLines(out, p1, p2, p3, p4), found);
    if (!found) {
        QCOMPARE(out[0], sentinel);
        QCOMPARE(out[1], sentinel);
        return;
    }
    // Lines two degrees apart meet at a shallow angle: float precision suffers along them.
    QVERIFY2(kztest::within(out[0], first, 1e-3f), zvm::describe(out[0]).constData());
    QVERIFY2(kztest::within(out[1], second, 1e-3f), zvm::describe(out[1]).constData());
}

void tst_KZMeshQueries::mirrorPointAcrossNode_data()
{
    QTest::addColumn<zvm::Quaternion>("rotation");
    QTest::addColumn<Vector3>("translation");
    QTest::addColumn<Vector3>("scale");
    QTest::addColumn<Vector3>("point");
    QTest::addColumn<Vector3>("expected");
    // The mirror plane is the node's local x = 0, placed by its rotation and translation. In the
    // row "moved" the plane is x = 2, so x = 3 goes to 2 * 2 - 3 = 1, while y and z stay although
    // the translation has 9 there.
    const zvm::Quaternion identity;
    QTest::newRow("identity") << identity << Vector3() << Vector3(1, 1, 1) << Vector3(3, 4, 5)
                              << Vector3(-3, 4, 5);
    QTest::newRow("moved") << identity << Vector3(2, 9, 9) << Vector3(1, 1, 1) << Vector3(3, 4, 5)
                           << Vector3(1, 4, 5);
    QTest::newRow("scale takes no part") << identity << Vector3(2, 0, 0) << Vector3(5, 5, 5)
                                         << Vector3(3, 4, 5) << Vector3(1, 4, 5);
    // Turned 90 degrees about z: the plane is y = 1 through the translation (0, 1, 0).
    const zvm::Quaternion quarter = rotationAbout({0, 0, 1}, 90.0f);
    QTest::newRow("rotated") << quarter << Vector3(0, 1, 0) << Vector3(1, 1, 1) << Vector3(3, 4, 5)
                             << Vector3(3, -2, 5);
    // Doubling the quaternion keeps the rotation it stands for but not its unit length. The
    // expected point is that of the row above, y = 2 * 1 - 4 = -2.
    QTest::newRow("rotation not normalised") << quarter * 2.0f << Vector3(0, 1, 0)
                                             << Vector3(1, 1, 1) << Vector3(3, 4, 5)
                                             << Vector3(3, -2, 5);
}

void tst_KZMeshQueries::mirrorPointAcrossNode()
{
    QFETCH(zvm::Quaternion, rotation);
    QFETCH(Vector3, translation);
    QFETCH(Vector3, scale);
    QFETCH(Vector3, point);
    QFETCH(Vector3, expected);
    KZNullNode node;
    node.setRotation(rotation);
    node.setTranslation(translation);
    node.setScale(scale);
    QVERIFY_WITHIN(::mirrorPointAcrossNode(&node, point), expected, 1e-5f);
    // A reflection: twice gives the point back.
    QVERIFY_WITHIN(::mirrorPointAcrossNode(&node, ::mirrorPointAcrossNode(&node, point)), point, 1e-5f);
}

void tst_KZMeshQueries::transformPointSRT()
{
    KZTransformSRT srt;
    // Three different scales make the order of the steps visible: rotating before scaling would
    // give (9, 22, 33) instead of (8, 21, 33).
    srt.scale = Vector3(1, 2, 3);
    srt.rotation = rotationAbout({0, 0, 1}, 90.0f);
    srt.translation = Vector3(10, 20, 30);
    // (1, 1, 1) scaled to (1, 2, 3), turned to (-2, 1, 3), then moved.
    QVERIFY_WITHIN(::transformPointSRT(srt, {1, 1, 1}), Vector3(8, 21, 33), 1e-5f);
    // A default transform must leave the point exactly as it was, hence the comparison without a
    // tolerance.
    QCOMPARE(::transformPointSRT(KZTransformSRT(), {1, 2, 3}), Vector3(1, 2, 3));
}

void tst_KZMeshQueries::faceCenterAndNormal()
{
    KZMeshNode mesh;
    mesh.appendVertex({0, 0, 0});
    mesh.appendVertex({2, 0, 0});
    mesh.appendVertex({2, 2, 0});
    mesh.appendVertex({0, 2, 0});
    // The face pointers are kept while more faces are added, so the test also relies on records
    // staying at their address when the mesh grows.
    const KZFace *quadFace = mesh.faceAt(addFace(mesh, {0, 3, 2, 1}));
    const KZFace *tri = mesh.faceAt(addFace(mesh, {0, 3, 1}));
    const KZFace *line = mesh.faceAt(addFace(mesh, {0, 2}));
    const KZFace *point = mesh.faceAt(addFace(mesh, {2}));
    const KZFace *missing = mesh.faceAt(addFace(mesh, {0, 2, 9}));

    QCOMPARE(mesh.faceCenter(quadFace), Vector3(1, 1, 0));
    QVERIFY_WITHIN(mesh.faceCenter(tri), Vector3(2, 2, 0) / 3.0f, 1e-5f);
    QCOMPARE(mesh.faceCenter(line), Vector3(1, 1, 0));
    // Two corners are enough for a centre, one is not: the result is the zero vector and not the
    // corner's own position (2, 2, 0).
    QCOMPARE(mesh.faceCenter(point), Vector3());
    // Corner index 9 has no vertex, as the mesh has four. The whole result is then zero, not a
    // mean of the two corners that exist.
    QCOMPARE(mesh.faceCenter(missing), Vector3());
    QCOMPARE(mesh.faceCenter(nullptr), Vector3());

    // Clockwise seen from +z (right-handed): the normals point to +z.
    QVERIFY_WITHIN(mesh.faceNormal(quadFace), Vector3(0, 0, 1), 1e-5f);
    QVERIFY_WITHIN(mesh.faceNormal(tri), Vector3(0, 0, 1), 1e-5f);
    QCOMPARE(mesh.faceNormal(line), Vector3());
    QCOMPARE(mesh.faceNormal(missing), Vector3());
    QCOMPARE(mesh.faceNormal(nullptr), Vector3());
}

void tst_KZMeshQueries::faceCornerIndex()
{
    KZFace face;
    face.cornerCount = 3;
    // Values repeat and all four slots are filled although the count is 3. Looking up 4 must give
    // the first match, slot 0 and not 2, and what lies past the count must not be found.
    const qint32 corners[4] = {4, 7, 4, 7};
    std::copy(corners, corners + 4, face.vertexIndices);
    QCOMPARE(::faceCornerIndex(4, &face), 0);
    QCOMPARE(::faceCornerIndex(7, &face), 1);
    QCOMPARE(::faceCornerIndex(5, &face), -1);
    face.cornerCount = 1;
    QCOMPARE(::faceCornerIndex(7, &face), -1);  // beyond the corner count
    QCOMPARE(::faceCornerIndex(4, nullptr), -1);
}

void tst_KZMeshQueries::findLinePolygon()
{
    KZMeshNode mesh;
    for (int i = 0; i < 6; ++i)
        mesh.appendVertex({float(i), 0, 0});
    // Four faces touch vertices 3 and 5: a triangle, a removed line, and two lines of opposite
    // direction. The answer must be the lowest live slot with exactly two corners, which is 2.
    // Removing slot 1 does not renumber the later ones.
    addFace(mesh, {3, 4, 5});
    const int removed = addFace(mesh, {3, 5});
    const int line = addFace(mesh, {3, 5});
    addFace(mesh, {5, 3});
    mesh.removeFace(removed);

    QCOMPARE(mesh.findLinePolygon(5, 3), line);
    QCOMPARE(mesh.findLinePolygon(3, 5), line);
    QCOMPARE(mesh.findLinePolygon(3, 4), -1);  // only a side of the triangle
    QCOMPARE(mesh.findLinePolygon(0, 1), -1);
    // Every pair at once gives the same answers.
    const QHash<quint64, int> lines = mesh.linePolygonSlots();
    // Both remaining lines have the same key, as makeKey() ignores the order of the ends, so the
    // table holds one entry, and it must name the same slot as the single query.
    QCOMPARE(lines.size(), 1);
    for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 6; ++b)
            QCOMPARE(lines.value(KZEdge::makeKey(a, b), -1), mesh.findLinePolygon(a, b));
    }
}

void tst_KZMeshQueries::findSharedEdge()
{
    // Quads 0 = (0, 3, 4, 1) and 1 = (1, 4, 5, 2) share {1, 4}; quads 0 and 3 only vertex 4.
    auto mesh = grid(2);
    const int tri = addFace(*mesh, {2, 1, 4});  // shares {1, 2} and {1, 4} with quad 1
    const int removed = addFace(*mesh, {0, 1, 3});
    updated(mesh.get());
    // The face goes away after updated(), with no second call before the queries, so these must
    // cope with a slot emptied since then.
    mesh->removeFace(removed);

    const KZEdge *shared = mesh->findSharedEdge(0, 1);
    QVERIFY(shared);
    QCOMPARE(shared->key(), KZEdge::makeKey(1, 4));
    QCOMPARE(mesh->findSharedEdge(1, 0), shared);
    QCOMPARE(mesh->findSharedEdge(0, 3), nullptr);
    // The first side of the first face, in corner order, wins.
    QCOMPARE(mesh->findSharedEdge(tri, 1)->key(), KZEdge::makeKey(1, 2));
    // Quad 1 starts with side 1-4, while the triangle starts with 2-1. Swapping the arguments can
    // therefore change the edge when two faces share more than one.
    QCOMPARE(mesh->findSharedEdge(1, tri)->key(), KZEdge::makeKey(1, 4));
    QCOMPARE(mesh->findSharedEdge(0, removed), nullptr);
    QCOMPARE(mesh->findSharedEdge(0, 99), nullptr);
}

void tst_KZMeshQueries::edgeWindingConsistency_data()
{
    QTest::addColumn<QVector<qint32>>("second");
    QTest::addColumn<bool>("consistent");
    // The first face is (0, 1, 2) and runs along the edge from 1 to 2. Neighbours agree when the
    // second runs from 2 to 1, as here; in the next row it also runs from 1 to 2.
    QTest::newRow("opposite directions") << QVector<qint32>{2, 1, 3} << true;
    QTest::newRow("both lower to higher") << QVector<qint32>{1, 2, 3} << false;
    QTest::newRow("quad, opposite") << QVector<qint32>{3, 2, 1, 4} << true;
}

void tst_KZMeshQueries::edgeWindingConsistency()
{
    QFETCH(QVector<qint32>, second);
    QFETCH(bool, consistent);
    KZMeshNode mesh;
    for (int i = 0; i < 5; ++i)
        mesh.appendVertex({float(i), float(i % 2), 0});
    addFace(mesh, {0, 1, 2});
    mesh.appendFace(second.size(), second.constData());
    updated(&mesh);
    QCOMPARE(mesh.isEdgeWindingConsistent(mesh.findEdge(1, 2)), consistent);
    // A border edge has one face.
    QVERIFY(!mesh.isEdgeWindingConsistent(mesh.findEdge(0, 1)));
    QVERIFY(!mesh.isEdgeWindingConsistent(nullptr));
    // Slot 1 is the second face. Without it nothing is left to compare the first with, so the
    // answer is false even for the row that was consistent before.
    mesh.removeFace(1);
    QVERIFY(!mesh.isEdgeWindingConsistent(mesh.findEdge(1, 2)));
}

// The screen test reads only the screen fields and the camera's front mode.
void tst_KZMeshQueries::faceFrontFacingOnScreenFields()
{
    KZSettings settings;
    KZCameraNode camera(KZCameraNode::Front);
    KZMeshNode mesh;
    // The vertices keep their default position, so the winding can come from the screen fields
    // alone. The signed area of (0, 1, 2, 3) is negative here, and reversing the order makes it
    // positive.
    const Vector2 screen[4] = {{0, 0}, {10, 0}, {10, -10}, {0, -10}};  // anticlockwise, y down
    for (const Vector2 &s : screen)
        mesh.vertexAt(mesh.appendVertex({}))->screen = Vector3(s.x, s.y, 0.5f);
    const int facing = addFace(mesh, {0, 1, 2, 3});
    const int away = addFace(mesh, {0, 3, 2, 1});
    // This order crosses itself, and its signed area sums to 100 - 100 = 0. Such a tie counts as
    // facing the camera.
    const int tie = addFace(mesh, {0, 2, 1, 3});
    const int triAway = addFace(mesh, {0, 2, 1});
    // Two corners enclose no area, so a line has no back and stays front facing in front mode.
    const int line = addFace(mesh, {0, 1});
    const int hidden = addFace(mesh, {0, 1, 2});
    mesh.setFaceFlags(hidden, KZFace::Hidden);

    // Front mode off: every face but a hidden one counts.
    QVERIFY(mesh.isFaceFrontFacing(&camera, away));
    QVERIFY(!mesh.isFaceFrontFacing(&camera, hidden));

    camera.viewOptions()->frontMode = true;
    QVERIFY(mesh.isFaceFrontFacing(&camera, facing));
    QVERIFY(!mesh.isFaceFrontFacing(&camera, away));
    QVERIFY(mesh.isFaceFrontFacing(&camera, tie));
    QVERIFY(!mesh.isFaceFrontFacing(&camera, triAway));
    QVERIFY(mesh.isFaceFrontFacing(&camera, line));
    QVERIFY(!mesh.isFaceFrontFacing(&camera, hidden));
}

void tst_KZMeshQueries::edgeAndVertexFrontFlags()
{
    auto mesh = grid(2);
    updated(mesh.get());
    for (KZFace *face : mesh->faces())
        face->front = 0;
    // With one front face in the whole grid, an edge or vertex is front facing exactly when face 0
    // is among its faces: one front face is enough.
    mesh->faceAt(0)->front = 1;

    QVERIFY(mesh->isEdgeFrontFacing(mesh->findEdge(1, 4)));   // faces 0 and 1
    QVERIFY(!mesh->isEdgeFrontFacing(mesh->findEdge(4, 5)));  // faces 1 and 3
    QVERIFY(mesh->isVertexFrontFacing(4));                    // all four faces
    QVERIFY(!mesh->isVertexFrontFacing(8));                   // face 3 only
}

// The .moc file is included below because the Q_OBJECT class is declared in a .cpp file, so moc's
// code for it has to be compiled here.
KZ_TEST(tst_KZMeshQueries)
#include "tst_kzmeshqueries.moc"
