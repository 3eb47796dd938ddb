/*
 * Checks the two commands that put physics tags on bones: one makes a rigid body per bone, with a
 * joint if wanted, the other joins two selected bodies sideways. Each test builds bones in a
 * Scene, triggers the command under a prepared dialog answer or held key, and reads the new tags
 * back through liveTags(). The rigid body dialog keeps its last accepted choices between calls, so
 * that state is reset before every test and row.
 */
#include "kznear.h"
#include "kztest.h"
#include "kzbonemenufixture.h"

#include "app/kzkeyboard.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"

using kzbonemenu::Answer;
using kzbonemenu::Scene;
using kztest::near;
using zvm::Quaternion;
using zvm::Vector3;

namespace {

// Returns a bone's tags of one type in tag order, without the deleted ones. The filter keeps
// counts right after an undo, even if an undone tag is still in the bone's list.
template <typename Tag>
QList<Tag *> liveTags(const KZBone *bone)
{
    QList<Tag *> tags;
    for (KZTagBase *tag : bone->tags()) {
        // qobject_cast gives null for a tag of another type, so t has to be tested before
        // isDeleted() is called on it.
        if (auto *t = qobject_cast<Tag *>(tag); t && !t->isDeleted())
            tags << t;
    }
    return tags;
}

} // namespace

