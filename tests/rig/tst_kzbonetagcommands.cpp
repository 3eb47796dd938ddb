/*
 * Tests the undo commands for tags on bones: rigid bodies, joints, constraints and groups. Adding
 * and deleting flip a deleted flag, and a tag is freed when an undone add is discarded or an
 * applied deletion drops out of the history. The edit commands expect the caller to change the tag
 * first and then push the command with the record read beforehand, so the push finds the new state
 * in place. Handles looked up in KZNodeRegistry tell whether a tag still exists once its pointer
 * may no longer be followed.
 */
#include "kztest.h"
#include "kzrigfixture.h"

#include "mesh/kzmeshnode.h"
#include "rig/kztaggroup.h"
#include "scene/kznoderegistry.h"

using namespace kzscene;
using kzrig::Rig;

class tst_KZBoneTagCommands : public QObject
{
    Q_OBJECT
private slots:
    // A new tag becomes selected and the solution's current tag, and undoing the add takes both
    // back.
    void addAndDeleteFlipTheTag()
    {
        Document doc;
        Rig s(doc);
        KZBone *bone = s.add(QStringLiteral("bone"));
        auto *group = s.addTag(bone, new KZTagGroup);
        QCOMPARE(s.lastText(), QStringLiteral("Add Tag"));
        QVERIFY(!group->isDeleted() && group->isSelected());
        QCOMPARE(doc.solution()->currentTag(), group);
        // Column 3 of the bone's tree item follows its tags: 0 while the group tag is there, empty
        // once the add is undone.
        QCOMPARE(bone->item()->text(3), QStringLiteral("0"));
        doc.stack()->undo();
        QVERIFY(group->isDeleted() && !group->isSelected());
        QVERIFY(!doc.solution()->currentTag());
        QCOMPARE(bone->item()->text(3), QString());
        doc.stack()->redo();

        doc.solution()->pushCommand(new deleteTagBoneContainerCommand(s.container, bone, group));
        QCOMPARE(s.lastText(), QStringLiteral("Delete Tag"));
        QVERIFY(group->isDeleted());
        // The deleted tag stays in the bone's list, so the undo can bring the same object back.
        QVERIFY(bone->containsTag(group));
        QVERIFY(!doc.solution()->currentTag());
        doc.stack()->undo();
        QVERIFY(!group->isDeleted());
        QCOMPARE(doc.solution()->currentTag(), group);
    }

    // An undone add discarded by the next push frees the tag; an applied add never does.
    void aDiscardedAddFreesTheTag()
    {
        Document doc;
        Rig s(doc);
        KZBone *bone = s.add(QStringLiteral("bone"));
        auto *kept = s.addTag(bone, new KZTagRigidBody);
        auto *body = s.addTag(bone, new KZTagRigidBody);
        // Read while the body is alive; once it is freed, the number can still be looked up but
        // the pointer must not be followed.
        const quint64 handle = body->handle();
        doc.stack()->undo();
        // Pushing after an undo makes QUndoStack delete the undone add, and the tag goes with it.
        doc.addNull();
        QVERIFY(!KZNodeRegistry::isLive(handle));
        QCOMPARE(bone->tags(), QList<KZTagBase *>({kept}));
        // Clearing deletes the applied add as well, but its tag is in use by the bone and has to
        // remain.
        doc.stack()->clear();
        QCOMPARE(bone->tags(), QList<KZTagBase *>({kept}));
        QVERIFY(!kept->isDeleted());
    }

