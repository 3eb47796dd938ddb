/*
 * Runs the bone menu commands by name against a small scene and checks what each leaves behind:
 * undo steps, notices, dialogs asked, and the state of the bones. A typical test builds bones,
 * sets the selection, clears the undo stack so that the step count starts at zero, triggers a
 * command and compares. Undo, and in places redo, is then run to check that the old state returns
 * exactly. An Answer has to exist before the trigger, because it both replies to a dialog and
 * records what that dialog showed.
 */
#include "kznear.h"
#include "kztest.h"
#include "kzbonemenufixture.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "scene/kzproject.h"

#include <QTreeWidget>

using kzbonemenu::Answer;
using kzbonemenu::Scene;
using zvm::Vector3;

namespace {

// Each entry serves as the test row's name and as the string handed to trigger(), so it must match
// the command's name exactly. A new command is covered by the lock test only once it is listed
// here.
const char *const kBoneCommandNames[] = {
    "BoneComSelectAll",     "BoneComUnSelectAll",      "BoneComInsert",          "BoneComClone",
    "BoneComCreateSymBone", "BoneComHide",             "BoneComShowAll",         "BoneComDeleteSelBone",
    "BoneComEditViewMode",  "BoneComAlignUpVector",    "BoneComAlignPosition",   "BoneComLinearize",
    "BoneComSymmetrize",    "BoneComFitToParent",      "BoneComFitToFirstChildren",
    "BoneComAlignReflectBone", "BoneComConvertAxis",   "BoneComBoneFromEdge",    "BoneComMakeRigidBody",
    "BoneComMakeSideJoint", "BoneComInsertMMDBone"};

// A skeleton every command has something to work on: a selected, hidden chain across the mirror
// plane with rigid bodies selected on both bones.
void giveEveryCommandATarget(Scene &s)
{
    // The two bones mirror each other in x = 0: heads at 10 and -10, tails at 20 and -20. They are
    // also parent and child, so commands that need a pair, a parent or a child all find one.
    KZBone *a = s.bone(QStringLiteral("armRight"), Vector3(10, 0, 0), Vector3(20, 0, 0));
    KZBone *b = s.bone(QStringLiteral("armLeft"), Vector3(-10, 0, 0), Vector3(-20, 0, 0), a);
    Scene::select({a, b});
    // One hidden bone gives BoneComShowAll something to do; with every bone shown it ends
    // silently, as its row in nothingToDo() expects.
    b->setVisible(false);
    for (KZBone *bone : {a, b}) {
        // BoneComMakeSideJoint looks for two selected rigid bodies, not bones, so each bone gets
        // one.
        auto *body = s.rig.addTag(bone, new KZTagRigidBody);
        body->setSelected(true);
    }
    // Building the scene pushes undo steps of its own. Dropping them lets the caller compare
    // steps() with 0.
    s.doc.stack()->clear();
}

} // namespace

// Every test builds its own Scene, so no bones, selection or history pass from one test to the
// next. Qt Test runs each slot ending in _data first and then calls the slot of the same name once
// per row.
class tst_KZBoneMenuCommands : public QObject
{
    Q_OBJECT

private slots:
    // A locked skeleton: every command shows the notice, asks nothing and changes nothing.
    void aLockedSkeletonRefusesEveryCommand_data()
    {
        QTest::addColumn<QString>("command");
        for (const char *name : kBoneCommandNames)
            QTest::newRow(name) << QString(name);
    }
    void aLockedSkeletonRefusesEveryCommand()
    {
        QFETCH(QString, command);
        Scene s;
        // The targets come before the lock. Without them a command could stop for lack of a
        // selection, and the test would not show that the lock was the cause.
        giveEveryCommandATarget(s);
        s.container()->setLocked(true);
        const int bones = s.container()->boneCount();
        Answer answer;
        s.trigger(command);
        QCOMPARE(s.steps(), 0);
        // No title recorded means that no dialog was opened, which matters for commands such as
        // BoneComEditViewMode that normally ask first.
        QVERIFY(answer.titles.isEmpty());
        // Comparing whole lists also proves that the notice came exactly once. The text is the
        // same for every command, whatever that command would otherwise look for.
        QCOMPARE(s.notices(), QStringList("RootBone Selection not found."));
        QCOMPARE(s.container()->boneCount(), bones);
    }

