/*
 * Checks a single bone: where its head and tail lie at rest and posed, which display meshes it
 * builds, and what a clone takes over. The tests write the bone's public rest fields or hand it a
 * pose, call updateShape() where the positions depend on it, and then read back the derived
 * points. Rest and posed positions are kept apart, so several tests move one and check that the
 * other stays. Node counts are taken from the registry that all live nodes share, as differences
 * from a starting count.
 */
#include "kztest.h"
#include "kzmetatypes.h"
#include "kznear.h"

#include "mesh/kzmeshnode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kznoderegistry.h"

#include <cmath>


using kztest::near;

class tst_KZBone : public QObject
{
    Q_OBJECT
private slots:
    // Rest tail and posed tail relative to the head for rest rotations, length scales and view types.
    void restGeometry_data()
    {
        QTest::addColumn<float>("angleX");
        QTest::addColumn<float>("length");
        QTest::addColumn<int>("viewType");
        QTest::addColumn<zvm::Vector3>("tail");
        // An unrotated bone runs 100 units along negative z from its head.
        QTest::newRow("new bone") << 0.0f << 1.0f << 0 << zvm::Vector3(0, 0, -100);
        QTest::newRow("90 about x") << 90.0f << 1.0f << 0 << zvm::Vector3(0, 100, 0);
        QTest::newRow("90 about x, line") << 90.0f << 1.0f << 2 << zvm::Vector3(0, 100, 0);
        // In view type 1 the tail falls on the head, whatever the rotation.
        QTest::newRow("90 about x, point") << 90.0f << 1.0f << 1 << zvm::Vector3(0, 0, 0);
        // The length scale multiplies the 100 units: 100 * 0.5 = 50.
        QTest::newRow("half length") << 0.0f << 0.5f << 0 << zvm::Vector3(0, 0, -50);
    }
    void restGeometry()
    {
        QFETCH(float, angleX);
        QFETCH(float, length);
        QFETCH(int, viewType);
        QFETCH(zvm::Vector3, tail);
        KZBone bone;
        QCOMPARE(bone.name(), QStringLiteral("Bone"));
        // A head away from the origin shows up any tail that is not computed relative to it.
        const zvm::Vector3 head(3, 4, 5);
        bone.translation = head;
        bone.rotation.setRotate(1, 0, 0, angleX * float(M_PI) / 180.0f);
        bone.lengthScale = length;
        bone.setViewType(viewType);
        // The rest fields are plain members, so the derived positions follow them after this call.
        bone.updateShape();
        QVERIFY(near(bone.restHead(), head, 1e-4f));
        QVERIFY(near(bone.restTail() - head, tail, 1e-3f));
        // No pose has been set, so the posed points must equal the rest points.
        QVERIFY(near(bone.headPosition(), head, 1e-4f));
        QVERIFY(near(bone.tailPosition() - head, tail, 1e-3f));
        if (viewType == 0) {
            // The ring and the fin scale with the body.
            const zvm::Vector3 fin = bone.bodyMesh()->vertexPosition(5) - head;
            // The fin vertex is sqrt(15 * 15 + 10 * 10) = 18.03 from the head at full length, and
            // 9.01 at length scale 0.5.
            QVERIFY(near(fin.length(), 15.0f * std::sqrt(1.0f + 100.0f / 225.0f) * length, 1e-3f));
        }
    }

    // A rig has tens of thousands of bones: a bone is its own node, the visible and lock values it
    // offers as ports, and three display meshes without value nodes of their own, which still
    // redraw on a change of selection.
    void aBoneIsFewNodes()
    {
        // Other nodes may be alive already, so the test compares differences and not totals.
        const int before = KZNodeRegistry::liveCount();
        {
            // The head and tail markers are made when first asked for, both at once.
            KZBone bone;
            // The four are the bone, its two port values and the body mesh; the two markers do not
            // exist yet.
            QCOMPARE(KZNodeRegistry::liveCount() - before, 4);
            QCOMPARE(bone.jointMeshCount(), 0);
            QCOMPARE(bone.nodePorts().size(), 2);
            KZMeshNode *tail = bone.tailMarker();
            // Asking for one marker makes both, which takes the count from 4 to 6.
            QCOMPARE(KZNodeRegistry::liveCount() - before, 6);
            QCOMPARE(bone.jointMeshCount(), 2);
            QCOMPARE(bone.jointMesh(0), bone.headMarker());
            QCOMPARE(bone.jointMesh(1), tail);
            QVERIFY(tail->owner() == &bone);
            for (KZMeshNode *mesh : {bone.bodyMesh(), bone.headMarker(), bone.tailMarker()}) {
                QVERIFY(mesh->nodePorts().isEmpty());
                QCOMPARE(mesh->name(), QStringLiteral("Bone"));
                QVERIFY(mesh->isVisible());
                // The change bits are cleared first, so the bit checked below can come only from
                // the selection.
                mesh->clearChanged();
                mesh->setSelected(true);
                QVERIFY(mesh->changed() & KZMeshNode::RenderVertexData);
            }
            // Asking for the markers again in the loop has made no further nodes.
            QCOMPARE(KZNodeRegistry::liveCount() - before, 6);
        }
        // The bone has left its scope, and its ports and meshes must have gone with it.
        QCOMPARE(KZNodeRegistry::liveCount(), before);
    }

