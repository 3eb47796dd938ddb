/*
 * Checks how bones are posed and how poses become keys: building the chain of a dragged bone,
 * solving it towards a target, turning and moving bones, writing and erasing keys, and selecting
 * bone parts by clicks. The tests build a three-bone arm in a PoseDoc, and most set the selection
 * directly, since the chain is built from it. The drag functions then change the pose through that
 * chain without a step of their own; writePoseKeys() turns the result into one undoable step. A
 * chain also holds the keys captured when it was built, so it must be built after the set-up and
 * kept for the whole drag.
 */
#include "kztest.h"
#include "kzeditfixture.h"
#include "kzmetatypes.h"

#include "edit/kzeditpose.h"
#include "rig/kzbone.h"
#include "rig/kzboneanimation.h"
#include "rig/kzbonecontainer.h"
#include "undo/kzbonecommands.h"

#include <algorithm>
#include <cmath>

using zvm::Quaternion;
using zvm::Vector3;

namespace {

// A skeleton of the edit document posed at frame 3; bones are added by commands, then the stack
// is cleared so that every test counts its own steps.
struct PoseDoc
{
    PoseDoc()
    {
        container = new KZBoneContainer;
        doc.project->addNode(container);
        doc.project->setAnimationFrame(3);
    }
    // Head and tail are given in the skeleton's space for a child as well: b starts at (100, 0, 0)
    // although it hangs under a. The two points must differ, because the direction is their
    // normalized difference.
    KZBone *add(const QString &name, const Vector3 &head, const Vector3 &tail, KZBone *parent = nullptr)
    {
        KZBone *bone = container->createBone();
        bone->setName(name);
        Quaternion q;
        // An unrotated bone points along -z, so its rest rotation is the one that carries -z onto
        // the wanted direction.
        q.setVectorToVector(Vector3(0, 0, -1), (tail - head).normalized());
        bone->rotation = q;
        bone->translation = head;
        // A scale of 1 stands for a length of 100, so the bones of arm() all get 1.
        bone->lengthScale = (tail - head).length() * 0.01f;
        bone->updateShape();
        doc.solution->pushCommand(new addBoneCommand(container, bone, parent));
        return bone;
    }
    // An arm along +x: shoulder, elbow, hand, each 100 long.
    void arm()
    {
        // Each bone is the parent of the next, so they are made from the shoulder outwards.
        a = add("a", Vector3(0, 0, 0), Vector3(100, 0, 0));
        b = add("b", Vector3(100, 0, 0), Vector3(200, 0, 0), a);
        c = add("c", Vector3(200, 0, 0), Vector3(300, 0, 0), b);
        // Adding the bones pushed steps; with the stack cleared, steps() counts only what the test
        // does.
        doc.stack()->clear();
    }
    // Sets the selection directly, without a step. The mask bits are 1 for the head, 2 for the
    // tail and 4 for the body, so 5 is head and body. The selected flag is kept in line with the
    // mask: 0 means not selected.
    void select(KZBone *bone, int mask)
    {
        bone->setSelected(mask != 0);
        bone->partFlags = quint8(mask);
    }
    // Reflects the selection and the keys at the time of the call, so select() has to come first.
    KZBonePoseChain chain() { return kzedit::buildBonePoseChain(container); }
    int steps() const { return doc.stack()->count(); }
    QString lastText() const { return doc.stack()->undoText(); }
    KZBoneKey key(const KZBone *bone, int frame = 3) const
    {
        // Keys are looked up by bone name and frame number, so a probe with just these two filled
        // in is enough. The default frame 3 is the one the constructor sets.
        KZBoneKey probe;
        probe.name = bone->name();
        probe.frameno = quint32(frame);
        return container->animation()->key(probe);
    }
    bool hasKey(const KZBone *bone, int frame = 3) const
    {
        KZBoneKey probe;
        probe.name = bone->name();
        probe.frameno = quint32(frame);
        return container->animation()->hasKey(probe);
    }

