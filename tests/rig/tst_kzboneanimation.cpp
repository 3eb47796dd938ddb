/*
 * Checks how bone keys become poses. Keys are stored in one track per bone name, bindBones() ties
 * the tracks to the bones of the skeleton, and setting a frame on the container writes each bone's
 * local key pose and from it the world pose, parents before children. Hence the usual order in the
 * tests: add the bones, add the keys, bind, set a frame, read the positions. The remaining tests
 * cover the key store itself, the life of tracks when bones are deleted, and a project that drives
 * several skeletons at once.
 */
#include "kznear.h"
#include "kzrigfixture.h"
#include "kztest.h"
#include "kzmetatypes.h"

#include "math/cbezier.h"
#include "rig/kzbone.h"
#include "rig/kzboneanimation.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagboneweight.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <cmath>

using kztest::near;
using zvm::Quaternion;
using zvm::Vector3;

namespace {

// Angles in these tests are in radians; this is the quarter turn.
const float kHalfPi = 1.5707963f;

// A skeleton built without commands; bones get their items under their parent's item.
struct PosedSkeleton
{
    // The head is a position in skeleton space, not an offset from the parent. A parent has to be
    // added before its children, because the child's item is hung under the parent's item.
    KZBone *add(const QString &name, const Vector3 &head, KZBone *parent = nullptr)
    {
        auto *bone = new KZBone;
        bone->setName(name);
        bone->translation = head;
        bone->updateShape();
        kzrig::placeBone(container, bone, parent);
        return bone;
    }
    KZBoneAnimation &keys() { return *container.animation(); }
    KZBoneContainer container;
};

Quaternion about(const Vector3 &axis, float angle)
{
    Quaternion q;
    q.setRotate(axis, angle);
    return q;
}

// The interpolation values keep their defaults, which the tests below treat as straight curves.
KZBoneKey key(const QString &name, quint32 frame, const Vector3 &position = Vector3(),
              const Quaternion &rotation = Quaternion())
{
    KZBoneKey k;
    k.name = name;
    k.frameno = frame;
    k.position = position;
    k.rotation = rotation;
    return k;
}

// Lookups and removals find a key by name and frame alone, so the position and rotation of the key
// passed in do not matter.
KZBoneKey probe(const QString &name, quint32 frame)
{
    return key(name, frame);
}

} // namespace

// QFETCH and addColumn need the vector as a meta type, and the declaration has to stand at global
// scope before its first use.
Q_DECLARE_METATYPE(QVector<KZBoneKey>)