    // The page's skeleton is the target even when the current node is another skeleton.
    void thePageWinsOverTheCurrentNode()
    {
        Scene s;
        KZBone *onPage = s.bone(QStringLiteral("a"), Vector3(), Vector3(0, 10, 0));
        auto *other = new KZBoneContainer;
        s.doc.project()->addNode(other);
        s.doc.solution()->selectNode(other);
        // Selecting the other skeleton comes first, so that the page and the current node disagree
        // when the command runs.
        s.doc.solution()->showBoneContainer(s.container());
        // The stack is not cleared here. Taking the count as a baseline keeps the steps of the
        // set-up out of the comparison.
        const int steps = s.steps();
        s.trigger(QStringLiteral("BoneComSelectAll"));
        QVERIFY(onPage->isSelected());
        QCOMPARE(s.steps(), steps + 1);
    }

    // The notices and the silent ends: nothing is pushed either way.
    void nothingToDo_data()
    {
        QTest::addColumn<QString>("command");
        // "all" selects both bones of the chain, "none" leaves them as created, and "deleted" adds
        // a third bone that is selected and then undone.
        QTest::addColumn<QString>("selection");  // "all", "none", "deleted"
        // An empty text stands for a command that ends without any notice.
        QTest::addColumn<QString>("notice");
        const QString notFound = QStringLiteral("Bone Selection not found.");
        QTest::newRow("select all, all selected") << "BoneComSelectAll" << "all" << notFound;
        QTest::newRow("unselect all, none selected") << "BoneComUnSelectAll" << "none" << notFound;
        QTest::newRow("unselect all, deleted bone selected") << "BoneComUnSelectAll" << "deleted" << notFound;
        QTest::newRow("hide, none selected") << "BoneComHide" << "none" << notFound;
        QTest::newRow("show all, all shown") << "BoneComShowAll" << "all" << QString();
        QTest::newRow("delete, none selected") << "BoneComDeleteSelBone" << "none" << notFound;
        QTest::newRow("view mode, none selected") << "BoneComEditViewMode" << "none" << notFound;
        QTest::newRow("clone, none selected") << "BoneComClone" << "none" << QString();
        QTest::newRow("clone, deleted bone selected") << "BoneComClone" << "deleted" << QString();
        QTest::newRow("symmetry bone, none selected") << "BoneComCreateSymBone" << "none" << notFound;
        QTest::newRow("reflect, none selected") << "BoneComAlignReflectBone" << "none" << notFound;
        // This row takes a special path in the test: live bone a is selected as well. The command
        // needs more than one, so the notice shows that the deleted bone does not count as the
        // second.
        QTest::newRow("symmetrize, one selected") << "BoneComSymmetrize" << "deleted" << notFound;
        QTest::newRow("align position, none selected") << "BoneComAlignPosition" << "none" << notFound;
        QTest::newRow("up vector, none selected") << "BoneComAlignUpVector" << "none" << notFound;
        QTest::newRow("convert axis, none selected") << "BoneComConvertAxis" << "none" << notFound;
        QTest::newRow("linearize, none selected") << "BoneComLinearize" << "none" << notFound;
        QTest::newRow("fit to parent, none selected") << "BoneComFitToParent" << "none" << notFound;
        QTest::newRow("fit to children, none selected") << "BoneComFitToFirstChildren" << "none" << notFound;
        QTest::newRow("rigid body, none selected") << "BoneComMakeRigidBody" << "none" << notFound;
        QTest::newRow("side joint, none selected")
            << "BoneComMakeSideJoint" << "none" << QStringLiteral("Two RigidBody Selection not found.");
        QTest::newRow("bone from edge, no edge") << "BoneComBoneFromEdge" << "none"
                                                 << QStringLiteral("Edge Selection not found.");
    }
    void nothingToDo()
    {
        QFETCH(QString, command);
        QFETCH(QString, selection);
        QFETCH(QString, notice);
        Scene s;
        KZBone *a = s.bone(QStringLiteral("a"), Vector3(), Vector3(0, 10, 0));
        KZBone *b = s.bone(QStringLiteral("b"), Vector3(0, 10, 0), Vector3(0, 20, 0), a);
        if (selection == QLatin1String("all"))
            Scene::select({a, b});
        if (selection == QLatin1String("deleted")) {
            // One live selected bone and a deleted selected one: no step may name the deleted one.
            KZBone *gone = s.bone(QStringLiteral("gone"), Vector3(5, 0, 0), Vector3(5, 10, 0));
            Scene::select({gone});
            // Creating a bone is an undo step, so undoing it leaves the bone deleted. It has to be
            // selected before that, to get a bone that is both selected and deleted.
            s.doc.stack()->undo();
            QVERIFY(gone->isDeleted());
            if (command == QLatin1String("BoneComSymmetrize"))
                Scene::select({a});
        }
        s.doc.stack()->clear();
        const int bones = s.container()->boneCount();
        Answer answer;
        s.trigger(command);
        QCOMPARE(s.steps(), 0);
        QVERIFY(answer.titles.isEmpty());
        // The empty case needs its own branch: QStringList(notice) with an empty string would be a
        // list of one empty entry, not an empty list.
        QCOMPARE(s.notices(), notice.isEmpty() ? QStringList() : QStringList(notice));
        QCOMPARE(s.container()->boneCount(), bones);
    }

