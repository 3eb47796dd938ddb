/*
 * Triggers the window's create actions and reads the outcome from the undo stack, the project's
 * node list and the node itself. The first test runs once per table row; the second looks closer
 * at the cube alone. Each run makes its own Document, so no nodes or undo steps carry over between
 * rows.
 */
#include "kztest.h"
#include "kzscenefixture.h"

#include <QAction>

using namespace kzscene;

class tst_KZCreateMenu : public QObject
{
    Q_OBJECT
private slots:
    void entryAddsOneUndoableNode_data()
    {
        // findChild() looks the action up by this object name, so the text must match it letter
        // for letter; a mismatch stops the row at QVERIFY(entry).
        QTest::addColumn<QString>("action");
        // QTest checks each value against its column's type, hence the int() in every row.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("mesh") << "actionCreateMeshNode" << int(N_MESH) << "Mesh";
        QTest::newRow("bool") << "actionCreateBoolNode" << int(N_BOOL) << "";
        QTest::newRow("int") << "actionCreateIntNode" << int(N_INT) << "";
        QTest::newRow("float") << "actionCreateFloatNode" << int(N_FLOAT) << "";
        QTest::newRow("null") << "actionCreateNullNode" << int(N_NULL) << "Null";
        QTest::newRow("blueprint") << "actionCreateBluePrintNode" << int(N_BLUEPRINT) << "BluePrint";
        QTest::newRow("cube") << "actionCreatePrimCube" << int(N_CUBE) << "Cube";
        QTest::newRow("sphere") << "actionCreatePrimSphere" << int(N_SPHERE) << "Sphere";
        QTest::newRow("cylinder") << "actionCreatePrimCylinder" << int(N_CYLINDER) << "Cylinder";
        QTest::newRow("plane") << "actionCreatePrimPlane" << int(N_PLANE) << "Plane";
        QTest::newRow("torus") << "actionCreatePrimTorus" << int(N_TORUS) << "Torus";
        QTest::newRow("3D text") << "actionCreatePrim3DText" << int(N_PTEXT) << "3DText";
        QTest::newRow("symmetry") << "actionCreateSymmetryNode" << int(N_MODSYM) << "Symmetry";
        QTest::newRow("solidify") << "actionCreateSolidifyNode" << int(N_MODSOL) << "Solidify";
        QTest::newRow("FFD") << "actionCreateFFDNode" << int(N_MODFFD) << "FFD";
        QTest::newRow("pipe") << "actionCreatePipeNode" << int(N_MODPIPE) << "Pipe";
        QTest::newRow("cloner") << "actionCreateClonerNode" << int(N_MODCLN) << "Cloner";
        QTest::newRow("bone deform") << "actionCreateBoneDeformNode" << int(N_MODBONE) << "BoneDeform";
        QTest::newRow("anchor") << "actionCreaateAnchorNode" << int(N_MODANCHOR) << "Anchor";
    }
    // Each entry adds one node as one "Add Node" step; a second one gets a different name; undo
    // takes the node out of the scene again.
    void entryAddsOneUndoableNode()
    {
        QFETCH(QString, action);
        QFETCH(int, type);
        QFETCH(QString, name);
        Document doc;
        auto *entry = doc.window->findChild<QAction *>(action);
        QVERIFY(entry);
        // Only the growth is compared, so whatever a new document already holds does not matter.
        const int steps = doc.stack()->count();
        const int nodes = doc.project()->allNodes().size();
        entry->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        // Steps are indexed from 0, so the old count is the new step's index: with 3 steps before,
        // the new one is text(3).
        QCOMPARE(doc.stack()->text(steps), QStringLiteral("Add Node"));
        QCOMPARE(doc.project()->allNodes().size(), nodes + 1);
        // Relies on the project putting a new node at the end of allNodes().
        auto *first = qobject_cast<KZContainerNode *>(doc.project()->allNodes().last());
        QVERIFY(first);
        QCOMPARE(int(first->nodeType()), type);
        // The project numbers the default name ("Cube0", "Cube1", ...).
        QVERIFY2(first->name().startsWith(name), qPrintable(first->name()));
        QVERIFY(first->item());
        QVERIFY(!first->isDeleted());

        entry->trigger();
        auto *second = qobject_cast<KZContainerNode *>(doc.project()->allNodes().last());
        QVERIFY(second != first);
        QVERIFY(second->name() != first->name());
        QCOMPARE(doc.stack()->count(), steps + 2);
        QCOMPARE(doc.listsOutOfStep(), QString());

        // Undo runs backwards: the first call takes back the second node, the next one the first.
        doc.stack()->undo();
        doc.stack()->undo();
        // The pointer is still read after the undo, so an undone node has to stay allocated,
        // marked as deleted.
        QVERIFY(first->isDeleted());
        // Either passes: the tree item is gone, or it exists but sits in no tree widget.
        QVERIFY(!first->item() || !first->item()->treeWidget());
        QCOMPARE(doc.listsOutOfStep(), QString());
    }

    // A created primitive is in the project's primitive list with its mesh ready.
    void primitiveIsListedWithItsMesh()
    {
        Document doc;
        doc.window->findChild<QAction *>(QStringLiteral("actionCreatePrimCube"))->trigger();
        QCOMPARE(doc.project()->treePrimitives().size(), 1);
        KZPrimitiveNode *cube = doc.project()->treePrimitives().first();
        // Eight means the faces share their corner vertices; four for each of the six faces would
        // give 24.
        QCOMPARE(cube->outputMesh()->vertexCount(), 8);
    }
};

KZ_TEST(tst_KZCreateMenu)
#include "tst_kzcreatemenu.moc"