class tst_KZBoneAnimation : public QObject
{
    Q_OBJECT
private slots:
    // Two keys 0 and 10 on a movable root at the origin: translation (0, 0, 0) -> (10, 20, 30) and
    // rotation identity -> 90 degrees about y; the frame, the expected translation and the
    // fraction of the quarter turn.
    void posesBetweenAndAroundKeys_data()
    {
        QTest::addColumn<quint32>("frame");
        QTest::addColumn<QVector<KZBoneKey>>("keys");
        QTest::addColumn<Vector3>("position");
        QTest::addColumn<float>("turn");
        // The tolerance is relative; the checks scale it by 30 for the translation and by a
        // quarter turn for the angle.
        QTest::addColumn<float>("tolerance");
        const Quaternion quarter = about(Vector3(0, 1, 0), kHalfPi);
        KZBoneKey first = key("b", 10, Vector3(1, 2, 3), about(Vector3(0, 1, 0), 0.3f));
        const QVector<KZBoneKey> one{first};
        KZBoneKey a = key("b", 0);
        KZBoneKey b = key("b", 10, Vector3(10, 20, 30), quarter);
        // Curves that would bend the way between the keys are not read at the keys themselves.
        for (float &f : a.interpolation)
            f = 0.9f;
        for (float &f : b.interpolation)
            f = 0.1f;
        const QVector<KZBoneKey> bent{a, b};
        // The later key is still the one with bent curves, yet the motion is expected to be
        // linear: the curves of the earlier key shape the stretch between two keys.
        const QVector<KZBoneKey> linear{key("b", 0), b};

        // A single key holds its pose at every frame, before it as well as after it. Dividing 0.3
        // by the quarter turn expresses its angle in the unit of the turn column.
        QTest::newRow("one key, before it") << 0u << one << Vector3(1, 2, 3) << 0.3f / kHalfPi << 1e-5f;
        QTest::newRow("one key, at it") << 10u << one << Vector3(1, 2, 3) << 0.3f / kHalfPi << 1e-5f;
        QTest::newRow("one key, long after") << 100000u << one << Vector3(1, 2, 3) << 0.3f / kHalfPi << 1e-5f;
        // Exactly on the first key the pose is expected without any rounding, hence the zero
        // tolerance.
        QTest::newRow("first key exactly") << 0u << bent << Vector3() << 0.0f << 0.0f;
        QTest::newRow("last key exactly") << 10u << bent << Vector3(10, 20, 30) << 1.0f << 1e-6f;
        // Past the last key its pose is held and not extrapolated.
        QTest::newRow("after the last key") << 25u << bent << Vector3(10, 20, 30) << 1.0f << 1e-6f;
        QTest::newRow("linear, middle") << 5u << linear << Vector3(5, 10, 15) << 0.5f << 0.03f;
        // Frame 2 of 10 is a fraction of 0.2, so (10, 20, 30) becomes (2, 4, 6) and the turn 0.2
        // of a quarter.
        QTest::newRow("linear, quarter") << 2u << linear << Vector3(2, 4, 6) << 0.2f << 0.03f;
    }
    void posesBetweenAndAroundKeys()
    {
        QFETCH(quint32, frame);
        QFETCH(QVector<KZBoneKey>, keys);
        QFETCH(Vector3, position);
        QFETCH(float, turn);
        QFETCH(float, tolerance);
        PosedSkeleton s;
        KZBone *bone = s.add("b", Vector3());
        // Without this flag the translation of the keys would not be applied.
        bone->movable = true;
        for (const KZBoneKey &k : keys)
            QVERIFY(s.keys().addKey(k));
        // Tracks pose nothing until they are bound, so this has to come after the keys and before
        // the frame is set.
        s.keys().bindBones();
        s.container.setAnimationFrame(frame);

        const KZTransformSRT pose = bone->keySRT();
        // 30 is the largest component used, so a tolerance of 0.03 allows an error of 0.9 here.
        QVERIFY2(near(pose.translation, position, tolerance * 30.0f + 1e-5f), "translation");
        // The rotation turns (0, 0, -1) about y by turn quarter turns.
        Vector3 axis = Vector3(0, 0, -1) * pose.rotation;
        // A turn by t about y takes (0, 0, -1) to a vector with x and z of size sin t and cos t,
        // so atan2 gives t back; the sign is dropped in the check below.
        const float angle = std::atan2(-axis.x, -axis.z);
        QVERIFY2(near(std::fabs(angle), turn * kHalfPi, tolerance * kHalfPi + 1e-5f),
                 qPrintable(QString::number(angle)));
        // Blending two quaternions can shorten the result, which would scale whatever it rotates.
        QVERIFY(near(pose.rotation.length(), 1.0f, 1e-5f));
        // A root's world pose is its keyed pose.
        QVERIFY(near(bone->worldPoseSRT().translation, pose.translation, 1e-4f));
        QVERIFY(near(bone->headPosition(), pose.translation, 1e-4f));
    }

    void positionsFollowTheEasedRotationFraction()
    {
        // The earlier key's rotation curve eases in; its position curves are straight, but they
        // are read at the eased fraction, so the position eases in as well.
        PosedSkeleton s;
        KZBone *bone = s.add("b", Vector3());
        bone->movable = true;
        KZBoneKey a = key("b", 0);
        // A key stores its curve as x1, x2, y1, y2.
        a.interpolation[KZBoneKey::CurveR + 0] = 0.8f;  // x1
        a.interpolation[KZBoneKey::CurveR + 1] = 1.0f;  // x2
        a.interpolation[KZBoneKey::CurveR + 2] = 0.0f;  // y1
        a.interpolation[KZBoneKey::CurveR + 3] = 0.2f;  // y2
        s.keys().addKey(a);
        // Both keys have the identity rotation, so the rotation curve can show itself only through
        // the position.
        s.keys().addKey(key("b", 100, Vector3(100, 0, 0)));
        s.keys().bindBones();
        s.container.setAnimationFrame(50);
        CBezier ease;
        // The control points are passed here as x1, y1, x2, y2, so the middle two values are
        // swapped against the key's storage order.
        ease.setControlPoints(0.8f, 0.0f, 1.0f, 0.2f);
        const float eased = ease.evaluate(0.5f);
        // Guards the test itself: with a fraction near 0.5 an eased position could not be told
        // from a linear one. Here x must stay below 30, where straight motion would give 50.
        QVERIFY(eased < 0.3f);
        QVERIFY2(near(bone->keySRT().translation.x, 100.0f * eased, 1.5f),
                 qPrintable(QString::number(bone->keySRT().translation.x)));
    }

