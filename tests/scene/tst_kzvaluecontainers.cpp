/*
 * Checks the containers that wrap a single Bool, Int or Float value node. Setting a container's
 * data goes through its value node, which hands the value along its links to other nodes. Cloning
 * copies name, value and live tags but leaves links behind.
 */
#include "kztest.h"
#include "kzcloningtag.h"

#include "scene/kznodetype.h"
#include "scene/kztagbase.h"
#include "scene/kzvaluecontainers.h"
#include "scene/kzvariantnode.h"

#include <QSignalSpy>

class tst_KZValueContainers : public QObject
{
    Q_OBJECT
private slots:
    void newContainers();
    void containerSetterPassesValueOn();
    void cloneKeepsNameValueAndLiveTags();
};

void tst_KZValueContainers::newContainers()
{
    KZBoolNodeContainer b;
    KZIntNodeContainer i;
    KZFloatNodeContainer f;
    // A Bool container starts out true, unlike a bare KZBoolNode, which starts false.
    QVERIFY(b.data());
    QCOMPARE(i.data(), 0);
    QCOMPARE(f.data(), 0.0f);
    QCOMPARE(b.name(), QString("Bool"));
    QCOMPARE(i.name(), QString("Int"));
    QCOMPARE(f.name(), QString("Float"));
    QVERIFY(!b.isVisible());

    // The only port is the owned value node, owned by the container.
    QCOMPARE(b.nodePorts().size(), 1);
    QCOMPARE(b.nodePorts().at(0).name, QString("Bool"));
    QCOMPARE(b.nodePorts().at(0).node, b.valueNode());
    // The port is called Integer although the container's own name is Int.
    QCOMPARE(i.nodePorts().at(0).name, QString("Integer"));
    QCOMPARE(f.nodePorts().at(0).name, QString("Float"));
    QCOMPARE(f.valueNode()->owner(), &f);
}

void tst_KZValueContainers::containerSetterPassesValueOn()
{
    // A Bool value node wired to a mesh-like container's visible port.
    KZBoolNodeContainer source;
    KZContainerNode target;
    QVERIFY(source.valueNode()->addLink(target.visibleNode()));
    QVERIFY(target.isVisible());  // linking passed the current true on

    // Attached after linking, so the refresh caused by addLink() is not counted.
    QSignalSpy spy(target.visibleNode(), &KZVariantNode::refresh);
    source.setData(false);
    QVERIFY(!target.isVisible());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<KZNode *>(), &target);
}

void tst_KZValueContainers::cloneKeepsNameValueAndLiveTags()
{
    KZIntNodeContainer source;
    source.setName("Counter7");
    source.setData(42);
    source.addTag(new CloningTag("Note"));
    source.addTag(new CloningTag("Old"));
    // The tag stays in the source, marked as deleted; the copy must leave it out and end up with
    // one tag.
    source.getTag(1)->setDeleted(true);
    KZIntNodeContainer sink;
    // Gives the source a link, so that the empty link list of the copy means something.
    source.valueNode()->addLink(sink.valueNode());

    std::unique_ptr<KZIntNodeContainer> copy = source.clone();
    QCOMPARE(copy->nodeType(), quint32(N_INT));
    QCOMPARE(copy->name(), QString("Counter7"));
    QCOMPARE(copy->data(), 42);
    QCOMPARE(copy->getTagCount(), 1);
    // The trailing 0 was not in the source tag's name, which shows the tag was cloned and not
    // shared.
    QCOMPARE(copy->getTag(0)->name(), QString("Note0"));
    QCOMPARE(copy->getTag(0)->owner(), copy.get());
    QVERIFY(copy->valueNode() != source.valueNode());
    QVERIFY(copy->valueNode()->links().isEmpty());
    QVERIFY(copy->item() == nullptr);

    // The temporary source is gone after this statement, so the copy has to stand on its own.
    auto boolCopy = KZBoolNodeContainer().clone();
    QVERIFY(boolCopy->data());
    KZFloatNodeContainer floats;
    floats.setData(1.5f);
    QCOMPARE(floats.clone()->data(), 1.5f);
}

KZ_TEST(tst_KZValueContainers)
#include "tst_kzvaluecontainers.moc"
