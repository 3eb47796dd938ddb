/*
 * Checks the registry that knows which KZNode objects are alive, and the stream operators that
 * turn a node pointer into bytes and back. A node is written as a process token followed by its
 * handle, and reading gives the node back only if the token is this process's own and the handle
 * still belongs to a live node. The helpers write and read such records, or build them by hand, so
 * that the slots can feed in deleted nodes, wrong tokens and damaged data. A rejected record reads
 * as a null pointer.
 */
#include "kztest.h"

#include "scene/kzcontainernode.h"
#include "scene/kznoderegistry.h"
#include "scene/kzvaluecontainers.h"

#include <QBuffer>
#include <QDataStream>
#include <QDebug>

namespace {

// The default byte order is also QDataStream's own default, so output made here without an order
// matches what payload() builds.
QByteArray write(const QList<const KZNode *> &nodes, QDataStream::ByteOrder order = QDataStream::BigEndian)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(order);
    for (const KZNode *node : nodes)
        out << node;
    return data;
}

// The start value 1 is neither null nor a real node, so a reader that leaves its argument alone
// fails the null checks as well as the pointer checks. It must not be dereferenced.
KZNode *readOne(const QByteArray &data, QDataStream::ByteOrder order = QDataStream::BigEndian)
{
    QDataStream in(data);
    in.setByteOrder(order);
    KZNode *node = reinterpret_cast<KZNode *>(quintptr(1));  // the reader must overwrite it
    in >> node;
    return node;
}

// Builds one 16-byte record by hand, token first and handle second, so a test can pair values that
// the node writer would not produce.
QByteArray payload(quint64 token, quint64 handle)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << token << handle;
    return data;
}

} // namespace

class tst_KZNodeRegistry : public QObject
{
    Q_OBJECT
private slots:
    void everyNodeIsRegisteredForItsLifetime();
    void handlesAreNeverReused();
    void streamRoundTrip_data();
    void streamRoundTrip();
    void deletedNodeReadsAsNull();
    void foreignTokenReadsAsNull();
    void garbageReadsAsNull_data();
    void garbageReadsAsNull();
    void debugPrinter();
};

void tst_KZNodeRegistry::everyNodeIsRegisteredForItsLifetime()
{
    // Counts are compared with this baseline, since other nodes may already be alive in the
    // process.
    const int before = KZNodeRegistry::liveCount();
    quint64 handle = 0;
    // Kept beyond the node's scope and then used only as a lookup key. The registry has to answer
    // for it without reading the freed memory.
    KZNode *address = nullptr;
    {
        KZBoolNodeContainer node;  // a container and its value node
        QCOMPARE(KZNodeRegistry::liveCount(), before + 2);
        // The name, English name, visible and lock nodes are made when asked for.
        QVERIFY(node.nameNode() && node.englishNameNode() && node.visibleNode() && node.lockNode());
        QCOMPARE(KZNodeRegistry::liveCount(), before + 6);
        handle = node.handle();
        address = &node;
        QVERIFY(handle != 0);
        QVERIFY(KZNodeRegistry::isLive(handle));
        QVERIFY(KZNodeRegistry::isLive(&node));
        QCOMPARE(KZNodeRegistry::resolve(handle), &node);
        QCOMPARE(KZNodeRegistry::handleOf(&node), handle);
    }
    // Back at the baseline: destroying the container also unregistered the five nodes that
    // belonged to it.
    QCOMPARE(KZNodeRegistry::liveCount(), before);
    QVERIFY(!KZNodeRegistry::isLive(handle));
    QVERIFY(!KZNodeRegistry::isLive(address));
    QVERIFY(KZNodeRegistry::resolve(handle) == nullptr);
    // Handle 0 stands for "no node", which is why a live node's handle must not be 0.
    QCOMPARE(KZNodeRegistry::handleOf(address), quint64(0));
    QVERIFY(!KZNodeRegistry::isLive(quint64(0)));
    QVERIFY(!KZNodeRegistry::isLive(static_cast<const KZNode *>(nullptr)));
}

