/*
 * Checks the bone container directly, with no undo stack in between: naming, the hierarchy read
 * from the tree widget, selection, the bone list, cloning and the release of links. Bones are put
 * in place by the Skeleton helper, and a test then changes items, flags or list slots itself and
 * looks at what the container makes of it. The container owns the bones in its list, so a bone
 * that a test takes out, or never puts in, has to be freed by that test.
 */
#include "kzrigfixture.h"
#include "kztest.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "scene/kznoderegistry.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace {

// A skeleton built without commands: each bone gets its item under its parent's item.
struct Skeleton
{
    // The name is set before the bone is placed. A null parent puts the bone at the top level; the
    // returned pointer stays owned by the container.
    KZBone *add(const QString &name, KZBone *parent = nullptr)
    {
        auto *bone = new KZBone;
        bone->setName(name);
        kzrig::placeBone(container, bone, parent);
        return bone;
    }
    // Slots of the bone list can be null, as after setBone(1, nullptr), so a null entry is written
    // as "null" and not followed.
    QStringList names(const QList<KZBone *> &bones) const
    {
        QStringList list;
        for (const KZBone *bone : bones)
            list << (bone ? bone->name() : QStringLiteral("null"));
        return list;
    }
    KZBoneContainer container;
};

} // namespace

class tst_KZBoneContainer : public QObject
{
    Q_OBJECT
private slots:
    // The digits go before a number is added: "arm12_L" becomes "arm_L", "arm_L0" is taken, so the
    // result is "arm_L1". The bone gets its name without joining the container, hence the delete.
    // createBone() also leaves the bone to its caller, which is why a unique_ptr can hold it.
    void uniqueNamesDropDigits()
    {
        Skeleton s;
        s.add(QStringLiteral("arm_L0"));
        auto *bone = new KZBone;
        bone->setName(QStringLiteral("arm12_L"));
        s.container.makeUniqueBoneName(bone);
        QCOMPARE(bone->name(), QStringLiteral("arm_L1"));
        delete bone;
        std::unique_ptr<KZBone> fresh(s.container.createBone());
        QCOMPARE(fresh->name(), QStringLiteral("Bone0"));
    }

    // The tree widget is the source here: rebuildHierarchy() reads the items and rewrites parents,
    // children, depth and index from them. Once c sits under b, the order root, a, c, b turns into
    // root, a, b, c, so b goes from index 3 to 2 and c from 2 to 3, while c's depth stays 2.
    void movingAnItemChangesTheHierarchy()
    {
        Skeleton s;
        KZBone *root = s.add(QStringLiteral("root"));
        KZBone *a = s.add(QStringLiteral("a"), root);
        KZBone *b = s.add(QStringLiteral("b"), root);
        KZBone *c = s.add(QStringLiteral("c"), a);
        QCOMPARE(s.names(s.container.hierarchy()), QStringList({"root", "a", "c", "b"}));
        QCOMPARE(c->depth, 2);
        QCOMPARE(c->index, 2);

        // c moves under b.
        QTreeWidgetItem *item = a->item()->takeChild(0);
        // takeChild() only detaches the item without deleting it, so the same item can go under b.
        b->item()->addChild(item);
        s.container.rebuildHierarchy();
        QCOMPARE(c->ctrlParent(), b);
        QCOMPARE(c->depth, 2);
        QCOMPARE(s.names(a->children), QStringList());
        QCOMPARE(s.names(b->children), QStringList({"c"}));
        QCOMPARE(s.names(root->children), QStringList({"a", "b"}));
        QCOMPARE(s.names(s.container.hierarchy()), QStringList({"root", "a", "b", "c"}));
        QCOMPARE(b->index, 2);
        QCOMPARE(c->index, 3);
        QCOMPARE(s.names(s.container.subtreeBones(root)), QStringList({"root", "a", "b", "c"}));
        QVERIFY(s.container.subtreeBones(nullptr).isEmpty());
    }

    // c is selected before b, yet b is the current bone: the order in the skeleton decides, not
    // the order of selecting. Once b is flagged deleted it is passed over and c takes its place.
    void currentBoneIsTheFirstSelectedLiveOne()
    {
        Skeleton s;
        KZBone *a = s.add(QStringLiteral("a"));
        KZBone *b = s.add(QStringLiteral("b"), a);
        KZBone *c = s.add(QStringLiteral("c"));
        QVERIFY(!s.container.currentBone());
        c->setSelected(true);
        b->setSelected(true);
        QCOMPARE(s.container.currentBone(), b);
        QVERIFY(b->item()->isSelected());
        b->setDeleted(true);
        QCOMPARE(s.container.currentBone(), c);
    }