    void oppositeHemispheresTakeTheShortWay()
    {
        // 170 degrees about z, then 190 degrees written as the negated 170-degree-the-other-way
        // quaternion: the short way passes 180 degrees, not 0.
        PosedSkeleton s;
        KZBone *bone = s.add("b", Vector3());
        const Quaternion from = about(Vector3(0, 0, 1), 170.0f / 180.0f * 3.1415927f);
        const Quaternion to = about(Vector3(0, 0, 1), 190.0f / 180.0f * 3.1415927f);
        QVERIFY(from.dot(to) < 0.0f || from.dot(-to) < 0.0f);
        s.keys().addKey(key("b", 0, Vector3(), from));
        // The quaternions hold half angles, 85 and 95 degrees, so their dot product is cos 10 =
        // 0.985 and the negated one is stored. It is the same rotation, but blending it unflipped
        // would go the long way round.
        s.keys().addKey(key("b", 10, Vector3(), from.dot(to) < 0.0f ? to : -to));
        s.keys().bindBones();
        s.container.setAnimationFrame(5);
        const Vector3 x = Vector3(1, 0, 0) * bone->keySRT().rotation;
        // Halfway between 170 and 190 degrees is 180, which turns x to (-1, 0, 0); the long way
        // would pass 0 and leave x near (1, 0, 0).
        QVERIFY2(near(x, Vector3(-1, 0, 0), 0.03f), qPrintable(QString("%1 %2").arg(x.x).arg(x.y)));
    }

    void onlyMovableBonesTranslate()
    {
        PosedSkeleton s;
        KZBone *root = s.add("root", Vector3());
        KZBone *arm = s.add("arm", Vector3(0, 10, 0), root);
        // Both bones get the same translation key, so the results below differ only through the
        // movable flag.
        for (const char *name : {"root", "arm"})
            s.keys().addKey(key(name, 0, Vector3(5, 0, 0)));
        s.keys().bindBones();
        s.container.setAnimationFrame(0);
        // Being a root does not make a bone movable: its keyed translation is ignored too.
        QCOMPARE(root->keySRT().translation, Vector3());
        QCOMPARE(arm->keySRT().translation, Vector3());
        QVERIFY(near(arm->headPosition(), Vector3(0, 10, 0), 1e-5f));
        // The flag is read when the frame is posed, so setting the same frame again is enough and
        // no new binding is needed.
        arm->movable = true;
        s.container.setAnimationFrame(0);
        QCOMPARE(arm->keySRT().translation, Vector3(5, 0, 0));
        QVERIFY(near(arm->headPosition(), Vector3(5, 10, 0), 1e-5f));
    }

    void childrenFollowTheirParentsPose()
    {
        // The parent turns a quarter about z at its head (0, 10, 0); the child, 10 further along x,
        // swings round that head, and its own key turns it a quarter about x on top.
        PosedSkeleton s;
        KZBone *parent = s.add("parent", Vector3(0, 10, 0));
        KZBone *child = s.add("child", Vector3(10, 10, 0), parent);
        // The grandchild has no key, so its whole motion must come from the bones above it.
        KZBone *grandchild = s.add("grandchild", Vector3(10, 10, -20), child);
        const Quaternion aboutZ = about(Vector3(0, 0, 1), kHalfPi);
        const Quaternion aboutX = about(Vector3(1, 0, 0), kHalfPi);
        s.keys().addKey(key("parent", 0, Vector3(), aboutZ));
        s.keys().addKey(key("child", 0, Vector3(), aboutX));
        s.keys().bindBones();
        s.container.setAnimationFrame(0);

        // The child's own turn comes first, then its parent's.
        const Quaternion world = aboutZ * aboutX;
        // Confirms the convention the rest relies on: in a quaternion product the right factor is
        // applied first.
        QVERIFY(near(Vector3(0, 1, 0) * world, (Vector3(0, 1, 0) * aboutX) * aboutZ, 1e-5f));
        // A child's head moves by its parent's rotation alone: the offset of 10 along x turns onto
        // the y axis. The child's own key turns what lies below it.
        QVERIFY(near(child->headPosition(), Vector3(0, 10, 0) + Vector3(10, 0, 0) * aboutZ, 1e-4f));
        QVERIFY(near(child->worldPoseSRT().rotation, world, 1e-5f));
        QVERIFY(near(grandchild->headPosition(), child->headPosition() + Vector3(0, 0, -20) * world, 1e-4f));
        // Without a key of its own, the grandchild takes over its parent's world rotation
        // unchanged.
        QVERIFY(near(grandchild->worldPoseSRT().rotation, world, 1e-5f));
        // The tail turns with the body.
        const Vector3 restDirection = grandchild->restTail() - grandchild->restHead();
        QVERIFY(near(grandchild->tailPosition() - grandchild->headPosition(), restDirection * world, 1e-3f));
        // The keyed blocks stay local; the deform matrix takes the rest head to the posed head.
        QVERIFY(near(child->keySRT().rotation, aboutX, 1e-6f));
        // The deform matrix maps rest positions straight to posed ones, so both ends of the bone
        // have to land on the posed head and tail.
        const Vector3 head = grandchild->restHead() * grandchild->deformMatrix();
        QVERIFY(near(head, grandchild->headPosition(), 1e-4f));
        const Vector3 tail = grandchild->restTail() * grandchild->deformMatrix();
        QVERIFY(near(tail, grandchild->tailPosition(), 1e-3f));
    }

