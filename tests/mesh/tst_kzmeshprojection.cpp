/*
 * Checks how a mesh writes the screen position of its vertices under a camera, and what is then
 * read from those fields: which way a face is turned, and which vertices need projecting again.
 * Most tests build a small mesh, bring it up to date, project it through a 640 x 480 camera and
 * compare the stored screen fields with the camera's own projection, a sentinel or a second whole
 * projection. The remaining tests cover neighbouring faces with conflicting winding, the angle
 * between vectors, clearing of hot flags and selection through an owner. A settings object is
 * created before each test and dropped after it.
 */
#include "kztest.h"
#include "kznear.h"

#include "kzmeshfixtures.h"
#include "kzscenefixture.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshprojection.h"
#include "mesh/kzmeshqueries.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodifiernode.h"
#include "scene/kzcameranode.h"
#include "scene/kzsettings.h"

#include <cmath>
#include <cstring>
#include <memory>

using namespace kzmesh;
using zvm::Vector3;

namespace {

// A camera with its matrices built for a 640 x 480 viewport.
std::unique_ptr<KZCameraNode> camera(int kind)
{
    auto c = std::make_unique<KZCameraNode>(kind);
    c->setViewportSize(640, 480);
    c->updateMatrices();
    return c;
}

// Unit direction from the eye to the target.
Vector3 forward(const KZCameraNode &c)
{
    return (c.target() - c.eyePosition()).normalized();
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table first, and the
// slot of the same name without the suffix then runs once per row, reading it with QFETCH.
class tst_KZMeshProjection : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() and cleanup() around each data row too, so no row sees settings left
    // behind by another.
    void init() { m_settings = std::make_unique<KZSettings>(); }
    void cleanup() { m_settings.reset(); }

    void targetProjectsToViewCentre_data();
    void targetProjectsToViewCentre();
    void projectionMatchesCamera_data();
    void projectionMatchesCamera();
    void onlyLiveVerticesAreProjected();
    void pointBehindEyeStaysOnItsSide();
    void movedVerticesProjectionEqualsWholeOne_data();
    void movedVerticesProjectionEqualsWholeOne();
    void faceFacingFollowsNormal_data();
    void faceFacingFollowsNormal();
    void faceFacingSmallFaces();
    void quadFacingBySecondTriangle();
    void flippedNeighbour_data();
    void flippedNeighbour();
    void angleBetweenDegrees_data();
    void angleBetweenDegrees();
    void clearHotFlagsSkipsHiddenUnselectedDeleted();
    void clearHotFlagsOfTheDocument();
    void selectedOrOwnerSelected();

private:
    // Owned here for the length of one test. A test may reset it early, since resetting an empty
    // pointer again in cleanup() does nothing.
    std::unique_ptr<KZSettings> m_settings;
};

void tst_KZMeshProjection::targetProjectsToViewCentre_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("perspective") << int(KZCameraNode::Perspective);
    QTest::newRow("top") << int(KZCameraNode::Top);
    QTest::newRow("front") << int(KZCameraNode::Front);
    QTest::newRow("right") << int(KZCameraNode::Right);
}

// Vertex 1 is placed on the camera's target, so it must land in the middle of the viewport, 640 /
// 2 = 320 and 480 / 2 = 240, with a depth strictly between 0 and 1.
void tst_KZMeshProjection::targetProjectsToViewCentre()
{
    QFETCH(int, kind);
    const auto cam = camera(kind);
    auto mesh = triangle();
    mesh->setVertexPosition(1, cam->target());
    updated(mesh.get())->projectVertices(cam.get());

    const Vector3 s = mesh->vertexAt(1)->screen;
    QVERIFY_WITHIN(Vector3(s.x, s.y, 0), Vector3(320, 240, 0), 1e-3f);
    QVERIFY2(s.z > 0.0f && s.z < 1.0f, QByteArray::number(s.z));
}

void tst_KZMeshProjection::projectionMatchesCamera_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("perspective") << int(KZCameraNode::Perspective);
    QTest::newRow("right") << int(KZCameraNode::Right);
}

