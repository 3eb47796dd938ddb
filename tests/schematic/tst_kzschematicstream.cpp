/*
 * Checks that a schematic scene survives being written to a binary stream and read back, and that
 * a damaged stream still loads in part without harming the document. Round trips go through
 * snapshotOf and restoreSchematicSnapshot, while hand-made streams are built by RecordWriter and
 * read by loadBytes with a map from stored ids to live nodes. In those streams the blocks come
 * ahead of the connections, which name their ends by the port ids the blocks introduce.
 * describeSchematic turns a scene into text lines, so that two loads can be compared as string
 * lists. Each test builds its own Schematic, so no scene state passes between tests.
 */
#include "kztest.h"
#include "kzmessagecatcher.h"
#include "kzschematicfixture.h"

#include "scene/kznoderegistry.h"

using namespace kzschematic;

namespace {

// A stream writer for hand-made records (double precision, as the snapshots).
struct RecordWriter
{
    // Must stay declared ahead of the buffer, which keeps its address. Records land here as they
    // are streamed, so bytes.size() right after a record is the offset at which that record ends.
    QByteArray bytes;
    QBuffer buffer{&bytes};
    QDataStream out;
    RecordWriter()
    {
        buffer.open(QIODevice::WriteOnly);
        out.setDevice(&buffer);
    }
    // With three ids the ports stand for the name port, the value input and the value output:
    // index 0 gets kind 1 and index 2 gets the output flag. The order and width of the fields are
    // the format itself, so changing one shifts whatever the reader takes next.
    void block(quint64 node, const QPointF &pos, const QList<quint64> &portIds, KZNode *portNode)
    {
        // This fixed part takes 4 + 1 + 8 + 16 + 4 = 33 bytes at double precision. badStreams cuts
        // a stream by offsets into it.
        out << qint32(QNEBlock::Type) << false << node << pos << qint32(portIds.size());
        for (int i = 0; i < portIds.size(); ++i)
            out << portIds.at(i) << QStringLiteral("p%1").arg(i) << (i == 2) << qint32(i == 0 ? 1 : 0) << true
                << KZNodeRegistry::handleOf(portNode);
    }
    // Both numbers are port ids from earlier block records, not node ids, with the output end
    // first. A record takes 4 + 8 + 8 = 20 bytes.
    void connection(quint64 a, quint64 b) { out << qint32(QNEConnection::Type) << a << b; }
};

// Everything a reader of the scene can see: the stacking order, the blocks and connections in list
// order with their geometry and state, each port's connections and the values of the given nodes.
QStringList describeSchematic(KZGraphicsScene *scene, const QList<KZFloatNodeContainer *> &nodes)
{
    QStringList lines;
    // The cast is unchecked and the result is used at once, so a scene may be described only while
    // its blocks have container nodes. A block without a node must not reach this.
    const auto nodeName = [](const KZNode *node) { return static_cast<const KZContainerNode *>(node)->name(); };
    const auto portName = [nodeName](const QNEPort *port) {
        // Gives "A.2" for port 2 of node A, and "-" for a null port, so that a block lacking a
        // name port can still be printed.
        return port ? QStringLiteral("%1.%2").arg(nodeName(port->block()->node())).arg(port->index()) : QStringLiteral("-");
    };
    const auto rect = [](const QRectF &r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); };
    // Stacking order, top-most first.
    const QRectF all = scene->itemsBoundingRect().adjusted(-10, -10, 10, 10);
    // The margin of 10 keeps items on the very edge of the bounding rectangle inside the query.
    // Items of other types also come back and are passed over. A connection is identified here by
    // its first port alone, so two connections leaving the same output print the same line.
    for (QGraphicsItem *item : scene->items(all, Qt::IntersectsItemBoundingRect, Qt::DescendingOrder)) {
        if (item->type() == QNEBlock::Type)
            lines << "stacked block " + nodeName(static_cast<QNEBlock *>(item)->node());
        else if (item->type() == QNEConnection::Type)
            lines << "stacked connection " + portName(static_cast<QNEConnection *>(item)->port1());
    }
    for (const QNEBlock *block : scene->blocks()) {
        lines << QStringLiteral("block %1 at %2,%3 selected %4 outline %5 name port %6")
                     .arg(nodeName(block->node())).arg(block->pos().x()).arg(block->pos().y())
                     .arg(block->isSelected()).arg(rect(block->path().boundingRect()))
                     .arg(portName(block->namePort()));
        for (const QNEPort *port : block->ports()) {
            QStringList joined;
            for (const QNEConnection *connection : port->connectionList())
                joined << portName(connection->port1()) + ">" + portName(connection->port2());
            // isVisibleTo asks about the port relative to its block, so the answer does not depend
            // on the block or the scene being on screen.
            lines << QStringLiteral("port %1 '%2' shown %3 at %4,%5 label %6 at %7,%8 joins %9")
                         .arg(portName(port), port->portName()).arg(port->isVisibleTo(block))
                         .arg(port->pos().x()).arg(port->pos().y()).arg(rect(port->labelRect()))
                         .arg(port->label()->pos().x()).arg(port->label()->pos().y()).arg(joined.join(' '));
        }
    }
    for (const QNEConnection *connection : scene->connections())
        lines << QStringLiteral("connection %1>%2 selected %3 path %4")
                     .arg(portName(connection->port1()), portName(connection->port2()))
                     .arg(connection->isSelected()).arg(rect(connection->path().boundingRect()));
    for (KZFloatNodeContainer *node : nodes)
        lines << QStringLiteral("%1 = %2").arg(node->name()).arg(floatOf(node));
    // Records whether there is a current item, not which one it is.
    lines << QStringLiteral("current %1").arg(scene->currentItem() != nullptr);
    return lines;
}

