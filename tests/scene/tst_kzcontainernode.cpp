/*
 * Pins down how a container node keeps its values, selection flag, named ports and tags. Tags
 * enter through addTag, which appends a counter to find a free name, or through appendTag and
 * insertTag, which leave the name alone. The container deletes the tags still in its list when it
 * dies, so they must be on the heap, while a tag taken out by removeTag is the caller's to free.
 */
#include "kztest.h"
#include "kzcloningtag.h"

#include "scene/kzcontainernode.h"
#include "scene/kznodetype.h"
#include "scene/kzstringnode.h"
#include "scene/kztagbase.h"
#include "scene/kzvariantnode.h"

#include <QPointer>
#include <QSignalSpy>

namespace {

// A tag kind that clones itself, so that cloneTags has something to copy.
KZTagBase *tagNamed(const QString &name)
{
    // The tag belongs to the caller until a container takes it into its list.
    auto *tag = new KZTagBase;
    tag->setName(name);
    return tag;
}

// Names come in list order and include tags marked deleted, which several tests below depend on.
QStringList tagNames(const KZContainerNode &node)
{
    QStringList names;
    for (const KZTagBase *tag : node.tags())
        names << tag->name();
    return names;
}

} // namespace

class tst_KZContainerNode : public QObject
{
    Q_OBJECT
private slots:
    void newContainerDefaults();
    void valueNodeCarriesTheKeptValue_data();
    void valueNodeCarriesTheKeptValue();
    void selectionSignalOnChangeOnlyAndBeforeStore();
    void portsFoundByObjectNameNotDisplayName();
    void nullPortIsRefused();
    void tagNamesCountFromZero();
    void removedTagNameIsReused();
    void deletedTagDoesNotReserveItsName();
    void counterIsAppendedAfterTrailingDigits();
    void exhaustedCandidatesUseTheLast();
    void appendAndInsertKeepNames();
    void cloneTagsCopiesLiveTagsOnly();
    void destructorDeletesAllTags();
    void originFollowsTheSourcesLifetime();
};

void tst_KZContainerNode::newContainerDefaults()
{
    KZContainerNode node;
    // The cast is needed because QCOMPARE wants both sides to have the same type.
    QCOMPARE(node.nodeType(), quint32(0x200000));
    QVERIFY(!node.isVisible());
    QVERIFY(!node.isLocked());
    QVERIFY(!node.isDeleted());
    QVERIFY(!node.isSelected());
    QCOMPARE(node.nodeId(), -1);
    QVERIFY(node.name().isEmpty());
    QVERIFY(node.item() == nullptr);
    QVERIFY(node.origin() == nullptr);
    QVERIFY(node.nodePorts().isEmpty());
    QCOMPARE(node.getTagCount(), 0);

    // These object names are the keys that findNodePort searches by, so changing one breaks
    // lookups of that port.
    QCOMPARE(node.nameNode()->objectName(), QString("container_name"));
    QCOMPARE(node.englishNameNode()->objectName(), QString("container_en_name"));
    QCOMPARE(node.visibleNode()->objectName(), QString("container_visible"));
    QCOMPARE(node.lockNode()->objectName(), QString("container_lock"));
    QCOMPARE(node.nameNode()->owner(), &node);
    QCOMPARE(node.visibleNode()->owner(), &node);

    node.setName("Mesh");
    node.setEnglishName("mesh_en");
    QCOMPARE(node.name(), QString("Mesh"));
    QCOMPARE(node.englishName(), QString("mesh_en"));
}

void tst_KZContainerNode::valueNodeCarriesTheKeptValue_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("name") << "name";
    QTest::newRow("English name") << "english";
    QTest::newRow("visible") << "visible";
    QTest::newRow("locked") << "locked";
}

// A value set before its node is asked for lands in the node when it is made; later values go
// through the node, so links made on it carry them.
void tst_KZContainerNode::valueNodeCarriesTheKeptValue()
{
    QFETCH(QString, which);
    KZContainerNode node;
    node.setName("before");
    node.setEnglishName("before_en");
    node.setVisible(true);
    node.setLocked(true);
    // Each row asks for the node under test and leaves the name nodes of the other rows unmade.
    // The checks at the end thus also cover names that are still kept without a node.
    if (which == "name") {
        QCOMPARE(node.nameNode()->data(), QString("before"));
        node.setName("after");
        QCOMPARE(node.nameNode()->data(), QString("after"));
        QCOMPARE(node.name(), QString("after"));
    } else if (which == "english") {
        QCOMPARE(node.englishNameNode()->data(), QString("before_en"));
        node.setEnglishName("after_en");
        QCOMPARE(node.englishNameNode()->data(), QString("after_en"));
        QCOMPARE(node.englishName(), QString("after_en"));
    } else {
        KZBoolNode *value = which == "visible" ? node.visibleNode() : node.lockNode();
        QCOMPARE(value->data(), true);
        KZBoolNode target(nullptr);
        QVERIFY(value->addLink(&target));
        // A link hands over the current value at once, without waiting for the next change.
        QCOMPARE(target.data(), true);
        if (which == "visible")
            node.setVisible(false);
        else
            node.setLocked(false);
        // The setter must go through the value node: storing the flag in the container alone would
        // leave the linked node at true.
        QCOMPARE(target.data(), false);
        QCOMPARE(which == "visible" ? node.isVisible() : node.isLocked(), false);
        value->setData(true);  // set on the node, read through the container
        QCOMPARE(which == "visible" ? node.isVisible() : node.isLocked(), true);
    }
    QCOMPARE(node.name(), which == "name" ? QString("after") : QString("before"));
    QCOMPARE(node.englishName(), which == "english" ? QString("after_en") : QString("before_en"));
}