    void selectAndUnselectAll()
    {
        Scene s;
        KZBone *a = s.bone(QStringLiteral("a"), Vector3(), Vector3(0, 10, 0));
        KZBone *b = s.bone(QStringLiteral("b"), Vector3(0, 10, 0), Vector3(0, 20, 0), a);
        // Only the lowest of the three part bits is set on a, so a partly selected bone is in
        // play. The undo at the end must bring back this 1, not the full 7.
        Scene::select({a}, 0x01);
        s.doc.stack()->clear();
        s.trigger(QStringLiteral("BoneComSelectAll"));
        QCOMPARE(s.steps(), 1);
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Select All Bone"));
        QVERIFY(a->isSelected() && b->isSelected());
        // All three low bits must be set, since 0x07 is 1 + 2 + 4. A bone with just one of them
        // would pass isSelected() but fail here.
        QCOMPARE(int(b->partFlags & 0x07), 7);
        s.trigger(QStringLiteral("BoneComUnSelectAll"));
        QVERIFY(!a->isSelected() && !b->isSelected());
        // The first undo takes back the unselect and the second the select all, which leads back
        // to a partly selected and b not selected.
        s.doc.stack()->undo();
        s.doc.stack()->undo();
        QVERIFY(a->isSelected() && !b->isSelected());
        QCOMPARE(int(a->partFlags & 0x07), 1);
    }

    void insertAddsOneUnselectedRoot()
    {
        Scene s;
        KZBone *a = s.bone(QStringLiteral("a"), Vector3(), Vector3(0, 10, 0));
        s.doc.stack()->clear();
        s.trigger(QStringLiteral("BoneComInsert"));
        QCOMPARE(s.steps(), 1);
        QCOMPARE(s.live().size(), 2);
        // The new bone is expected at the end of the live list, after the bone that was there
        // before.
        KZBone *added = s.live().last();
        QVERIFY(added != a && !added->isSelected() && !added->ctrlParent());
        // Two top-level items show that the tree was updated too and that the new bone hangs under
        // no other.
        QCOMPARE(s.container()->boneTree()->topLevelItemCount(), 2);
        QVERIFY(s.notices().isEmpty());
        s.doc.stack()->undo();
        QCOMPARE(s.live(), QList<KZBone *>{a});
    }