// In front of the eye the vertex projection is the camera's own.
void tst_KZMeshProjection::projectionMatchesCamera()
{
    QFETCH(int, kind);
    const auto cam = camera(kind);
    auto mesh = cube();
    // The offset differs on each axis and is not symmetric, so swapped axes or a wrong sign would
    // show up as a mismatch.
    for (int v = 0; v < mesh->vertexCount(); ++v)
        mesh->setVertexPosition(v, mesh->vertexPosition(v) * 40.0f + Vector3(10, -20, 30));
    updated(mesh.get())->projectVertices(cam.get());
    for (int v = 0; v < mesh->vertexCount(); ++v)
        QVERIFY_WITHIN(mesh->vertexAt(v)->screen, cam->project(mesh->vertexPosition(v)), 1e-3f);
}

void tst_KZMeshProjection::onlyLiveVerticesAreProjected()
{
    const auto cam = camera(KZCameraNode::Perspective);
    auto mesh = triangle();
    // No face uses this vertex, which is what makes it not live for the projection.
    const int loose = mesh->appendVertex({5, 5, 5});
    updated(mesh.get());
    // No projection in this test produces this value, so finding it intact afterwards proves that
    // the field was not written.
    const Vector3 sentinel(-7, -7, -7);
    mesh->vertexAt(loose)->screen = sentinel;
    // Moved after the update: projection uses the position as stored now.
    mesh->setVertexPosition(0, cam->target());

    mesh->projectVertices(cam.get());
    QCOMPARE(mesh->vertexAt(loose)->screen, sentinel);
    QVERIFY_WITHIN(mesh->vertexAt(0)->screen, cam->project(cam->target()), 1e-3f);
}

namespace {

// What happens between a whole projection and the projection of the moved vertices.
enum ScreenChange {
    ScreenMoves,          // moves, updated
    ScreenTwoUpdates,     // moves in two updates, a selection update between
    ScreenPending,        // moves not yet updated
    ScreenOtherCamera,    // moves, under another camera
    ScreenViewport,       // moves, the viewport resized
    ScreenTopology,       // a face removed, updated
    ScreenWrittenElsewhere,  // a vertex's screen fields written from elsewhere
    ScreenFacingTest,     // the facing test under another camera
};

} // namespace

// movedOnly states whether vertices that stayed in place must be left alone. It is true just for
// the two rows where every change since the last whole projection was a move or a selection and
// has been updated.
void tst_KZMeshProjection::movedVerticesProjectionEqualsWholeOne_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("movedOnly");
    QTest::newRow("moves") << int(ScreenMoves) << true;
    QTest::newRow("two updates") << int(ScreenTwoUpdates) << true;
    QTest::newRow("update pending") << int(ScreenPending) << false;
    QTest::newRow("other camera") << int(ScreenOtherCamera) << false;
    QTest::newRow("viewport") << int(ScreenViewport) << false;
    QTest::newRow("topology") << int(ScreenTopology) << false;
    QTest::newRow("written elsewhere") << int(ScreenWrittenElsewhere) << false;
    QTest::newRow("facing test") << int(ScreenFacingTest) << false;
}