    // A rigid body freed for good, by its own deletion or with its bone, leaves every joint that
    // used it with no connection; joints to other bodies keep theirs.
    void aFreedBodyLeavesJointsUnconnected_data()
    {
        QTest::addColumn<bool>("withBone");
        QTest::addColumn<bool>("byLimit");
        QTest::newRow("tag deleted, history cleared") << false << false;
        QTest::newRow("tag deleted, undo limit 2") << false << true;
        QTest::newRow("bone deleted, history cleared") << true << false;
        QTest::newRow("bone deleted, undo limit 2") << true << true;
    }
    void aFreedBodyLeavesJointsUnconnected()
    {
        QFETCH(bool, withBone);
        QFETCH(bool, byLimit);
        Document doc;
        if (byLimit) {
            // QUndoStack takes a new limit only while it is empty, so the stack is cleared first
            // and the limit set before the rig adds its tags.
            doc.stack()->clear();
            doc.stack()->setUndoLimit(2);
        }
        Rig s(doc);
        KZBone *root = s.add(QStringLiteral("root"));
        KZBone *arm = s.add(QStringLiteral("arm"), root);
        KZTagRigidBody *chest = s.addTag(root, new KZTagRigidBody);
        KZTagRigidBody *upper = s.addTag(arm, new KZTagRigidBody);
        auto *shoulder = new KZTagJoint;
        // shoulder uses the body to be freed at one end and twist uses it at both, so clearing
        // just the first match would not be enough.
        shoulder->setConnectionA(chest);
        shoulder->setConnectionB(upper);
        root->appendTag(shoulder);
        auto *twist = new KZTagJoint;
        twist->setConnectionA(upper);
        twist->setConnectionB(upper);
        root->appendTag(twist);
        // An edit holding the body in its records, older than the deletion.
        const KZJointData before = twist->jointData();
        // The record equals the present state, so the edit changes no value; it matters because it
        // holds a pointer to the body.
        doc.solution()->pushCommand(new editTagJointCommand(root, twist, before));

        const quint64 handle = upper->handle();
        if (withBone)
            doc.project()->deleteNode(arm);
        else
            doc.solution()->pushCommand(new deleteTagBoneContainerCommand(s.container, arm, upper));
        // Deleting the arm marks the bone, so the body need not carry the flag itself.
        QVERIFY(upper->isDeleted() || arm->isDeleted());
        QCOMPARE(shoulder->connectionB(), upper);  // nothing cleared while the step can be undone
        if (byLimit) {
            // With a limit of 2, two newer steps push the deletion out of the history, and
            // dropping it is what frees the body.
            doc.addNull();
            doc.addNull();
        } else {
            doc.stack()->clear();
        }
        QVERIFY(!KZNodeRegistry::isLive(handle));
        QCOMPARE(shoulder->connectionA(), chest);
        QVERIFY(!shoulder->connectionB());
        QVERIFY(!twist->connectionA() && !twist->connectionB());
        QVERIFY(!chest->isDeleted());
    }

    // The caller changes the body, then pushes the edit with the record it read: the push
    // changes nothing, undo restores the settings and builds the old shape again.
    void rigidBodyEditCallerAppliesFirst()
    {
        Document doc;
        Rig s(doc);
        KZBone *bone = s.add(QStringLiteral("bone"));
        KZTagRigidBody *body = s.addTag(bone, new KZTagRigidBody);
        // Read before the change, since the command gets its undo state from this record.
        const KZRigidBodyData before = body->rigidBodyData();
        KZRigidBodyData after = before;
        after.shapeType = KZRigidBodyData::Box;
        after.group = 5;
        after.mass = 2.5f;
        body->setRigidBodyData(after, true);
        // Vertices 0 and 7 are the first and last of the box's eight. They are noted before the
        // push to show that pushing does not alter the shape a second time.
        const QVector<zvm::Vector3> edited = {body->displayMesh()->vertexPosition(0), body->displayMesh()->vertexPosition(7)};
        doc.solution()->pushCommand(new editTagRigidBodyCommand(bone, body, before));
        QCOMPARE(s.lastText(), QStringLiteral("Edit RigidBody"));
        QVERIFY(body->rigidBodyData() == after);
        QCOMPARE(body->displayMesh()->vertexCount(), 8);
        QVERIFY(body->displayMesh()->vertexPosition(0) == edited.at(0));
        QVERIFY(body->displayMesh()->vertexPosition(7) == edited.at(1));
        doc.stack()->undo();
        QVERIFY(body->rigidBodyData() == before);
        // The starting shape has 62 vertices against the box's 8, so the count shows that undo
        // rebuilt the mesh and not just the record.
        QCOMPARE(body->displayMesh()->vertexCount(), 62);
        // The colour follows the group number, here from 5 back to 0.
        QVERIFY(body->color() == KZTagRigidBody::groupColor(0));
        doc.stack()->redo();
        QVERIFY(body->rigidBodyData() == after);
        QVERIFY(body->color() == KZTagRigidBody::groupColor(5));
    }