    void aPoseWrittenByHandMovesItsSubtree()
    {
        // A tool writes one bone's pose block and recomputes below it: the child follows, the
        // sibling stays.
        PosedSkeleton s;
        KZBone *root = s.add("root", Vector3());
        KZBone *arm = s.add("arm", Vector3(0, 10, 0), root);
        KZBone *hand = s.add("hand", Vector3(0, 20, 0), arm);
        KZBone *leg = s.add("leg", Vector3(5, 0, 0), root);
        // Brings the skeleton to rest first; there are no keys, so later movement can come only
        // from the block written below.
        s.container.setAnimationFrame(0);
        KZTransformSRT block;
        block.rotation = about(Vector3(0, 0, 1), kHalfPi);
        arm->setPoseSRT(block);
        // Writing the block does not move the bones below; this call carries it into the world
        // poses of the arm and the hand.
        s.keys().updateSubtree(arm);
        // A bone turns about its own head, so the arm's head stays where it was.
        QVERIFY(near(arm->headPosition(), Vector3(0, 10, 0), 1e-5f));
        QVERIFY(near(hand->headPosition(), Vector3(0, 10, 0) + Vector3(0, 10, 0) * block.rotation, 1e-4f));
        QVERIFY(near(leg->headPosition(), Vector3(5, 0, 0), 1e-5f));
        s.keys().updateSubtree(nullptr);
        // The call with null recomputes the world poses without clearing the block written by
        // hand, so the hand still has the quarter turn.
        QVERIFY(near(hand->worldPoseSRT().rotation, block.rotation, 1e-5f));
    }

    void storeOperations()
    {
        PosedSkeleton s;
        s.add("arm", Vector3());
        KZBoneAnimation &keys = s.keys();
        // The first key under a name also creates the track for it.
        QVERIFY(keys.addKey(key("arm", 5, Vector3(1, 0, 0))));
        // A second key on the same frame is refused and the stored one stays, as the next check
        // shows.
        QVERIFY(!keys.addKey(key("arm", 5, Vector3(2, 0, 0))));
        QCOMPARE(keys.key(probe("arm", 5)).position, Vector3(1, 0, 0));
        QVERIFY(keys.replaceKey(key("arm", 5, Vector3(3, 0, 0))));
        QCOMPARE(keys.key(probe("arm", 5)).position, Vector3(3, 0, 0));
        // On a track that exists, replacing at a frame without a key inserts one.
        QVERIFY(keys.replaceKey(key("arm", 2)));
        QVERIFY(keys.hasKey(probe("arm", 2)));
        // Keys stay ordered as unsigned frames.
        QVERIFY(keys.addKey(key("arm", 0xFFFFFFF0u)));
        QVERIFY(keys.addKey(key("arm", 0)));
        QVector<quint32> frames;
        for (const KZBoneKey &k : keys.track("arm")->keys())
            frames << k.frameno;
        // The keys were added in the order 5, 2, 0xFFFFFFF0, 0, so the order here comes from the
        // store.
        QCOMPARE(frames, QVector<quint32>({0, 2, 5, 0xFFFFFFF0u}));
        QVERIFY(keys.removeKey(probe("arm", 2)));
        QVERIFY(!keys.removeKey(probe("arm", 2)));
        QVERIFY(!keys.hasKey(probe("arm", 2)));

        // A bone without a track.
        QVERIFY(!keys.hasKey(probe("leg", 5)));
        // Unlike addKey, replaceKey does not create a missing track.
        QVERIFY(!keys.replaceKey(key("leg", 5)));
        QVERIFY(!keys.removeKey(probe("leg", 5)));
        QVERIFY(!keys.track("leg"));
        const KZBoneKey missing = keys.key(probe("leg", 5));
        // A failed lookup returns a key with the highest frame number and an empty name; callers
        // have to test for that, since there is no null result.
        QCOMPARE(missing.frameno, 0xFFFFFFFFu);
        QVERIFY(missing.name.isEmpty());
        // The same marker comes back when the track exists but has no key on that frame.
        QCOMPARE(keys.key(probe("arm", 7)).frameno, 0xFFFFFFFFu);
    }