void tst_KZNodeRegistry::handlesAreNeverReused()
{
    // Even when a new node lands on the address of a freed one, its handle differs, so a handle
    // kept for the old node does not resolve to the new one.
    auto first = std::make_unique<KZNode>();
    const quint64 oldHandle = first->handle();
    first.reset();
    auto second = std::make_unique<KZNode>();
    // Handles grow in creation order, so a later node has the larger one.
    QVERIFY(second->handle() > oldHandle);
    QVERIFY(KZNodeRegistry::resolve(oldHandle) == nullptr);
}

void tst_KZNodeRegistry::streamRoundTrip_data()
{
    QTest::addColumn<int>("byteOrder");
    QTest::newRow("big endian") << int(QDataStream::BigEndian);
    QTest::newRow("little endian") << int(QDataStream::LittleEndian);
}

void tst_KZNodeRegistry::streamRoundTrip()
{
    QFETCH(int, byteOrder);
    const auto order = QDataStream::ByteOrder(byteOrder);
    KZContainerNode a;
    KZIntNodeContainer b;

    const QByteArray data = write({&a, nullptr, &b}, order);
    // The null pointer takes a full 16-byte record too, so the records after it stay in position.
    QCOMPARE(data.size(), 3 * 16);
    QDataStream in(data);
    in.setByteOrder(order);
    // Each pointer starts with a value that differs from its expected result, so only a real
    // assignment passes.
    KZNode *ra = nullptr, *rnull = &a, *rb = nullptr;
    in >> ra >> rnull >> rb;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(ra, &a);
    QVERIFY(rnull == nullptr);
    QCOMPARE(rb, &b);
    QVERIFY(qobject_cast<KZIntNodeContainer *>(rb));
}

void tst_KZNodeRegistry::deletedNodeReadsAsNull()
{
    auto node = std::make_unique<KZContainerNode>();
    const QByteArray data = write({node.get()});
    // Reading the same bytes while the node lives shows that the later null comes from the
    // deletion and not from bad data.
    QCOMPARE(readOne(data), node.get());
    node.reset();
    QVERIFY(readOne(data) == nullptr);
}

void tst_KZNodeRegistry::foreignTokenReadsAsNull()
{
    KZContainerNode node;
    const quint64 token = KZNodeRegistry::processToken();
    QVERIFY(token != 0);
    QCOMPARE(readOne(payload(token, node.handle())), &node);
    // Flipping one bit of the token is enough to reject the record, even though the handle is
    // live.
    QVERIFY(readOne(payload(token ^ 1, node.handle())) == nullptr);
    QVERIFY(readOne(payload(0, node.handle())) == nullptr);
}

void tst_KZNodeRegistry::garbageReadsAsNull_data()
{
    KZContainerNode probe;  // a live node whose handle the garbage may happen to hit
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("token only") << payload(KZNodeRegistry::processToken(), 0).left(8);
    // 12 bytes are the whole token and half of the handle.
    QTest::newRow("truncated handle") << payload(KZNodeRegistry::processToken(), probe.handle()).left(12);
    QTest::newRow("unknown handle") << payload(KZNodeRegistry::processToken(), ~quint64(0));
    QTest::newRow("raw address") << payload(quintptr(&probe), 0);
    // At 30 bytes this is long enough for a full record, so it has to be rejected by its content
    // and not by its length.
    QTest::newRow("text") << QByteArray("application/kznode, not a node");
}

void tst_KZNodeRegistry::garbageReadsAsNull()
{
    QFETCH(QByteArray, data);
    QVERIFY(readOne(data) == nullptr);
}

void tst_KZNodeRegistry::debugPrinter()
{
    KZIntNodeContainer node;
    // The printed number is the node type in decimal: 6291458 is 0x600002, the code of the int
    // container. QtTest fails the slot if an announced message does not arrive.
    QTest::ignoreMessage(QtDebugMsg, "KZNode(6291458)");
    qDebug() << static_cast<KZNode *>(&node);
    QTest::ignoreMessage(QtDebugMsg, "KZNode(null)");
    qDebug() << static_cast<KZNode *>(nullptr);
}

// The class with Q_OBJECT is declared in this source file, so the generated .moc file must be
// included here, after the class.
KZ_TEST(tst_KZNodeRegistry)
#include "tst_kznoderegistry.moc"
