/*
 * Tests the geometry behind moving, rotating and scaling: the conversion from world to local
 * space, transforms of a whole mesh, and transforms of the selected vertices. The transforms share
 * one rule, which is that positions are computed from a saved start, not from the previous result.
 * For a whole mesh storePositions saves that start, and for a selection gatherSelections or
 * gatherSelection does; it has to be called after the vertices are selected and before the first
 * transform. Most checks therefore apply two transforms in a row and expect only the last one to
 * show.
 */
#include "kztest.h"
#include "kzmetatypes.h"
#include "kznear.h"

#include "kzcubedocumentfixture.h"
#include "kzpickfixture.h"

#include "mesh/kzmeshcommit.h"
#include "mesh/kzmeshqueries.h"
#include "mesh/kzmeshtransform.h"
#include "mesh/kzselectionpair.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsolution.h"
#include "scene/kztransformsrt.h"

#include <cmath>

using namespace kzpick;
using zvm::Quaternion;
using zvm::Vector3;


namespace {

// Takes degrees for readable rows, while setRotate and the functions under test take radians.
Quaternion turn(float x, float y, float z, float degrees)
{
    Quaternion q;
    q.setRotate(Vector3(x, y, z), float(degrees * M_PI / 180.0));
    return q;
}

KZTransformSRT srt(const Vector3 &scale, const Quaternion &rotation, const Vector3 &translation)
{
    KZTransformSRT t;
    t.scale = scale;
    t.rotation = rotation;
    t.translation = translation;
    return t;
}

} // namespace

class tst_KZMeshTransform : public QObject, private KZCubeDocumentFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void worldToLocal_data();
    void worldToLocal();
    void transformStoredVertices_data();
    void transformStoredVertices();
    void wholeMeshTransformsStartFromStored();
    void liveTransformsPlaceFromSnapshot_data();
    void liveTransformsPlaceFromSnapshot();
    void pairTargetEndsAtReflectionOfSource();
    void rotationKeepsSymmetryPlane();
    void moveGatheredSelectionSkipsLockedAndUnselected();
};

// Qt Test calls init and cleanup around each data row as well, so every row starts with a newly
// opened document.
void tst_KZMeshTransform::init()
{
    openDocument();
}

void tst_KZMeshTransform::cleanup()
{
    closeDocument();
}

// The point is taken back through translation, rotation and scale, in that order. A scale
// component that is zero or nearly zero gives 0 instead of a division.
void tst_KZMeshTransform::worldToLocal_data()
{
    QTest::addColumn<Vector3>("scale");
    QTest::addColumn<Quaternion>("rotation");
    QTest::addColumn<Vector3>("translation");
    QTest::addColumn<Vector3>("point");
    QTest::addColumn<Vector3>("expected");
    // (3, 5, 9) minus the translation is (2, 4, 8). Divided by the scale this gives 1 and 2 for X
    // and Z, and Y becomes 0.
    QTest::newRow("zero scale component gives 0")
        << Vector3(2, 0, 4) << Quaternion() << Vector3(1, 1, 1) << Vector3(3, 5, 9)
        << Vector3(1, 0, 2);
    QTest::newRow("quarter turn about Z") << Vector3(1, 1, 1) << turn(0, 0, 1, 90) << Vector3()
                                          << Vector3(0, 1, 0) << Vector3(1, 0, 0);
    // (1, 4, 0) minus (1, 0, 0) is (0, 4, 0), the inverse quarter turn makes it (4, 0, 0), and
    // halving gives (2, 0, 0).
    QTest::newRow("all three") << Vector3(2, 2, 2) << turn(0, 0, 1, 90) << Vector3(1, 0, 0)
                               << Vector3(1, 4, 0) << Vector3(2, 0, 0);
    QTest::newRow("scale below epsilon") << Vector3(1e-8f, -1e-8f, 1) << Quaternion() << Vector3()
                                         << Vector3(5, 5, 5) << Vector3(0, 0, 5);
}

void tst_KZMeshTransform::worldToLocal()
{
    QFETCH(Vector3, scale);
    QFETCH(Quaternion, rotation);
    QFETCH(Vector3, translation);
    QFETCH(Vector3, point);
    QFETCH(Vector3, expected);
    // Starts with values no row expects, so that a component left unwritten is noticed. The
    // function must return a reference to this same object.
    Vector3 out(9, 9, 9);
    Vector3 &result = ::worldToLocal(out, srt(scale, rotation, translation), point);
    QCOMPARE(&result, &out);
    QVERIFY2(kztest::within(out, expected, 1e-4f), zvm::describe(out));
}

