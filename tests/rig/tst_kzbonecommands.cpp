/*
 * Checks the undoable bone commands by pushing them on a document's undo stack and comparing the
 * skeleton after push, undo and redo. A test builds its own Document and Rig, adds bones through
 * the rig, and reads the result from the bones' links and flags, the container's lists and the
 * tree widget, whose shape outline() gives as strings. The ownership tests rest on QUndoStack
 * destroying the steps it drops: a bone flagged deleted lives on until its step leaves the
 * history. Its pointer dangles from then on, so handles and ids are copied beforehand.
 */
#include "kztest.h"
#include "kzrigfixture.h"

#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagconstraint.h"
#include "rig/kztaggroup.h"
#include "scene/kznoderegistry.h"
#include "undo/kzbonecommands.h"

#include <QHash>
#include <QSignalSpy>
#include <QTreeWidget>

using namespace kzscene;
using kzrig::Rig;


// Qt Test runs the private slots as tests and feeds a slot with the rows of the one named the same
// plus _data. The Document is declared before the Rig that is built on it, so the rig is destroyed
// first.
class tst_KZBoneCommands : public QObject
{
    Q_OBJECT
private slots:
    // In outline() one leading dot stands for one level, so ".arm" is a child of "root". Undoing
    // an add keeps the bone in the container: it is flagged deleted, loses its tree item and drops
    // out of hierarchy() and its parent's children, while containsBone() stays true.
    void addingBuildsTheTreeAndUndoingFlagsTheBone()
    {
        Document doc;
        Rig rig(doc);
        KZBone *root = rig.add(QStringLiteral("root"));
        KZBone *arm = rig.add(QStringLiteral("arm"), root);
        QCOMPARE(doc.stack()->command(doc.stack()->count() - 1)->text(), QStringLiteral("Add Bone"));
        QCOMPARE(rig.outline(), QStringList({"root", ".arm"}));
        QCOMPARE(arm->ctrlParent(), root);
        QCOMPARE(arm->ctrlContainer(), rig.container);
        QCOMPARE(rig.container->boneTree()->currentItem(), arm->item());
        QVERIFY(arm->nodeId() >= 0 && doc.project()->isNodeIdInUse(arm->nodeId()));
        doc.stack()->undo();
        QVERIFY(arm->isDeleted());
        QVERIFY(!arm->item());
        QVERIFY(rig.container->containsBone(arm));
        QCOMPARE(rig.container->hierarchy(), QList<KZBone *>({root}));
        QVERIFY(root->children.isEmpty());
    }

    // An undone add waits in the redo part of the stack. The next push destroys the redo steps,
    // and the bone goes with its step: its handle dies, its node id becomes free and bonePurged is
    // emitted once.
    void aDiscardedAddFreesTheBone()
    {
        Document doc;
        Rig rig(doc);
        KZBone *bone = rig.add(QStringLiteral("bone"));
        const quint64 handle = bone->handle();
        const qint32 id = bone->nodeId();
        QSignalSpy purged(doc.project(), &KZProject::bonePurged);
        doc.stack()->undo();
        doc.addNull();
        QVERIFY(!KZNodeRegistry::isLive(handle));
        QCOMPARE(rig.container->boneCount(), 0);
        QCOMPARE(purged.count(), 1);
        QVERIFY(!doc.project()->isNodeIdInUse(id));
    }