void tst_KZContainerNode::selectionSignalOnChangeOnlyAndBeforeStore()
{
    KZContainerNode node;
    QList<bool> seenDuringSignal;
    // The slot reads the node instead of its argument, to show which value is stored while the
    // signal is being sent.
    connect(&node, &KZContainerNode::selectionChanged, this,
            [&](bool) { seenDuringSignal << node.isSelected(); });
    QSignalSpy spy(&node, &KZContainerNode::selectionChanged);

    node.setSelected(true);
    node.setSelected(true);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    // The signal goes out before the store, so a slot that needs the new state must take it from
    // the argument, not from isSelected().
    QCOMPARE(seenDuringSignal, QList<bool>{false});  // the old value
    QVERIFY(node.isSelected());

    node.setSelected(false);
    QCOMPARE(spy.count(), 2);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments;
    // the one-element list above needs none.
    QCOMPARE(seenDuringSignal, (QList<bool>{false, true}));
}

void tst_KZContainerNode::portsFoundByObjectNameNotDisplayName()
{
    KZContainerNode node;
    node.addNodePort(node.visibleNode(), "visible");
    node.addNodePort(node.lockNode(), "locked");
    QCOMPARE(node.nodePorts().size(), 2);
    QCOMPARE(node.nodePorts().at(1).name, QString("locked"));
    // "container_lock" is the object name of the node itself, while "locked" is just the label
    // given to addNodePort.
    QCOMPARE(node.findNodePort("container_lock"), node.lockNode());
    QVERIFY(node.findNodePort("locked") == nullptr);
}

void tst_KZContainerNode::nullPortIsRefused()
{
    KZContainerNode node;
    // This has to come before the call that logs. Qt Test fails the test if the message does not
    // appear, so its exact text is checked too.
    QTest::ignoreMessage(QtDebugMsg, "KZContainerNode::addNodePort node == NULL");
    node.addNodePort(nullptr, "broken");
    QVERIFY(node.nodePorts().isEmpty());
}

void tst_KZContainerNode::tagNamesCountFromZero()
{
    KZContainerNode node;
    // addTag returns the index of the new tag, which here equals the counter in its name because
    // the list started empty.
    QCOMPARE(node.addTag(tagNamed("Tag")), 0);
    QCOMPARE(node.addTag(tagNamed("Tag")), 1);
    QCOMPARE(node.addTag(tagNamed("Tag")), 2);
    QCOMPARE(tagNames(node), (QStringList{"Tag0", "Tag1", "Tag2"}));
    QCOMPARE(node.getTag(1)->owner(), &node);
    // Other names are independent, and the comparison is case-sensitive.
    node.addTag(tagNamed("tag"));
    // "Tag0" is already taken, but it does not block "tag0", so the counter for this name starts
    // again at 0.
    QCOMPARE(node.getTag(3)->name(), QString("tag0"));
}

void tst_KZContainerNode::removedTagNameIsReused()
{
    KZContainerNode node;
    for (int i = 0; i < 3; ++i)
        node.addTag(tagNamed("Tag"));
    // removeTag takes the tag out of the list without deleting it and returns its former index, so
    // the test has to hold and free it.
    std::unique_ptr<KZTagBase> removed(node.getTag(1));
    QCOMPARE(node.removeTag(removed.get()), 1);
    QVERIFY(!node.containsTag(removed.get()));

    node.addTag(tagNamed("Tag"));
    // The search starts at 0 each time: Tag0 is taken, Tag1 is free. The new tag still goes to the
    // end of the list, so list order and number order differ.
    QCOMPARE(tagNames(node), (QStringList{"Tag0", "Tag2", "Tag1"}));
}

void tst_KZContainerNode::deletedTagDoesNotReserveItsName()
{
    KZContainerNode node;
    node.addTag(tagNamed("Tag"));
    // The mark leaves the tag in the list and in getTagCount, but its name no longer counts as
    // taken, so the second tag becomes Tag0 as well.
    node.getTag(0)->setDeleted(true);
    node.addTag(tagNamed("Tag"));
    QCOMPARE(tagNames(node), (QStringList{"Tag0", "Tag0"}));
    QCOMPARE(node.getTagCount(), 2);
    QCOMPARE(node.liveTagCount(), 1);
}

