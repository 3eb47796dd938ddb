/*
 * Runs the schematic's undo commands against a real document and scene. Each test builds its own
 * fixture, pushes commands through the solution and steps the document's undo stack back and
 * forth. Results are checked in two places: the scene, by block counts, ports and snapshots, and
 * the value nodes, because a connection also carries values between nodes and has to give the old
 * value back when it goes.
 */
#include "kztest.h"
#include "kzmessagecatcher.h"
#include "kzschematicfixture.h"

using namespace kzschematic;

class tst_KZSchematicCommands : public QObject
{
    Q_OBJECT
private slots:
    void addBlockBuildsSevenPortsAndUndoRestoresTheRest()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 0.f);
        KZMeshNode *b = s.doc.addMesh();  // three value ports
        s.addBlock(a, QPointF(0, 0));
        s.showPort(a, 2);
        s.scene->findBlock(a)->setSelected(true);
        // Taken with block a selected and its port 2 shown, so that undo has more to bring back
        // than the absence of the new block.
        const QByteArray before = snapshotOf(s.scene);
        QNEBlock *block = s.addBlock(b, QPointF(200, 0));
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Add Block"));
        // One name port, then an input and an output for each of the three values: 1 + 3 * 2 = 7.
        // Only the name port starts out visible.
        QCOMPARE(block->ports().size(), 7);
        for (int i = 0; i < 7; ++i)
            QCOMPARE(block->port(i)->isVisibleTo(block), i == 0);
        QCOMPARE(s.doc.solution()->currentNode(), static_cast<KZNode *>(b));
        s.doc.stack()->undo();
        QVERIFY(!s.scene->findBlock(b));
        QCOMPARE(snapshotOf(s.scene), before);
        // Taking the block away leaves the document's current node as it was.
        QCOMPARE(s.doc.solution()->currentNode(), static_cast<KZNode *>(b));
        // Block a is looked up again here, so the check does not depend on undo keeping the same
        // item.
        QVERIFY(s.scene->findBlock(a)->isSelected());
        QVERIFY(s.scene->findBlock(a)->port(2)->isVisibleTo(s.scene->findBlock(a)));
    }

    void deleteBlockRemovesEveryBlockOfTheNode()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 2.f);
        KZFloatNodeContainer *b = s.addFloat(QStringLiteral("B"), 0.f);
        KZFloatNodeContainer *c = s.addFloat(QStringLiteral("C"), 0.f);
        s.addBlock(a, QPointF(0, 0));
        // Pushed directly because the helper's return value, a lookup by node, could not tell the
        // two blocks of a apart.
        s.doc.solution()->pushCommand(new addBlockCommand(s.scene, a, QPointF(0, 300)));  // a second block of a
        s.addBlock(b, QPointF(300, 0));
        s.addBlock(c, QPointF(300, 300));
        s.connect(a, ValueOut, b, ValueIn);
        QCOMPARE(s.scene->blockCount(), 4);
        s.doc.solution()->pushCommand(new deleteBlockCommand(s.scene, static_cast<KZNode *>(a)));
        QCOMPARE(s.scene->blockCount(), 2);
        QVERIFY(!s.scene->findBlock(a));
        // With its input gone, b falls back from the 2 it received to the 0 it had before the
        // connection.
        QCOMPARE(floatOf(b), 0.f);
        s.doc.stack()->undo();
        QCOMPARE(s.scene->blockCount(), 4);
        QCOMPARE(s.scene->connections().size(), 1);
        // A new value has to reach b, which shows that undo restored the link between the value
        // nodes and not just the drawn line.
        a->valueNode()->setData(6.f);
        QCOMPARE(floatOf(b), 6.f);
        s.doc.stack()->redo();
        // Redo again has to find both blocks of a after undo has put them back.
        QCOMPARE(s.scene->blockCount(), 2);
    }

    void connectDeleteUndoTwice()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 8.f);
        KZFloatNodeContainer *b = s.addFloat(QStringLiteral("B"), 1.f);
        s.addBlock(a, QPointF(0, 0));
        s.addBlock(b, QPointF(300, 0));
        QNEConnection *connection = s.connect(a, ValueOut, b, ValueIn);
        QCOMPARE(floatOf(b), 8.f);
        // The menu action works on the selection, so the connection is selected first.
        s.scene->selectItem(connection);
        s.dock->onMenuDelete();
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Delete Connection"));
        QVERIFY(s.scene->connections().isEmpty());
        // This is b's own value from before the connection. It has to survive the deletion, its
        // undo and the undo of the connection itself, where it is checked again.
        QCOMPARE(floatOf(b), 1.f);
        // This step takes back the deletion, and the second undo below takes back the connecting.
        s.doc.stack()->undo();
        QCOMPARE(s.scene->connections().size(), 1);
        QCOMPARE(floatOf(b), 8.f);
        s.doc.stack()->undo();
        QVERIFY(s.scene->connections().isEmpty());
        QCOMPARE(floatOf(b), 1.f);
    }

    void connectionThenBlockUndoBoth()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 8.f);
        KZFloatNodeContainer *b = s.addFloat(QStringLiteral("B"), 1.f);
        KZFloatNodeContainer *c = s.addFloat(QStringLiteral("C"), 0.f);
        s.addBlock(a, QPointF(0, 0));
        s.addBlock(b, QPointF(300, 0));
        s.connect(a, ValueOut, b, ValueIn);
        s.addBlock(c, QPointF(0, 300));
        // Only the block of c goes, as the last command pushed; the connection beneath it on the
        // stack must stay untouched. The next undo removes that connection and returns b to 1.
        s.doc.stack()->undo();
        QCOMPARE(s.scene->connections().size(), 1);
        s.doc.stack()->undo();
        QVERIFY(s.scene->connections().isEmpty());
        QCOMPARE(floatOf(b), 1.f);
    }

    void showPortUndo()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 0.f);
        QNEBlock *block = s.addBlock(a, QPointF());
        // Kept to check that the block's shape, and not only the port's visibility, returns after
        // undo.
        const QRectF outline = block->path().boundingRect();
        s.showPort(a, ValueIn);
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Add Port"));
        QVERIFY(block->port(ValueIn)->isVisibleTo(block));
        s.doc.stack()->undo();
        QVERIFY(!block->port(ValueIn)->isVisibleTo(block));
        QCOMPARE(block->path().boundingRect(), outline);
    }

    void commandsWithoutTheirBlockChangeNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("move") << 0;
        QTest::newRow("add port") << 1;
        QTest::newRow("delete port") << 2;
    }
    void commandsWithoutTheirBlockChangeNothing()
    {
        QFETCH(int, kind);
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 0.f);
        // Gets no block, so each command below names a node that the scene does not show.
        KZFloatNodeContainer *b = s.addFloat(QStringLiteral("B"), 0.f);
        s.addBlock(a, QPointF(3, 4));
        const QByteArray before = snapshotOf(s.scene);
        // Installed before the push, since pushing runs the command for the first time and the
        // message may come then.
        kztest::MessageCatcher catcher;
        // The branches have different pointer types, and the conditional operator needs the casts
        // to give them a common one.
        QUndoCommand *command = kind == 0 ? static_cast<QUndoCommand *>(new moveBlockNodeCommand(s.scene, b, QPointF(), QPointF(9, 9)))
                                : kind == 1 ? static_cast<QUndoCommand *>(new addPortNodeCommand(s.scene, b, 1))
                                            : static_cast<QUndoCommand *>(new deletePortNodeCommand(s.scene, b, 1));
        s.doc.solution()->pushCommand(command);
        s.doc.stack()->undo();
        // One comparison after both steps: neither running the command nor undoing it may leave a
        // trace.
        QCOMPARE(snapshotOf(s.scene), before);
        QVERIFY(catcher.contains(QStringLiteral("has no block")));
    }

    // The steps by block index act on the scene's block at that index, whatever its node, and
    // undo; an index with no block changes nothing and says so.
    void commandsByBlockIndex_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("index");
        // Block a has index 0 and b index 1. The rows without a block try one past the end (2), a
        // negative index and one far outside.
        QTest::newRow("move") << 0 << 1;
        QTest::newRow("add port") << 1 << 1;
        QTest::newRow("delete port") << 2 << 1;
        QTest::newRow("move, no block") << 0 << 2;
        QTest::newRow("add port, no block") << 1 << -1;
        QTest::newRow("delete port, no block") << 2 << 7;
    }
    void commandsByBlockIndex()
    {
        QFETCH(int, kind);
        QFETCH(int, index);
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 0.f);
        KZFloatNodeContainer *b = s.addFloat(QStringLiteral("B"), 0.f);
        s.addBlock(a, QPointF(3, 4));
        s.addBlock(b, QPointF(300, 4));
        // A port has to be visible before deleting it can show an effect, so only these rows start
        // with b's output port shown.
        if (kind == 2)
            s.showPort(b, ValueOut);
        QNEBlock *target = s.scene->block(index);
        // Makes sure that index 1 means the block of b, on which the later checks rely; the other
        // indices pass.
        QVERIFY(index != 1 || target == s.scene->findBlock(b));
        const QByteArray before = snapshotOf(s.scene);
        const QRectF outline = s.scene->findBlock(b)->path().boundingRect();
        const int steps = s.doc.stack()->count();
        kztest::MessageCatcher catcher;
        QUndoCommand *command = kind == 0 ? static_cast<QUndoCommand *>(new moveBlockCommand(s.scene, index, QPointF(300, 4), QPointF(9, 9)))
                                : kind == 1 ? static_cast<QUndoCommand *>(new addPortCommand(s.scene, index, ValueOut))
                                            : static_cast<QUndoCommand *>(new deletePortCommand(s.scene, index, ValueOut));
        s.doc.solution()->pushCommand(command);
        // The step is recorded even when no block was found, so the undo below still has this
        // command to take back.
        QCOMPARE(s.doc.stack()->count(), steps + 1);
        QCOMPARE(s.doc.stack()->undoText(), kind == 0 ? QStringLiteral("Move Block")
                                            : kind == 1 ? QStringLiteral("Add Port") : QStringLiteral("Delete Port"));
        if (target) {
            if (kind == 0)
                QCOMPARE(target->pos(), QPointF(9, 9));
            else
                QCOMPARE(target->port(ValueOut)->isVisibleTo(target), kind == 1);
            // Each of the three commands leaves the block it changed selected.
            QVERIFY(target->isSelected());
            QCOMPARE(s.scene->findBlock(a)->pos(), QPointF(3, 4));
        } else {
            QCOMPARE(snapshotOf(s.scene), before);
            QVERIFY(catcher.contains(QStringLiteral("has no block")));
        }
        s.doc.stack()->undo();
        // Looked up through b, since there is no target in the rows without a block; there b was
        // never moved and passes as well.
        QCOMPARE(s.scene->findBlock(b)->pos(), QPointF(300, 4));
        // The output port returns to its starting state: shown in the delete rows, where the test
        // had shown it, and hidden in the others.
        QCOMPARE(s.scene->findBlock(b)->port(ValueOut)->isVisibleTo(s.scene->findBlock(b)), kind == 2);
        QCOMPARE(s.scene->findBlock(b)->path().boundingRect(), outline);
    }
};

KZ_TEST(tst_KZSchematicCommands)
#include "tst_kzschematiccommands.moc"