void tst_KZMeshTransform::transformStoredVertices_data()
{
    QTest::addColumn<Quaternion>("frameRotation");
    QTest::addColumn<Vector3>("frameOrigin");
    QTest::addColumn<Vector3>("stored");  // relative to the frame's origin
    QTest::addColumn<Vector3>("scale");
    QTest::addColumn<Quaternion>("rotation");
    QTest::addColumn<Vector3>("translation");
    QTest::addColumn<Vector3>("expected");  // relative to the frame's origin
    QTest::newRow("identity delta") << turn(1, 2, 3, 40) << Vector3(1, 2, 3) << Vector3(0.5f, -1, 2)
                                    << Vector3(1, 1, 1) << Quaternion() << Vector3()
                                    << Vector3(0.5f, -1, 2);
    // The frame's X axis points along world Y, so a factor of 2 on X doubles the world Y offset:
    // (0, 1, 0) becomes (0, 2, 0).
    QTest::newRow("scale along the frame's X, which is world Y")
        << turn(0, 0, 1, 90) << Vector3(3, 0, 1) << Vector3(0, 1, 0) << Vector3(2, 1, 1)
        << Quaternion() << Vector3() << Vector3(0, 2, 0);
    // The quarter turn about world Z takes (1, 0, 0) to (0, 1, 0), then the translation adds 5 in
    // Z. Turned about the frame's own Z axis, the point would go to (0, 0, 1) instead.
    QTest::newRow("rotation about the frame origin in world axes, then translation")
        << turn(1, 0, 0, 90) << Vector3(1, 1, 1) << Vector3(1, 0, 0) << Vector3(1, 1, 1)
        << turn(0, 0, 1, 90) << Vector3(0, 0, 5) << Vector3(0, 1, 5);
}

void tst_KZMeshTransform::transformStoredVertices()
{
    QFETCH(Quaternion, frameRotation);
    QFETCH(Vector3, frameOrigin);
    QFETCH(Vector3, stored);
    QFETCH(Vector3, scale);
    QFETCH(Quaternion, rotation);
    QFETCH(Vector3, translation);
    QFETCH(Vector3, expected);
    auto mesh = kzmesh::triangle();
    mesh->setVertexPosition(1, frameOrigin + stored);
    // Saves the start that both calls below work from. The dirty mask is cleared so that
    // DirtyGeometry at the end can only come from the transform.
    mesh->storePositions(false);
    mesh->setDirtyMask(0);
    // The frame's scale of 7 must have no influence: just its rotation and origin define the axes
    // and the pivot.
    const KZTransformSRT frame = srt(Vector3(7, 7, 7), frameRotation, frameOrigin);

    // An earlier delta does not accumulate.
    mesh->transformStoredVertices(frame, srt(Vector3(3, 3, 3), turn(0, 1, 0, 30), Vector3(1, 1, 1)));
    mesh->transformStoredVertices(frame, srt(scale, rotation, translation));
    QVERIFY2(kztest::within(mesh->vertexPosition(1), frameOrigin + expected, 1e-4f),
             zvm::describe(mesh->vertexPosition(1)));
    QVERIFY(mesh->dirty() & KZMeshNode::DirtyGeometry);
}

void tst_KZMeshTransform::wholeMeshTransformsStartFromStored()
{
    auto mesh = kzmesh::quad();
    mesh->storePositions(false);
    const Vector3 pivot(1, 0, 0);

    // Vertex 0 lies at (-1, 0, 0) from the pivot, and a quarter turn takes it to (0, -1, 0), so to
    // (1, -1, 0) in the world. The axis has length 5 to show that it need not be normalised.
    mesh->rotateFromStored(pivot, Vector3(0, 0, 5), float(M_PI / 2));
    QVERIFY(kztest::within(mesh->vertexPosition(0), Vector3(1, -1, 0), 1e-4f));
    mesh->rotateFromStored(pivot, Vector3(0, 0, 5), 0.0f);
    QVERIFY2(kztest::within(mesh->vertexPosition(0), Vector3(0, 0, 0), 1e-4f), "back at the stored position");
    // A zero axis cannot be normalised. The mesh has to stay at its stored position rather than
    // fill with NaN.
    mesh->rotateFromStored(pivot, Vector3(), 1.0f);
    QVERIFY2(kztest::within(mesh->vertexPosition(2), Vector3(1, 1, 0), 1e-4f), "a zero axis does not rotate");
    QVERIFY(std::isfinite(mesh->vertexPosition(2).x));

    mesh->rotateFromStoredByQuaternion(pivot, turn(0, 0, 1, 180));
    QVERIFY(kztest::within(mesh->vertexPosition(0), Vector3(2, 0, 0), 1e-4f));

    // Doubling along the frame's X axis, which points along world Y.
    mesh->scaleFromStored(pivot, Vector3(2, 1, 1), turn(0, 0, 1, 90));
    // Vertex 1 lies at (-1, 1, 0) from the pivot and only its Y offset is doubled. Vertex 3 sits
    // on the pivot and does not move.
    QVERIFY(kztest::within(mesh->vertexPosition(1), Vector3(0, 2, 0), 1e-4f));
    QVERIFY(kztest::within(mesh->vertexPosition(3), Vector3(1, 0, 0), 1e-4f));
}

