/*
 * Exercises the mesh picking code: snapping a dragged vertex to other geometry, casting a ray to
 * faces, and finding mirror partners of vertices and faces. Each test builds flat squares in a
 * headless document seen through a front camera, turns a world point into a pixel, and checks
 * which mesh element the search returns. The document and camera are shared by the helpers and
 * rebuilt for every test row, so no geometry or flag carries over. Smaller z is nearer to the
 * viewer throughout, which decides what covers what.
 */
#include "kztest.h"

#include "kzpickfixture.h"

#include "mesh/kzmeshpicking.h"
#include "scene/kzenvironment.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"

#include <cmath>

using namespace kzpick;
using zvm::Vector2;
using zvm::Vector3;

namespace {

// Compares by distance, with the limit included. The default of half a unit still separates a
// snapped point from the cursor: (21, 1, 0) lies about 1.41 from the corner (20, 0, 0), so
// returning the raw cursor position would fail.
bool close(const Vector3 &a, const Vector3 &b, float eps = 0.5f)
{
    return (a - b).length() <= eps;
}

} // namespace

// Qt Test runs the private slots in declaration order and feeds a test from the slot of the same
// name ending in _data. init() and cleanup() surround every data row, not just every test
// function.
class tst_KZMeshSnapping : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void targetFollowsSnapOptions_data();
    void targetFollowsSnapOptions();
    void selectionIsNeverATarget();
    void selfSnapReadsStoredPositions();
    void vertexBehindFace_data();
    void vertexBehindFace();
    void dragFromResultMeshFindsNothing();
    void snapModifierOffersChainResult();
    void rayCastTakesNearestFace();
    void closeVertex_data();
    void closeVertex();
    void mirrorFace();
    void storedFacePickAndOlderVertexSnap();

private:
    KZMeshNode *squareMesh(const QString &name, float x, float y, float z, float size);
    bool snap(KZMeshNode *dragged, const Vector3 &cursorWorld, quint32 options, KZPickStruct &target);

    // Declared before the camera, so that the default destruction order also drops the camera
    // first, as cleanup() does explicitly.
    std::unique_ptr<kzscene::Document> m_doc;
    std::unique_ptr<KZCameraNode> m_camera;
};

// The document comes first and the camera second; squareMesh() needs both, since it adds to the
// one and prepares the mesh for the other.
void tst_KZMeshSnapping::init()
{
    m_doc = std::make_unique<kzscene::Document>(kzscene::Headless);
    m_camera = frontCamera();
}

void tst_KZMeshSnapping::cleanup()
{
    m_camera.reset();
    m_doc.reset();
}

// Builds a one-face square covering x to x + size and y to y + size at depth z. For example, x =
// 20 and size = 60 give vertex 0 at (20, 0) and edge 0-1 running to (80, 0).
KZMeshNode *tst_KZMeshSnapping::squareMesh(const QString &name, float x, float y, float z, float size)
{
    KZMeshNode *mesh = m_doc->addMesh(name);
    addSquare(mesh, x, y, z, size);
    prepare(mesh, m_camera.get());
    // Records the initial geometry as the stored positions. Tests that later move vertices rely on
    // this copy staying behind at the original place.
    mesh->storePositions(false);
    return mesh;
}

// Snaps with vertex 0 of the dragged mesh being dragged, the cursor over a world point.
bool tst_KZMeshSnapping::snap(KZMeshNode *dragged, const Vector3 &cursorWorld, quint32 options,
                              KZPickStruct &target)
{
    KZPickStruct from;
    from.mesh = dragged;
    from.vertexIndex = 0;
    // The search works in pixels, so the world point is projected first. Tests can then state
    // cursors in the same units as their geometry.
    const Vector2 cursor = pixel(m_camera.get(), cursorWorld);
    return pickMeshAt(m_camera.get(), from, target, cursor.x, cursor.y, options);
}

