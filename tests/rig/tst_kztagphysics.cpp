/*
 * Checks the display shapes of rigid body and joint tags and how they are placed on a bone. A
 * body's settings go in as one data struct with a flag that decides whether the shape is built
 * again, and the tests then read the vertices of the display mesh. Sizes and centres are judged
 * from distances and bounding boxes, not from vertex order. The bone tests append the tags, set a
 * pose, and refresh the shapes before measuring, since body and joint are redrawn by separate
 * calls.
 */
#include "kztest.h"
#include "kznear.h"

#include "mesh/kzmeshnode.h"
#include "rig/kzbone.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "scene/kznodetype.h"

#include <QVector3D>

#include <cmath>

using kztest::near;
using zvm::Vector3;

namespace {

// The data tables hold QVector3D, a type Qt's metatype system already knows, and the tests convert
// it here for the mesh code.
Vector3 vec(const QVector3D &v)
{
    return Vector3(v.x(), v.y(), v.z());
}

// The display mesh's vertex positions.
QVector<Vector3> positions(const KZMeshNode *mesh)
{
    QVector<Vector3> points;
    for (int i = 0; i < mesh->vertexCount(); ++i)
        points.append(mesh->vertexPosition(i));
    return points;
}

struct Box
{
    // Starting inverted lets the first point set both ends. An empty list leaves min at 1e9 and
    // max at -1e9, so callers should pass at least one point.
    Vector3 min{1e9f, 1e9f, 1e9f};
    Vector3 max{-1e9f, -1e9f, -1e9f};
};

Box bounds(const QVector<Vector3> &points)
{
    Box box;
    for (const Vector3 &p : points) {
        for (int a = 0; a < 3; ++a) {
            box.min[a] = qMin(box.min[a], p[a]);
            box.max[a] = qMax(box.max[a], p[a]);
        }
    }
    return box;
}

// 90 degrees about x: the bone axis (0, 0, -1) turns to (0, 1, 0).
const zvm::Quaternion kQuarterX(std::sqrt(0.5f), std::sqrt(0.5f), 0.0f, 0.0f);

} // namespace

class tst_KZTagPhysics : public QObject
{
    Q_OBJECT
private slots:
    void newBodyIsASphereInGroupZero()
    {
        KZTagRigidBody body;
        QCOMPARE(body.nodeType(), quint32(N_TAGRIGID));
        QCOMPARE(body.name(), QStringLiteral("RigidBody"));
        QCOMPARE(body.exportNumber(), -1);
        const KZRigidBodyData data = body.rigidBodyData();
        QCOMPARE(data.shapeType, qint32(KZRigidBodyData::Sphere));
        QVERIFY(data.size == Vector3(10.0f, 10.0f, 10.0f));
        QVERIFY(data.spareFlag);
        QCOMPARE(body.displayMesh()->vertexCount(), 62);
        QCOMPARE(body.displayMesh()->faceCount(), 70);
        // size.x is 10 and the sphere treats it as a diameter, so the vertices lie 5 from the
        // origin.
        for (const Vector3 &p : positions(body.displayMesh()))
            QVERIFY2(near(p.length(), 5.0f, 1e-4f), qPrintable(QString::number(p.length())));
        const zvm::Vector4 colour = body.displayMesh()->overrideColor(KZTagRigidBody::ColorSlot);
        QVERIFY(near(Vector3(colour.x, colour.y, colour.z), Vector3(1.0f, 212 / 255.0f, 127 / 255.0f), 1e-6f));
        QVERIFY(near(colour.w, 224 / 255.0f, 1e-6f));
    }

