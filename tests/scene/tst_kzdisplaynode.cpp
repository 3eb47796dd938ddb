#include "kztest.h"

#include "scene/kzdisplaynode.h"
#include "scene/kznodetype.h"
#include "scene/kznullnode.h"

#include <memory>

namespace {

// Bones and morphs do not matter to the frame beyond their identity; any node stands in for them.
KZDisplayItem *newItem(KZNode *node, quint8 deleted = 0)
{
    auto *item = new KZDisplayItem;
    item->node = node;
    item->deleted = deleted;
    return item;
}

} // namespace

class tst_KZDisplayNode : public QObject
{
    Q_OBJECT
private slots:
    void newDisplayNodes();
    void addItemAppendsAndReturnsIndex();
    void removeItemTakesOnlyTheFirstOccurrenceAndFreesNothing();
    void clearItemsKeepsRecords();
    void containsBone();
    void containsBoneForgetsADestroyedNode();
    void destructorFreesARecordListedTwiceOnce();
};

void tst_KZDisplayNode::newDisplayNodes()
{
    KZDisplayNode frame;
    QCOMPARE(frame.nodeType(), quint32(0x200006));
    QCOMPARE(frame.name(), QString("Disp"));
    QCOMPARE(frame.itemCount(), 0);
    QVERIFY(frame.item(0) == nullptr);

    KZDisplayAnchorNode anchor;
    QCOMPARE(anchor.nodeType(), quint32(0x200007));
    QCOMPARE(anchor.name(), QString("AnchorDisp"));
    QVERIFY(qobject_cast<KZDisplayNode *>(&anchor));
}

void tst_KZDisplayNode::addItemAppendsAndReturnsIndex()
{
    KZNullNode bone;
    KZDisplayNode frame;
    KZDisplayItem *a = newItem(&bone);
    KZDisplayItem *b = newItem(&bone);
    QCOMPARE(frame.addItem(a), 0);
    QCOMPARE(frame.addItem(b), 1);
    QCOMPARE(frame.itemCount(), 2);
    QCOMPARE(frame.item(0), a);
    QCOMPARE(frame.item(1), b);
    QVERIFY(frame.item(-1) == nullptr);
    QVERIFY(frame.item(2) == nullptr);
    QCOMPARE(frame.indexOfItem(b), 1);

    KZDisplayItem stranger;
    QCOMPARE(frame.indexOfItem(&stranger), -1);

    QCOMPARE(frame.addItem(nullptr), -1);
    QCOMPARE(frame.itemCount(), 2);
}

void tst_KZDisplayNode::removeItemTakesOnlyTheFirstOccurrenceAndFreesNothing()
{
    KZNullNode bone;
    KZDisplayNode frame;
    auto twice = std::make_unique<KZDisplayItem>();
    KZDisplayItem *other = newItem(&bone);
    frame.addItem(twice.get());
    frame.addItem(other);
    frame.addItem(twice.get());

    frame.removeItem(twice.get());
    QCOMPARE(frame.itemCount(), 2);
    QCOMPARE(frame.item(0), other);
    QCOMPARE(frame.item(1), twice.get());
    QCOMPARE(frame.indexOfItem(twice.get()), 1);

    frame.removeItem(twice.get());
    QCOMPARE(frame.indexOfItem(twice.get()), -1);
    // Removing a record that is not listed changes nothing.
    frame.removeItem(twice.get());
    QCOMPARE(frame.itemCount(), 1);
}

void tst_KZDisplayNode::clearItemsKeepsRecords()
{
    KZNullNode bone;
    std::unique_ptr<KZDisplayItem> kept(newItem(&bone));
    {
        KZDisplayNode frame;
        frame.addItem(kept.get());
        frame.clearItems();
        QCOMPARE(frame.itemCount(), 0);
        QVERIFY(!frame.containsBone(&bone));
    }
    // The frame is gone; the record it no longer listed is intact.
    QCOMPARE(kept->node.data(), static_cast<KZNode *>(&bone));
}

void tst_KZDisplayNode::containsBone()
{
    KZNullNode bone;
    KZNullNode takenOut;
    KZNullNode absent;
    KZDisplayNode frame;
    frame.addItem(newItem(&bone));
    frame.addItem(newItem(&takenOut, 1));
    frame.addItem(newItem(nullptr));

    QVERIFY(frame.containsBone(&bone));
    // Entries taken out by a command (their deleted mark set) do not count.
    QVERIFY(!frame.containsBone(&takenOut));
    QVERIFY(!frame.containsBone(&absent));
    QVERIFY(!frame.containsBone(nullptr));

    // A live entry counts once it is there, whatever its position.
    frame.addItem(newItem(&takenOut));
    QVERIFY(frame.containsBone(&takenOut));
}

void tst_KZDisplayNode::containsBoneForgetsADestroyedNode()
{
    KZDisplayNode frame;
    auto bone = std::make_unique<KZNullNode>();
    KZDisplayItem *entry = newItem(bone.get());
    frame.addItem(entry);
    const KZNode *address = bone.get();
    bone.reset();
    QVERIFY(entry->node.isNull());
    // A later node at the same address must not be taken for the destroyed one.
    QVERIFY(!frame.containsBone(address));
}

void tst_KZDisplayNode::destructorFreesARecordListedTwiceOnce()
{
    KZNullNode bone;
    auto frame = std::make_unique<KZDisplayNode>();
    KZDisplayItem *twice = newItem(&bone);
    frame->addItem(twice);
    frame->addItem(newItem(&bone));
    frame->addItem(twice);
    frame.reset();  // a double free would abort here
}

KZ_TEST(tst_KZDisplayNode)
#include "tst_kzdisplaynode.moc"