// The target square spans x 20 to 80 and y 0 to 60. The expected text is the label the test builds
// from the result, with "none" for a failed search.
void tst_KZMeshSnapping::targetFollowsSnapOptions_data()
{
    QTest::addColumn<quint32>("options");
    QTest::addColumn<Vector3>("cursor");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<Vector3>("point");
    const quint32 vertex = KZSolution::SnapVertex;
    const quint32 edge = KZSolution::SnapEdge;
    const quint32 face = KZSolution::SnapFace;
    const quint32 self = KZSolution::SnapSelf;
    QTest::newRow("vertex") << vertex << Vector3(21, 1, 0) << "vertex 0" << Vector3(20, 0, 0);
    // Same cursor as the row above, but the search is now confined to the dragged square at x -100
    // to -40, which is nowhere near.
    QTest::newRow("vertex, self only") << (vertex | self) << Vector3(21, 1, 0) << "none" << Vector3();
    // The cursor is 30 units from the nearest corner but only 3 from edge 0-1, so the vertex
    // search misses and the edge gives the closest point, (50, 0, 0).
    QTest::newRow("no vertex near, edge") << (vertex | edge) << Vector3(50, 3, 0) << "edge 0-1"
                                          << Vector3(50, 0, 0);
    QTest::newRow("edge off") << vertex << Vector3(50, 3, 0) << "none" << Vector3();
    // The cursor is 25 units from the nearest edge, so only the face is left, and the snapped
    // point is the cursor position itself.
    QTest::newRow("face") << (vertex | edge | face) << Vector3(50, 25, 0) << "face 0"
                          << Vector3(50, 25, 0);
    QTest::newRow("face off") << (vertex | edge) << Vector3(50, 25, 0) << "none" << Vector3();
    QTest::newRow("outside the view") << (vertex | edge | face) << Vector3(5000, 0, 0) << "none"
                                      << Vector3();
}

void tst_KZMeshSnapping::targetFollowsSnapOptions()
{
    QFETCH(quint32, options);
    QFETCH(Vector3, cursor);
    QFETCH(QString, expected);
    QFETCH(Vector3, point);
    KZMeshNode *dragged = squareMesh("Dragged", -100, 0, 0, 60);
    KZMeshNode *other = squareMesh("Other", 20, 0, 0, 60);
    KZPickStruct target;
    // A stale value, so that the reset of the target can be observed after a failed search.
    target.vertexIndex = 7;
    const bool found = snap(dragged, cursor, options, target);
    if (!found) {
        QCOMPARE(expected, QStringLiteral("none"));
        // The row with x = 5000 lies outside the view; for it only the return value is checked,
        // not the contents of the target.
        if (cursor.x < 1000) {
            QVERIFY(!target.mesh);
            QCOMPARE(target.vertexIndex, -1);  // reset even when nothing is found
        }
        return;
    }
    // The label takes the vertex first, then the edge, then the face, so a target with a vertex
    // index reads as a vertex whatever else is filled in. A hit in a row expecting "none" fails at
    // the comparison below.
    QString got;
    if (target.vertexIndex >= 0)
        got = QStringLiteral("vertex %1").arg(target.vertexIndex);
    else if (target.edge)
        got = QStringLiteral("edge %1-%2").arg(target.edge->lower).arg(target.edge->higher);
    else if (target.faceIndex >= 0)
        got = QStringLiteral("face %1").arg(target.faceIndex);
    QCOMPARE(got, expected);
    QCOMPARE(target.mesh, other);
    QVERIFY2(close(target.point, point), zvm::describe(target.point).constData());
}

// The selection is what moves: a selected vertex, or an edge with both ends selected, is never a
// target.
void tst_KZMeshSnapping::selectionIsNeverATarget()
{
    KZMeshNode *dragged = squareMesh("Dragged", -100, 0, 0, 60);
    KZMeshNode *other = squareMesh("Other", 20, 0, 0, 60);
    const quint32 options = KZSolution::SnapVertex | KZSolution::SnapEdge;
    other->setVertexFlags(0, KZVertex::Selected);
    KZPickStruct target;
    // Only vertices are enabled, so the selected corner next to the cursor cannot be replaced by
    // an edge hit.
    QVERIFY(!snap(dragged, {21, 1, 0}, KZSolution::SnapVertex, target));
    // Vertex 0 is selected but vertex 1 is not, so edge 0-1 still counts as a target. It drops out
    // only once vertex 1 is selected too.
    QVERIFY(snap(dragged, {50, 3, 0}, options, target));
    QCOMPARE(target.edge, other->findEdge(0, 1));
    other->setVertexFlags(1, KZVertex::Selected);
    QVERIFY(!snap(dragged, {50, 3, 0}, options, target));
}