    // The tree starts as root, .first, .mid, ..c1, ..c2, ...c2a, .last. Deleting mid takes c1, c2
    // and c2a along, so 7 bones drop to 3. Undo must put mid back between first and last, not at
    // the end, with its subtree in the old order.
    void deleteAndUndoRestoresPlaceAndState()
    {
        Document doc;
        Rig rig(doc);
        KZBone *root = rig.add(QStringLiteral("root"));
        rig.add(QStringLiteral("first"), root);
        KZBone *mid = rig.add(QStringLiteral("mid"), root);
        KZBone *c1 = rig.add(QStringLiteral("c1"), mid);
        KZBone *c2 = rig.add(QStringLiteral("c2"), mid);
        rig.add(QStringLiteral("c2a"), c2);
        rig.add(QStringLiteral("last"), root);
        // Expansion belongs to the tree items, and the deleted bones lose their place in the tree,
        // so undo has to restore it as well. The plus sign in outline() makes a loss show up in
        // the comparison with before.
        root->item()->setExpanded(true);
        c2->item()->setExpanded(true);
        const QStringList before = rig.outline();

        doc.project()->deleteNode(mid);
        // deleteNode() pushes one step with child commands. The loop only asks whether a Delete
        // Bone is among them, not how many there are or in which order.
        const QUndoCommand *step = doc.stack()->command(doc.stack()->count() - 1);
        QCOMPARE(step->text(), QStringLiteral("Delete Node"));
        bool hasDeleteBone = false;
        for (int i = 0; i < step->childCount(); ++i)
            hasDeleteBone |= step->child(i)->text() == QStringLiteral("Delete Bone");
        QVERIFY(hasDeleteBone);
        QCOMPARE(rig.outline(), QStringList({"root+", ".first", ".last"}));
        QVERIFY(mid->isDeleted() && c1->isDeleted() && c2->isDeleted());
        QCOMPARE(rig.container->hierarchy().size(), 3);

        doc.stack()->undo();
        QCOMPARE(rig.outline(), before);
        QVERIFY(!mid->isDeleted() && !c1->isDeleted() && !c2->isDeleted());
        QCOMPARE(c1->ctrlParent(), mid);
        QCOMPARE(mid->ctrlParent(), root);
        QVERIFY(mid->isSelected());
        QVERIFY(mid->item()->isSelected());
        QCOMPARE(rig.container->boneTree()->currentItem(), mid->item());
        QCOMPARE(rig.container->hierarchy().size(), 7);

        // Redo and undo again work on the item the tree holds now.
        doc.stack()->redo();
        QCOMPARE(rig.outline(), QStringList({"root+", ".first", ".last"}));
        doc.stack()->undo();
        QCOMPARE(rig.outline(), before);
    }

    // An applied delete freed by clearing the history or by the undo limit: every bone of the
    // subtree goes, once, and the constraint pointing at one of them is cleared.
    void aFreedDeleteReleasesEveryBone_data()
    {
        QTest::addColumn<bool>("byLimit");
        QTest::newRow("clear") << false;
        QTest::newRow("undo limit 2") << true;
    }
    void aFreedDeleteReleasesEveryBone()
    {
        QFETCH(bool, byLimit);
        Document doc;
        if (byLimit) {
            // QUndoStack accepts an undo limit only while it is empty, so it is cleared first.
            doc.stack()->clear();
            doc.stack()->setUndoLimit(2);
        }
        Rig rig(doc);
        KZBone *root = rig.add(QStringLiteral("root"));
        KZBone *mid = rig.add(QStringLiteral("mid"), root);
        KZBone *child = rig.add(QStringLiteral("child"), mid);
        auto *follow = new KZTagConstraint;
        // The tag sits on root, which survives the delete, so it can still be read after its
        // target has been freed.
        follow->setTargetBone(child);
        root->appendTag(follow);
        const quint64 handles[2] = {mid->handle(), child->handle()};
        QSignalSpy purged(doc.project(), &KZProject::bonePurged);
        doc.project()->deleteNode(mid);
        // With limit 2 the stack holds the add of child and the delete; the first null step pushes
        // out the add, the second the delete. Without a limit, clear() destroys the delete at
        // once.
        if (byLimit) {
            doc.addNull();
            doc.addNull();
        } else {
            doc.stack()->clear();
        }
        // One signal for mid and one for child. Purging child both for itself and as part of mid's
        // subtree would give more than 2.
        QCOMPARE(purged.count(), 2);
        for (quint64 handle : handles)
            QVERIFY(!KZNodeRegistry::isLive(handle));
        QVERIFY(!follow->targetBone());
        QCOMPARE(rig.container->bones(), QList<KZBone *>({root}));
        QCOMPARE(rig.container->hierarchy(), QList<KZBone *>({root}));
        QVERIFY(root->children.isEmpty());
    }

    // Three bones give three Delete Bone children ahead of the container's own Delete Node. mid(0,
    // 4) compares just these four, so other children may follow them.
    void deletingASkeletonDeletesEachBoneFirst()
    {
        Document doc;
        Rig rig(doc);
        KZBone *root = rig.add(QStringLiteral("root"));
        rig.add(QStringLiteral("a"), root);
        rig.add(QStringLiteral("b"));
        doc.project()->deleteNode(rig.container);
        const QUndoCommand *step = doc.stack()->command(doc.stack()->count() - 1);
        QStringList texts;
        for (int i = 0; i < step->childCount(); ++i)
            texts << step->child(i)->text();
        QCOMPARE(texts.mid(0, 4), QStringList({"Delete Bone", "Delete Bone", "Delete Bone", "Delete Node"}));
        QVERIFY(rig.container->isDeleted());
        for (KZBone *bone : rig.container->bones())
            QVERIFY(bone->isDeleted());
        doc.stack()->undo();
        QCOMPARE(rig.outline(), QStringList({"root", ".a", "b"}));
        // The delete is applied again before the clear, because it is an applied delete that gives
        // up its nodes when it is freed. The node pointers are not used after this.
        doc.stack()->redo();
        doc.stack()->clear();
        QCOMPARE(doc.project()->treeCtrlNodes().size(), 0);
    }