    // Each hidden bone returns to its own flag, an already hidden one included.
    void hideUndoesEachBoneToItsOwnFlag()
    {
        Scene s;
        KZBone *a = s.bone(QStringLiteral("a"), Vector3(), Vector3(0, 10, 0));
        KZBone *b = s.bone(QStringLiteral("b"), Vector3(0, 10, 0), Vector3(0, 20, 0), a);
        KZBone *c = s.bone(QStringLiteral("c"), Vector3(5, 0, 0), Vector3(5, 10, 0));
        // b is hidden before the command and is also part of the selection. An undo that simply
        // showed every selected bone again would wrongly reveal it.
        b->setVisible(false);
        Scene::select({a, b});
        s.doc.stack()->clear();
        s.trigger(QStringLiteral("BoneComHide"));
        QCOMPARE(s.steps(), 1);
        QVERIFY(!a->isVisible() && !b->isVisible() && c->isVisible());
        s.doc.stack()->undo();
        QVERIFY(a->isVisible() && !b->isVisible() && c->isVisible());

        // After the undo b is the only hidden bone, so undoing this command must hide b again and
        // leave a and c alone.
        s.trigger(QStringLiteral("BoneComShowAll"));
        QVERIFY(a->isVisible() && b->isVisible() && c->isVisible());
        s.doc.stack()->undo();
        QVERIFY(!b->isVisible() && a->isVisible());
    }

    // A selected parent and its selected child: the subtree goes once, and comes back in one undo.
    void deletingAParentWithItsChildDeletesTheSubtreeOnce()
    {
        Scene s;
        KZBone *a = s.bone(QStringLiteral("a"), Vector3(), Vector3(0, 10, 0));
        KZBone *b = s.bone(QStringLiteral("b"), Vector3(0, 10, 0), Vector3(0, 20, 0), a);
        KZBone *c = s.bone(QStringLiteral("c"), Vector3(0, 20, 0), Vector3(0, 30, 0), b);
        KZBone *d = s.bone(QStringLiteral("d"), Vector3(5, 0, 0), Vector3(5, 10, 0));
        // b, between the two, is left unselected. It must go because its parent a goes, and c must
        // not be deleted a second time for being selected itself.
        Scene::select({a, c});
        s.doc.stack()->clear();
        s.trigger(QStringLiteral("BoneComDeleteSelBone"));
        QCOMPARE(s.steps(), 1);
        QCOMPARE(s.live(), QList<KZBone *>{d});
        QVERIFY(a->isDeleted() && b->isDeleted() && c->isDeleted());
        const QUndoCommand *macro = s.doc.stack()->command(0);
        // The single step holds one child command, for a alone. A second child for c would mean
        // that the subtree was taken apart twice.
        QCOMPARE(macro->childCount(), 1);
        s.doc.stack()->undo();
        // Order counts here as well as membership: the bones return to their old places in the
        // list, and the parent links are checked below.
        QCOMPARE(s.live(), (QList<KZBone *>{a, b, c, d}));
        QCOMPARE(c->ctrlParent(), b);
        QCOMPARE(b->ctrlParent(), a);
    }

