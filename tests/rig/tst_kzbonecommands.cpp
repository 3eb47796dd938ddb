#include "kztest.h"
#include "kzrigfixture.h"

#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagconstraint.h"
#include "rig/kztaggroup.h"
#include "scene/kznoderegistry.h"
#include "undo/kzbonecommands.h"

#include <QSignalSpy>
#include <QTreeWidget>

using namespace kzscene;
using kzrig::Rig;


class tst_KZBoneCommands : public QObject
{
    Q_OBJECT
private slots:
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
        root->item()->setExpanded(true);
        c2->item()->setExpanded(true);
        const QStringList before = rig.outline();

        doc.project()->deleteNode(mid);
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
            doc.stack()->clear();
            doc.stack()->setUndoLimit(2);
        }
        Rig rig(doc);
        KZBone *root = rig.add(QStringLiteral("root"));
        KZBone *mid = rig.add(QStringLiteral("mid"), root);
        KZBone *child = rig.add(QStringLiteral("child"), mid);
        auto *follow = new KZTagConstraint;
        follow->setTargetBone(child);
        root->appendTag(follow);
        const quint64 handles[2] = {mid->handle(), child->handle()};
        QSignalSpy purged(doc.project(), &KZProject::bonePurged);
        doc.project()->deleteNode(mid);
        if (byLimit) {
            doc.addNull();
            doc.addNull();
        } else {
            doc.stack()->clear();
        }
        QCOMPARE(purged.count(), 2);
        for (quint64 handle : handles)
            QVERIFY(!KZNodeRegistry::isLive(handle));
        QVERIFY(!follow->targetBone());
        QCOMPARE(rig.container->bones(), QList<KZBone *>({root}));
        QCOMPARE(rig.container->hierarchy(), QList<KZBone *>({root}));
        QVERIFY(root->children.isEmpty());
    }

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
        doc.stack()->redo();
        doc.stack()->clear();
        QCOMPARE(doc.project()->treeCtrlNodes().size(), 0);
    }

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
};

KZ_TEST(tst_KZBoneCommands)
#include "tst_kzbonecommands.moc"