void tst_KZContainerNode::counterIsAppendedAfterTrailingDigits()
{
    KZContainerNode node;
    node.addTag(tagNamed("Sel"));
    node.addTag(tagNamed("Sel"));
    // Digits at the end of the given name are not read as a counter: "Sel2" with counter 0 becomes
    // "Sel20", not "Sel3".
    node.addTag(tagNamed("Sel2"));
    QCOMPARE(tagNames(node), (QStringList{"Sel0", "Sel1", "Sel20"}));
}

void tst_KZContainerNode::exhaustedCandidatesUseTheLast()
{
    KZContainerNode node;
    // appendTag is used because it keeps T0 to T999 exactly as given, which fills every candidate
    // that addTag will try.
    for (int i = 0; i < 1000; ++i)
        node.appendTag(tagNamed(QString("T%1").arg(i)));
    node.addTag(tagNamed("T"));
    // With all candidates taken, the search ends at 999 and uses that name although index 999
    // already has it. Tag names are therefore not a unique key.
    QCOMPARE(node.getTag(1000)->name(), QString("T999"));
}

void tst_KZContainerNode::appendAndInsertKeepNames()
{
    KZContainerNode node;
    KZContainerNode other;
    QCOMPARE(node.appendTag(tagNamed("A")), 0);
    QCOMPARE(node.appendTag(tagNamed("A")), 1);
    QCOMPARE(tagNames(node), (QStringList{"A", "A"}));
    QCOMPARE(node.getTag(0)->owner(), &node);

    KZTagBase *inserted = tagNamed("B");
    inserted->setOwner(&other);
    // B lands at index 1 while the call returns 2, so the result must not be used as the index of
    // the inserted tag.
    QCOMPARE(node.insertTag(1, inserted), 2);
    QCOMPARE(tagNames(node), (QStringList{"A", "B", "A"}));
    QCOMPARE(inserted->owner(), &other);  // insertion leaves the owner alone

    node.insertTag(99, tagNamed("C"));  // clamped to the end
    QCOMPARE(node.getTag(3)->name(), QString("C"));
    // An index outside the list, on either side, gives null.
    QVERIFY(node.getTag(4) == nullptr);
    QVERIFY(node.getTag(-1) == nullptr);
}

void tst_KZContainerNode::cloneTagsCopiesLiveTagsOnly()
{
    KZContainerNode source;
    source.appendTag(new CloningTag("Live0"));
    source.appendTag(new CloningTag("Gone"));
    source.appendTag(new KZTagBase);  // a kind that does not clone
    source.appendTag(new CloningTag("Live1"));
    source.getTag(1)->setDeleted(true);

    KZContainerNode target;
    target.appendTag(new CloningTag("Live0"));
    // Of the four source tags, "Gone" is skipped for its deleted mark and the plain KZTagBase
    // yields no copy, which leaves Live0 and Live1.
    source.cloneTags(&target);
    // Appended after the target's own tags, in order, without renaming.
    QCOMPARE(tagNames(target), (QStringList{"Live0", "Live0", "Live1"}));
    QCOMPARE(target.getTag(1)->owner(), &target);
    QVERIFY(target.getTag(1) != source.getTag(0));

    // Cloning into itself copies the tags present when it started.
    target.cloneTags(&target);
    // The list grows while it is being copied, 3 + 3 = 6. A loop that also visited the new tags
    // would not end.
    QCOMPARE(target.getTagCount(), 6);
}

void tst_KZContainerNode::destructorDeletesAllTags()
{
    // QPointer turns null when its object is destroyed; both are declared outside the block so
    // that they can be checked after the container is gone.
    QPointer<KZTagBase> live = tagNamed("Live");
    QPointer<KZTagBase> deleted = tagNamed("Deleted");
    {
        KZContainerNode node;
        node.appendTag(live);
        node.appendTag(deleted);
        deleted->setDeleted(true);
    }
    QVERIFY(live.isNull());
    // The deleted mark does not end ownership: the container frees marked tags too.
    QVERIFY(deleted.isNull());
}

void tst_KZContainerNode::originFollowsTheSourcesLifetime()
{
    KZContainerNode clone;
    auto source = std::make_unique<KZContainerNode>();
    clone.setOrigin(source.get());
    QCOMPARE(clone.origin(), source.get());
    source.reset();
    // The origin is a reference that does not own its source and clears itself when the source
    // dies, so callers must be ready for null.
    QVERIFY(clone.origin() == nullptr);
}

KZ_TEST(tst_KZContainerNode)
#include "tst_kzcontainernode.moc"
