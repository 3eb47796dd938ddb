/*
 * Drives a real main window with menu actions, clicks, key presses and undo, then checks that the
 * solution's current node, the tree's current row and the nodes' selection flags agree. Each test
 * starts from a window and settings built anew, so node and undo step counts start from nothing.
 * The usual path is create() to trigger a menu action, current() to pick up the node it made, then
 * a click, selection or undo whose result is read back from the solution and the tree.
 */
#include "kztest.h"

#include "mesh/kzmeshnode.h"
#include "primitives/kzprimitivenode.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kznullnode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzmainwidget.h"
#include "ui/kznodewidget.h"
#include "ui/kztreewidget.h"

#include <QAction>
#include <QApplication>
#include <QUndoStack>

#include <memory>

// The node panel through the real main window: the row that is current is the document's current
// node, whoever made it current (a Create-menu command, a click, an undo).
class tst_KZNodeWidget : public QObject
{
    Q_OBJECT
private:
    // Declared before the window, so that member destruction too takes the window down first, as
    // cleanup() does.
    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<kzmainwidget> m_window;

    KZSolution *solution() const { return KZSolution::instance(); }
    KZTreeWidget *tree() const { return m_window->nodeTreeWidget(); }
    QUndoStack *stack() const { return m_window->undoStack(); }
    // Null both when there is no current node and when the current one is no KZContainerNode.
    KZContainerNode *current() const { return qobject_cast<KZContainerNode *>(solution()->currentNode()); }