// After moves alone, updated, under the camera of the last projection the moved vertices are
// the only ones projected again; after anything else every vertex is. Either way the fields come
// out as a whole projection's.
void tst_KZMeshProjection::movedVerticesProjectionEqualsWholeOne()
{
    QFETCH(int, change);
    QFETCH(bool, movedOnly);
    auto cam = camera(KZCameraNode::Perspective);
    auto other = camera(KZCameraNode::Front);
    auto mesh = grid(6);
    for (int v = 0; v < mesh->vertexCount(); ++v)
        mesh->setVertexPosition(v, mesh->vertexPosition(v) * 30.0f);
    // This whole projection is the baseline: the later call may skip a vertex only if the fields
    // written here still hold for it.
    updated(mesh.get())->projectVertices(cam.get());
    // Marks the mesh dirty but does not update it, so each case decides whether and when the move
    // is taken in.
    const auto move = [&](int v) {
        mesh->setVertexPosition(v, mesh->vertexPosition(v) + Vector3(0, 0, 5));
        mesh->setDirty(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData);
    };
    move(8);
    switch (ScreenChange(change)) {
    case ScreenMoves:
        mesh->update(mesh->dirty());
        break;
    case ScreenTwoUpdates:
        mesh->update(mesh->dirty());
        // The selection update has no moved vertex of its own. It must not make the mesh forget
        // vertex 8 from the first update, as both 8 and 30 need projecting at the end.
        mesh->setVertexFlags(20, KZVertex::Selected);
        mesh->update(mesh->dirty());
        move(30);
        mesh->update(mesh->dirty());
        break;
    case ScreenPending:
        break;
    case ScreenOtherCamera:
        mesh->update(mesh->dirty());
        // The new camera is built before the assignment destroys the old one, so the two are
        // distinct objects with distinct addresses.
        cam = camera(KZCameraNode::Right);
        break;
    case ScreenViewport:
        mesh->update(mesh->dirty());
        // Halving the width moves the view centre from x = 320 to 160, so the fields of unmoved
        // vertices are stale as well.
        cam->setViewportSize(320, 480);
        cam->updateMatrices();
        break;
    case ScreenTopology:
        mesh->removeFace(0);
        mesh->setDirty(KZMeshNode::DirtyAll);
        mesh->update(mesh->dirty());
        break;
    case ScreenWrittenElsewhere:
        mesh->update(mesh->dirty());
        // Goes through the setter, which must make the next projection a whole one. The sentinel
        // below is written straight into the vertex instead, and in the moved-only rows it has to
        // go unnoticed.
        mesh->setVertexScreen(40, Vector3(1, 2, 3));
        break;
    case ScreenFacingTest:
        mesh->update(mesh->dirty());
        // The facing test writes the screen fields of the corners it projects, here under the
        // front camera, so the fields no longer all belong to one camera.
        mesh->isFaceFacingCamera(other.get(), 14);
        break;
    }
    // A field no projection writes, on a vertex that did not move.
    const Vector3 sentinel(-7, -7, -7);
    const int still = mesh->vertexCount() - 1;
    mesh->vertexAt(still)->screen = sentinel;
    mesh->projectMovedVertices(cam.get());
    // Compares in both directions: the sentinel must survive when only moved vertices are
    // projected, and must be overwritten when every vertex is.
    QCOMPARE(mesh->vertexAt(still)->screen == sentinel, movedOnly);

    // Copied now because the whole projection below overwrites the fields it is compared with.
    QVector<Vector3> screens;
    for (int v = 0; v < mesh->vertexCount(); ++v)
        screens << mesh->vertexAt(v)->screen;
    // In the pending row the move has still not been updated at this point.
    if (mesh->dirty())
        mesh->update(mesh->dirty());
    mesh->projectVertices(cam.get());
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        // In the moved-only rows the unmoved vertex still held the sentinel when copied, so it is
        // left out. The others must match bit for bit, without tolerance: both paths have to do
        // the same arithmetic.
        if (v != still || !movedOnly)
            QVERIFY2(std::memcmp(&screens.at(v), &mesh->vertexAt(v)->screen, sizeof(Vector3)) == 0,
                     qPrintable(QStringLiteral("vertex %1").arg(v)));
    }
}

// |w| keeps a point behind the eye on the side of the view where it lies, where the camera's
// own projection (signed w) mirrors it through the centre; the depth keeps the signed w.
void tst_KZMeshProjection::pointBehindEyeStaysOnItsSide()
{
    const auto cam = camera(KZCameraNode::Perspective);
    const Vector3 eye = cam->eyePosition();
    const Vector3 f = forward(*cam);
    // A point in front, right of the centre and above it, and its twin as far behind the eye.
    const Vector3 front = cam->unproject(Vector3(500, 100, 0.5f));
    // The direction has unit length, so the dot product is the distance in front of the eye.
    // Taking off twice that reflects the point: 3 units in front becomes 3 - 6 = -3, with the
    // sideways offset unchanged.
    const float along = (front - eye).dot(f);
    const Vector3 behind = front - f * (2.0f * along);

    auto mesh = triangle();
    mesh->setVertexPosition(0, front);
    mesh->setVertexPosition(1, behind);
    updated(mesh.get())->projectVertices(cam.get());

    const Vector3 s = mesh->vertexAt(1)->screen;
    QVERIFY2(s.x > 320.0f && s.y < 240.0f, zvm::describe(s).constData());
    // With signed w the twin of (500, 100) comes out near (140, 380), since the offsets 180 and
    // -140 from the centre change sign. With |w| it stays near (500, 100).
    const Vector3 mirrored = cam->project(behind);
    QVERIFY(mirrored.x < 320.0f && mirrored.y > 240.0f);
    // The tolerance is relative because a depth behind the eye need not lie between 0 and 1.
    QVERIFY(std::fabs(s.z - mirrored.z) <= 1e-4f * std::fabs(mirrored.z));
    // The front point was unprojected at depth 0.5, so it stays below 1 and its twin must exceed
    // 1. Depth is thus what still tells the two apart, now that x and y agree.
    QVERIFY((s.z > 1.0f) != (mesh->vertexAt(0)->screen.z > 1.0f));
}