    // Each shape as the display draws it, its settings given to a body without a bone.
    void shapes_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<QVector3D>("size");
        QTest::addColumn<int>("vertices");
        QTest::addColumn<float>("radius");       // distance to the nearest centre, or < 0
        QTest::addColumn<float>("centres");      // the centres lie at z = +-centres
        QTest::addColumn<QVector3D>("extent");   // half the bounding box
        // An extent of -1 marks an axis that is not checked.
        QTest::newRow("sphere") << 0 << QVector3D(10, 10, 10) << 62 << 5.0f << 0.0f << QVector3D(-1, -1, 5);
        // Only size.x counts for a sphere: 30 gives radius 15, and the 1s in y and z change
        // nothing.
        QTest::newRow("large sphere") << 0 << QVector3D(30, 1, 1) << 62 << 15.0f << 0.0f << QVector3D(-1, -1, 15);
        // The radius is size.x / 2 = 5 and the cap centres lie at size.y / 4 = 10, so the shape
        // reaches 10 + 5 = 15 along z.
        QTest::newRow("capsule") << 2 << QVector3D(10, 40, 10) << 62 << 5.0f << 10.0f << QVector3D(-1, -1, 15);
        // The box swaps two axes: size (2, 4, 6) has half extents (1, 3, 2), with size.z drawn
        // along y and size.y along z.
        QTest::newRow("box") << 1 << QVector3D(2, 4, 6) << 8 << -1.0f << 0.0f << QVector3D(1, 3, 2);
    }
    void shapes()
    {
        QFETCH(int, shape);
        QFETCH(QVector3D, size);
        QFETCH(int, vertices);
        QFETCH(float, radius);
        QFETCH(float, centres);
        QFETCH(QVector3D, extent);
        KZTagRigidBody body;
        KZRigidBodyData data = body.rigidBodyData();
        data.shapeType = shape;
        data.size = vec(size);
        body.setRigidBodyData(data, true);
        const QVector<Vector3> points = positions(body.displayMesh());
        QCOMPARE(points.size(), vertices);
        // The box row has a negative radius and skips this part, as its corners are not at a fixed
        // distance from a centre.
        if (radius >= 0.0f) {
            int upper = 0;
            for (const Vector3 &p : points) {
                const float up = (p - Vector3(0.0f, 0.0f, centres)).length();
                const float down = (p - Vector3(0.0f, 0.0f, -centres)).length();
                // Taking the nearer centre handles both caps in one test. For a sphere the two
                // centres are the same point.
                QVERIFY2(near(qMin(up, down), radius, 1e-3f), qPrintable(QString::number(qMin(up, down))));
                upper += p.z > 0.0f ? 1 : 0;
            }
            // Half of the 62 vertices must lie above z = 0. The distance check alone would also
            // accept a shape with all its vertices on one cap.
            QCOMPARE(upper, 31);
        }
        const Box box = bounds(points);
        for (int a = 0; a < 3; ++a) {
            if (extent[a] < 0.0f)
                continue;
            QVERIFY2(near(box.max[a], extent[a], 1e-4f) && near(box.min[a], -extent[a], 1e-4f),
                     qPrintable(QStringLiteral("axis %1: %2 .. %3").arg(a).arg(box.min[a]).arg(box.max[a])));
        }
    }

    // The colour follows the group only when the shape is built again.
    void groupRecoloursOnRebuild()
    {
        KZTagRigidBody body;
        KZRigidBodyData data = body.rigidBodyData();
        data.group = 7;
        // With false the new group is stored but nothing is built, so both the body's colour and
        // the mesh's colour stay those of group 0.
        body.setRigidBodyData(data, false);
        QVERIFY(body.color() == KZTagRigidBody::groupColor(0));
        QVERIFY(body.displayMesh()->overrideColor(KZTagRigidBody::ColorSlot) == KZTagRigidBody::groupColor(0));
        // The data is the same as before, so the rebuild must follow from the flag and not from a
        // difference in the settings.
        body.setRigidBodyData(data, true);
        QVERIFY(body.color() == KZTagRigidBody::groupColor(7));
        QVERIFY(body.displayMesh()->overrideColor(KZTagRigidBody::ColorSlot) == KZTagRigidBody::groupColor(7));
        QVERIFY(near(Vector3(body.color().x, body.color().y, body.color().z), Vector3(1.0f, 64 / 255.0f, 0.0f), 1e-6f));
        // The shape and rigid type setters alone rebuild nothing.
        body.setShapeType(KZRigidBodyData::Box);
        // A box would have 8 vertices. The count of 62 shows that the sphere is still being
        // displayed.
        QCOMPARE(body.displayMesh()->vertexCount(), 62);
    }

    void jointIsACubeOfTheDrawnSize()
    {
        KZTagJoint joint;
        QCOMPARE(joint.nodeType(), quint32(N_TAGJOINT));
        QCOMPARE(joint.name(), QStringLiteral("Joint"));
        QVERIFY(!joint.connectionA() && !joint.connectionB());
        // The argument is half the edge length: 0.5 gives a cube from -0.5 to 0.5. The joint has
        // no bone, so it sits at the origin.
        joint.updateMesh(0.5f);
        const QVector<Vector3> points = positions(joint.displayMesh());
        QCOMPARE(points.size(), 8);
        QCOMPARE(joint.displayMesh()->faceCount(), 6);
        // Each coordinate must be 0.5 from zero on either side. The bounds below then prove that
        // both signs occur on each axis.
        for (const Vector3 &p : points) {
            for (int a = 0; a < 3; ++a)
                QVERIFY(near(std::fabs(p[a]), 0.5f, 1e-6f));
        }
        const Box box = bounds(points);
        QVERIFY(near(box.min, Vector3(-0.5f, -0.5f, -0.5f), 1e-6f) && near(box.max, Vector3(0.5f, 0.5f, 0.5f), 1e-6f));
    }

    // A body and a joint on a bone follow its rest transform and its world pose.
    void shapesFollowTheBone_data()
    {
        QTest::addColumn<bool>("turned");
        QTest::addColumn<QVector3D>("worldMove");
        QTest::addColumn<QVector3D>("bodyCentre");
        QTest::addColumn<QVector3D>("jointCentre");
        // The body sits 10 along the bone axis from the head (1, 2, 3); the joint 4 above it.
        QTest::newRow("rest") << false << QVector3D() << QVector3D(1, 2, -7) << QVector3D(1, 6, 3);
        // The turn takes the body's offset (0, 0, -10) to (0, 10, 0), so its centre is (1, 2 + 10,
        // 3). The joint stays at (1, 6, 3), because its offset is not turned by the bone's rest
        // rotation.
        QTest::newRow("turned rest") << true << QVector3D() << QVector3D(1, 12, 3) << QVector3D(1, 6, 3);
        // The pose adds 5 in x after the rest transform, moving the body from (1, 12, 3) to (6,
        // 12, 3) and the joint from (1, 6, 3) to (6, 6, 3).
        QTest::newRow("world pose") << true << QVector3D(5, 0, 0) << QVector3D(6, 12, 3) << QVector3D(6, 6, 3);
    }
    void shapesFollowTheBone()
    {
        QFETCH(bool, turned);
        QFETCH(QVector3D, worldMove);
        QFETCH(QVector3D, bodyCentre);
        QFETCH(QVector3D, jointCentre);
        KZBone bone;
        bone.translation = Vector3(1.0f, 2.0f, 3.0f);
        if (turned)
            bone.rotation = kQuarterX;
        auto *body = new KZTagRigidBody;
        bone.appendTag(body);
        KZRigidBodyData data = body->rigidBodyData();
        data.shapeType = KZRigidBodyData::Box;
        data.size = Vector3(2.0f, 4.0f, 6.0f);
        // The position is relative to the bone's head, and -z is the bone axis, so this lies 10
        // along the bone.
        data.position = Vector3(0.0f, 0.0f, -10.0f);
        body->setRigidBodyData(data, true);
        auto *joint = new KZTagJoint;
        bone.appendTag(joint);
        joint->setPosition(Vector3(0.0f, 4.0f, 0.0f));
        KZTransformSRT pose;
        pose.translation = vec(worldMove);
        bone.setWorldPoseSRT(pose);
        // The pose was set after the body had been built, so its shape has to be placed again. The
        // joint is drawn by its own call, which must also come after the pose.
        bone.updateShape();
        joint->updateMesh(1.0f);

        const Box box = bounds(positions(body->displayMesh()));
        QVERIFY2(near((box.min + box.max) * 0.5f, vec(bodyCentre), 1e-4f),
                 qPrintable(QStringLiteral("%1 %2 %3").arg((box.min.x + box.max.x) / 2).arg((box.min.y + box.max.y) / 2).arg((box.min.z + box.max.z) / 2)));
        // The box's y extent (size.z) turns with the bone: along z at rest, along y when turned.
        const Vector3 span = box.max - box.min;
        // The turn is about x, so the width of 2 is the same in all three rows while the 6 and the
        // 4 trade places between y and z.
        QVERIFY(near(span.x, 2.0f, 1e-4f));
        QVERIFY(near(turned ? span.z : span.y, 6.0f, 1e-4f));
        QVERIFY(near(turned ? span.y : span.z, 4.0f, 1e-4f));
        const Box cube = bounds(positions(joint->displayMesh()));
        QVERIFY(near((cube.min + cube.max) * 0.5f, vec(jointCentre), 1e-4f));
        // worldPosition() gives the rest position: it stays at (1, 6, 3) in the posed row too,
        // where the drawn cube is centred at x = 6.
        QVERIFY(near(joint->worldPosition(), Vector3(1.0f, 6.0f, 3.0f), 1e-6f));
    }

    void clonesKeepSettings()
    {
        // The bone is declared first so that it outlives the clones made for it, which hold it as
        // their owner. In the same way the source body outlives the joint that points to it.
        KZBone bone;
        bone.translation = Vector3(0.0f, 50.0f, 0.0f);
        KZTagRigidBody source;
        source.setName(QStringLiteral("Head"));
        KZRigidBodyData data = source.rigidBodyData();
        data.shapeType = KZRigidBodyData::Capsule;
        data.group = 4;
        data.mass = 3.0f;
        data.collisionMask = 0xffff0003u;
        source.setRigidBodyData(data, true);
        std::unique_ptr<KZTagBase> copy = source.clone(&bone);
        auto *body = qobject_cast<KZTagRigidBody *>(copy.get());
        QVERIFY(body);
        QCOMPARE(body->name(), QStringLiteral("Head"));
        // The whole struct is compared, so mass and collision mask are covered along with the
        // shape and group.
        QVERIFY(body->rigidBodyData() == data);
        QCOMPARE(body->owner(), &bone);
        QVERIFY(body->color() == KZTagRigidBody::groupColor(4));
        // Built and placed on the target bone.
        const Box box = bounds(positions(body->displayMesh()));
        // The size is still the default 10, so the capsule has radius 5 and cap centres at 10 / 4
        // = 2.5. The clone already has this shape although the test never calls for an update.
        QVERIFY(near(box.max.z, 5.0f + 2.5f, 1e-4f));
        // The source has no bone and is centred on the origin. A centre at y = 50 shows that the
        // clone was placed on the target bone.
        QVERIFY(near((box.min.y + box.max.y) * 0.5f, 50.0f, 1e-4f));

        KZTagJoint joint;
        KZJointData settings = joint.jointData();
        // The connection is a plain pointer to a body. Cloning the joint copies that pointer, so
        // the clone refers to the same source body and not to the copy made above.
        settings.connectionA = &source;
        settings.angularLimit[1] = 30.0f;
        joint.setJointData(settings, true);
        std::unique_ptr<KZTagBase> jointCopy = joint.clone(&bone);
        auto *copied = qobject_cast<KZTagJoint *>(jointCopy.get());
        QVERIFY(copied && copied->jointData() == settings);
        QCOMPARE(copied->connectionA(), &source);
    }
};

KZ_TEST(tst_KZTagPhysics)
#include "tst_kztagphysics.moc"