    // The edits are pushed in the order movable, float, view type, limit, so count() - 3 is the
    // float step. View type 2 gives the body 2 vertices where a new bone has 6, so the vertex
    // count shows that the mesh was rebuilt and not just a number stored.
    void flagViewTypeAndLimitEdits()
    {
        Document doc;
        Rig rig(doc);
        KZBone *bone = rig.add(QStringLiteral("bone"));
        KZBoneLimitHPB limit;
        limit.limits[2] = 0.25f;
        limit.enabled = true;
        doc.solution()->pushCommand(new setMovableBoneCommand(rig.container, bone, true));
        doc.solution()->pushCommand(new setFloatBoneCommand(rig.container, bone, true));
        doc.solution()->pushCommand(new editBoneViewTypeCommand(rig.container, bone, 2));
        doc.solution()->pushCommand(new editBoneLimitHPBCommand(rig.container, bone, limit));
        QVERIFY(bone->movable && bone->floating);
        QCOMPARE(bone->bodyMesh()->vertexCount(), 2);
        QCOMPARE(bone->limitHPB(), limit);
        QCOMPARE(doc.stack()->command(doc.stack()->count() - 3)->text(), QStringLiteral("Set Float"));
        for (int i = 0; i < 4; ++i)
            doc.stack()->undo();
        QVERIFY(!bone->movable && !bone->floating);
        QCOMPARE(bone->bodyMesh()->vertexCount(), 6);
        QCOMPARE(bone->limitHPB(), KZBoneLimitHPB());
    }

    // The tag is attached without a command, so the test has to ask for the row to be refreshed.
    // Column 3 shows the group as text; columns 1 and 2 hold the visible and locked check boxes
    // that other tests read.
    void groupTagShowsInTheBoneTree()
    {
        Document doc;
        Rig rig(doc);
        KZBone *bone = rig.add(QStringLiteral("bone"));
        auto *group = new KZTagGroup;
        group->setGroup(3);
        bone->appendTag(group);
        rig.container->refreshBone(bone);
        QCOMPARE(bone->item()->text(3), QStringLiteral("3"));
    }

