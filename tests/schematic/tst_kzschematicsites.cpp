/*
 * Checks that the schematic stays in step with actions taken elsewhere in the program: deleting
 * nodes and tags, converting meshes, choosing a node in another panel and showing a connection on
 * the attribute page. The tests build a document with blocks, act through the project, the
 * solution, a menu command or the main window's onNodeChanged, and then look at the scene, the
 * undo stack and the panels. Removal tests also undo the action and expect the blocks back.
 */
#include "kztest.h"
#include "kzschematicfixture.h"

#include "modifiers/kzmodfixtures.h"
#include "rig/kzrigfixture.h"

#include "modifiers/kzmodsymnode.h"
#include "primitives/kzprimcubenode.h"
#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "ui/kzattributewidget.h"
#include "ui/kznodewidget.h"

#include <QAction>
#include <QLineEdit>

#include <functional>
#include <memory>

using namespace kzschematic;

namespace {

// Names the ways of removing nodes that share one test body; the switch in that test sets up the
// nodes and the action for each.
enum class SchematicSite { MeshWithMorphs, Bone, MorphTag, Polygonize, Freeze };

// Names the morph before attaching it to the tag, and returns it so that a test can add a block
// for it. The tests do not free it.
KZMorph *schematicSiteMorph(KZTagMorph *tag, const QString &name)
{
    auto *morph = new KZMorph;
    morph->setName(name);
    tag->addMorph(morph);
    return morph;
}

// Counts the command itself and all its descendants, since the block steps may be nested at any
// depth. A "Delete Node" command with one "Delete Block" child, and another such step inside a
// second child, gives 0 + 1 + 1 = 2.
int deleteBlockSteps(const QUndoCommand *command)
{
    int count = command->text() == QLatin1String("Delete Block") ? 1 : 0;
    for (int i = 0; i < command->childCount(); ++i)
        count += deleteBlockSteps(command->child(i));
    return count;
}

} // namespace