    void selectionIsMirroredIntoTheTreeAndTheShapes()
    {
        // The picked parts (head and body) show selected; the tail marker does not.
        Skeleton s;
        KZBone *bone = s.add(QStringLiteral("a"));
        bone->partFlags = 0x01 | 0x04;
        // Drawn once: the display meshes have their edge tables.
        for (KZMeshNode *mesh : {bone->bodyMesh(), bone->headMarker(), bone->tailMarker()})
            mesh->update(mesh->dirty());
        const auto selectedEdges = [](const KZMeshNode *mesh) {
            int count = 0;
            for (const KZEdge *edge : mesh->edges())
                count += edge->flags & KZEdge::Selected ? 1 : 0;
            return count;
        };
        bone->setSelected(true);
        QVERIFY(bone->item()->isSelected());
        QCOMPARE(selectedEdges(bone->bodyMesh()), bone->bodyMesh()->edges().size());
        QCOMPARE(selectedEdges(bone->headMarker()), bone->headMarker()->edges().size());
        QCOMPARE(selectedEdges(bone->tailMarker()), 0);
        // Without this the comparisons above would also pass on meshes with no edges, as 0 equals
        // 0.
        QVERIFY(selectedEdges(bone->bodyMesh()) > 0);
        bone->setSelected(false);
        QVERIFY(!bone->item()->isSelected());
        QCOMPARE(selectedEdges(bone->bodyMesh()) + selectedEdges(bone->headMarker()), 0);
    }

    void markersMadeLateTakeTheColoursAndSelection()
    {
        // Selected and coloured before its markers exist, a bone's markers show what they would
        // have shown had they been there from the start.
        Skeleton s;
        KZBone *bone = s.add(QStringLiteral("a"));
        bone->partFlags = 0x01 | 0x04;
        bone->setSelected(true);
        // Must come before any call of headMarker() or tailMarker(), because asking for a marker
        // is what makes it.
        QVERIFY(!bone->hasMarkers());
        const auto allSelected = [](const KZMeshNode *mesh) {
            int count = 0;
            for (const KZEdge *edge : mesh->edges())
                count += edge->flags & KZEdge::Selected ? 1 : 0;
            return count > 0 && count == mesh->edges().size();
        };
        QVERIFY(allSelected(bone->headMarker()));
        QVERIFY(!bone->tailMarker()->hasEdgeFlag(KZEdge::Selected));
        for (int i = 0; i < 4; ++i)
            QVERIFY(bone->tailMarker()->overrideColor(i) == bone->bodyMesh()->overrideColor(i));
        bone->setSelected(false);
        QVERIFY(!bone->headMarker()->hasEdgeFlag(KZEdge::Selected));
    }

    // Clearing slot 1 leaves a, null, b. The hole marks the structure dirty, and updateCtrl()
    // closes it and resets the mark. middle is out of the list once its slot is cleared, so the
    // test deletes it.
    void updateCtrlCompactsTheBoneList()
    {
        Skeleton s;
        KZBone *a = s.add(QStringLiteral("a"));
        auto *middle = new KZBone;
        s.container.addBone(middle);
        KZBone *b = s.add(QStringLiteral("b"));
        QVERIFY(s.container.containsBone(middle));
        s.container.setBone(1, nullptr);
        QVERIFY(!s.container.containsBone(middle));
        delete middle;
        QVERIFY(s.container.isStructureDirty());
        s.container.updateCtrl();
        QCOMPARE(s.container.bones(), QList<KZBone *>({a, b}));
        QVERIFY(!s.container.isStructureDirty());
        QVERIFY(s.container.containsBone(a) && s.container.containsBone(b) && !s.container.containsBone(nullptr));
        // A bone in the list twice stays contained until both are gone.
        s.container.setBone(0, b);
        QVERIFY(!s.container.containsBone(a) && s.container.containsBone(b));
        // The list holds b twice at this point and one call takes out one entry, so b is still
        // contained until slot 0 is overwritten with a.
        s.container.removeBone(b);
        QVERIFY(s.container.containsBone(b));
        s.container.setBone(0, a);
        QVERIFY(!s.container.containsBone(b));
        s.container.setBone(0, b);  // the container owns its bones again: a goes by hand
        delete a;
    }