// With "Snap Self" only the dragged mesh is searched, at its stored (pre-drag) geometry.
void tst_KZMeshSnapping::selfSnapReadsStoredPositions()
{
    KZMeshNode *dragged = squareMesh("Dragged", 0, 0, 0, 100);
    // Lies in front of the dragged square at the same x and y, so it would win the face search if
    // other meshes were looked at.
    squareMesh("Other", 0, 0, -10, 100);
    // Moves the current positions to x 100 to 200, while the stored ones stay at 0 to 100.
    for (int v = 0; v < 4; ++v)
        dragged->setVertexPosition(v, dragged->vertexPosition(v) + Vector3(100, 0, 0));
    const quint32 options = KZSolution::SnapSelf | KZSolution::SnapFace;
    KZPickStruct target;
    QVERIFY(snap(dragged, {50, 40, 0}, options, target));
    QCOMPARE(target.mesh, dragged);
    QCOMPARE(target.faceIndex, 0);
    QVERIFY(close(target.point, {50, 40, 0}));
    // x = 130 is inside the moved square but outside the stored one, so a search of the current
    // positions would wrongly succeed here.
    QVERIFY(!snap(dragged, {130, 40, 0}, options, target));
}

void tst_KZMeshSnapping::vertexBehindFace_data()
{
    QTest::addColumn<bool>("overwriteFaces");
    QTest::addColumn<bool>("showFaces");
    QTest::addColumn<bool>("frontMode");
    QTest::addColumn<bool>("current");
    QTest::addColumn<bool>("found");
    // The mesh is current but front mode is off, which shows that being current is not enough to
    // reach a covered vertex.
    QTest::newRow("behind the face") << false << true << false << true << false;
    QTest::newRow("overwrite faces") << true << true << false << false << true;
    QTest::newRow("view hides faces") << false << false << false << false << true;
    // "Culling current only" (on by default) lets the front mode count for the current mesh only.
    QTest::newRow("front mode, other mesh") << false << true << true << false << false;
    QTest::newRow("front mode, current mesh") << false << true << true << true << true;
}

// The cursor is near the corner (100, 100, 50) of the rear square. The cover spans -100 to 200 at
// z = -50, so it hides that corner completely, and the dragged mesh sits far off at x = 500.
void tst_KZMeshSnapping::vertexBehindFace()
{
    QFETCH(bool, overwriteFaces);
    QFETCH(bool, showFaces);
    QFETCH(bool, frontMode);
    QFETCH(bool, current);
    QFETCH(bool, found);
    KZMeshNode *dragged = squareMesh("Dragged", 500, 0, 0, 10);
    KZMeshNode *behind = squareMesh("Behind", 0, 0, 50, 100);
    squareMesh("Cover", -100, -100, -50, 300);
    m_doc->solution()->environment()->setFlag(KZEnvironment::OverwriteFaces, overwriteFaces);
    m_camera->viewOptions()->showFaces = showFaces;
    m_camera->viewOptions()->frontMode = frontMode;
    m_doc->solution()->setCurrentNode(current ? behind : nullptr);
    KZPickStruct target;
    QCOMPARE(snap(dragged, {99, 97, 50}, KZSolution::SnapVertex, target), found);
    QCOMPARE(target.mesh, found ? behind : nullptr);
    m_doc->solution()->setCurrentNode(nullptr);
}

void tst_KZMeshSnapping::dragFromResultMeshFindsNothing()
{
    KZMeshNode *source = squareMesh("Source", -100, 0, 0, 60);
    auto *modifier = new kzscene::TestModifier;
    m_doc->solution()->beginMacro(QStringLiteral("Modifier"));
    m_doc->project()->insertModifier(source->item(), modifier, true);
    m_doc->solution()->endMacro();
    squareMesh("Other", 20, 0, 0, 60);
    KZPickStruct target;
    QVERIFY(!snap(modifier->outputMesh(), {21, 1, 0}, KZSolution::SnapVertex, target));
    // The same cursor and options succeed from the source mesh, so the miss above is due to the
    // dragged mesh being a modifier's output and not to the target.
    QVERIFY(snap(source, {21, 1, 0}, KZSolution::SnapVertex, target));
}