// QBuffer needs a modifiable array, hence the copy of the const bytes. The stream keeps its
// default double precision, which is what RecordWriter writes; a single precision stream cannot be
// read through this helper.
void loadBytes(KZGraphicsScene *scene, const QByteArray &bytes, const QMap<quint64, KZNode *> &map)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    scene->loadRemapped(in, map);
}

} // namespace

// Qt Test pairs a test with its rows by name: badStreams runs once per row of badStreams_data, so
// the two must be renamed together.
class tst_KZSchematicStream : public QObject
{
    Q_OBJECT
private slots:
    // No blocks means no bytes at all, not a header or a zero count, and an empty array must in
    // turn be accepted as an empty scene.
    void emptySceneWritesAndReadsEmpty()
    {
        Schematic s;
        QVERIFY(snapshotOf(s.scene).isEmpty());
        restoreSchematicSnapshot(s.scene, QByteArray());
        QCOMPARE(s.scene->blockCount(), 0);
    }

    // Blocks are added as c, a, b and connections as b>c, a>b, so insertion order cannot pass for
    // the expected order. The test relies on handles rising in the order in which the nodes were
    // created.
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
        // Taken ahead of the list checks, because these look at the scene's own lists after saving
        // and not just at the order of the bytes.
        QByteArray bytes = snapshotOf(s.scene);
        QCOMPARE(s.scene->block(0)->node(), a);
        QCOMPARE(s.scene->block(1)->node(), b);
        QCOMPARE(s.scene->block(2)->node(), c);
        const QList<QNEConnection *> connections = s.scene->connections();
        QVERIFY(KZNodeRegistry::handleOf(connections.at(0)->connectionNode())
                < KZNodeRegistry::handleOf(connections.at(1)->connectionNode()));
        // The first record names a's handle.
        QDataStream in(bytes);
        // The variables repeat the types at the head of a block record. A different width for the
        // tag or the flag would make the handle come out of the wrong bytes.
        qint32 tag = 0;
        bool selected = false;
        quint64 node = 0;
        in >> tag >> selected >> node;
        QCOMPARE(node, a->handle());
    }

    // Restores a snapshot over the scene it came from, then checks geometry, selection, ports and
    // links one by one. The expected port layout is the name port at 0, followed by the value
    // input and the value output.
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
        // The blocks are looked up after the restore, so that the test does not depend on the
        // earlier block objects having survived it.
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
        // Shown ports are part of the record: a's output was shown before the snapshot and its
        // input was not, and both states must return.
        QVERIFY(blockA->port(ValueOut)->isVisibleTo(blockA));
        QVERIFY(!blockA->port(ValueIn)->isVisibleTo(blockA));
        QCOMPARE(blockA->port(0)->portKind(), 1);
        QCOMPARE(s.scene->connections().size(), 1);
        QVERIFY(s.scene->findConnection(a, ValueOut, b, ValueIn));
        // b could hold 4 merely because it was left over from before the restore. A new value set
        // on a and arriving at b proves that the link is live.
        a->valueNode()->setData(7.f);
        QCOMPARE(floatOf(b), 7.f);
        // a has gone from 4 to 7 since the snapshot, yet the bytes are equal: node values are not
        // stored, and port ids stay the same across a restore.
        QCOMPARE(snapshotOf(s.scene), bytes);
    }

    // A position is two doubles in a snapshot and two floats in the file's single precision.
    void precisionFollowsTheStream()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 0.f);
        // One block, hence one position in the stream. Both coordinates are exact in single
        // precision, so the comparison after reading needs no tolerance.
        s.addBlock(a, QPointF(1.5, 2.5));
        const QByteArray doubles = snapshotOf(s.scene);
        QByteArray floats;
        QBuffer buffer(&floats);
        buffer.open(QIODevice::WriteOnly);
        QDataStream out(&buffer);
        out.setFloatingPointPrecision(QDataStream::SinglePrecision);
        s.scene->save(out);
        // Two coordinates shrink from 8 to 4 bytes each, 16 - 8 = 8. A second block in the scene
        // would double the difference.
        QCOMPARE(doubles.size() - floats.size(), 8);
        QMap<quint64, KZNode *> map{{a->handle(), a}};
        QByteArray copy = floats;
        QBuffer in(&copy);
        in.open(QIODevice::ReadOnly);
        QDataStream stream(&in);
        // The reader must be set to the same precision as the writer, or it would take 16 bytes
        // for an 8 byte position and misread what follows.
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
        // The record carries null port nodes, so the nodes checked below can come only from a
        // itself. Id 77 has no meaning beyond the map passed to the load.
        w.block(77, QPointF(), {1, 2, 3}, nullptr);
        loadBytes(s.scene, w.bytes, {{77, a}});
        QNEBlock *block = s.scene->findBlock(a);
        QVERIFY(block);
        const QList<KZNodePort> ports = a->nodePorts();
        QCOMPARE(block->port(0)->portNode(), a);
        // With n node ports, indexes 1 to n are the inputs and n + 1 to 2n the outputs, behind the
        // name port at 0. For n = 1 this gives 1 and 2.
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
        // The stray tag stands between the second block and the connection, and the row expects
        // that connection to load: four unknown bytes are passed over and reading goes on.
        QTest::newRow("unknown tag") << 2 << 2 << 1;
        QTest::newRow("port count beyond the bytes") << 3 << 1 << 0;
        QTest::newRow("unmapped node id") << 4 << 1 << 0;
        // The two surplus ids do not cost the block its place, and ids 11 to 13 still resolve, so
        // the connection to 12 is made.
        QTest::newRow("more ports than the layout") << 5 << 2 << 1;
        QTest::newRow("connection to an undefined port") << 6 << 2 << 0;
        QTest::newRow("connection closing a cycle") << 7 << 2 << 1;
    }
    // Builds two blocks and a connection a>b, with one spot damaged according to the row, then
    // counts what was loaded.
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
            // Announces 100000 ports while just the 20 bytes of the connection record follow, so
            // the count must be checked against the remaining bytes.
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
        // Byte 20 of the second block lies in its position: 13 bytes of tag, flag and node id,
        // then 7 of the 8 bytes of x.
        if (fault == 0)
            bytes.truncate(firstEnd + 20);
        // 4 bytes of tag and 5 of the first port id remain, so both blocks are complete and the
        // connection is not.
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
        // The value shows whether the link works: b takes 3 from a once joined and otherwise keeps
        // its own 1.
        if (connections == 1)
            QCOMPARE(floatOf(b), 3.f);
        else
            QCOMPARE(floatOf(b), 1.f);
    }

    // Reading a snapshot over the live schematic leaves exactly what reading it into an empty one
    // does, whatever changed since the snapshot was taken.
    void loadOverTheLiveSchematic_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("nothing") << 0;
        QTest::newRow("a block added") << 1;
        QTest::newRow("a middle block removed") << 2;
        QTest::newRow("a port shown") << 3;
        QTest::newRow("a block moved and selected") << 4;
        QTest::newRow("the first connection removed") << 5;
        QTest::newRow("a connection added") << 6;
        QTest::newRow("a block of an earlier node added") << 7;
        QTest::newRow("a second block of a node") << 8;
        QTest::newRow("an end value changed") << 9;
        QTest::newRow("a connection current") << 10;
    }
    // Takes a snapshot, applies one change, restores over the result and describes it. The scene
    // is then emptied and restored from the same bytes, and both descriptions must match.
    void loadOverTheLiveSchematic()
    {
        QFETCH(int, change);
        Schematic s;
        KZFloatNodeContainer *early = s.addFloat(QStringLiteral("E"), 9.f);
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 1.f);
        KZFloatNodeContainer *b = s.addFloat(QStringLiteral("B"), 2.f);
        KZFloatNodeContainer *c = s.addFloat(QStringLiteral("C"), 3.f);
        KZFloatNodeContainer *d = s.addFloat(QStringLiteral("D"), 4.f);
        const QList<KZFloatNodeContainer *> nodes{early, a, b, c, d};
        // Overlapping blocks, so that their stacking order shows.
        s.addBlock(a, QPointF(0, 0));
        s.addBlock(b, QPointF(10, 5));
        s.addBlock(c, QPointF(20, 10));
        s.addBlock(d, QPointF(30, 15));
        s.showPort(a, ValueOut);
        s.connect(a, ValueOut, b, ValueIn);
        s.connect(b, ValueOut, c, ValueIn);
        s.scene->findBlock(c)->setSelected(true);
        const QByteArray bytes = snapshotOf(s.scene);
        switch (change) {
        case 1: s.addBlock(s.addFloat(QStringLiteral("F"), 5.f), QPointF(15, 5)); break;
        // b is in the middle of the chain a>b>c and of the stacking order, so its block has to
        // return between its neighbours and not at the end.
        case 2: s.scene->removeBlock(s.scene->findBlock(b)); break;
        case 3: s.showPort(d, ValueIn); break;
        case 4: s.scene->findBlock(a)->setPos(40, 40); s.scene->selectItem(s.scene->findBlock(a)); break;
        case 5: s.scene->removeConnection(s.scene->connections().first()); break;
        case 6: s.connect(c, ValueOut, d, ValueIn); break;
        // early was created ahead of a, so its record sorts first. The result of the extra
        // snapshot is dropped; it is taken because saving puts the scene's lists in id order,
        // which moves the new block to the front before the restore.
        case 7: s.addBlock(early, QPointF(5, 5)); snapshotOf(s.scene); break;
        // Built by hand to give b two blocks at once, the second with just a name port. Looking a
        // block up by its node is then ambiguous for the restore.
        case 8: {
            auto *extra = new QNEBlock;
            extra->setNode(b);
            s.scene->addBlock(extra);
            extra->createPort(b->name(), false, QNEPort::NamePort, b);
            break;
        }
        // c is fed by b, so 8 is not what a fresh link would give it. The node values in the
        // description reveal a restore that leaves it standing.
        case 9: c->valueNode()->setData(8.f); break;
        case 10: s.scene->selectItem(s.scene->connections().last()); break;
        default: break;
        }
        restoreSchematicSnapshot(s.scene, bytes);
        // Described ahead of the next snapshot, because saving can reorder the scene's lists and
        // would hide a wrong order left by the restore.
        const QStringList over = describeSchematic(s.scene, nodes);
        QCOMPARE(snapshotOf(s.scene), bytes);
        s.scene->reset();
        restoreSchematicSnapshot(s.scene, bytes);
        QCOMPARE(over, describeSchematic(s.scene, nodes));
    }

    void aBlockWithoutANodeDoesNotLoseTheOthers()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 0.f);
        s.addBlock(a, QPointF());
        // A block whose node is null cannot be mapped on reading, so the round trip must drop it
        // while a's block is kept, leaving a count of 1.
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

// The .moc include that follows is needed because a class with Q_OBJECT is defined in a .cpp file.
KZ_TEST(tst_KZSchematicStream)
#include "tst_kzschematicstream.moc"