    // The source is root with gone and eye below it, and child below gone. The copy drops gone, so
    // child has no copied parent and becomes a top-level bone of depth 0, listed after root and
    // eye. Links between tags follow the same rule: one into the copied set is turned to the copy,
    // one to something left out becomes null.
    void cloneLeavesOutDeletedBonesAndRelinks()
    {
        Skeleton s;
        KZBone *root = s.add(QStringLiteral("root"));
        KZBone *gone = s.add(QStringLiteral("gone"), root);
        KZBone *child = s.add(QStringLiteral("child"), gone);
        KZBone *eye = s.add(QStringLiteral("eye"), root);
        KZBone outside;
        auto *follow = new KZTagConstraint;
        follow->setTargetBone(eye);
        follow->setValue(0.5f);
        child->appendTag(follow);
        auto *away = new KZTagConstraint;
        away->setTargetBone(&outside);
        eye->appendTag(away);
        // Joint connections: one into the copied set, one to a body that stays behind.
        auto *eyeBody = new KZTagRigidBody;
        eye->appendTag(eyeBody);
        auto *goneBody = new KZTagRigidBody;
        gone->appendTag(goneBody);
        auto *joint = new KZTagJoint;
        joint->setConnectionA(eyeBody);
        joint->setConnectionB(goneBody);
        child->appendTag(joint);
        gone->setDeleted(true);

        std::unique_ptr<KZBoneContainer> copy(s.container.clone());
        QCOMPARE(s.names(copy->hierarchy()), QStringList({"root", "eye", "child"}));
        KZBone *childCopy = copy->hierarchy().at(2);
        KZBone *eyeCopy = copy->hierarchy().at(1);
        QVERIFY(!childCopy->ctrlParent());
        QCOMPARE(childCopy->depth, 0);
        QCOMPARE(eyeCopy->ctrlParent(), copy->hierarchy().at(0));
        QCOMPARE(childCopy->ctrlContainer(), copy.get());
        // Tags keep their order in the copy, so child has the constraint at 0 and the joint at 1,
        // and eye has its constraint at 0 and its body at 1.
        auto *followCopy = qobject_cast<KZTagConstraint *>(childCopy->getTag(0));
        QVERIFY(followCopy);
        QCOMPARE(followCopy->targetBone(), eyeCopy);
        QCOMPARE(followCopy->value(), 0.5f);
        auto *awayCopy = qobject_cast<KZTagConstraint *>(eyeCopy->getTag(0));
        QVERIFY(awayCopy);
        QVERIFY(!awayCopy->targetBone());
        auto *jointCopy = qobject_cast<KZTagJoint *>(childCopy->getTag(1));
        auto *eyeBodyCopy = qobject_cast<KZTagRigidBody *>(eyeCopy->getTag(1));
        QVERIFY(jointCopy && eyeBodyCopy && eyeBodyCopy != eyeBody);
        QCOMPARE(jointCopy->connectionA(), eyeBodyCopy);
        QVERIFY(!jointCopy->connectionB());
        // The source keeps its links.
        QCOMPARE(joint->connectionA(), eyeBody);
        QCOMPARE(joint->connectionB(), goneBody);
        QCOMPARE(follow->targetBone(), eye);
        QCOMPARE(away->targetBone(), &outside);
    }

    // The tag is flagged deleted but still holds its target, so releaseBone() has to clear deleted
    // tags too. It leaves the bone in the list; removeBone() takes it out, and only then may the
    // test delete it. Deleting b first would leave the tag and the list with a dangling pointer.
    void releasingABoneClearsConstraintTargets()
    {
        Skeleton s;
        KZBone *a = s.add(QStringLiteral("a"));
        KZBone *b = s.add(QStringLiteral("b"));
        auto *tag = new KZTagConstraint;
        tag->setTargetBone(b);
        tag->setDeleted(true);
        a->appendTag(tag);
        s.container.releaseBone(b);
        QVERIFY(!tag->targetBone());
        s.container.removeBone(b);
        QVERIFY(!s.container.containsBone(b));
        delete b;
        QCOMPARE(s.container.boneCount(), 1);
    }
};

KZ_TEST(tst_KZBoneContainer)
#include "tst_kzbonecontainer.moc"