// Needed for a test data column of this type, and placed at global scope because the macro
// specializes a Qt template.
Q_DECLARE_METATYPE(SchematicSite)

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
        // One deletion, one step: the block and its connection go along with the node, so b falls
        // back from 3 to 1.
        s.doc.project()->deleteNode(a);
        QCOMPARE(s.doc.stack()->count(), steps + 1);
        QVERIFY(!s.scene->findBlock(a));
        QCOMPARE(floatOf(b), 1.f);
        s.doc.project()->deleteNode(mesh);
        QVERIFY(!s.scene->findBlock(mesh));
        // The undos run in reverse order, so the mesh returns first and then a, with its
        // connection live again: b reads 3 once more.
        s.doc.stack()->undo();
        QVERIFY(s.scene->findBlock(mesh));
        s.doc.stack()->undo();
        QVERIFY(s.scene->findBlock(a));
        QCOMPARE(s.scene->connections().size(), 1);
        QCOMPARE(floatOf(b), 3.f);
    }

    // Deletions and conversions elsewhere take the blocks of the nodes they remove (and of those
    // nodes' morphs) out with "Delete Block" steps of their own, inside their one undo step; undo
    // brings every block back.
    void sitesTakeTheBlocksOut_data()
    {
        // The undo texts are compared letter for letter, so they must follow the spelling the
        // commands themselves use.
        QTest::addColumn<SchematicSite>("site");
        QTest::addColumn<QString>("undoText");
        QTest::newRow("mesh with morph targets") << SchematicSite::MeshWithMorphs << "Delete Node";
        QTest::newRow("bone") << SchematicSite::Bone << "Delete Node";
        QTest::newRow("morph tag") << SchematicSite::MorphTag << "Delete Tag";
        QTest::newRow("Polygonize") << SchematicSite::Polygonize << "Polygonize";
        QTest::newRow("Freeze") << SchematicSite::Freeze << "Freeze Modifiier";
    }
    void sitesTakeTheBlocksOut()
    {
        QFETCH(SchematicSite, site);
        QFETCH(QString, undoText);
        Schematic s;
        KZFloatNodeContainer *bystander = s.addFloat(QStringLiteral("Bystander"), 0.f);
        // The bystander is not touched by the action and must keep its block, which shows that
        // only the blocks of removed nodes go.
        s.addBlock(bystander, QPointF(-300, 0));
        // The switch only fills blocked and act. The action runs later, after the blocks are added
        // and the state before it is recorded, so all sites share the same checks.
        QList<KZNode *> blocked;
        std::function<void()> act;
        // Declared outside the switch because the bone is still used after its case ends, by the
        // action and by the undo. Coming after s, it is destroyed before the document it was built
        // on.
        std::unique_ptr<kzrig::Rig> rig;
        switch (site) {
        case SchematicSite::MeshWithMorphs:
        case SchematicSite::MorphTag:
        case SchematicSite::Freeze: {
            KZMeshNode *mesh = s.doc.addMesh(QStringLiteral("Body"));
            kzmod::makeHalfCube(mesh);
            auto *tag = new KZTagMorph;
            mesh->appendTag(tag);
            blocked << schematicSiteMorph(tag, QStringLiteral("Up"))
                    << schematicSiteMorph(tag, QStringLiteral("Down"));
            // Deleting just the tag leaves the mesh in place, so there only the two morphs lose
            // their blocks. For the other two sites the mesh's own block goes too, making three.
            if (site != SchematicSite::MorphTag)
                blocked << mesh;
            if (site == SchematicSite::MeshWithMorphs) {
                act = [&s, mesh] { s.doc.project()->deleteNode(mesh); };
            } else if (site == SchematicSite::MorphTag) {
                act = [&s, tag] {
                    s.doc.solution()->setCurrentTag(tag);
                    s.doc.window->findChild<kznodewidget *>()->onMenuDeleteTag();
                };
            } else {
                // Freeze needs a modifier on the mesh and acts on the current node, so both are
                // set up before the action is triggered.
                kzmod::chain(s.doc, mesh, {new KZModSymNode});
                s.doc.solution()->setCurrentNode(mesh);
                act = [&s] { s.doc.window->findChild<QAction *>(QStringLiteral("NodeComFreezeModifier"))->trigger(); };
            }
            break;
        }
        case SchematicSite::Bone: {
            rig = std::make_unique<kzrig::Rig>(s.doc);
            KZBone *bone = rig->add(QStringLiteral("Arm"));
            blocked << bone;
            act = [&s, bone] { s.doc.project()->deleteNode(bone); };
            break;
        }
        case SchematicSite::Polygonize: {
            auto *cube = new KZPrimCubeNode;
            s.doc.project()->addNode(cube);
            s.doc.solution()->setCurrentNode(cube);
            blocked << cube;
            act = [&s] { s.doc.solution()->triggerCommand(QStringLiteral("NodeComPolygonize"), 2); };
            break;
        }
        }
        for (int i = 0; i < blocked.size(); ++i)
            QVERIFY(s.addBlock(blocked.at(i), QPointF(0, 100 * i)));
        const QByteArray before = snapshotOf(s.scene);
        const int steps = s.doc.stack()->count();

        act();
        // The new command sits at index steps, the count before the action, which is how it is
        // fetched two lines down. Its tree must hold at least one block step for each blocked
        // node.
        QCOMPARE(s.doc.stack()->count(), steps + 1);
        QCOMPARE(s.doc.stack()->undoText(), undoText);
        QVERIFY(deleteBlockSteps(s.doc.stack()->command(steps)) >= blocked.size());
        for (KZNode *node : qAsConst(blocked))
            QVERIFY(!s.scene->findBlock(node));
        QVERIFY(s.scene->findBlock(bystander));

        s.doc.stack()->undo();
        for (KZNode *node : qAsConst(blocked))
            QVERIFY(s.scene->findBlock(node));
        // All the blocked nodes plus the bystander, so 3 + 1 = 4 for the mesh with two morphs.
        QCOMPARE(s.scene->blockCount(), blocked.size() + 1);
        QCOMPARE(snapshotOf(s.scene).size(), before.size());
    }

    // A node chosen outside the schematic becomes its selected block: picked in a view (change
    // type 0), in the node tree (1), or a bone in the bone tree, the bone panel or a view (5).
    void theHubSelectsTheBlock_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("bone");
        QTest::newRow("view pick") << 0 << false;
        QTest::newRow("node tree") << 1 << false;
        QTest::newRow("bone") << 5 << true;
    }
    void theHubSelectsTheBlock()
    {
        QFETCH(int, type);
        QFETCH(bool, bone);
        Schematic s;
        std::unique_ptr<kzrig::Rig> rig;
        KZContainerNode *a = s.addFloat(QStringLiteral("A"), 0.f);
        if (bone) {
            rig = std::make_unique<kzrig::Rig>(s.doc);
            // Replaces the float as the node under test; that float stays in the document without
            // a block. The shared base type lets one variable hold either.
            a = rig->add(QStringLiteral("Arm"));
        }
        KZFloatNodeContainer *b = s.addFloat(QStringLiteral("B"), 0.f);
        s.addBlock(a, QPointF(0, 0));
        s.addBlock(b, QPointF(300, 0));
        // b is made current first, so the selection has to move: a must gain it and b must lose
        // it.
        s.scene->setCurrentNode(b);
        s.doc.window->onNodeChanged(a, type);
        QVERIFY(s.scene->findBlock(a)->isSelected());
        QVERIFY(!s.scene->findBlock(b)->isSelected());
        QCOMPARE(s.scene->currentItem(), static_cast<QGraphicsItem *>(s.scene->findBlock(a)));
    }

    // A morph block chosen in the schematic (change type 4): its morph tag becomes the current tag
    // and the morph the only selected live morph of the tag (a deleted one keeps its flag); the
    // morph page shows it. Another morph chosen next takes over the selection.
    void aChosenMorphBlockSelectsTheMorph()
    {
        Schematic s;
        KZMeshNode *mesh = s.doc.addMesh(QStringLiteral("Body"));
        kzmod::makeHalfCube(mesh);
        auto *other = new KZTagMorph;
        mesh->appendTag(other);
        auto *tag = new KZTagMorph;
        mesh->appendTag(tag);
        KZMorph *up = schematicSiteMorph(tag, QStringLiteral("Up"));
        KZMorph *down = schematicSiteMorph(tag, QStringLiteral("Down"));
        KZMorph *gone = schematicSiteMorph(tag, QStringLiteral("Gone"));
        // The deleted morph is marked selected on purpose. Clearing the selection must pass over
        // it, which the check after the first choice confirms.
        gone->setDeleted(true);
        gone->setSelected(true);
        up->setSelected(true);
        // Another tag is made current, so the change to the chosen morph's tag can be seen.
        s.doc.solution()->setCurrentTag(other);
        s.addBlock(down, QPointF(0, 0));
        s.addBlock(up, QPointF(300, 0));

        s.doc.window->onNodeChanged(down, 4);
        QCOMPARE(s.doc.solution()->currentTag(), static_cast<KZNode *>(tag));
        QVERIFY(down->isSelected());
        QVERIFY(!up->isSelected());
        QVERIFY(gone->isSelected());
        auto *panel = s.doc.window->findChild<kzattributewidget *>();
        // The panel shows the tag and not the morph itself.
        QCOMPARE(panel->shownObject(), static_cast<KZNode *>(tag));

        // Both morphs belong to the same tag, so the current tag stays while the selection moves
        // from down to up.
        s.doc.window->onNodeChanged(up, 4);
        QVERIFY(up->isSelected());
        QVERIFY(!down->isSelected());
        QCOMPARE(s.doc.solution()->currentTag(), static_cast<KZNode *>(tag));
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
        // The page is given the connection's own node. Its two fields then hold the names of the
        // joined nodes, not of their ports, with the source first and the target second.
        page->setCurrentNode(connection->connectionNode());
        QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("conn_port1"))->text(), a->name());
        QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("conn_port2"))->text(), b->name());
    }
};

KZ_TEST(tst_KZSchematicSites)
#include "tst_kzschematicsites.moc"