    // A failed QVERIFY in a helper returns from the helper alone, so the calling test runs on;
    // most tests therefore check the node they get from current().
    void create(const char *action)
    {
        QAction *entry = m_window->findChild<QAction *>(QLatin1String(action));
        QVERIFY(entry && entry->isEnabled());
        entry->trigger();
    }
    void clickRow(KZContainerNode *node)
    {
        QVERIFY(node && node->item());
        // The rectangle is in viewport coordinates, which is why the click goes to the viewport
        // and not to the tree itself.
        const QRect row = tree()->visualItemRect(node->item());
        QVERIFY(row.isValid());
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    }
    // The current node is none, or a live node that is in the scene.
    static bool pointsAtNoDeletedNode(const KZContainerNode *node)
    {
        // isLive() must come first: it is given just the pointer, while the other two calls read
        // the node. An undone add leaves its node live but deleted, so being live is not enough.
        return !node || (KZNodeRegistry::isLive(node) && !node->isDeleted() && node->item());
    }

private slots:
    void init()
    {
        m_settings = std::make_unique<KZSettings>();
        m_window = std::make_unique<kzmainwidget>();
        m_window->show();
        // Shortcuts such as Ctrl+E reach their action only in an active window.
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    void cleanup()
    {
        // The tool is dropped while the window still exists.
        if (solution())
            solution()->setCurrentTool(nullptr);
        m_window.reset();
        m_settings.reset();
    }

    void panelHoldsTheNodeTree()
    {
        kznodewidget *panel = m_window->nodeWidget();
        QVERIFY(panel);
        QCOMPARE(panel->objectName(), QStringLiteral("nodeWidget"));
        QCOMPARE(panel->tree(), tree());
        QVERIFY(panel->isAncestorOf(tree()));
        QVERIFY(tree()->isVisible());
    }

    // Create > Primitive > Cube, then Ctrl+E: an editable mesh named like the cube, in one step.
    void createdPrimitiveIsCurrentAndPolygonizes()
    {
        create("actionCreatePrimCube");
        auto *cube = qobject_cast<KZPrimitiveNode *>(current());
        QVERIFY(cube);
        QCOMPARE(tree()->currentItem(), cube->item());
        QVERIFY(cube->isSelected());
        // Counted after the create, so the one step more below is the Polygonize alone.
        const int steps = stack()->count();

        QTest::keyClick(m_window.get(), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("Polygonize"));
        auto *mesh = qobject_cast<KZMeshNode *>(current());
        QVERIFY(mesh);
        QCOMPARE(mesh->nodeType(), quint32(N_MESH));
        // The cube is still read after the mesh has replaced it, and the undo must bring back this
        // same node, so the step has to keep it alive.
        QCOMPARE(mesh->name(), cube->name());
        QCOMPARE(tree()->currentItem(), mesh->item());
        QVERIFY(!mesh->edges().isEmpty());

        // Undoing the step puts the cube back as the current node.
        stack()->undo();
        // QCOMPARE needs both sides to have the same type.
        QCOMPARE(current(), static_cast<KZContainerNode *>(cube));
        QVERIFY(pointsAtNoDeletedNode(current()));
    }

    void clickOnARowMakesItsNodeCurrent()
    {
        create("actionCreateNullNode");
        // A created node, not a null pointer.
        auto *null = current();
        create("actionCreatePrimSphere");
        auto *sphere = current();
        QVERIFY(null && sphere && null != sphere);

        // The sphere is current after its create, so the other row is clicked first to force a
        // change.
        clickRow(null);
        QCOMPARE(current(), null);
        QCOMPARE(tree()->currentItem(), null->item());
        QVERIFY(null->isSelected());
        QVERIFY(!sphere->isSelected());
        QCOMPARE(tree()->selectedItems(), QList<QTreeWidgetItem *>({null->item()}));

        clickRow(sphere);
        QCOMPARE(current(), sphere);
        QVERIFY(!null->isSelected());
        // Choosing a node is no edit.
        QCOMPARE(stack()->count(), 2);
    }

    // The hub (the document's node selection) shows the node as the panel's current row.
    void selectingANodeMakesItsRowCurrent()
    {
        create("actionCreateNullNode");
        auto *null = current();
        create("actionCreatePrimCube");
        solution()->selectNode(null);
        QCOMPARE(tree()->currentItem(), null->item());
        QCOMPARE(current(), null);
        QCOMPARE(tree()->selectedItems(), QList<QTreeWidgetItem *>({null->item()}));
    }

    void undoingTheAddLeavesNoDeletedCurrentNode_data()
    {
        QTest::addColumn<bool>("nullFirst");
        QTest::addColumn<bool>("clickNull");
        QTest::newRow("only the cube") << false << false;
        QTest::newRow("cube after a node") << true << false;
        // There is no row with clickNull alone: without the first node, clickRow() would get a
        // null pointer and fail.
        QTest::newRow("other node chosen again") << true << true;
    }
    void undoingTheAddLeavesNoDeletedCurrentNode()
    {
        QFETCH(bool, nullFirst);
        QFETCH(bool, clickNull);
        KZContainerNode *null = nullptr;
        if (nullFirst) {
            create("actionCreateNullNode");
            null = current();
        }
        create("actionCreatePrimCube");
        KZContainerNode *cube = current();
        QVERIFY(cube && cube != null);
        if (clickNull)
            clickRow(null);

        stack()->undo();
        // Reading the cube is possible because the undone step stays on the stack for the redo.
        QVERIFY(cube->isDeleted());
        QVERIFY(current() != cube);
        // For "cube after a node" this is the whole demand: the earlier node or none may be
        // current. The other two rows are pinned down below.
        QVERIFY(pointsAtNoDeletedNode(current()));
        if (!null)
            QCOMPARE(current(), static_cast<KZContainerNode *>(nullptr));
        if (clickNull)
            QCOMPARE(current(), null);

        stack()->redo();
        // Holds for the third row as well, where the other node was current before the undo.
        QCOMPARE(current(), cube);
        QVERIFY(pointsAtNoDeletedNode(current()));
    }
    // Making a node current through the panel leaves its row the only selected one and its node
    // the only flagged one, however the rows were selected before (a hidden row too); with no node,
    // none.
    void currentNodeIsTheOnlySelectedOne_data()
    {
        QTest::addColumn<bool>("withNode");
        QTest::newRow("a node") << true;
        QTest::newRow("none") << false;
    }
    void currentNodeIsTheOnlySelectedOne()
    {
        QFETCH(bool, withNode);
        create("actionCreateNullNode");
        KZContainerNode *first = current();
        create("actionCreateNullNode");
        KZContainerNode *hidden = current();
        create("actionCreatePrimCube");
        KZContainerNode *cube = current();
        QVERIFY(first && hidden && cube);
        hidden->item()->setHidden(true);
        tree()->selectAll();
        // selectAll() passes over hidden rows, so this one is selected by hand.
        hidden->item()->setSelected(true);
        for (KZContainerNode *node : {first, hidden, cube})
            node->setSelected(true);

        m_window->nodeWidget()->setCurrentNode(withNode ? first : nullptr);
        const QList<QTreeWidgetItem *> expected = withNode ? QList<QTreeWidgetItem *>{first->item()} : QList<QTreeWidgetItem *>{};
        QCOMPARE(tree()->selectedItems(), expected);
        QCOMPARE(tree()->currentItem(), withNode ? first->item() : nullptr);
        // With no node given, the first node must lose its flag too, so withNode is itself the
        // expected value.
        QCOMPARE(first->isSelected(), withNode);
        QVERIFY(!hidden->isSelected());
        QVERIFY(!cube->isSelected());
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
KZ_TEST(tst_KZNodeWidget)
#include "tst_kznodewidget.moc"