    kzedittest::EditDocument doc;
    KZBoneContainer *container = nullptr;
    KZBone *a = nullptr;
    KZBone *b = nullptr;
    KZBone *c = nullptr;
};

bool poseNear(const Vector3 &p, const Vector3 &q, float e = 1e-3f)
{
    return (p - q).length() < e;
}

QString poseStr(const Vector3 &v)
{
    return QString::asprintf("(%.5f %.5f %.5f)", double(v.x), double(v.y), double(v.z));
}

// The angle between two rotations.
float poseApart(const Quaternion &p, const Quaternion &q)
{
    // q and -q are the same rotation, so the sign of the dot product is dropped. Otherwise equal
    // rotations could seem a full turn apart.
    const float d = std::fabs(p.w * q.w + p.x * q.x + p.y * q.y + p.z * q.z);
    // The dot product is the cosine of half the angle: a turn of 0.3 against none gives cos 0.15
    // and so 0.3. Rounding can push it just above 1, where acos gives NaN, hence the qMin.
    return 2.0f * std::acos(qMin(1.0f, d));
}

} // namespace

class tst_KZEditPose : public QObject
{
    Q_OBJECT
private slots:
    void chainEndsAtAFloatingOrPointBone_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::addColumn<int>("length");
        QTest::newRow("root") << "" << 3;
        // The bone that ends the chain still belongs to it: with b floating the records are c and
        // b, and only a is left out.
        QTest::newRow("floating parent") << "b" << 2;
        QTest::newRow("floating dragged bone") << "c" << 1;
        QTest::newRow("point parent") << "point b" << 2;
    }
    void chainEndsAtAFloatingOrPointBone()
    {
        QFETCH(QString, stop);
        QFETCH(int, length);
        PoseDoc d;
        d.arm();
        if (stop == "b")
            d.b->floating = true;
        else if (stop == "c")
            d.c->floating = true;
        else if (stop == "point b")
            d.b->setViewType(KZBone::ViewPoint);
        d.select(d.c, 5);
        const KZBonePoseChain chain = d.chain();
        QCOMPARE(chain.records.size(), length);
        // Records run from the dragged bone up to the top one. The refresh list runs the other
        // way, so that parents come before their children.
        QCOMPARE(chain.records.first().bone, d.c);
        KZBone *top = chain.records.last().bone;
        QCOMPARE(chain.refresh.first(), top);
        QCOMPARE(chain.refresh.last(), d.c);
        // Nothing selected: both lists empty.
        d.select(d.c, 0);
        QVERIFY(d.chain().records.isEmpty());
        QVERIFY(d.chain().refresh.isEmpty());
    }

    void ikReachesAReachableTarget_data()
    {
        QTest::addColumn<Vector3>("target");
        // The arm reaches 300 from the origin. The targets lie about 233, 198 and 94 away, so all
        // three can be met.
        QTest::newRow("bent up") << Vector3(200, 120, 0);
        QTest::newRow("out of plane") << Vector3(150, 50, 120);
        QTest::newRow("folded back") << Vector3(50, 80, 0);
    }
    void ikReachesAReachableTarget()
    {
        QFETCH(Vector3, target);
        PoseDoc d;
        d.arm();
        d.select(d.c, 2);
        const KZBonePoseChain chain = d.chain();
        // A drag is many moves; each runs its passes from the keys the last one left.
        for (int move = 1; move <= 40; ++move)
            kzedit::ikPoseChain(d.container, chain, d.c->tailPosition() + (target - d.c->tailPosition()) * (move / 40.0f));
        // Further moves at the fixed target let the solver settle to the tight 1e-4 tolerance
        // below.
        for (int move = 0; move < 40; ++move)
            kzedit::ikPoseChain(d.container, chain, target);
        QVERIFY2(poseNear(d.c->tailPosition(), target, 1e-4f), qPrintable(poseStr(d.c->tailPosition())));
        // The bones stay joined and keep their lengths.
        QVERIFY(poseNear(d.a->headPosition(), Vector3(0, 0, 0)));
        QVERIFY(poseNear(d.a->tailPosition(), d.b->headPosition()));
        QVERIFY(poseNear(d.b->tailPosition(), d.c->headPosition()));
        QVERIFY(std::fabs((d.c->tailPosition() - d.c->headPosition()).length() - 100.0f) < 1e-2f);
    }

    void ikStopsAtAFloatingParent()
    {
        PoseDoc d;
        d.arm();
        d.b->floating = true;
        d.select(d.c, 2);
        const KZTransformSRT before = d.a->keySRT();
        kzedit::ikPoseChain(d.container, d.chain(), Vector3(150, 150, 0));
        // The chain ends at b, so a's key must be exactly the same and not just near.
        QCOMPARE(d.a->keySRT().rotation, before.rotation);
        // An untouched joint has the key rotation Quaternion(), so a distance from it shows that
        // the joint took part in the solving.
        QVERIFY(poseApart(d.b->keySRT().rotation, Quaternion()) > 1e-3f);
        QVERIFY(poseApart(d.c->keySRT().rotation, Quaternion()) > 1e-3f);
        QVERIFY(poseNear(d.a->tailPosition(), Vector3(100, 0, 0)));
    }

    // Limits are Euler ranges of the joint's rotation measured in its rest frame.
    void limitsHoldAlsoOutOfReach_data()
    {
        QTest::addColumn<Vector3>("target");
        QTest::newRow("reachable") << Vector3(150, 150, 0);
        // This target is about 640 from the shoulder, more than twice the reach, so the solver
        // keeps pulling the joints against their limits.
        QTest::newRow("out of reach") << Vector3(-400, 400, 300);
    }
    void limitsHoldAlsoOutOfReach()
    {
        QFETCH(Vector3, target);
        PoseDoc d;
        d.arm();
        KZBoneLimitHPB limit;
        limit.enabled = true;
        // Each axis has its upper bound first, then its lower one: x lies in -0.1 to 0.2, y in
        // -0.3 to 0.3 and z in -0.05 to 0.25.
        const float range[6] = {0.2f, -0.1f, 0.3f, -0.3f, 0.25f, -0.05f};
        std::copy(range, range + 6, limit.limits);
        d.b->setLimitHPB(limit);
        d.select(d.c, 2);
        const KZBonePoseChain chain = d.chain();
        for (int move = 0; move < 10; ++move)
            kzedit::ikPoseChain(d.container, chain, target);
        const Quaternion rest = d.b->rotation;
        // The key's turn is carried into the axes of b's rest rotation before it is split into
        // angles. Euler angles of the bare key would be measured about other axes and could not be
        // held against the limits.
        const Vector3 e = (rest.conjugate() * d.b->keySRT().rotation * rest).toEulerZYX();
        QVERIFY2(e.x <= range[0] + 1e-4f && e.x >= range[1] - 1e-4f, qPrintable(poseStr(e)));
        QVERIFY2(e.y <= range[2] + 1e-4f && e.y >= range[3] - 1e-4f, qPrintable(poseStr(e)));
        QVERIFY2(e.z <= range[4] + 1e-4f && e.z >= range[5] - 1e-4f, qPrintable(poseStr(e)));
        // Only b has limits, so the checks above say nothing about a and c; a NaN from the
        // unreachable target would show up here.
        for (const KZBone *bone : {d.a, d.b, d.c}) {
            const Quaternion q = bone->keySRT().rotation;
            QVERIFY(std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
        }
    }

    // A target on the end bone's own line gives the joints no axis to turn about.
    void ikWithoutAnAxisLeavesTheJoint()
    {
        PoseDoc d;
        d.arm();
        d.select(d.c, 2);
        // The first target is where the tail already is, the second lies 50 back along the arm. In
        // both cases the directions to tail and target are parallel, so their cross product is
        // zero and gives no axis.
        kzedit::ikPoseChain(d.container, d.chain(), Vector3(300, 0, 0));
        kzedit::ikPoseChain(d.container, d.chain(), Vector3(250, 0, 0));
        for (const KZBone *bone : {d.a, d.b, d.c})
            QCOMPARE(bone->keySRT().rotation, Quaternion());
    }

    // The ring axis is a world axis; a child's key stays a rotation relative to its parent, and
    // every step starts again from the captured key.
    void turnOfAChildStaysRelative()
    {
        PoseDoc d;
        d.arm();
        // The parent gets a bend of its own, so that b's relative rotation and its direction in
        // the world differ.
        KZTransformSRT bent = d.a->keySRT();
        bent.rotation.setRotate(Vector3(0, 0, 1), 0.5f);
        d.a->setKeySRT(bent);
        // Carries the new key into the poses and then works out the positions, so that the chain
        // and the vectors read below include the bend.
        kzedit::resetPosesToKeys(d.container);
        d.container->animation()->updateAllPoses();
        d.select(d.b, 5);
        const KZBonePoseChain chain = d.chain();
        const Vector3 headBefore = d.b->headPosition();
        const Vector3 armBefore = d.b->tailPosition() - d.b->headPosition();
        kzedit::turnPoseBone(d.container, chain, Vector3(0, 0, 1), 0.2f, false);
        // The angle counts from the start of the drag, so 0.2 followed by 0.3 ends at 0.3 and not
        // at 0.5.
        kzedit::turnPoseBone(d.container, chain, Vector3(0, 0, 1), 0.3f, false);
        Quaternion local;
        local.setRotate(Vector3(0, 0, 1), 0.3f);
        // a's bend of 0.5 is about the same axis. The key still holds only b's own 0.3; a key in
        // world terms would hold 0.8.
        QVERIFY(poseApart(d.b->keySRT().rotation, local) < 1e-4f);
        Quaternion world;
        world.setRotate(Vector3(0, 0, 1), 0.3f);
        QVERIFY(poseNear(d.b->headPosition(), headBefore));
        // Vectors are rotated as vector * quaternion here. The bone pointed 0.5 away from +x and
        // must now point 0.8 away, while its head stays put.
        QVERIFY2(poseNear(d.b->tailPosition() - d.b->headPosition(), armBefore * world, 1e-2f),
                 qPrintable(poseStr(d.b->tailPosition())));
        // Back to the start: the captured pose.
        kzedit::turnPoseBone(d.container, chain, Vector3(0, 0, 1), 0.0f, false);
        QVERIFY(poseNear(d.b->tailPosition() - d.b->headPosition(), armBefore));
    }

    void sweptAngleAndSnap_data()
    {
        QTest::addColumn<QPointF>("cursor");
        QTest::addColumn<float>("angle");
        QTest::addColumn<float>("snapped");
        // Centre (0, 0), press at (100, 0); y grows downwards on screen.
        QTest::newRow("quarter down") << QPointF(0, 100) << float(-M_PI / 2) << float(-M_PI / 2);
        // Counter-clockwise as seen on screen is positive, although the y coordinate of the cursor
        // gets smaller on the way up.
        QTest::newRow("quarter up") << QPointF(0, -100) << float(M_PI / 2) << float(M_PI / 2);
        // 0.3490658 is 20 degrees and snaps to 15, which is M_PI / 12.
        QTest::newRow("20 degrees up") << QPointF(100 * std::cos(0.3490658), -100 * std::sin(0.3490658))
                                       << 0.3490658f << float(M_PI / 12);
        // The snap is symmetric about zero: -20 degrees goes to -15, where rounding downwards
        // would give -30.
        QTest::newRow("20 degrees down") << QPointF(100 * std::cos(0.3490658), 100 * std::sin(0.3490658))
                                         << -0.3490658f << float(-M_PI / 12);
        // Only the direction from the centre counts, so coming closer along the same ray sweeps
        // nothing.
        QTest::newRow("no sweep") << QPointF(50, 0) << 0.0f << 0.0f;
    }
    void sweptAngleAndSnap()
    {
        QFETCH(QPointF, cursor);
        QFETCH(float, angle);
        QFETCH(float, snapped);
        const float swept = kzedit::sweptPoseAngle(QPointF(0, 0), QPointF(100, 0), cursor);
        QVERIFY2(std::fabs(swept - angle) < 1e-4f, qPrintable(QString::number(double(swept))));
        QVERIFY(std::fabs(kzedit::snapPoseAngle(swept) - snapped) < 1e-4f);
    }

    // A movable bone keyed from its dragged pose comes back to that pose from the key, also under
    // a turned parent.
    void movedBoneKeysItsPose()
    {
        PoseDoc d;
        d.arm();
        d.b->floating = true;
        d.b->movable = true;
        KZBoneKey bent;
        // A key finds its bone by name. This one is added straight to the animation, so
        // bindBones() and setFrame() follow to bring the pose up to date before it is read.
        bent.name = "a";
        bent.frameno = 3;
        bent.rotation.setRotate(Vector3(0, 0, 1), 0.6f);
        d.container->animation()->addKey(bent);
        d.container->animation()->bindBones();
        d.container->animation()->setFrame(3);
        // b hangs at the end of a, so a's turn of 0.6 carries its head to about (82.5, 56.5, 0).
        QVERIFY(poseNear(d.b->headPosition(), Vector3(100 * std::cos(0.6f), 100 * std::sin(0.6f), 0)));
        d.select(d.b, 5);
        KZBonePoseChain chain = d.chain();
        QVERIFY(kzedit::movesDirectly(chain));
        const Vector3 start = d.b->headPosition();
        kzedit::translatePoseBone(d.container, chain, Vector3(10, 0, 0));
        // The offset is the whole way from the start of the drag and replaces the (10, 0, 0)
        // before it, so the x of the start must come back.
        kzedit::translatePoseBone(d.container, chain, Vector3(0, 25, 5));
        QVERIFY2(poseNear(d.b->headPosition(), start + Vector3(0, 25, 5)), qPrintable(poseStr(d.b->headPosition())));
        const Vector3 head = d.b->headPosition();
        QVERIFY(kzedit::writePoseKeys(d.doc.solution.get(), d.container, chain, 3));
        // Works the pose out again from the keys; without this the check could pass on the dragged
        // pose that is still there.
        d.container->animation()->setFrame(3);
        QVERIFY2(poseNear(d.b->headPosition(), head), qPrintable(poseStr(d.b->headPosition())));
    }

    void keysOfADragAreOneStep()
    {
        PoseDoc d;
        d.arm();
        d.select(d.c, 5);
        const KZBonePoseChain chain = d.chain();
        // Only c is turned, yet the keys written below cover the whole chain.
        kzedit::turnPoseBone(d.container, chain, Vector3(0, 0, 1), 0.4f, false);
        const Vector3 posed = d.c->tailPosition();
        QVERIFY(kzedit::writePoseKeys(d.doc.solution.get(), d.container, chain, 3));
        QCOMPARE(d.steps(), 1);
        QCOMPARE(d.lastText(), QString("Edit BoneKey"));
        // One key per chain bone, moved or not.
        for (const KZBone *bone : {d.a, d.b, d.c})
            QVERIFY(d.hasKey(bone));
        QVERIFY(poseNear(d.c->tailPosition(), posed));
        d.doc.stack()->undo();
        for (const KZBone *bone : {d.a, d.b, d.c})
            QVERIFY(!d.hasKey(bone));
        // With the keys gone the arm has to be back in its rest pose; taking back the keys alone
        // would leave the dragged pose in place.
        QVERIFY2(poseNear(d.c->tailPosition(), Vector3(300, 0, 0)), qPrintable(poseStr(d.c->tailPosition())));
        d.doc.stack()->redo();
        QVERIFY(poseNear(d.c->tailPosition(), posed));
        // An empty chain writes nothing.
        QVERIFY(!kzedit::writePoseKeys(d.doc.solution.get(), d.container, KZBonePoseChain(), 3));
        // The count is still the one from the redone step, so the refused call pushed nothing.
        QCOMPARE(d.steps(), 1);
    }

    void rekeyingReplacesAndUndoRestores()
    {
        PoseDoc d;
        d.arm();
        KZBoneKey old;
        old.name = "c";
        old.frameno = 3;
        old.rotation.setRotate(Vector3(0, 1, 0), 0.7f);
        // Values that a fresh key does not have, so it shows whether the old key was replaced or
        // merged.
        old.interpolation[0] = 20.0f;
        old.interpolation[5] = 90.0f;
        d.container->animation()->addKey(old);
        d.container->animation()->bindBones();
        d.container->animation()->setFrame(3);
        d.select(d.c, 5);
        const KZBonePoseChain chain = d.chain();
        kzedit::turnPoseBone(d.container, chain, Vector3(0, 0, 1), 0.4f, false);
        QVERIFY(kzedit::writePoseKeys(d.doc.solution.get(), d.container, chain, 3));
        // The old key had 20 here. The new key takes over nothing from it, so the curve settings
        // are reset along with the rotation.
        QCOMPARE(d.key(d.c).interpolation[0], 0.0f);
        QVERIFY(poseApart(d.key(d.c).rotation, old.rotation) > 0.1f);
        d.doc.stack()->undo();
        const KZBoneKey back = d.key(d.c);
        QCOMPARE(back.rotation, old.rotation);
        QCOMPARE(back.interpolation[0], 20.0f);
        QCOMPARE(back.interpolation[5], 90.0f);
    }

    void erasingKeys_data()
    {
        QTest::addColumn<bool>("selectedOnly");
        QTest::addColumn<bool>("withSelection");
        QTest::addColumn<bool>("pushes");
        // The selected bone b has no key at frame 3, yet a step is pushed; the selection decides
        // this, not whether a key was found.
        QTest::newRow("erase key") << true << true << true;
        QTest::newRow("erase key, nothing selected") << true << false << false;
        // With selectedOnly off, the keys of all bones at the frame go, whether selected or not,
        // and those of the hidden c as well.
        QTest::newRow("default pose") << false << false << true;
    }
    void erasingKeys()
    {
        QFETCH(bool, selectedOnly);
        QFETCH(bool, withSelection);
        QFETCH(bool, pushes);
        PoseDoc d;
        d.arm();
        // a and the hidden c keyed at frame 3; b has no key there at all.
        for (KZBone *bone : {d.a, d.c}) {
            // These keys are neither bound nor posed, since the test only asks whether they exist.
            KZBoneKey key;
            key.name = bone->name();
            key.frameno = 3;
            key.rotation.setRotate(Vector3(0, 0, 1), 0.3f);
            d.container->animation()->addKey(key);
        }
        d.c->setVisible(false);
        if (withSelection)
            d.select(d.b, 5);
        QCOMPARE(kzedit::erasePoseKeys(d.doc.solution.get(), d.container, selectedOnly, 3), pushes);
        QCOMPARE(d.steps(), pushes ? 1 : 0);
        // The step text has a small k in "Bonekey", unlike the "Edit BoneKey" of writePoseKeys().
        if (pushes)
            QCOMPARE(d.lastText(), QString("Edit Bonekey"));
        // When only selected bones are erased, a and c keep their keys in both rows, because
        // neither of them is selected.
        const bool allGone = !selectedOnly;
        QCOMPARE(d.hasKey(d.a), !allGone);
        QCOMPARE(d.hasKey(d.c), !allGone);
        if (pushes) {
            d.doc.stack()->undo();
            QVERIFY(d.hasKey(d.a));
            QVERIFY(d.hasKey(d.c));
        }
    }

    void clearingAllKeysIsOneUndoableStep()
    {
        PoseDoc d;
        d.arm();
        // The keys are spread over two bones and three frames, so clearing just the current frame
        // or a single bone would fail the test.
        for (int frame : {0, 3, 9}) {
            KZBoneKey key;
            key.name = frame == 9 ? "b" : "a";
            key.frameno = quint32(frame);
            key.rotation.setRotate(Vector3(0, 0, 1), 0.1f * float(frame + 1));
            d.container->animation()->addKey(key);
        }
        QVERIFY(kzedit::clearPoseKeys(d.doc.solution.get(), d.container));
        QCOMPARE(d.steps(), 1);
        QCOMPARE(d.lastText(), QString("Clear BoneKey"));
        QVERIFY(!d.hasKey(d.a, 0) && !d.hasKey(d.a, 3) && !d.hasKey(d.b, 9));
        d.doc.stack()->undo();
        QVERIFY(d.hasKey(d.a, 0) && d.hasKey(d.a, 3) && d.hasKey(d.b, 9));
        // Nothing left to clear: no step.
        d.doc.stack()->redo();
        // After the redo there are no keys, so the call returns false and the count stays at the
        // redone step.
        QVERIFY(!kzedit::clearPoseKeys(d.doc.solution.get(), d.container));
        QCOMPARE(d.steps(), 1);
    }

    // The click rules, each row a bone with a starting mask clicked on one part.
    void clickRules_data()
    {
        QTest::addColumn<int>("startMask");
        QTest::addColumn<int>("part");
        QTest::addColumn<int>("modifiers");  // 1 Shift, 2 Ctrl
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("step");   // empty: no step
        QTest::addColumn<bool>("othersKept");
        QTest::newRow("tail of an unselected bone") << 0 << 2 << 0 << 2 << true << "Select Bone" << false;
        // Head and body are selected as a pair: a click on part 1 or 4 sets the mask 5, while the
        // tail sets only 2.
        QTest::newRow("head of an unselected bone") << 0 << 1 << 0 << 5 << true << "Select Bone" << false;
        QTest::newRow("body of an unselected bone") << 0 << 4 << 0 << 5 << true << "Select Bone" << false;
        // A plain click on a part that is in the mask changes nothing, and the other bones stay
        // selected too.
        QTest::newRow("head already in the mask") << 5 << 1 << 0 << 5 << true << "" << true;
        QTest::newRow("body with the head in the mask") << 5 << 4 << 0 << 5 << true << "" << true;
        QTest::newRow("tail of a head-selected bone") << 5 << 2 << 0 << 2 << true << "Select Bone" << false;
        // Shift adds to the mask: 2 with the pair 5 gives 7.
        QTest::newRow("shift adds the head and body") << 2 << 1 << 1 << 7 << true << "Select Bone" << true;
        QTest::newRow("shift on a part in the mask") << 5 << 4 << 1 << 5 << true << "" << true;
        // Ctrl takes the pair out: 5 without 5 leaves 0, so the bone is deselected and the step is
        // called "Unselect Bone".
        QTest::newRow("ctrl clears head and body") << 5 << 1 << 2 << 0 << false << "Unselect Bone" << true;
        QTest::newRow("ctrl on a part not in the mask") << 5 << 2 << 2 << 5 << true << "" << true;
        // 7 without 5 leaves the tail, 2. The bone remains selected, so the step is named "Select
        // Bone" although parts were removed.
        QTest::newRow("ctrl leaves the tail") << 7 << 1 << 2 << 2 << true << "Select Bone" << true;
    }
    void clickRules()
    {
        QFETCH(int, startMask);
        QFETCH(int, part);
        QFETCH(int, modifiers);
        QFETCH(int, mask);
        QFETCH(bool, selected);
        QFETCH(QString, step);
        QFETCH(bool, othersKept);
        PoseDoc d;
        d.arm();
        // a starts out selected as the witness for othersKept: a plain click that changes the
        // selection has to clear it.
        d.select(d.a, 5);
        if (startMask)
            d.select(d.c, startMask);
        KZBonePick pick;
        pick.bone = d.c;
        pick.part = part;
        const bool pushed = kzedit::clickSelectPoseBone(d.container, pick, modifiers & 1, modifiers & 2);
        QCOMPARE(pushed, !step.isEmpty());
        QCOMPARE(d.steps(), pushed ? 1 : 0);
        if (pushed)
            QCOMPARE(d.lastText(), step);
        // Only the three part bits are compared.
        QCOMPARE(d.c->partFlags & 7, mask);
        QCOMPARE(d.c->isSelected(), selected);
        QCOMPARE(d.a->isSelected(), othersKept);
        if (pushed) {
            d.doc.stack()->undo();
            QCOMPARE(d.c->partFlags & 7, startMask);
            QCOMPARE(d.c->isSelected(), startMask != 0);
            // Undo has to bring back a as well, since the same step may have deselected it.
            QVERIFY(d.a->isSelected());
            QCOMPARE(d.a->partFlags & 7, 5);
        }
    }
};

KZ_TEST(tst_KZEditPose)
#include "tst_kzeditpose.moc"