// The amounts are the neutral ones for their operation, so the last move must bring the vertices
// back. With the zero axis any angle has no effect.
void tst_KZMeshTransform::liveTransformsPlaceFromSnapshot_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<float>("amount");  // the last move's angle (radians) or scale factor
    QTest::newRow("rotation back to 0") << "rotate" << 0.0f;
    QTest::newRow("frame rotation back to 0") << "frame" << 0.0f;
    QTest::newRow("scale back to 1") << "scale" << 1.0f;
    QTest::newRow("zero axis") << "zero axis" << 1.0f;
}

void tst_KZMeshTransform::liveTransformsPlaceFromSnapshot()
{
    QFETCH(QString, operation);
    QFETCH(float, amount);
    KZMeshNode *mesh = cubeMesh();
    for (int v = 0; v < 8; ++v)
        mesh->setVertexFlags(v, KZVertex::Selected);
    QVector<Vector3> snapshot;
    for (int v = 0; v < 8; ++v)
        snapshot.append(mesh->vertexPosition(v));
    const Vector3 pivot(0.5f, -2, 1);
    const Quaternion frame = turn(1, 1, 0, 35);

    // Gathered once for both moves, as in a drag. Gathering again in between would make the first
    // result the new start.
    gatherSelections();
    // Runs the row's operation and gives the number of vertices placed. The scale uses different
    // factors per axis, for 0.7 these are 0.7, 0.49 and 1, so a wrong frame cannot go unnoticed.
    auto run = [&](float value) {
        if (operation == QLatin1String("rotate"))
            return rotateGatheredSelectionSymmetric(m_camera.get(), pivot, Vector3(1, 2, 3), value, {});
        if (operation == QLatin1String("frame"))
            return rotateGatheredSelectionInFrame(m_camera.get(), pivot, frame,
                                                  turn(0, 0, 1, value * 180.0f / float(M_PI)), {});
        if (operation == QLatin1String("scale"))
            return scaleGatheredSelectionSymmetric(m_camera.get(), pivot, Vector3(value, value * value, 1),
                                                   frame, {});
        return rotateGatheredSelectionSymmetric(m_camera.get(), pivot, Vector3(), value, {});
    };
    // The first move has to displace the vertices, otherwise the return to the start would prove
    // nothing. The zero axis still counts all 8 as placed although they stay where they are.
    QCOMPARE(run(0.7f), 8);
    if (operation != QLatin1String("zero axis"))
        QVERIFY(!kztest::within(mesh->vertexPosition(0), snapshot.at(0), 1e-4f));
    QCOMPARE(run(amount), 8);
    for (int v = 0; v < 8; ++v)
        QVERIFY2(kztest::within(mesh->vertexPosition(v), snapshot.at(v), 1e-4f), zvm::describe(mesh->vertexPosition(v)));
}

void tst_KZMeshTransform::pairTargetEndsAtReflectionOfSource()
{
    KZMeshNode *mesh = cubeMesh();
    // Vertex 1 (+X side) is the source, vertex 0 its mirror across x = 0; both are selected.
    mesh->setVertexFlags(0, KZVertex::Selected);
    mesh->setVertexFlags(1, KZVertex::Selected);
    // The pair names the mesh, then the target vertex 0, then the source vertex 1.
    const QVector<KZSelectionPair> pairs = {{mesh, 0, 1}};
    gatherSelections();
    const int placed = rotateGatheredSelectionSymmetric(m_camera.get(), Vector3(), Vector3(0, 0, 1),
                                                        float(M_PI / 4), pairs);
    QCOMPARE(placed, 2);
    const Vector3 source = mesh->vertexPosition(1);
    QVERIFY(kztest::within(source, Vector3(std::sqrt(2.0f), 0, -1), 1e-4f));
    // The target takes the mirror image of the source's new position. Rotated on its own, vertex 0
    // would end at (0, -sqrt(2), -1) instead of (-sqrt(2), 0, -1).
    QVERIFY(kztest::within(mesh->vertexPosition(0), mirrorPointAcrossNode(mesh, source), 1e-4f));
    QVERIFY(kztest::within(mesh->vertexPosition(0), Vector3(-std::sqrt(2.0f), 0, -1), 1e-4f));
}