class tst_KZBonePhysicsCommands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test and each data row. Without the reset, the box row
    // would leave shape 1 remembered and the capsule row, which expects the dialog to open on 0,
    // would fail.
    void init() { BoneComMakeRigidBody::resetRemembered(); }

    void rigidBodiesAreSizedFromTheBoneLength_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<Vector3>("size");
        // The sizes belong to a bone of length 20. The sphere's x is the full length, the box is
        // half of it by the full length, and the capsule is 0.75 by 2 times the length (15 and
        // 40).
        QTest::newRow("sphere") << 0 << Vector3(20, 10, 10);
        QTest::newRow("box") << 1 << Vector3(10, 20, 10);
        QTest::newRow("capsule") << 2 << Vector3(15, 40, 10);
    }
    // A chain under an unselected bone that has a body already: bodies and joints named with the
    // next free counters, each joint linking its bone's body (B) to the parent's (A).
    void rigidBodiesAreSizedFromTheBoneLength()
    {
        QFETCH(int, shape);
        QFETCH(Vector3, size);
        Scene s;
        KZBone *base = s.bone(QStringLiteral("base"), Vector3(0, -10, 0), Vector3(0, 0, 0));
        // base stays unselected and must get no new tags, but its body is the one arm's joint has
        // to find as connection A.
        auto *baseBody = new KZTagRigidBody;
        baseBody->setName(QStringLiteral("base0"));
        s.rig.addTag(base, baseBody);
        KZBone *arm = s.bone(QStringLiteral("arm"), Vector3(0, 0, 0), Vector3(0, 20, 0), base);
        // This bone is slanted but also 20 long: the offset (12, 16) gives the root of 144 + 256.
        // Its body must therefore sit at the same local position as arm's.
        KZBone *fore = s.bone(QStringLiteral("fore"), Vector3(0, 20, 0), Vector3(12, 36, 0), arm);
        // Head and tail coincide and the view type is point, so there is no length to size a body
        // from. The bone is selected, yet must be passed over.
        KZBone *tip = s.bone(QStringLiteral("tip"), Vector3(12, 36, 0), Vector3(12, 36, 0), fore);
        tip->setViewType(KZBone::ViewPoint);
        Scene::select({arm, fore, tip});
        s.doc.stack()->clear();

        Answer answer(shape, 1);
        s.trigger(QStringLiteral("BoneComMakeRigidBody"));
        QCOMPARE(answer.titles, QStringList("Make RigidBody"));
        QCOMPARE(answer.shownIndex, QList<int>{0});
        QCOMPARE(answer.shownCheck, QList<bool>{true});
        QCOMPARE(s.steps(), 1);
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Make RigidBody"));

        QCOMPARE(liveTags<KZTagRigidBody>(tip).size(), 0);
        const QList<KZTagRigidBody *> armBodies = liveTags<KZTagRigidBody>(arm);
        const QList<KZTagRigidBody *> foreBodies = liveTags<KZTagRigidBody>(fore);
        QCOMPARE(armBodies.size(), 1);
        QCOMPARE(foreBodies.size(), 1);
        QCOMPARE(armBodies.first()->name(), QStringLiteral("arm0"));
        const KZRigidBodyData data = armBodies.first()->rigidBodyData();
        QCOMPARE(data.shapeType, shape);
        QVERIFY(near(data.size, size, 1e-5f));
        // Half of the length 20 along the bone's own -Z is the middle of the bone, whichever way
        // it points in the scene.
        QVERIFY(near(data.position, Vector3(0, 0, -10), 1e-5f));
        QVERIFY(near(foreBodies.first()->rigidBodyData().position, Vector3(0, 0, -10), 1e-5f));
        QCOMPARE(data.mass, KZRigidBodyData().mass);
        QCOMPARE(data.group, KZRigidBodyData().group);

        const QList<KZTagJoint *> armJoints = liveTags<KZTagJoint>(arm);
        const QList<KZTagJoint *> foreJoints = liveTags<KZTagJoint>(fore);
        QCOMPARE(armJoints.size(), 1);
        // Bodies and joints share one counter per bone: the body took arm0, so the joint is arm1.
        QCOMPARE(armJoints.first()->name(), QStringLiteral("arm1"));
        QCOMPARE(armJoints.first()->connectionA(), baseBody);
        QCOMPARE(armJoints.first()->connectionB(), armBodies.first());
        QCOMPARE(foreJoints.first()->connectionA(), armBodies.first());
        QCOMPARE(foreJoints.first()->connectionB(), foreBodies.first());
        QVERIFY(armJoints.first()->isSelected());

        // One undo takes every tag away again.
        s.doc.stack()->undo();
        QCOMPARE(liveTags<KZTagRigidBody>(arm).size(), 0);
        QCOMPARE(liveTags<KZTagJoint>(arm).size(), 0);
        QCOMPARE(liveTags<KZTagJoint>(fore).size(), 0);
        QCOMPARE(liveTags<KZTagRigidBody>(base), QList<KZTagRigidBody *>{baseBody});
        s.doc.stack()->redo();
        // Redo must bring back the same tag objects, since the joint is compared with the body
        // pointer taken before the undo.
        QCOMPARE(liveTags<KZTagJoint>(fore).first()->connectionA(), armBodies.first());
    }

    // The choices are remembered when accepted only; without a joint no joint is made, and a root
    // without a body above it gets a joint with connection A empty.
    void theDialogRemembersItsChoices()
    {
        Scene s;
        KZBone *arm = s.bone(QStringLiteral("arm"), Vector3(0, 0, 0), Vector3(0, 20, 0));
        Scene::select({arm});
        s.doc.stack()->clear();
        {
            // Both cancelled values differ from the defaults, shape 0 with joint, so either one
            // would be noticed if it were remembered.
            Answer cancel(2, 0, false);
            s.trigger(QStringLiteral("BoneComMakeRigidBody"));
            QCOMPARE(s.steps(), 0);
        }
        QCOMPARE(BoneComMakeRigidBody::rememberedShape(), 0);
        QVERIFY(BoneComMakeRigidBody::rememberedWithJoint());
        {
            Answer accept(1, 1);
            s.trigger(QStringLiteral("BoneComMakeRigidBody"));
            QCOMPARE(liveTags<KZTagJoint>(arm).size(), 1);
            QCOMPARE(liveTags<KZTagJoint>(arm).first()->connectionA(), nullptr);
            QCOMPARE(liveTags<KZTagJoint>(arm).first()->connectionB(), liveTags<KZTagRigidBody>(arm).first());
        }
        {
            Answer accept(2, 0);
            s.trigger(QStringLiteral("BoneComMakeRigidBody"));
            // What is recorded is the state in which the dialog opened, so this shows the previous
            // accepted choice (1, with joint), not the 2 without joint given now.
            QCOMPARE(accept.shownIndex, QList<int>{1});
            QCOMPARE(accept.shownCheck, QList<bool>{true});
        }
        QCOMPARE(liveTags<KZTagRigidBody>(arm).size(), 2);
        // arm0 and arm1 went to the first body and its joint, so the second body gets the next
        // free number.
        QCOMPARE(liveTags<KZTagRigidBody>(arm).last()->name(), QStringLiteral("arm2"));
        QCOMPARE(liveTags<KZTagJoint>(arm).size(), 1);
        Answer shown;
        s.trigger(QStringLiteral("BoneComMakeRigidBody"));
        QCOMPARE(shown.shownIndex, QList<int>{2});
        QCOMPARE(shown.shownCheck, QList<bool>{false});
    }

    // The joint sits at the middle of the four bone ends, in the first bone's frame; Shift swaps
    // the bone it hangs on and its two connections.
    void sideJointsSitBetweenTheTwoBones_data()
    {
        QTest::addColumn<bool>("shift");
        QTest::newRow("plain") << false;
        QTest::newRow("shift") << true;
    }
    void sideJointsSitBetweenTheTwoBones()
    {
        QFETCH(bool, shift);
        Scene s;
        KZBone *left = s.bone(QStringLiteral("left"), Vector3(0, 0, 0), Vector3(0, -20, 0));
        KZBone *right = s.bone(QStringLiteral("right"), Vector3(10, 0, 4), Vector3(10, -20, 4));
        auto *leftBody = s.rig.addTag(left, new KZTagRigidBody);
        auto *rightBody = s.rig.addTag(right, new KZTagRigidBody);
        // A third body that is not selected sits on the right bone; picking it up would break the
        // pair or the connections checked below.
        auto *unselected = s.rig.addTag(right, new KZTagRigidBody);
        leftBody->setSelected(true);
        rightBody->setSelected(true);
        unselected->setSelected(false);
        s.doc.stack()->clear();
        // The override has to be in place before the trigger, as the command looks at the modifier
        // while it runs.
        KZKeyboard::Override held(shift ? Qt::ShiftModifier : Qt::NoModifier);
        s.trigger(QStringLiteral("BoneComMakeSideJoint"));
        QCOMPARE(s.steps(), 1);
        KZBone *owner = shift ? right : left;
        QCOMPARE(liveTags<KZTagJoint>(owner).size(), 1);
        QCOMPARE(liveTags<KZTagJoint>(shift ? left : right).size(), 0);
        KZTagJoint *joint = liveTags<KZTagJoint>(owner).first();
        QCOMPARE(joint->name(), owner->name() + QLatin1Char('0'));
        QCOMPARE(joint->connectionA(), shift ? rightBody : leftBody);
        QCOMPARE(joint->connectionB(), shift ? leftBody : rightBody);
        // The average of the four ends: x is (0 + 0 + 10 + 10) / 4 = 5, y is (0 - 20 + 0 - 20) / 4
        // = -10 and z is (0 + 0 + 4 + 4) / 4 = 2.
        const Vector3 middle(5, -10, 2);
        const KZJointData data = joint->jointData();
        // The stored position is local to the owner, so it is rotated by the owner and moved to
        // its rest head before it is compared with the scene point.
        QVERIFY(near(data.position * owner->rotation + owner->restHead(), middle, 1e-4f));
        // Equal bone rotations: only the quarter turn about -X stays.
        const Quaternion quarter(0.70710677f, -0.70710677f, 0.0f, 0.0f);
        // A quaternion and its negative describe the same rotation, so the sign of the dot product
        // is dropped; a magnitude of 1 means that the two rotations agree.
        QVERIFY(std::fabs(std::fabs(data.rotation.dot(quarter)) - 1.0f) < 1e-5f);
        s.doc.stack()->undo();
        QCOMPARE(liveTags<KZTagJoint>(owner).size(), 0);
    }
};

KZ_TEST(tst_KZBonePhysicsCommands)
#include "tst_kzbonephysicscommands.moc"