void tst_KZMeshProjection::faceFacingFollowsNormal_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("reverse");
    QTest::newRow("perspective") << int(KZCameraNode::Perspective) << false;
    QTest::newRow("top") << int(KZCameraNode::Top) << false;
    QTest::newRow("bottom") << int(KZCameraNode::Top) << true;
    QTest::newRow("front") << int(KZCameraNode::Front) << false;
    QTest::newRow("back") << int(KZCameraNode::Front) << true;
    QTest::newRow("right") << int(KZCameraNode::Right) << false;
}

// A cube face faces the viewer exactly when its normal points towards the eye; the screen-field
// test answers the same after a projection (front mode on).
void tst_KZMeshProjection::faceFacingFollowsNormal()
{
    QFETCH(int, kind);
    QFETCH(bool, reverse);
    const auto cam = camera(kind);
    cam->setReverse(reverse);
    cam->updateMatrices();
    cam->viewOptions()->frontMode = true;
    auto mesh = cube();
    // Turned a little so that no face is seen edge-on by an orthographic view.
    zvm::Quaternion turn;
    turn.setRotate(1.0f, 2.0f, 0.5f, 0.3f);
    for (int v = 0; v < mesh->vertexCount(); ++v)
        mesh->setVertexPosition(v, (mesh->vertexPosition(v) * 50.0f) * turn);
    updated(mesh.get());
    QVector<bool> towards;
    for (const KZFace *face : mesh->faces()) {
        // An orthographic view looks along one direction; a perspective one from the eye.
        const Vector3 toEye = cam->isOrtho() ? cam->eyePosition() - cam->target()
                                             : cam->eyePosition() - mesh->faceCenter(face);
        towards.append(mesh->faceNormal(face).dot(toEye) > 0.0f);
    }
    // Guards the setup: three of the six faces must be turned towards the eye, so both answers are
    // exercised in each row.
    QCOMPARE(towards.count(true), 3);
    // Runs before any whole projection, because this test projects the corners it needs by itself.
    // The front-facing test below relies on the stored screen fields, so projectVertices() has to
    // come first.
    for (int f = 0; f < mesh->faceCount(); ++f)
        QCOMPARE(mesh->isFaceFacingCamera(cam.get(), f), towards.at(f));
    mesh->projectVertices(cam.get());
    for (int f = 0; f < mesh->faceCount(); ++f)
        QCOMPARE(mesh->isFaceFrontFacing(cam.get(), f), towards.at(f));
}

// Faces with fewer than three corners have no winding and count as facing. A face with a corner
// index that has no vertex, or a removed face, does not.
void tst_KZMeshProjection::faceFacingSmallFaces()
{
    const auto cam = camera(KZCameraNode::Front);
    KZMeshNode mesh;
    mesh.appendVertex({1, 2, 0});
    mesh.appendVertex({3, 4, 0});
    const int line = addFace(mesh, {0, 1});
    const int point = addFace(mesh, {1});
    // Only vertices 0 and 1 exist, so corner 9 refers to nothing.
    const int missing = addFace(mesh, {0, 1, 9});
    const int empty = addFace(mesh, {0, 1});
    mesh.removeFace(empty);

    QVERIFY(mesh.isFaceFacingCamera(cam.get(), line));
    // The mesh was never projected as a whole, so these fields can only come from the facing test
    // just made.
    QVERIFY_WITHIN(mesh.vertexAt(0)->screen, cam->project({1, 2, 0}), 1e-3f);
    QVERIFY_WITHIN(mesh.vertexAt(1)->screen, cam->project({3, 4, 0}), 1e-3f);
    QVERIFY(mesh.isFaceFacingCamera(cam.get(), point));
    QVERIFY(!mesh.isFaceFacingCamera(cam.get(), missing));
    QVERIFY(!mesh.isFaceFacingCamera(cam.get(), empty));
}