    void jointEditCallerAppliesFirst()
    {
        Document doc;
        Rig s(doc);
        KZBone *bone = s.add(QStringLiteral("bone"));
        KZTagRigidBody *a = s.addTag(bone, new KZTagRigidBody);
        KZTagJoint *joint = s.addTag(bone, new KZTagJoint);
        const KZJointData before = joint->jointData();
        KZJointData after = before;
        // The joint starts with no connection, so undo must bring back null here and redo the
        // pointer to a.
        after.connectionA = a;
        after.linearLimit[3] = 2.0f;
        after.angularSpring = zvm::Vector3(1.0f, 2.0f, 3.0f);
        joint->setJointData(after, true);
        doc.solution()->pushCommand(new editTagJointCommand(bone, joint, before));
        QCOMPARE(s.lastText(), QStringLiteral("Edit Joint"));
        QVERIFY(joint->jointData() == after);
        doc.stack()->undo();
        QVERIFY(joint->jointData() == before);
        QVERIFY(!joint->connectionA());
        doc.stack()->redo();
        QCOMPARE(joint->connectionA(), a);
        QCOMPARE(joint->jointData().linearLimit[3], 2.0f);
    }

    void constraintEditCallerAppliesFirst()
    {
        Document doc;
        Rig s(doc);
        KZBone *head = s.add(QStringLiteral("head"));
        KZBone *eyes = s.add(QStringLiteral("eyes"), head);
        KZBone *eye = s.add(QStringLiteral("eye"), head);
        KZTagConstraint *tag = s.addTag(eye, new KZTagConstraint);
        // Target and loop count are set on purpose before the edit, so an undo that fell back to
        // default values would be caught.
        KZConstraintData old = tag->constraintData();
        old.targetBone = head;
        old.loopCount = 3;
        tag->setConstraintData(old);
        const KZConstraintData before = tag->constraintData();
        KZConstraintData after = before;
        after.targetBone = eyes;
        after.constraintType = KZConstraintData::Twist;
        after.value = 0.5f;
        tag->setConstraintData(after);
        doc.solution()->pushCommand(new editTagConstraintCommand(eye, tag, before));
        QCOMPARE(s.lastText(), QStringLiteral("Edit Constraint"));
        QVERIFY(tag->constraintData() == after);
        // Twist reads back as the number 8.
        QCOMPARE(tag->constraintType(), 8);
        doc.stack()->undo();
        QVERIFY(tag->constraintData() == before);
        QCOMPARE(tag->targetBone(), head);
        doc.stack()->redo();
        QVERIFY(tag->constraintData() == after);
    }

    // Double-clicking a bone's group tag shows its group in the bone tree and hides the other
    // bones there, as one step; the scene's node tree is left alone.
    void groupTagShowsItsGroupInTheBoneTree()
    {
        Document doc;
        Rig s(doc);
        KZBone *root = s.add(QStringLiteral("root"));
        KZBone *left = s.add(QStringLiteral("left"), root);
        KZBone *right = s.add(QStringLiteral("right"), root);
        KZBone *tail = s.add(QStringLiteral("tail"), root);
        KZMeshNode *mesh = doc.addMesh(QStringLiteral("Body"));
        auto *tag = s.addTag(left, new KZTagGroup);
        tag->setGroup(2);
        s.addTag(right, new KZTagGroup)->setGroup(2);
        s.addTag(tail, new KZTagGroup)->setGroup(1);
        // Members are the bones whose group tag has the same number, the tag's own bone included;
        // tail has number 1 and stays out.
        QCOMPARE(tag->members(), QList<KZContainerNode *>({left, right}));
        const int steps = doc.stack()->count();
        tag->doCommand();
        QCOMPARE(doc.stack()->count(), steps + 1);
        QCOMPARE(s.lastText(), QStringLiteral("TagGroup Done"));
        QVERIFY(left->isVisible() && right->isVisible());
        // root is hidden although it is the parent of both shown bones, so visibility is held per
        // bone.
        QVERIFY(!root->isVisible() && !tail->isVisible());
        // The check box in column 1 has to follow the bone's visibility, both here and after the
        // undo.
        QCOMPARE(tail->item()->checkState(1), Qt::Unchecked);
        QCOMPARE(left->item()->checkState(1), Qt::Checked);
        QVERIFY(mesh->isVisible());
        doc.stack()->undo();
        QVERIFY(root->isVisible() && tail->isVisible());
        QCOMPARE(tail->item()->checkState(1), Qt::Checked);
    }
};

KZ_TEST(tst_KZBoneTagCommands)
#include "tst_kzbonetagcommands.moc"