    // The first selected bone's type is shown; the chosen one goes to every selected bone.
    void editViewModePreselectsTheFirstAndAppliesToAll_data()
    {
        QTest::addColumn<int>("firstType");
        // shown and chosen are positions in the dialog's list (0 polygon, 1 line, 2 point), while
        // firstType and applied are view type values. Keeping them apart tests the mapping in both
        // directions.
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<int>("applied");
        QTest::newRow("polygon shown, line chosen") << int(KZBone::ViewPolygon) << 0 << 1 << int(KZBone::ViewLine);
        QTest::newRow("line shown, point chosen") << int(KZBone::ViewLine) << 1 << 2 << int(KZBone::ViewPoint);
        QTest::newRow("point shown, polygon chosen") << int(KZBone::ViewPoint) << 2 << 0 << int(KZBone::ViewPolygon);
    }
    void editViewModePreselectsTheFirstAndAppliesToAll()
    {
        QFETCH(int, firstType);
        QFETCH(int, shown);
        QFETCH(int, chosen);
        QFETCH(int, applied);
        Scene s;
        KZBone *a = s.bone(QStringLiteral("a"), Vector3(), Vector3(0, 10, 0));
        KZBone *b = s.bone(QStringLiteral("b"), Vector3(0, 10, 0), Vector3(0, 20, 0), a);
        a->setViewType(firstType);
        // b always gets a type other than a's: polygon if a is line, otherwise line. If the dialog
        // took its preselection from b, the index check would fail.
        b->setViewType(firstType == KZBone::ViewLine ? KZBone::ViewPolygon : KZBone::ViewLine);
        Scene::select({a, b});
        s.doc.stack()->clear();
        {
            // The third argument cancels the dialog. The braces end this Answer before the next
            // one is created, so each reply belongs to its own dialog.
            Answer cancel(chosen, -1, false);
            s.trigger(QStringLiteral("BoneComEditViewMode"));
            QCOMPARE(cancel.titles, QStringList("Edit ViewMode"));
            QCOMPARE(s.steps(), 0);
        }
        Answer answer(chosen);
        s.trigger(QStringLiteral("BoneComEditViewMode"));
        // The list still opens on a's original type, so the cancelled choice did not leak into the
        // bone.
        QCOMPARE(answer.shownIndex, QList<int>{shown});
        QCOMPARE(s.steps(), 1);
        QCOMPARE(a->viewType(), applied);
        QCOMPARE(b->viewType(), applied);
        s.doc.stack()->undo();
        QCOMPARE(a->viewType(), firstType);
    }

