/*
 * Checks the geometry and lifetime of the schematic's items: how a block sizes itself around its
 * port labels, where port rows sit, how a connection's curve is formed and follows its blocks, and
 * how a port's kind affects its look. Expected sizes are worked out from the metrics of the
 * scene's own font rather than fixed, so they hold for whatever font the platform supplies. The
 * items are examined directly, with no mouse events; tests that involve nodes put them in a
 * document first.
 */
#include "kztest.h"
#include "kzschematicfixture.h"

#include <QFontMetrics>
#include <QPainterPath>

using namespace kzschematic;

class tst_KZSchematicItems : public QObject
{
    Q_OBJECT
private slots:
    // Measured with the scene's font: width 48 + w, height f + 7, the name centred less the radius.
    void nameOnlyBlockGeometry()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 0.f);
        QNEBlock *block = s.addBlock(a, QPointF(10, 20));
        const QFontMetrics metrics(s.scene->font());
        const int w = metrics.horizontalAdvance(block->namePort()->portName());
        const int f = metrics.height();
        QCOMPARE(block->blockWidth(), 48 + w);
        QCOMPARE(block->path().boundingRect().toRect(), QRect(0, 0, 48 + w, f + 7));
        // The halves are integer divisions, so the order of the terms matters for odd widths. With
        // w = 11 the block is 59 wide and the label sits at 29 - 5 - 4 = 20.
        QCOMPARE(block->namePort()->label()->pos().x(), qreal((48 + w) / 2 - w / 2 - 4));
        QCOMPARE(block->pos(), QPointF(10, 20));
    }

    void showingAWiderPortWidensAndHidingShrinks()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 0.f);
        QNEBlock *block = s.addBlock(a, QPointF());
        const QFontMetrics metrics(s.scene->font());
        // The name is shortened so that "Float" becomes the widest label. The scene is told of the
        // new name as well, and the starting width is read only after that.
        a->setName(QStringLiteral("a"));
        s.scene->renameNode(a, QStringLiteral("a"));
        const int before = block->blockWidth();
        QNEPort *value = block->port(ValueIn);   // "Float", wider than "a"
        s.showPort(a, ValueIn);
        // The widest visible label sets the width, so showing "Float" widens the block. Undoing
        // the port step must bring back the exact earlier width.
        QCOMPARE(block->blockWidth(), 48 + metrics.horizontalAdvance(value->portName()));
        QVERIFY(block->blockWidth() > before);
        s.doc.stack()->undo();
        QCOMPARE(block->blockWidth(), before);
    }

    // Hidden ports take up no row: port 6 lands in the third row although 3 to 5 come before it.
    // With h = 16 the rows are at 28, 44 and 60. Inputs stand 4 left of the block and outputs 4
    // right of it.
    void portRowsAndSides()
    {
        Schematic s;
        KZMeshNode *a = s.doc.addMesh();  // three ports: 1..3 inputs, 4..6 outputs
        QNEBlock *block = s.addBlock(a, QPointF());
        s.showPort(a, 1);
        s.showPort(a, 2);
        s.showPort(a, 6);
        const int h = QFontMetrics(s.scene->font()).height();
        QCOMPARE(block->port(1)->pos(), QPointF(-4, 12 + h));
        QCOMPARE(block->port(2)->pos(), QPointF(-4, 12 + 2 * h));
        QCOMPARE(block->port(6)->pos(), QPointF(block->blockWidth() + 4, 12 + 3 * h));
    }

    void movingABlockMovesItsConnectionEnds()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 1.f);
        KZFloatNodeContainer *b = s.addFloat(QStringLiteral("B"), 2.f);
        QNEBlock *blockA = s.addBlock(a, QPointF(0, 0));
        s.addBlock(b, QPointF(300, 0));
        s.showPort(a, ValueOut);
        s.showPort(b, ValueIn);
        QNEConnection *connection = s.connect(a, ValueOut, b, ValueIn);
        QVERIFY(connection);
        blockA->setPos(50, 70);
        QCOMPARE(connection->startPoint(), blockA->port(ValueOut)->scenePos());
        // Element 0 of the path is its starting point, so this shows that the curve was rebuilt
        // and not just the stored end point moved.
        QCOMPARE(connection->path().elementAt(0), connection->startPoint());
    }

    // The end lies 200 to the left and 100 below the start. The first control point is a quarter
    // of the way across and a tenth down, (200 - 50, 10 + 10), and the second mirrors it from the
    // end, (0 + 50, 110 - 10). The four elements are the start, two control points and the end.
    void rightToLeftCurveKeepsQuarterControlPoints()
    {
        QNEConnection connection;
        connection.setStartPoint(QPointF(200, 10));
        connection.setEndPoint(QPointF(0, 110));
        connection.rebuildPath();
        const QPainterPath path = connection.path();
        QCOMPARE(path.elementCount(), 4);
        QCOMPARE(QPointF(path.elementAt(1)), QPointF(150, 20));
        QCOMPARE(QPointF(path.elementAt(2)), QPointF(50, 100));
        QCOMPARE(QPointF(path.elementAt(3)), QPointF(0, 110));
    }

    void destroyingABlockRestoresBothEnds()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 5.f);
        KZFloatNodeContainer *b = s.addFloat(QStringLiteral("B"), 1.f);
        KZFloatNodeContainer *c = s.addFloat(QStringLiteral("C"), 2.f);
        QNEBlock *blockA = s.addBlock(a, QPointF(0, 0));
        s.addBlock(b, QPointF(300, 0));
        s.addBlock(c, QPointF(300, 200));
        QVERIFY(s.connect(a, ValueOut, b, ValueIn));
        QVERIFY(s.connect(a, ValueOut, c, ValueIn));
        QCOMPARE(floatOf(b), 5.f);
        QCOMPARE(floatOf(c), 5.f);
        // Removing the source block must cut both links and give each target its own value back, 1
        // and 2.
        s.scene->removeBlock(blockA);
        QCOMPARE(floatOf(b), 1.f);
        QCOMPARE(floatOf(c), 2.f);
        QVERIFY(s.scene->connections().isEmpty());
        // A later change at the source shows that the data link is gone too, not only the drawn
        // connection.
        a->valueNode()->setData(9.f);
        QCOMPARE(floatOf(b), 1.f);
    }

    void portKindsPaint_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("circle");
        QTest::addColumn<bool>("namePort");
        QTest::newRow("plain") << 0 << false << false << true << false;
        QTest::newRow("name") << 1 << false << true << false << true;
        QTest::newRow("type") << 2 << true << false << false << false;
        // Kind works as bits, 1 for name and 2 for type. With both set the type look wins: italic,
        // not bold, no circle, and the port does not become the block's name port.
        QTest::newRow("type and name bits") << 3 << true << false << false << false;
    }
    void portKindsPaint()
    {
        QFETCH(int, kind);
        QFETCH(bool, italic);
        QFETCH(bool, bold);
        QFETCH(bool, circle);
        QFETCH(bool, namePort);
        KZGraphicsScene scene;
        auto *block = new QNEBlock;
        scene.addBlock(block);
        QNEPort *port = block->createPort(QStringLiteral("p"), false, kind, nullptr);
        QCOMPARE(port->label()->font().italic(), italic);
        QCOMPARE(port->label()->font().bold(), bold);
        QCOMPARE(!port->path().isEmpty(), circle);
        QCOMPARE(block->namePort() == port, namePort);
    }
};

KZ_TEST(tst_KZSchematicItems)
#include "tst_kzschematicitems.moc"