    void worldPoseMovesThePosedHeadOnly()
    {
        KZBone bone;
        KZTransformSRT pose;
        pose.translation = zvm::Vector3(1, 2, 3);
        bone.setWorldPoseSRT(pose);
        bone.updateShape();
        QVERIFY(near(bone.headPosition(), zvm::Vector3(1, 2, 3), 1e-5f));
        // The tail keeps its offset of 100 along negative z from the moved head: 3 - 100 = -97.
        QVERIFY(near(bone.tailPosition(), zvm::Vector3(1, 2, -97), 1e-4f));
        QVERIFY(near(bone.restHead(), zvm::Vector3(0, 0, 0), 0.0f));
    }

    void viewTypeRebuildsOnlyOnAChange()
    {
        KZBone bone;
        KZMeshNode *body = bone.bodyMesh();
        QCOMPARE(body->vertexCount(), 6);
        QCOMPARE(body->faceCount(), 8);
        QCOMPARE(body->faceShaderIndex(0), -6);
        // With the mask at zero, any rebuild by the next call would show as a dirty bit.
        body->setDirtyMask(0);
        bone.setViewType(0);
        QCOMPARE(body->dirty(), quint32(0));
        bone.setViewType(2);
        // View type 2 draws the body as a line: two vertices joined by one face with two corners.
        QCOMPARE(body->vertexCount(), 2);
        QCOMPARE(body->faceCount(), 1);
        QCOMPARE(body->faceCornerCount(0), 2);
        QCOMPARE(bone.headMarker()->vertexCount(), 6);
        QCOMPARE(bone.tailMarker()->faceCount(), 2);
        // The bone is at the origin, so these vertex positions are also the marker sizes: 7 at the
        // head and 10.5 at the tail.
        QVERIFY(near(bone.headMarker()->vertexPosition(3), zvm::Vector3(7, 0, 0), 1e-5f));
        QVERIFY(near(bone.tailMarker()->vertexPosition(1), zvm::Vector3(10.5f, 0, 0), 1e-5f));
    }

    void deformMatrixUsesTheGlobalMatrixHeld()
    {
        KZBone bone;
        bone.translation = zvm::Vector3(10, 20, 30);
        bone.updateShape();
        zvm::Matrix4 global;
        global.setRotation(zvm::Quaternion().setRotate(0, 1, 0, 0.5f));
        global.setTranslation(zvm::Vector3(1, 2, 3));
        bone.setGlobalMatrix(global);
        KZTransformSRT block;
        block.translation = zvm::Vector3(7, 7, 7);
        // This pose block disagrees with the global matrix on purpose; the result below must not
        // contain its 7s.
        bone.setPoseSRT(block);
        zvm::Matrix4 toHead;
        toHead.setTranslation(zvm::Vector3(-10, -20, -30));
        // The rest head is first moved to the origin and then placed by the global matrix, so (10,
        // 20, 30) ends at (1, 2, 3).
        QVERIFY(near(bone.deformMatrix(), zvm::Matrix4::mul(toHead, global), 1e-5f));
        bone.resetPose();
        // After the reset the rest offset must cancel out as well, leaving exactly the identity
        // although the rest head is not at the origin.
        QVERIFY(near(bone.deformMatrix(), zvm::Matrix4(), 0.0f));
    }

    void cloneIsAtRestWithItsSettings()
    {
        KZBoneContainer container;
        KZBone *bone = container.createBone();
        container.addBone(bone);
        KZBone partner;
        bone->symmetricBone = &partner;
        bone->setName(QStringLiteral("arm"));
        bone->floating = true;
        bone->movable = true;
        bone->lengthScale = 2.0f;
        bone->setViewType(2);
        KZBoneLimitHPB limit;
        limit.limits[0] = 1.0f;
        limit.enabled = true;
        bone->setLimitHPB(limit);
        KZTransformSRT pose;
        pose.translation = zvm::Vector3(5, 0, 0);
        bone->setWorldPoseSRT(pose);
        bone->updateShape();

        // The clone belongs to no container, so the test has to own and delete it.
        std::unique_ptr<KZBone> copy(bone->clone(false));
        QCOMPARE(copy->name(), QStringLiteral("arm"));
        QVERIFY(copy->handle() != bone->handle());
        QVERIFY(copy->floating);
        // Unlike floating, the movable flag is not carried over to the copy.
        QVERIFY(!copy->movable);
        QCOMPARE(copy->limitHPB(), limit);
        QCOMPARE(copy->viewType(), 2);
        // Links to other objects are dropped: the container, the parent and the symmetric partner
        // still belong to the source bone alone.
        QVERIFY(!copy->ctrlContainer());
        QVERIFY(!copy->ctrlParent());
        QVERIFY(!copy->symmetricBone);
        // The source is posed at (5, 0, 0), but the copy starts at its rest position.
        QVERIFY(near(copy->headPosition(), zvm::Vector3(0, 0, 0), 0.0f));
        // The length scale of 2 is copied, which gives a tail at 2 * 100.
        QVERIFY(near(copy->tailPosition(), zvm::Vector3(0, 0, -200), 1e-4f));
    }
};

KZ_TEST(tst_KZBone)
#include "tst_kzbone.moc"