    void bindingByName()
    {
        PosedSkeleton s;
        KZBone *arm = s.add("arm", Vector3());
        KZBoneAnimation &keys = s.keys();
        const Quaternion quarter = about(Vector3(1, 0, 0), kHalfPi);
        keys.addKey(key("arm", 0, Vector3(), quarter));
        // No bone has this name, so the track is there to be dropped by the binding.
        keys.addKey(key("tail", 0, Vector3(), quarter));
        // Added tracks pose nothing until they are bound.
        s.container.setAnimationFrame(0);
        QCOMPARE(arm->keySRT().rotation, Quaternion());
        keys.bindBones();
        // Binding keeps the track whose bone was found and deletes the other.
        QCOMPARE(keys.tracks().size(), 1);
        QCOMPARE(keys.tracks().first()->bone, arm);
        QVERIFY(!keys.track("tail"));
        s.container.setAnimationFrame(0);
        QCOMPARE(arm->keySRT().rotation, quarter);

        // A second track under a registered name is refused and stays with the caller.
        auto second = std::make_unique<KZBoneKeyTrack>(QStringLiteral("arm"));
        second->addKey(key("arm", 3));
        KZBoneKeyTrack *first = keys.track("arm");
        // The pointer is passed by reference, so the returned track and the state of the pointer
        // together tell who owns what: here the existing track is returned and the caller keeps
        // its own.
        QCOMPARE(keys.registerTrack(second), first);
        QVERIFY(second);
        QCOMPARE(keys.tracks().size(), 1);
        // The refused track's key on frame 3 has not been merged into the registered one.
        QCOMPARE(first->keys().size(), 1);
        // A new name is taken; without a bone it goes with purgeUnboundTracks.
        auto leg = std::make_unique<KZBoneKeyTrack>(QStringLiteral("leg"));
        // A null result means the name was free; the store has taken the track and emptied the
        // caller's pointer.
        QVERIFY(!keys.registerTrack(leg));
        QVERIFY(!leg);
        // Registering does not need a bone: the track stays, unbound, until the purge.
        QCOMPARE(keys.tracks().size(), 2);
        keys.purgeUnboundTracks();
        QCOMPARE(keys.tracks().size(), 1);
        QVERIFY(!keys.track("leg"));
        QCOMPARE(keys.track("arm"), first);
    }

    void deletedBonesStayAtRestAndKeepTheirKeys()
    {
        PosedSkeleton s;
        KZBone *arm = s.add("arm", Vector3());
        const Quaternion quarter = about(Vector3(1, 0, 0), kHalfPi);
        s.keys().addKey(key("arm", 0, Vector3(), quarter));
        s.keys().bindBones();
        // The bone stays bound but is skipped while marked as deleted, so its key must not reach
        // the pose.
        arm->setDeleted(true);
        s.container.setAnimationFrame(0);
        QCOMPARE(arm->keySRT().rotation, Quaternion());
        QVERIFY(near(arm->tailPosition(), Vector3(0, 0, -100), 1e-4f));

        // A deleted bone leaves the tree but not the bone list: its track survives the rebuild,
        // so that undoing the deletion brings its motion back.
        QTreeWidgetItem *item = arm->item();
        // Taking the item out of the tree passes its ownership to the test, which puts it back
        // further down.
        s.container.boneTree()->takeTopLevelItem(0);
        s.container.rebuildHierarchy();
        // The rebuild looks for the track's bone in the container's list, where the deleted bone
        // still is.
        QVERIFY(s.keys().track("arm"));
        s.container.boneTree()->addTopLevelItem(item);
        arm->setDeleted(false);
        s.container.rebuildHierarchy();
        s.container.setAnimationFrame(0);
        QCOMPARE(arm->keySRT().rotation, quarter);
        // Once the bone is gone for good, so is its track.
        s.container.boneTree()->takeTopLevelItem(0);
        // The container has to give up the bone before it is deleted, or its list would hold a
        // dangling pointer at the next rebuild. The item is deleted separately because it was
        // taken out of the tree just before.
        s.container.releaseBone(arm);
        s.container.removeBone(arm);
        arm->setItem(nullptr);
        delete arm;
        delete item;
        s.container.rebuildHierarchy();
        QVERIFY(s.keys().tracks().isEmpty());
    }

