#include "kztest.h"
#include "kzschematicfixture.h"

#include "ui/kzattributewidget.h"

#include <QLineEdit>

using namespace kzschematic;

// The schematic at the places outside it: node deletion, the hub's routing and the connection page.
class tst_KZSchematicSites : public QObject
{
    Q_OBJECT
private slots:
    // Deleting a node with a block takes the block out in the same step; undo brings it back linked.
    void deletingANodeTakesItsBlock()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 3.f);
        KZFloatNodeContainer *b = s.addFloat(QStringLiteral("B"), 1.f);
        KZMeshNode *mesh = s.doc.addMesh();
        s.addBlock(a, QPointF(0, 0));
        s.addBlock(b, QPointF(300, 0));
        s.addBlock(mesh, QPointF(0, 300));
        s.connect(a, ValueOut, b, ValueIn);
        const int steps = s.doc.stack()->count();
        s.doc.project()->deleteNode(a);
        QCOMPARE(s.doc.stack()->count(), steps + 1);
        QVERIFY(!s.scene->findBlock(a));
        QCOMPARE(floatOf(b), 1.f);
        s.doc.project()->deleteNode(mesh);
        QVERIFY(!s.scene->findBlock(mesh));
        s.doc.stack()->undo();
        QVERIFY(s.scene->findBlock(mesh));
        s.doc.stack()->undo();
        QVERIFY(s.scene->findBlock(a));
        QCOMPARE(s.scene->connections().size(), 1);
        QCOMPARE(floatOf(b), 3.f);
    }

    // A node chosen in the node tree (change type 1) becomes the schematic's selected block.
    void theHubSelectsTheBlock()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 0.f);
        KZFloatNodeContainer *b = s.addFloat(QStringLiteral("B"), 0.f);
        s.addBlock(a, QPointF(0, 0));
        s.addBlock(b, QPointF(300, 0));
        s.doc.window->onNodeChanged(a, 1);
        QVERIFY(s.scene->findBlock(a)->isSelected());
        QVERIFY(!s.scene->findBlock(b)->isSelected());
        QCOMPARE(s.scene->currentItem(), static_cast<QGraphicsItem *>(s.scene->findBlock(a)));
    }

    void theConnectionPageNamesBothNodes()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 0.f);
        KZFloatNodeContainer *b = s.addFloat(QStringLiteral("B"), 0.f);
        s.addBlock(a, QPointF(0, 0));
        s.addBlock(b, QPointF(300, 0));
        QNEConnection *connection = s.connect(a, ValueOut, b, ValueIn);
        auto *page = s.doc.window->findChild<kzattributewidget *>();
        QVERIFY(page);
        page->setCurrentNode(connection->connectionNode());
        QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("conn_port1"))->text(), a->name());
        QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("conn_port2"))->text(), b->name());
    }
};

KZ_TEST(tst_KZSchematicSites)
#include "tst_kzschematicsites.moc"