// With "Snap Modifier" a mesh with a modifier chain offers what the chain shows, not itself.
void tst_KZMeshSnapping::snapModifierOffersChainResult()
{
    KZMeshNode *dragged = squareMesh("Dragged", 500, 0, 0, 10);
    KZMeshNode *source = squareMesh("Source", -100, 0, 0, 60);
    auto *modifier = new kzscene::TestModifier;
    m_doc->solution()->beginMacro(QStringLiteral("Modifier"));
    m_doc->project()->insertModifier(source->item(), modifier, true);
    m_doc->solution()->endMacro();
    QVERIFY(source->hasModifiers());
    KZMeshNode *result = modifier->outputMesh();
    prepare(source, m_camera.get());  // its update empties the modifier's result
    // The result is placed at x 20 to 80, well away from the source at -100 to -40, so the cursor
    // position alone tells which of the two was offered. It has to be filled after the source is
    // prepared.
    addSquare(result, 20, 0, 0, 60);
    prepare(result, m_camera.get());

    const quint32 plain = KZSolution::SnapVertex;
    const quint32 chain = plain | KZSolution::SnapModifier;
    KZPickStruct target;
    QVERIFY(snap(dragged, {-99, 1, 0}, plain, target));
    QCOMPARE(target.mesh, source);
    // The source's own corner is no longer offered, although the same cursor found it without the
    // modifier option.
    QVERIFY(!snap(dragged, {-99, 1, 0}, chain, target));
    QVERIFY(snap(dragged, {21, 1, 0}, chain, target));
    QCOMPARE(target.mesh, result);
    QCOMPARE(target.vertexIndex, 0);
}

void tst_KZMeshSnapping::rayCastTakesNearestFace()
{
    KZMeshNode *far = squareMesh("Far", 0, 0, 0, 100);
    KZMeshNode *near = squareMesh("Near", 0, 0, -20, 100);
    // Projected from z = 0, while the hit is expected at the same x and y on z = -20. This holds
    // only because the front view projects in parallel.
    const Vector2 cursor = pixel(m_camera.get(), {30, 60, 0});
    KZPickStruct pick;
    const float depth = rayPickFaces(m_camera.get(), nullptr, cursor.x, cursor.y, pick, 0);
    QCOMPARE(pick.mesh, near);
    QVERIFY(close(pick.point, {30, 60, -20}, 0.01f));
    QVERIFY(std::fabs(pick.screenPoint.x - cursor.x) < 0.01f);
    QVERIFY(std::fabs(pick.screenPoint.y - cursor.y) < 0.01f);
    // The returned depth, the one kept in the pick and the projected z of the hit point must agree
    // exactly.
    QCOMPARE(depth, pick.nearest);
    QCOMPARE(depth, m_camera->project(pick.point).z);

    // Faces whose corners are all selected, and hidden faces, let the ray through.
    for (int v = 0; v < 4; ++v)
        near->setVertexFlags(v, KZVertex::Selected);
    KZPickStruct second;
    rayPickFaces(m_camera.get(), nullptr, cursor.x, cursor.y, second, 0);
    QCOMPARE(second.mesh, far);
    // The near face is still fully selected, so hiding the far one leaves nothing to hit. The
    // search then returns FLT_MAX and leaves the mesh unset.
    far->setFaceFlags(0, KZFace::Hidden);
    KZPickStruct none;
    QCOMPARE(rayPickFaces(m_camera.get(), nullptr, cursor.x, cursor.y, none, 0), FLT_MAX);
    QVERIFY(!none.mesh);
}

void tst_KZMeshSnapping::closeVertex_data()
{
    QTest::addColumn<int>("vertex");
    QTest::addColumn<bool>("includeSelf");
    QTest::addColumn<int>("partner");
    // Vertex 0 has x = 0, so its mirror image is the vertex itself; the flag decides whether that
    // counts as a partner.
    QTest::newRow("on the plane, itself") << 0 << true << 0;
    QTest::newRow("on the plane, not itself") << 0 << false << -1;
    // Vertex 3 matches the image exactly and vertex 2 is half a margin off, yet 2 is expected: the
    // first match within the margin wins, not the nearest.
    QTest::newRow("first partner in index order") << 1 << false << 2;
    QTest::newRow("partner the other way") << 2 << false << 1;
    QTest::newRow("beyond the margin") << 4 << false << -1;
    QTest::newRow("empty slot") << 5 << false << -1;
}

