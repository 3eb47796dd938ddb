#include "kztest.h"
#include "kzmessagecatcher.h"
#include "kzschematicfixture.h"

#include "scene/kznoderegistry.h"

using namespace kzschematic;

namespace {

// A stream writer for hand-made records (double precision, as the snapshots).
struct RecordWriter
{
    QByteArray bytes;
    QBuffer buffer{&bytes};
    QDataStream out;
    RecordWriter()
    {
        buffer.open(QIODevice::WriteOnly);
        out.setDevice(&buffer);
    }
    void block(quint64 node, const QPointF &pos, const QList<quint64> &portIds, KZNode *portNode)
    {
        out << qint32(QNEBlock::Type) << false << node << pos << qint32(portIds.size());
        for (int i = 0; i < portIds.size(); ++i)
            out << portIds.at(i) << QStringLiteral("p%1").arg(i) << (i == 2) << qint32(i == 0 ? 1 : 0) << true
                << KZNodeRegistry::handleOf(portNode);
    }
    void connection(quint64 a, quint64 b) { out << qint32(QNEConnection::Type) << a << b; }
};

void loadBytes(KZGraphicsScene *scene, const QByteArray &bytes, const QMap<quint64, KZNode *> &map)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    scene->loadRemapped(in, map);
}

} // namespace

class tst_KZSchematicStream : public QObject
{
    Q_OBJECT
private slots:
    void emptySceneWritesAndReadsEmpty()
    {
        Schematic s;
        QVERIFY(snapshotOf(s.scene).isEmpty());
        restoreSchematicSnapshot(s.scene, QByteArray());
        QCOMPARE(s.scene->blockCount(), 0);
    }

