/*
 * Checks how value nodes pass values along directed links. A set value is stored, then handed to
 * each linked node, which passes it further before announcing its own refresh; the node that was
 * set stays silent. Since passing on follows links without end in a loop, addLink() has to refuse
 * a link that would close one.
 */
#include "kztest.h"

#include "scene/kzcontainernode.h"
#include "scene/kzvariantnode.h"

#include <QSignalSpy>

using LinkList = QList<QPair<int, int>>;

// Records the order in which value nodes emit refresh, by the owner each one announces.
class RefreshLog : public QObject
{
public:
    // One list for all watched nodes, so it keeps the order of signals between them, which
    // separate spies would not.
    QList<KZNode *> owners;
    void watch(KZVariantNode *node)
    {
        // The log is the connection's context object, so the connection ends with it. A lambda
        // needs no slot, hence no Q_OBJECT.
        connect(node, &KZVariantNode::refresh, this, [this](KZNode *owner) { owners << owner; });
    }
};

class tst_KZVariantNode : public QObject
{
    Q_OBJECT
private slots:
    void initialValues();
    void chainRefreshesDeepestFirstAndSetNodeStaysSilent();
    void blockFlagStoresWithoutPassingOn();
    void blockFlagOfReceiverIsNotConsulted();
    void addLinkPassesCurrentValueAtOnce();
    void linkClosingACycleIsRefused_data();
    void linkClosingACycleIsRefused();
    void sharedTargetReceivesFromEachPath();
    void removedLinkNoLongerReceives();
    void destroyedTargetDropsOutOfLinks();
    void valuesConvertAcrossKinds();
};

void tst_KZVariantNode::initialValues()
{
    KZContainerNode owner;
    KZBoolNode b(&owner);
    KZIntNode i(&owner);
    KZFloatNode f(&owner);
    KZVariantNode v(&owner);
    QCOMPARE(b.data(), false);
    QCOMPARE(i.data(), 0);
    QCOMPARE(f.data(), 0.0f);
    // The plain variant node has no kind of its own and starts without a value, not with a zero.
    QVERIFY(!v.value().isValid());
    QCOMPARE(b.owner(), &owner);
    QVERIFY(!b.blockFlag());
    QVERIFY(b.links().isEmpty());
}

void tst_KZVariantNode::chainRefreshesDeepestFirstAndSetNodeStaysSilent()
{
    // Each node gets its own owner, because refresh announces the owner and not the node.
    KZContainerNode ownerA, ownerB, ownerC;
    KZIntNode a(&ownerA), b(&ownerB), c(&ownerC);
    QVERIFY(a.addLink(&b));
    QVERIFY(b.addLink(&c));

    RefreshLog log;
    log.watch(&a);
    log.watch(&b);
    log.watch(&c);
    a.setData(7);
    QCOMPARE(b.data(), 7);
    QCOMPARE(c.data(), 7);
    // b hands 7 to c before it announces itself, so ownerC comes first. ownerA is missing because
    // a was the node set.
    QCOMPARE(log.owners, (QList<KZNode *>{&ownerC, &ownerB}));

    // Setting the middle of the chain reaches downstream only.
    log.owners.clear();
    b.setData(3);
    QCOMPARE(a.data(), 7);
    QCOMPARE(c.data(), 3);
    QCOMPARE(log.owners, QList<KZNode *>{&ownerC});
}

void tst_KZVariantNode::blockFlagStoresWithoutPassingOn()
{
    KZFloatNode a(nullptr), b(nullptr);
    a.addLink(&b);
    QSignalSpy spyB(&b, &KZVariantNode::refresh);
    QSignalSpy spyA(&a, &KZVariantNode::refresh);

    a.setBlockFlag(true);
    a.setData(2.5f);
    QCOMPARE(a.data(), 2.5f);
    // The blocked node keeps 2.5 to itself, and b still has its initial value.
    QCOMPARE(b.data(), 0.0f);
    QCOMPARE(spyA.count(), 0);
    QCOMPARE(spyB.count(), 0);

    a.setBlockFlag(false);
    a.setData(4.0f);
    QCOMPARE(b.data(), 4.0f);
    // One refresh in total: clearing the flag did not send the held-back 2.5, only the next
    // setData() passed a value on.
    QCOMPARE(spyB.count(), 1);
}

void tst_KZVariantNode::blockFlagOfReceiverIsNotConsulted()
{
    KZBoolNode a(nullptr), b(nullptr), c(nullptr);
    a.addLink(&b);
    b.addLink(&c);
    // The flag holds back values set on the node itself; one that arrives over a link still
    // travels on to c.
    b.setBlockFlag(true);
    a.setData(true);
    QVERIFY(b.data());
    QVERIFY(c.data());
}