    // Each drop mode moves the bone with its subtree; undo puts it back at its old index among its
    // old siblings.
    void moveBoneInItsTree_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("moved");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QStringList>("after");
        // The rows start from root, .a, .b, ..b1, .c, top. Mode 1 makes the bone a child of the
        // reference, mode 0 puts it at the end of the top level, and modes 2 and 3 insert it right
        // before the reference. Moving b onto c takes b1 along one level deeper, hence "..b" and
        // "...b1".
        QTest::newRow("onto a bone") << 1 << QString("b") << QString("c") << QStringList({"root", ".a", ".c", "..b", "...b1", "top"});
        QTest::newRow("to the top level") << 0 << QString("b") << QString("") << QStringList({"root", ".a", ".c", "top", "b", ".b1"});
        QTest::newRow("before a top-level bone") << 2 << QString("c") << QString("top")
                                                 << QStringList({"root", ".a", ".b", "..b1", "c", "top"});
        QTest::newRow("before a sibling") << 3 << QString("c") << QString("a") << QStringList({"root", ".c", ".a", ".b", "..b1", "top"});
    }
    void moveBoneInItsTree()
    {
        QFETCH(int, mode);
        QFETCH(QString, moved);
        QFETCH(QString, reference);
        QFETCH(QStringList, after);
        Document doc;
        Rig rig(doc);
        KZBone *root = rig.add(QStringLiteral("root"));
        // The rows name bones by string, since no bone exists yet when the data function runs. The
        // hash turns the names into pointers.
        QHash<QString, KZBone *> bones{{"root", root}};
        bones.insert("a", rig.add(QStringLiteral("a"), root));
        bones.insert("b", rig.add(QStringLiteral("b"), root));
        bones.insert("b1", rig.add(QStringLiteral("b1"), bones.value("b")));
        bones.insert("c", rig.add(QStringLiteral("c"), root));
        bones.insert("top", rig.add(QStringLiteral("top")));
        const QStringList before = rig.outline();
        const int steps = doc.stack()->count();

        QVERIFY(pushMoveBone(mode, bones.value(reference), bones.value(moved)));
        QCOMPARE(doc.stack()->count(), steps + 1);
        QCOMPARE(rig.lastText(), QStringLiteral("Move Node"));
        QCOMPARE(rig.outline(), after);
        KZBone *bone = bones.value(moved);
        QCOMPARE(rig.container->boneTree()->currentItem(), bone->item());
        QCOMPARE(rig.container->hierarchy().at(bone->index), bone);
        // The link is checked from both ends: a bone's item must lead back to that same bone, in
        // the moved subtree as well as among the bones that stayed.
        for (KZBone *each : rig.container->hierarchy())
            QCOMPARE(nodeFromItem(each->item()), each);

        doc.stack()->undo();
        QCOMPARE(rig.outline(), before);
        // Holds for the four rows, as they move either b or c and both start under root.
        QCOMPARE(bone->ctrlParent(), root);
        doc.stack()->redo();
        QCOMPARE(rig.outline(), after);
    }

    void refusedMovesPushNothing()
    {
        Document doc;
        Rig rig(doc);
        KZBone *root = rig.add(QStringLiteral("root"));
        KZBone *a = rig.add(QStringLiteral("a"), root);
        KZBone *a1 = rig.add(QStringLiteral("a1"), a);
        KZBone *gone = rig.add(QStringLiteral("gone"));
        // The bone stays allocated while this step is in the history, so gone can still be passed
        // below; it is flagged deleted and has lost its item. The step count and outline are taken
        // after this, so a stray push or a half-done move would show in the comparisons.
        doc.solution()->pushCommand(new deleteBoneCommand(rig.container, gone));
        const QStringList before = rig.outline();
        const int steps = doc.stack()->count();

        QVERIFY(!pushMoveBone(1, gone, a));         // the reference has no item in the tree
        QVERIFY(!pushMoveBone(3, root, a1));        // mode 3 at the top level
        QVERIFY(!pushMoveBone(2, a, a1));           // mode 2 needs a top-level reference
        QVERIFY(!pushMoveBone(1, a1, a));           // into its own subtree
        QVERIFY(!pushMoveBone(1, nullptr, a));
        QVERIFY(!pushMoveBone(0, nullptr, gone));   // a deleted bone
        QCOMPARE(doc.stack()->count(), steps);
        QCOMPARE(rig.outline(), before);
        // 4 lies past the modes 0 to 3 used by the moves, so it is refused even with bones that
        // exist. The null reference that mode 1 refuses is right for mode 0, which needs none.
        QVERIFY(!moveCtrlNodeCommand::canMove(4, root, a));
        QVERIFY(moveCtrlNodeCommand::canMove(0, nullptr, a1));
    }

    // The command doesn't hand the bones over: it puts a copy in the target and flags the original
    // deleted. The copies arrive flat, so root, arm and hand stand side by side after own,
    // although they were nested in the source.
    void mergingMovesEveryBoneIntoTheTarget()
    {
        Document doc;
        Rig source(doc);
        KZBone *root = source.add(QStringLiteral("root"));
        KZBone *arm = source.add(QStringLiteral("arm"), root);
        KZBone *hand = source.add(QStringLiteral("hand"), arm);
        hand->setLocked(true);
        hand->lengthScale = 0.5f;
        // Brings the tail in line with the new lengthScale, so the tail comparison below works on
        // a shape that was really scaled.
        hand->updateShape();
        Rig target(doc);
        target.add(QStringLiteral("own"));

        // The macro joins the three moves into one step, which is why a single undo() takes back
        // the whole merge.
        doc.solution()->beginMacro(QStringLiteral("Merge RootBone"));
        for (KZBone *bone : source.container->bones())
            doc.solution()->pushCommand(new moveBoneToOtherContainerCommand(source.container, target.container, bone));
        doc.solution()->endMacro();
        QCOMPARE(target.outline(), QStringList({"own", "root", "arm", "hand"}));
        for (KZBone *bone : {root, arm, hand})
            QVERIFY(bone->isDeleted());
        KZBone *handCopy = target.container->hierarchy().last();
        QCOMPARE(handCopy->ctrlContainer(), target.container);
        QVERIFY(handCopy->isLocked());
        QCOMPARE(handCopy->item()->checkState(2), Qt::Checked);
        QCOMPARE(handCopy->lengthScale, 0.5f);
        QCOMPARE(handCopy->tailPosition().z, hand->tailPosition().z);
        // Unlike a bone removed by deleteBoneCommand, a merged original keeps its item: the source
        // tree still shows the old nesting while its bones are flagged deleted.
        QCOMPARE(source.outline(), QStringList({"root", ".arm", "..hand"}));

        doc.stack()->undo();
        QCOMPARE(target.outline(), QStringList({"own"}));
        for (KZBone *bone : {root, arm, hand})
            QVERIFY(!bone->isDeleted());
        QCOMPARE(target.container->hierarchy().size(), 1);
        doc.stack()->redo();
        QCOMPARE(target.container->hierarchy().size(), 4);
        QCOMPARE(target.container->hierarchy().last(), handCopy);  // the same copy comes back

        // Undone and discarded, the copies are freed; the originals stay.
        doc.stack()->undo();
        const quint64 copyHandle = handCopy->handle();
        doc.addNull();
        QVERIFY(!KZNodeRegistry::isLive(copyHandle));
        QCOMPARE(target.container->boneCount(), 1);
        QCOMPARE(source.container->boneCount(), 3);
    }

    // "Select all" records live bones only; an older delete leaving the history frees its bone
    // while the selection step still stands.
    void selectAllRestoresMasksAndFlags_data()
    {
        QTest::addColumn<bool>("byLimit");
        QTest::newRow("history kept") << false;
        QTest::newRow("undo limit 2") << true;
    }
    void selectAllRestoresMasksAndFlags()
    {
        QFETCH(bool, byLimit);
        Document doc;
        if (byLimit) {
            doc.stack()->clear();
            doc.stack()->setUndoLimit(2);
        }
        Rig rig(doc);
        KZBone *partly = rig.add(QStringLiteral("partly"));
        KZBone *plain = rig.add(QStringLiteral("plain"));
        KZBone *gone = rig.add(QStringLiteral("gone"));
        // The masks before the command are 3 and 0, and selecting sets the bits 1, 2 and 4, which
        // make 7. Undo must give partly its 3 and plain its 0 back, so the command has to remember
        // the old mask and selection of a bone. Setting them directly keeps this starting state
        // out of the history.
        partly->partFlags = 3;
        partly->setSelected(true);
        doc.solution()->pushCommand(new deleteBoneCommand(rig.container, gone));
        // 1 differs from both the 7 of selecting and the 0 of deselecting, so a change to the
        // deleted bone would be noticed.
        gone->partFlags = 1;
        const quint64 goneHandle = gone->handle();

        doc.solution()->pushCommand(new selectAllBoneCommand(rig.container, true));
        QCOMPARE(rig.lastText(), QStringLiteral("Select Bone"));
        QCOMPARE(int(partly->partFlags), 7);
        QCOMPARE(int(plain->partFlags), 7);
        QVERIFY(plain->isSelected());
        QCOMPARE(int(gone->partFlags), 1);
        QVERIFY(!gone->isSelected());
        QCOMPARE(doc.solution()->currentBone(), partly);
        if (byLimit) {
            // A third step pushes the delete out of the history: its bone is freed.
            doc.solution()->pushCommand(new selectCtrlChildCommand(rig.container, plain, true));
            QVERIFY(!KZNodeRegistry::isLive(goneHandle));
            // Takes back just the extra step, so the next undo() belongs to the select-all step in
            // both rows. In this row that undo runs with gone already freed, so the command must
            // not reach for it.
            doc.stack()->undo();
        }
        doc.stack()->undo();
        QCOMPARE(int(partly->partFlags), 3);
        QCOMPARE(int(plain->partFlags), 0);
        QVERIFY(partly->isSelected());
        QVERIFY(!plain->isSelected());
        doc.stack()->redo();
        doc.solution()->pushCommand(new selectAllBoneCommand(rig.container, false));
        QVERIFY(!partly->isSelected() && !plain->isSelected());
        QCOMPARE(int(partly->partFlags), 0);
        QVERIFY(!doc.solution()->currentBone());
    }

    void selectAndShowOneBone()
    {
        Document doc;
        Rig rig(doc);
        KZBone *bone = rig.add(QStringLiteral("bone"));
        // The step carries the selection flag and the part mask together: mask 2 goes in with the
        // push and 0 comes back with the undo.
        doc.solution()->pushCommand(new selectBoneCommand(rig.container, bone, true, 2));
        QVERIFY(bone->isSelected());
        QCOMPARE(int(bone->partFlags), 2);
        QVERIFY(bone->item()->isSelected());
        QCOMPARE(doc.solution()->currentBone(), bone);
        doc.stack()->undo();
        QVERIFY(!bone->isSelected());
        QCOMPARE(int(bone->partFlags), 0);

        doc.solution()->setCurrentNode(bone);
        // The bool covers both directions, so hiding a bone also goes by the text "Show Bone".
        doc.solution()->pushCommand(new showCtrlChildCommand(rig.container, bone, false));
        QCOMPARE(rig.lastText(), QStringLiteral("Show Bone"));
        QVERIFY(!bone->isVisible());
        QCOMPARE(bone->item()->checkState(1), Qt::Unchecked);
        doc.stack()->undo();
        QVERIFY(bone->isVisible());
        QCOMPARE(bone->item()->checkState(1), Qt::Checked);
        doc.stack()->redo();
        QCOMPARE(bone->item()->checkState(1), Qt::Unchecked);
    }

    // The bone tool drags first and pushes afterwards: the first redo re-applies the dragged
    // values, undo restores the ones from before the drag.
    void geometryEditAppliedByTheCaller()
    {
        Document doc;
        Rig rig(doc);
        KZBone *bone = rig.add(QStringLiteral("bone"));
        // These values must be copied before the drag. The command gets them as arguments and can
        // take the new ones only from the bone itself, so the bone has to be in its dragged state
        // when the command is built.
        const KZTransformSRT before{bone->scale, bone->rotation, bone->translation};
        const float lengthBefore = bone->lengthScale;
        const zvm::Vector3 tailBefore = bone->tailPosition();
        bone->translation = zvm::Vector3(5, 6, 7);
        bone->lengthScale = 2.0f;
        bone->updateShape();
        const zvm::Vector3 tailAfter = bone->tailPosition();
        doc.solution()->pushCommand(new editBoneGeometryCommand(rig.container, bone, before, lengthBefore));
        QCOMPARE(bone->translation.x, 5.0f);
        QCOMPARE(bone->lengthScale, 2.0f);
        QCOMPARE(bone->tailPosition().z, tailAfter.z);
        doc.stack()->undo();
        // y was 6 during the drag and starts at 0 on a new bone. The rest pose has to follow as
        // well: restTail() goes back with the tail, and after the redo restHead() has the dragged
        // z of 7.
        QCOMPARE(bone->translation.y, 0.0f);
        QCOMPARE(bone->lengthScale, lengthBefore);
        QCOMPARE(bone->tailPosition().z, tailBefore.z);
        QCOMPARE(bone->restTail().z, tailBefore.z);
        doc.stack()->redo();
        QCOMPARE(bone->restHead().z, 7.0f);
    }

    // A change of parent touches the child's link, the old parent's list and the new parent's
    // list. The steps go from no parent to first and on to second, and the undos walk back the
    // same way, so a child left in two lists or in none is caught.
    void parentChangeUndoes()
    {
        Document doc;
        Rig rig(doc);
        KZBone *first = rig.add(QStringLiteral("first"));
        KZBone *second = rig.add(QStringLiteral("second"));
        KZBone *child = rig.add(QStringLiteral("child"));
        doc.solution()->pushCommand(new setCtrlParentCommand(rig.container, child, first));
        QCOMPARE(child->ctrlParent(), first);
        QCOMPARE(first->ctrlChildren(), QList<KZCtrlNode *>({child}));
        doc.solution()->pushCommand(new setCtrlParentCommand(rig.container, child, second));
        QCOMPARE(child->ctrlParent(), second);
        QVERIFY(first->ctrlChildren().isEmpty());
        QCOMPARE(second->ctrlChildren(), QList<KZCtrlNode *>({child}));
        doc.stack()->undo();
        QCOMPARE(child->ctrlParent(), first);
        QCOMPARE(first->ctrlChildren(), QList<KZCtrlNode *>({child}));
        QVERIFY(second->ctrlChildren().isEmpty());
        doc.stack()->undo();
        QVERIFY(!child->ctrlParent());
        QVERIFY(first->ctrlChildren().isEmpty());
    }
};

// The .moc include below has to come after the class: Q_OBJECT stands in a .cpp file, so the code
// moc generates for it is compiled here.
KZ_TEST(tst_KZBoneCommands)
#include "tst_kzbonecommands.moc"