// A bow-tie quad on screen: its first triangle (0, 1, 2) runs anticlockwise, its second
// (0, 2, 3) clockwise, so it counts as facing; the fourth corner is projected only then.
void tst_KZMeshProjection::quadFacingBySecondTriangle()
{
    const auto cam = camera(KZCameraNode::Front);
    // The front view looks along +z from z = -500: world +x shows to the right, +y upwards.
    KZMeshNode mesh;
    mesh.appendVertex({0, 0, 0});
    mesh.appendVertex({10, 0, 0});
    mesh.appendVertex({10, 10, 0});
    mesh.appendVertex({0, 10, 0});
    // From the first corner, the world x-y cross products of the two triangles are (10, 10) x (10,
    // 0) = -100 and (10, 0) x (0, 10) = 100. For the facing quad both are 100, for the one turned
    // away both are -100.
    const int tie = addFace(mesh, {0, 2, 1, 3});
    const int away = addFace(mesh, {0, 3, 2, 1});
    const int facing = addFace(mesh, {0, 1, 2, 3});
    const Vector3 sentinel(-7, -7, -7);

    mesh.vertexAt(3)->screen = sentinel;
    QVERIFY(mesh.isFaceFacingCamera(cam.get(), facing));
    // The first triangle already settles the answer, so vertex 3 stays untouched. This check must
    // precede the next face, which has vertex 3 as its second corner.
    QCOMPARE(mesh.vertexAt(3)->screen, sentinel);
    QVERIFY(!mesh.isFaceFacingCamera(cam.get(), away));
    QVERIFY(mesh.isFaceFacingCamera(cam.get(), tie));
    QVERIFY_WITHIN(mesh.vertexAt(3)->screen, cam->project({0, 10, 0}), 1e-3f);
}

// The first face is (0, 1, 2) and runs its shared edge as 1 to 2. A neighbour wound the same way
// round runs it as 2 to 1; one that also runs 1 to 2 is flipped, and its index is expected. -1
// means none was found.
void tst_KZMeshProjection::flippedNeighbour_data()
{
    QTest::addColumn<QVector<qint32>>("second");
    QTest::addColumn<int>("expected");
    QTest::newRow("opposite directions") << QVector<qint32>{2, 1, 3} << -1;
    QTest::newRow("same direction") << QVector<qint32>{1, 2, 3} << 1;
    QTest::newRow("quad, same direction") << QVector<qint32>{3, 1, 2, 4} << 1;
    QTest::newRow("no shared edge") << QVector<qint32>{3, 4, 5} << -1;
}

void tst_KZMeshProjection::flippedNeighbour()
{
    QFETCH(QVector<qint32>, second);
    QFETCH(int, expected);
    KZMeshNode mesh;
    for (int i = 0; i < 6; ++i)
        mesh.appendVertex({float(i), float(i % 2), 0});
    addFace(mesh, {0, 1, 2});
    mesh.appendFace(second.size(), second.constData());
    updated(&mesh);
    QCOMPARE(mesh.findFlippedNeighbour(0), expected);
    // The relation is mutual: if face 0 finds face 1, then face 1 must find face 0, and otherwise
    // neither finds any.
    QCOMPARE(mesh.findFlippedNeighbour(1), expected < 0 ? -1 : 0);
}

void tst_KZMeshProjection::angleBetweenDegrees_data()
{
    QTest::addColumn<Vector3>("a");
    QTest::addColumn<Vector3>("b");
    QTest::addColumn<float>("degrees");
    QTest::newRow("perpendicular") << Vector3(1, 0, 0) << Vector3(0, 1, 0) << 90.0f;
    QTest::newRow("itself") << Vector3(1, 2, 3) << Vector3(1, 2, 3) << 0.0f;
    QTest::newRow("negation") << Vector3(1, 2, 3) << Vector3(-1, -2, -3) << 180.0f;
    QTest::newRow("zero vector") << Vector3(0, 0, 0) << Vector3(0, 1, 0) << 0.0f;
    QTest::newRow("lengths ignored") << Vector3(3, 0, 0) << Vector3(0.5f, 0.5f, 0) << 45.0f;
}

void tst_KZMeshProjection::angleBetweenDegrees()
{
    QFETCH(Vector3, a);
    QFETCH(Vector3, b);
    QFETCH(float, degrees);
    // The leading :: is needed, as the plain name would find this test slot. The tolerance is
    // strict near 0 and 180 degrees, where a cosine off by 6e-8 already means about 0.02 degrees.
    QVERIFY(std::fabs(::angleBetweenDegrees(a, b) - degrees) < 1e-4f);
}