void tst_KZVariantNode::addLinkPassesCurrentValueAtOnce()
{
    KZContainerNode owner;
    KZIntNode a(nullptr), b(&owner);
    a.setData(9);
    QSignalSpy spy(&b, &KZVariantNode::refresh);
    QVERIFY(a.addLink(&b));
    QCOMPARE(b.data(), 9);
    // The receiver is refreshed by the linking itself, without any setData() after it.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<KZNode *>(), &owner);
}

void tst_KZVariantNode::linkClosingACycleIsRefused_data()
{
    // Existing links as pairs of indices into four nodes, then the link that is tried.
    QTest::addColumn<LinkList>("existing");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("accepted");
    using L = LinkList;
    QTest::newRow("self") << L{} << 0 << 0 << false;
    QTest::newRow("back edge") << L{{0, 1}} << 1 << 0 << false;
    QTest::newRow("long cycle") << L{{0, 1}, {1, 2}, {2, 3}} << 3 << 0 << false;
    // The loop would be 1, 2, 1. Setting node 0 would enter it and never come back to 0, so a
    // check that looks only for the starting node would miss it.
    QTest::newRow("cycle not through setter") << L{{0, 1}, {1, 2}} << 2 << 1 << false;
    // Two routes from 0 to 2 form no loop, since both run the same way.
    QTest::newRow("shortcut") << L{{0, 1}, {1, 2}} << 0 << 2 << true;
    // A second link between the same nodes is kept as a separate entry, so the link count grows
    // here too.
    QTest::newRow("parallel duplicate") << L{{0, 1}} << 0 << 1 << true;
    QTest::newRow("join") << L{{0, 1}, {2, 3}} << 3 << 1 << true;
}

void tst_KZVariantNode::linkClosingACycleIsRefused()
{
    QFETCH(LinkList, existing);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, accepted);

    KZIntNode n0(nullptr), n1(nullptr), n2(nullptr), n3(nullptr);
    KZIntNode *nodes[] = {&n0, &n1, &n2, &n3};
    for (const auto &link : existing)
        QVERIFY(nodes[link.first]->addLink(nodes[link.second]));
    // The node may already have links from the row, so only the difference is compared.
    const int linksBefore = nodes[from]->links().size();

    QCOMPARE(nodes[from]->addLink(nodes[to]), accepted);
    QCOMPARE(nodes[from]->links().size(), linksBefore + (accepted ? 1 : 0));
    // Whatever was refused, setting any node terminates.
    for (KZIntNode *n : nodes)
        n->setData(5);
    // Every node was set to the same number, so the result does not depend on which links exist or
    // on the order of setting.
    QCOMPARE(nodes[to]->data(), 5);
}

void tst_KZVariantNode::sharedTargetReceivesFromEachPath()
{
    KZIntNode a(nullptr), b(nullptr), c(nullptr), d(nullptr);
    a.addLink(&b);
    a.addLink(&c);
    b.addLink(&d);
    c.addLink(&d);
    QSignalSpy spy(&d, &KZVariantNode::refresh);
    a.setData(1);
    QCOMPARE(d.data(), 1);
    // Nothing merges the two routes: d is set once through b and once through c, and refreshes
    // each time.
    QCOMPARE(spy.count(), 2);
}

void tst_KZVariantNode::removedLinkNoLongerReceives()
{
    KZIntNode a(nullptr), b(nullptr), c(nullptr);
    a.addLink(&b);
    a.addLink(&c);
    a.removeLink(&b);
    QCOMPARE(a.links(), QList<KZVariantNode *>{&c});
    a.setData(4);
    // b keeps the 0 it had; unlinking only stops later values.
    QCOMPARE(b.data(), 0);
    QCOMPARE(c.data(), 4);
}

void tst_KZVariantNode::destroyedTargetDropsOutOfLinks()
{
    KZBoolNode a(nullptr), c(nullptr);
    // Held by pointer so that it can be destroyed while a still links to it.
    auto b = std::make_unique<KZBoolNode>(nullptr);
    a.addLink(b.get());
    a.addLink(&c);
    b.reset();
    // The dead node must leave the list by itself, or the next setData() would follow a dangling
    // pointer.
    QCOMPARE(a.links(), QList<KZVariantNode *>{&c});
    a.setData(true);
    QVERIFY(c.data());
}

void tst_KZVariantNode::valuesConvertAcrossKinds()
{
    KZFloatNode f(nullptr);
    KZBoolNode b(nullptr);
    KZIntNode i(nullptr);
    f.addLink(&b);
    f.addLink(&i);
    // One float arrives as true in the Bool node and as 2 in the Int node; each receiver converts
    // to its own kind.
    f.setData(2.0f);
    QVERIFY(b.data());
    QCOMPARE(i.data(), 2);
}

KZ_TEST(tst_KZVariantNode)
#include "tst_kzvariantnode.moc"