// Vertex 1 at x = 10 has two vertices within the margin of its image (x = -10): 2 and 3.
void tst_KZMeshSnapping::closeVertex()
{
    QFETCH(int, vertex);
    QFETCH(bool, includeSelf);
    QFETCH(int, partner);
    // The margin setting is converted to world units through the camera, so the vertices below are
    // placed relative to it and not at fixed offsets.
    const float margin = m_camera->pixelScale(KZSettings::instance()->symmetryMargin);
    QVERIFY(margin > 0.0f);
    KZMeshNode mesh;
    mesh.appendVertex({0, 5, 0});
    mesh.appendVertex({10, 0, 0});
    mesh.appendVertex({-10 + margin * 0.5f, 0, 0});
    mesh.appendVertex({-10, 0, 0});
    mesh.appendVertex({20, 0, 0});
    mesh.appendVertex({-20 - margin * 1.01f, 0, 0});
    // Freed before the search, so asking for vertex 5 means asking for an empty slot, which yields
    // -1.
    mesh.freeVertexSlot(5);
    QCOMPARE(mesh.findCloseVertex(m_camera.get(), vertex, includeSelf), partner);
}

void tst_KZMeshSnapping::mirrorFace()
{
    KZMeshNode mesh;
    for (const Vector3 &p : {Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(2, 0, 0), Vector3(-1, 0, 0),
                             Vector3(-2, 0, 0), Vector3(-1, 1, 0), Vector3(-1, 5, 0),
                             Vector3(1, 5, 0), Vector3(0, 6, 0)})
        mesh.appendVertex(p);
    // Mirroring in x maps vertices 0, 1, 2 to 3, 5, 4, which are the corners of the left face. In
    // the third face 6 and 7 swap places and 8, at x = 0, stays put.
    const int right = kzmesh::addFace(mesh, {0, 1, 2});
    const int left = kzmesh::addFace(mesh, {3, 4, 5});
    const int across = kzmesh::addFace(mesh, {6, 7, 8});
    QCOMPARE(mesh.findMirrorFace(m_camera.get(), right), left);
    QCOMPARE(mesh.findMirrorFace(m_camera.get(), left), right);
    // Its own mirror image: only another face on the same vertices counts.
    QCOMPARE(mesh.findMirrorFace(m_camera.get(), across), -1);
    // Uses the same three vertices in reverse order, which makes it a separate face that can serve
    // as the partner.
    const int twin = kzmesh::addFace(mesh, {8, 7, 6});
    QCOMPARE(mesh.findMirrorFace(m_camera.get(), across), twin);
    mesh.removeFace(left);
    // Covers both directions: a face whose partner is gone, and a query with the index of the
    // removed face itself.
    QCOMPARE(mesh.findMirrorFace(m_camera.get(), right), -1);
    QCOMPARE(mesh.findMirrorFace(m_camera.get(), left), -1);
}

// The older searches: the face pick on stored positions and the vertex snap over selected meshes.
void tst_KZMeshSnapping::storedFacePickAndOlderVertexSnap()
{
    KZMeshNode *dragged = squareMesh("Dragged", 0, 0, 0, 60);
    KZMeshNode *other = squareMesh("Other", -100, 0, 0, 60);
    // Shifts the current positions to x 300 to 360; the stored square stays at 0 to 60. The first
    // pick must therefore hit at (30, 20) and the second miss at (350, 50).
    for (int v = 0; v < 4; ++v)
        dragged->setVertexPosition(v, dragged->vertexPosition(v) + Vector3(300, 0, 0));
    const Vector2 inside = pixel(m_camera.get(), {30, 20, 0});
    KZPickStruct face;
    QCOMPARE(pickFaceStored(m_camera.get(), dragged, inside.x, inside.y, face), 0);
    QCOMPARE(face.mesh, dragged);
    KZPickStruct miss;
    const Vector2 moved = pixel(m_camera.get(), {350, 50, 0});
    QCOMPARE(pickFaceStored(m_camera.get(), dragged, moved.x, moved.y, miss), -1);

    KZPickStruct from;
    from.mesh = dragged;
    from.vertexIndex = 0;
    KZPickStruct target;
    const Vector2 corner = pixel(m_camera.get(), {-99, 1, 0});
    QVERIFY(snapVertexAt(m_camera.get(), from, target, corner.x, corner.y));
    QCOMPARE(target.mesh, other);
    QCOMPARE(target.vertexIndex, 0);
    // Nothing else changes between the two snaps, so the selection state alone removes the target.
    // The first snap relies on squareMesh() returning a mesh that is already selected.
    other->setSelected(false);
    KZPickStruct none;
    QVERIFY(!snapVertexAt(m_camera.get(), from, none, corner.x, corner.y));
}

// The class uses Q_OBJECT inside a source file, so the generated moc code has to be included here,
// after the class definition.
KZ_TEST(tst_KZMeshSnapping)
#include "tst_kzmeshsnapping.moc"