void tst_KZMeshProjection::clearHotFlagsSkipsHiddenUnselectedDeleted()
{
    // All four start with identical flags. The first stays eligible, while the others are then
    // hidden, deselected and deleted in turn, each differing from it in one respect.
    std::unique_ptr<KZMeshNode> meshes[4] = {quad(), quad(), quad(), quad()};
    for (auto &mesh : meshes) {
        updated(mesh.get());
        mesh->setSelected(true);
        mesh->setVertexFlags(0, KZVertex::Hot | KZVertex::Selected);
        mesh->setEdgeFlags(mesh->findEdge(0, 1), KZEdge::Hot | KZEdge::HotThroughFace);
        mesh->setFaceFlags(0, KZFace::Hot | KZFace::Selected);
        mesh->setCornerFlags(0, 2, KZFace::CornerHot | KZFace::CornerLocked);
        mesh->clearChanged();
        mesh->update(mesh->dirty());
    }
    meshes[1]->setVisible(false);
    meshes[2]->setSelected(false);
    meshes[3]->setDeleted(true);

    // The null entry must be passed over without harm.
    clearHotFlags({meshes[0].get(), nullptr, meshes[1].get(), meshes[2].get(), meshes[3].get()});

    const KZMeshNode &cleared = *meshes[0];
    // Only the hot bits go: selection and the corner lock survive, and the edge drops to 0 because
    // it carried nothing but its two hot bits.
    QCOMPARE(cleared.vertexAt(0)->flags, quint8(KZVertex::Selected));
    QCOMPARE(cleared.findEdge(0, 1)->flags, quint8(0));
    QCOMPARE(cleared.faceAt(0)->flags, quint8(KZFace::Selected));
    QCOMPARE(cleared.faceAt(0)->cornerFlags[2], quint8(KZFace::CornerLocked));
    QVERIFY(cleared.changed() & KZMeshNode::RenderVertexData);
    for (int i = 1; i < 4; ++i) {
        const KZMeshNode &kept = *meshes[i];
        QCOMPARE(kept.vertexAt(0)->flags, quint8(KZVertex::Hot | KZVertex::Selected));
        QCOMPARE(kept.findEdge(0, 1)->flags, quint8(KZEdge::Hot | KZEdge::HotThroughFace));
        QCOMPARE(kept.faceAt(0)->flags, quint8(KZFace::Hot | KZFace::Selected));
        QCOMPARE(kept.faceAt(0)->cornerFlags[2], quint8(KZFace::CornerHot | KZFace::CornerLocked));
    }
}

// Without arguments it walks the meshes of the node tree.
void tst_KZMeshProjection::clearHotFlagsOfTheDocument()
{
    m_settings.reset();
    clearHotFlags();  // no project: nothing happens
    kzscene::Document doc(kzscene::Headless);
    KZMeshNode *meshes[2] = {doc.addMesh(), doc.addMesh()};
    for (KZMeshNode *mesh : meshes) {
        mesh->appendVertex({});
        mesh->setSelected(true);
        mesh->setVertexFlags(0, KZVertex::Hot);
    }
    meshes[1]->setVisible(false);
    // Hiding a mesh does not deselect it, so the second mesh keeping its hot flag below is due to
    // its visibility alone.
    QCOMPARE(doc.project()->selectedNodes().size(), 2);

    clearHotFlags();
    QCOMPARE(meshes[0]->vertexAt(0)->flags, quint8(0));
    QCOMPARE(meshes[1]->vertexAt(0)->flags, quint8(KZVertex::Hot));
}

void tst_KZMeshProjection::selectedOrOwnerSelected()
{
    KZMeshNode mesh;
    QVERIFY(!mesh.isSelectedOrOwnerSelected());
    mesh.setSelected(true);
    QVERIFY(mesh.isSelectedOrOwnerSelected());
    mesh.setSelected(false);

    KZModifierNode modifier;
    // The mesh itself is deselected by now, so the answer depends on the owner alone.
    mesh.setOwner(&modifier);
    QVERIFY(!mesh.isSelectedOrOwnerSelected());
    modifier.setSelected(true);
    QVERIFY(mesh.isSelectedOrOwnerSelected());

    // Only a modifier owner counts.
    KZMeshNode other;
    other.setSelected(true);
    mesh.setOwner(&other);
    QVERIFY(!mesh.isSelectedOrOwnerSelected());
}

// The class is declared in a .cpp file, so the moc output for its Q_OBJECT macro has to be
// included here, after the class.
KZ_TEST(tst_KZMeshProjection)
#include "tst_kzmeshprojection.moc"