    // Clone: a copied chain with its tags, links into the set follow the copies, links out of it
    // stay; the copies outlive the source once the history is gone.
    void cloneCopiesTheChainAndRelinksItsTags()
    {
        Scene s;
        KZBone *outside = s.bone(QStringLiteral("outside"), Vector3(30, 0, 0), Vector3(30, 10, 0));
        KZBone *parent = s.bone(QStringLiteral("parent"), Vector3(), Vector3(0, 10, 0));
        KZBone *child = s.bone(QStringLiteral("child"), Vector3(0, 10, 0), Vector3(0, 20, 0), parent);
        // The order in which tags are added matters: child ends up with body, joint, outJoint,
        // constraint and inner at positions 0 to 4, and the checks on the copy read them by these
        // positions.
        auto *parentBody = s.rig.addTag(parent, new KZTagRigidBody);
        auto *childBody = s.rig.addTag(child, new KZTagRigidBody);
        auto *outsideBody = s.rig.addTag(outside, new KZTagRigidBody);
        auto *joint = s.rig.addTag(child, new KZTagJoint);
        joint->setConnectionA(parentBody);
        joint->setConnectionB(childBody);
        auto *outJoint = s.rig.addTag(child, new KZTagJoint);
        // This joint is half in and half out of the cloned set: connection A must keep pointing at
        // outsideBody, while B must move to the copied body.
        outJoint->setConnectionA(outsideBody);
        outJoint->setConnectionB(childBody);
        auto *constraint = s.rig.addTag(child, new KZTagConstraint);
        constraint->setTargetBone(outside);
        auto *inner = s.rig.addTag(child, new KZTagConstraint);
        inner->setTargetBone(parent);
        Scene::select({parent, child});
        s.doc.stack()->clear();

        s.trigger(QStringLiteral("BoneComClone"));
        QCOMPARE(s.steps(), 1);
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Clone"));
        // Copies keep the source's name, so index 1 asks for the second bone called that; the
        // source is the first.
        KZBone *parentCopy = s.find(QStringLiteral("parent"), 1);
        KZBone *childCopy = s.find(QStringLiteral("child"), 1);
        QVERIFY(parentCopy && childCopy);
        QVERIFY(!parentCopy->ctrlParent());
        QCOMPARE(childCopy->ctrlParent(), parentCopy);
        QVERIFY(kztest::near(childCopy->restHead(), child->restHead(), 1e-6f));
        QVERIFY(kztest::near(childCopy->restTail(), child->restTail(), 1e-6f));
        QVERIFY(!parentCopy->isSelected() && !childCopy->isSelected());

        const QList<KZTagBase *> tags = childCopy->tags();
        QCOMPARE(tags.size(), 5);
        auto *bodyCopy = qobject_cast<KZTagRigidBody *>(tags.at(0));
        auto *jointCopy = qobject_cast<KZTagJoint *>(tags.at(1));
        auto *outJointCopy = qobject_cast<KZTagJoint *>(tags.at(2));
        auto *constraintCopy = qobject_cast<KZTagConstraint *>(tags.at(3));
        auto *innerCopy = qobject_cast<KZTagConstraint *>(tags.at(4));
        QVERIFY(bodyCopy && jointCopy && outJointCopy && constraintCopy && innerCopy);
        QCOMPARE(jointCopy->connectionA(), qobject_cast<KZTagRigidBody *>(parentCopy->tags().value(0)));
        QCOMPARE(jointCopy->connectionB(), bodyCopy);
        QCOMPARE(outJointCopy->connectionA(), outsideBody);
        QCOMPARE(outJointCopy->connectionB(), bodyCopy);
        QCOMPARE(constraintCopy->targetBone(), outside);
        // Unlike the constraint on outside, this one targets a bone that was cloned too, so it has
        // to follow the copy.
        QCOMPARE(innerCopy->targetBone(), parentCopy);
        // The sources keep their links.
        QCOMPARE(joint->connectionA(), parentBody);
        QCOMPARE(inner->targetBone(), parent);

        // A bone whose parent is not selected gives a root copy.
        s.doc.stack()->undo();
        // Only child stays selected, so no copied parent exists to attach to.
        parent->setSelected(false);
        s.trigger(QStringLiteral("BoneComClone"));
        QVERIFY(!s.find(QStringLiteral("child"), 1)->ctrlParent());
        // Undo, redo and undo again take the clone command through both directions and end with
        // its copies removed, so the next clone starts from the sources alone.
        s.doc.stack()->undo();
        s.doc.stack()->redo();
        s.doc.stack()->undo();
        parent->setSelected(true);
        s.trigger(QStringLiteral("BoneComClone"));

        // The sources go for good: the copies stay whole (the sanitizer lane checks the memory).
        parentCopy = s.find(QStringLiteral("parent"), 1);
        childCopy = s.find(QStringLiteral("child"), 1);
        // Deleting parent takes child with it, which is why both names then resolve to the copies.
        // Clearing the stack drops the undo step that could bring the sources back.
        s.doc.project()->deleteNode(parent);
        s.doc.stack()->clear();
        // Only the address is compared. From here on parent must not be dereferenced, as the bone
        // may no longer exist.
        QVERIFY(parent != s.find(QStringLiteral("parent")));
        QCOMPARE(s.find(QStringLiteral("parent")), parentCopy);
        QCOMPARE(s.find(QStringLiteral("child")), childCopy);
        jointCopy = qobject_cast<KZTagJoint *>(childCopy->tags().at(1));
        QCOMPARE(jointCopy->connectionA(), qobject_cast<KZTagRigidBody *>(parentCopy->tags().value(0)));
        QCOMPARE(qobject_cast<KZTagConstraint *>(childCopy->tags().at(4))->targetBone(), parentCopy);
        // The update comes last, when the sources are gone, so that a link left to one of them can
        // show up.
        childCopy->updateShape();
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this .cpp;
// without it the class's meta-object code would be missing at link time.
KZ_TEST(tst_KZBoneMenuCommands)
#include "tst_kzbonemenucommands.moc"