    void aBoneBackAtRestIsRedrawn()
    {
        // A root at the origin whose key is removed: its rest pose equals the reset state, and it
        // must still be redrawn at rest.
        PosedSkeleton s;
        KZBone *bone = s.add("b", Vector3());
        s.keys().addKey(key("b", 0, Vector3(), about(Vector3(1, 0, 0), kHalfPi)));
        s.keys().bindBones();
        s.container.setAnimationFrame(0);
        // Either direction is accepted, since this step only has to show that the key moved the
        // tail away from rest.
        QVERIFY(near(bone->tailPosition(), Vector3(0, 100, 0), 1e-3f) || near(bone->tailPosition(), Vector3(0, -100, 0), 1e-3f));
        QVERIFY(s.keys().removeKey(probe("b", 0)));
        // The frame number is the same as before, so the frame must be evaluated again and not
        // skipped as unchanged.
        s.container.setAnimationFrame(0);
        QVERIFY(near(bone->tailPosition(), Vector3(0, 0, -100), 1e-4f));
    }

    void projectFramesPoseEverySkeleton()
    {
        kzscene::Document doc;
        KZProject *project = doc.project();
        QList<KZBone *> bones;
        const Quaternion quarter = about(Vector3(1, 0, 0), kHalfPi);
        // Both skeletons use the bone name "b": names are resolved within a container, so the
        // tracks must not mix.
        for (int i = 0; i < 2; ++i) {
            auto *container = new KZBoneContainer;
            project->addNode(container);
            auto *bone = new KZBone;
            bone->setName(QStringLiteral("b"));
            container->addBone(bone);
            bone->setItem(KZBoneContainer::makeBoneItem(bone));
            container->boneTree()->addTopLevelItem(bone->item());
            container->rebuildHierarchy();
            container->animation()->addKey(key("b", 0));
            container->animation()->addKey(key("b", 10, Vector3(), quarter));
            container->animation()->bindBones();
            bones << bone;
        }
        auto *skinned = new KZMeshNode;
        // The weight tag is the one difference between the two meshes, so it decides which of them
        // is redrawn.
        skinned->appendTag(new KZTagBoneWeight);
        project->addNode(skinned);
        auto *plain = new KZMeshNode;
        project->addNode(plain);
        // Both masks are cleared after the nodes were added, so the bits checked below come from
        // the change of frame.
        skinned->setDirtyMask(0);
        plain->setDirtyMask(0);

        project->setAnimationFrame(10);
        QCOMPARE(project->animationFrame(), 10);
        for (KZBone *bone : qAsConst(bones))
            QVERIFY(near(bone->keySRT().rotation, quarter, 1e-5f));
        // A mesh with bone weights changes shape with the skeletons and needs its geometry again;
        // the plain mesh must not pay for that.
        QVERIFY(skinned->dirty() & KZMeshNode::DirtyGeometry);
        QVERIFY(!(plain->dirty() & KZMeshNode::DirtyGeometry));

        // A negative frame puts the bones at rest but is not stored: the project still reports
        // frame 10.
        project->setAnimationFrame(-1);
        QCOMPARE(project->animationFrame(), 10);
        for (KZBone *bone : qAsConst(bones)) {
            QCOMPARE(bone->keySRT().rotation, Quaternion());
            // At rest the global matrix must be exactly the identity, as these bones have their
            // heads at the origin.
            QCOMPARE(bone->globalMatrix(), zvm::Matrix4());
            QVERIFY(near(bone->tailPosition(), Vector3(0, 0, -100), 1e-4f));
        }
    }
};

KZ_TEST(tst_KZBoneAnimation)
#include "tst_kzboneanimation.moc"