    void recordsAreWrittenInAscendingIdOrder()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 1.f);
        KZFloatNodeContainer *b = s.addFloat(QStringLiteral("B"), 2.f);
        KZFloatNodeContainer *c = s.addFloat(QStringLiteral("C"), 3.f);
        s.addBlock(c, QPointF(0, 0));
        s.addBlock(a, QPointF(0, 100));
        s.addBlock(b, QPointF(0, 200));
        s.connect(b, ValueOut, c, ValueIn);
        s.connect(a, ValueOut, b, ValueIn);
        QByteArray bytes = snapshotOf(s.scene);
        QCOMPARE(s.scene->block(0)->node(), a);
        QCOMPARE(s.scene->block(1)->node(), b);
        QCOMPARE(s.scene->block(2)->node(), c);
        const QList<QNEConnection *> connections = s.scene->connections();
        QVERIFY(KZNodeRegistry::handleOf(connections.at(0)->connectionNode())
                < KZNodeRegistry::handleOf(connections.at(1)->connectionNode()));
        // The first record names a's handle.
        QDataStream in(bytes);
        qint32 tag = 0;
        bool selected = false;
        quint64 node = 0;
        in >> tag >> selected >> node;
        QCOMPARE(node, a->handle());
    }

    void writeThenReadRestoresEverything()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 4.f);
        KZFloatNodeContainer *b = s.addFloat(QStringLiteral("B"), 1.f);
        s.addBlock(a, QPointF(5, 6));
        s.addBlock(b, QPointF(300, 40));
        s.showPort(a, ValueOut);
        s.showPort(b, ValueIn);
        s.connect(a, ValueOut, b, ValueIn);
        s.scene->findBlock(b)->setSelected(true);
        const QByteArray bytes = snapshotOf(s.scene);
        restoreSchematicSnapshot(s.scene, bytes);
        QCOMPARE(floatOf(b), 4.f);  // linked again: b follows a
        QNEBlock *blockA = s.scene->findBlock(a);
        QNEBlock *blockB = s.scene->findBlock(b);
        QCOMPARE(blockA->pos(), QPointF(5, 6));
        QCOMPARE(blockB->pos(), QPointF(300, 40));
        QVERIFY(blockB->isSelected());
        QVERIFY(!blockA->isSelected());
        QCOMPARE(blockA->ports().size(), 3);
        QCOMPARE(blockA->namePort(), blockA->port(0));
        QCOMPARE(blockA->port(0)->portName(), a->name());
        QVERIFY(blockA->port(ValueOut)->isOutput());
        QVERIFY(blockA->port(ValueOut)->isVisibleTo(blockA));
        QVERIFY(!blockA->port(ValueIn)->isVisibleTo(blockA));
        QCOMPARE(blockA->port(0)->portKind(), 1);
        QCOMPARE(s.scene->connections().size(), 1);
        QVERIFY(s.scene->findConnection(a, ValueOut, b, ValueIn));
        a->valueNode()->setData(7.f);
        QCOMPARE(floatOf(b), 7.f);
        QCOMPARE(snapshotOf(s.scene), bytes);
    }

    // A position is two doubles in a snapshot and two floats in the file's single precision.
    void precisionFollowsTheStream()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 0.f);
        s.addBlock(a, QPointF(1.5, 2.5));
        const QByteArray doubles = snapshotOf(s.scene);
        QByteArray floats;
        QBuffer buffer(&floats);
        buffer.open(QIODevice::WriteOnly);
        QDataStream out(&buffer);
        out.setFloatingPointPrecision(QDataStream::SinglePrecision);
        s.scene->save(out);
        QCOMPARE(doubles.size() - floats.size(), 8);
        QMap<quint64, KZNode *> map{{a->handle(), a}};
        QByteArray copy = floats;
        QBuffer in(&copy);
        in.open(QIODevice::ReadOnly);
        QDataStream stream(&in);
        stream.setFloatingPointPrecision(QDataStream::SinglePrecision);
        s.scene->loadRemapped(stream, map);
        QCOMPARE(s.scene->findBlock(a)->pos(), QPointF(1.5, 2.5));
    }

    // A file block takes its ports from the node's current list, twice (inputs, outputs).
    void fileBlockTakesTheNodesCurrentPorts()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 0.f);
        RecordWriter w;
        w.block(77, QPointF(), {1, 2, 3}, nullptr);
        loadBytes(s.scene, w.bytes, {{77, a}});
        QNEBlock *block = s.scene->findBlock(a);
        QVERIFY(block);
        const QList<KZNodePort> ports = a->nodePorts();
        QCOMPARE(block->port(0)->portNode(), a);
        for (int i = 0; i < ports.size(); ++i) {
            QCOMPARE(block->port(1 + i)->portNode(), ports.at(i).node);
            QCOMPARE(block->port(1 + ports.size() + i)->portNode(), ports.at(i).node);
        }
    }

    // Each damaged stream keeps the valid records before the damage and nothing after it.
    void badStreams_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("connections");
        QTest::newRow("truncated in the second block") << 0 << 1 << 0;
        QTest::newRow("truncated in the connection") << 1 << 2 << 0;
        QTest::newRow("unknown tag") << 2 << 2 << 1;
        QTest::newRow("port count beyond the bytes") << 3 << 1 << 0;
        QTest::newRow("unmapped node id") << 4 << 1 << 0;
        QTest::newRow("more ports than the layout") << 5 << 2 << 1;
        QTest::newRow("connection to an undefined port") << 6 << 2 << 0;
        QTest::newRow("connection closing a cycle") << 7 << 2 << 1;
    }
    void badStreams()
    {
        QFETCH(int, fault);
        QFETCH(int, blocks);
        QFETCH(int, connections);
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 3.f);
        KZFloatNodeContainer *b = s.addFloat(QStringLiteral("B"), 1.f);
        const QMap<quint64, KZNode *> map{{10, a}, {20, b}};
        RecordWriter w;
        w.block(10, QPointF(1, 1), {1, 2, 3}, nullptr);
        const int firstEnd = w.bytes.size();
        if (fault == 3) {
            w.out << qint32(QNEBlock::Type) << false << quint64(20) << QPointF() << qint32(100000);
        } else {
            QList<quint64> ids{11, 12, 13};
            if (fault == 5)
                ids << 14 << 15;
            w.block(fault == 4 ? 99 : 20, QPointF(300, 1), ids, nullptr);
        }
        const int secondEnd = w.bytes.size();
        if (fault == 2)
            w.out << qint32(12345);
        w.connection(3, fault == 6 ? 555 : 12);  // a's value output into b's value input
        if (fault == 7)
            w.connection(13, 2);  // b back into a: a cycle
        QByteArray bytes = w.bytes;
        if (fault == 0)
            bytes.truncate(firstEnd + 20);
        if (fault == 1)
            bytes.truncate(secondEnd + 9);
        kztest::MessageCatcher catcher;
        loadBytes(s.scene, bytes, map);
        QCOMPARE(s.scene->blockCount(), blocks);
        QCOMPARE(s.scene->connections().size(), connections);
        QVERIFY(s.scene->findBlock(a));
        // The rest of the document is untouched.
        QVERIFY(s.doc.project()->contains(a));
        QVERIFY(s.doc.project()->contains(b));
        if (connections == 1)
            QCOMPARE(floatOf(b), 3.f);
        else
            QCOMPARE(floatOf(b), 1.f);
    }

    void aBlockWithoutANodeDoesNotLoseTheOthers()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 0.f);
        s.addBlock(a, QPointF());
        auto *orphan = new QNEBlock;
        s.scene->addBlock(orphan);
        orphan->createPort(QStringLiteral("gone"), false, 1, nullptr);
        kztest::MessageCatcher catcher;
        const QByteArray bytes = snapshotOf(s.scene);
        restoreSchematicSnapshot(s.scene, bytes);
        QCOMPARE(s.scene->blockCount(), 1);
        QVERIFY(s.scene->findBlock(a));
    }
};

KZ_TEST(tst_KZSchematicStream)
#include "tst_kzschematicstream.moc"