// With symmetry on, a vertex that starts on the mirror plane stays on it, and one that starts
// beside it may reach the plane but not cross it.
void tst_KZMeshTransform::rotationKeepsSymmetryPlane()
{
    m_doc->solution()->editFilter()->symmetry = 1;
    // The threshold for counting as on the plane depends on the camera. It has to be well below
    // the one unit that separates vertex 3 from the plane.
    QVERIFY2(m_camera->pixelScale(16.0f) < 0.5f, "vertex 3 starts outside the threshold");
    KZMeshNode *mesh = cubeMesh();
    // The node is moved: its mirror plane is x = 3.
    mesh->translation = Vector3(3, 0, 0);
    // Vertex positions are in world space here, so x = 3 is on the plane of the moved node.
    mesh->setVertexPosition(2, Vector3(3, 1, 0));   // on the plane
    mesh->setVertexPosition(3, Vector3(4, 0, 0));   // one unit on the positive side
    mesh->setVertexFlags(2, KZVertex::Selected);
    mesh->setVertexFlags(3, KZVertex::Selected);
    gatherSelections();

    // Half a turn about Z through (3, 0, 0) would swap the sides.
    rotateGatheredSelectionSymmetric(m_camera.get(), Vector3(3, 0, 0), Vector3(0, 0, 1),
                                     float(M_PI), {});
    // Vertex 3 would turn from (4, 0, 0) to (2, 0, 0) and is held at x = 3 instead.
    QVERIFY2(std::fabs(mesh->vertexPosition(2).x - 3.0f) < 1e-4f, "stays on the plane");
    QVERIFY2(std::fabs(mesh->vertexPosition(3).x - 3.0f) < 1e-4f, "stops on the plane");
    QVERIFY(kztest::within(mesh->vertexPosition(2), Vector3(3, -1, 0), 1e-4f));

    scaleGatheredSelectionSymmetric(m_camera.get(), Vector3(3, 0, 0), Vector3(3, 3, 3),
                                    Quaternion(), {});
    QVERIFY(std::fabs(mesh->vertexPosition(2).x - 3.0f) < 1e-4f);
    // The selection is not gathered again, so the scale starts from x = 4: one unit from the pivot
    // becomes three, which gives 6. Started from the stopped position at x = 3, the vertex would
    // not move at all.
    QVERIFY(kztest::within(mesh->vertexPosition(3), Vector3(6, 0, 0), 1e-4f));
}

void tst_KZMeshTransform::moveGatheredSelectionSkipsLockedAndUnselected()
{
    KZMeshNode *moved = cubeMesh(QStringLiteral("Moved"));
    KZMeshNode *locked = cubeMesh(QStringLiteral("Locked"));
    KZMeshNode *unselected = cubeMesh(QStringLiteral("Unselected"));
    // All three meshes gather a selected vertex while they are still selected and unlocked. The
    // later changes therefore test the check made by the move itself, not the one made on
    // gathering.
    for (KZMeshNode *mesh : {moved, locked, unselected}) {
        mesh->setSelected(true);
        mesh->setVertexFlags(0, KZVertex::Selected);
        mesh->gatherSelection();
        mesh->setDirtyMask(0);
    }
    locked->setLocked(true);
    unselected->setSelected(false);

    // The two arguments are the start and end point of the move, and their difference (1, 2, 3) is
    // added to the gathered position (-1, -1, -1).
    moveGatheredSelection(Vector3(1, 1, 1), Vector3(2, 3, 4));
    QCOMPARE(moved->vertexPosition(0), Vector3(0, 1, 2));
    QVERIFY(moved->dirty() & KZMeshNode::DirtyGeometry);
    QCOMPARE(locked->vertexPosition(0), Vector3(-1, -1, -1));
    QCOMPARE(unselected->vertexPosition(0), Vector3(-1, -1, -1));

    // Equal points mean no offset, so the vertex returns to its gathered position and does not
    // keep the first move.
    moveGatheredSelection(Vector3(5, 5, 5), Vector3(5, 5, 5));
    QCOMPARE(moved->vertexPosition(0), Vector3(-1, -1, -1));
}

KZ_TEST(tst_KZMeshTransform)
#include "tst_kzmeshtransform.moc"
