/*
 * Exercises the undoable edits of a scene's node tree: adding, inserting, deleting, moving,
 * replacing, renaming, selecting and changing settings or values. The tests build a document,
 * apply an edit through the project or by pushing a command, then undo and often redo it,
 * comparing the tree, the node state and the attached editors at each stop. Structural tests start
 * from the fixed Scene and compare one-line-per-item dumps with sceneState, so an undo must
 * restore order, depth, hidden and expanded flags together. Others check who owns a node once the
 * history is cleared, and that editor signals cannot push onto the stack while a command is being
 * applied.
 */
#include "kztest.h"
#include "kzscenefixture.h"

#include "scene/kzblueprint.h"
#include "scene/kznoderegistry.h"
#include "scene/kztagbase.h"
#include "scene/kzvaluecontainers.h"
#include "undo/kznodecommands.h"
#include "widgets/kzspinbox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>

using namespace kzscene;

namespace {

// One line per item: depth dots, name, "h" when hidden, "+" when expanded with children.
QStringList treeState(const Document &doc)
{
    QStringList lines;
    for (QTreeWidgetItem *item : allTreeItems(doc.tree())) {
        // Depth is found by climbing the parents, so K below M2 below N0 gives "..K". A "+" needs
        // children as well as the expanded flag: an item that loses its last child drops its "+"
        // even if it stays expanded.
        int depth = 0;
        for (QTreeWidgetItem *p = item->parent(); p; p = p->parent())
            ++depth;
        KZContainerNode *node = containerFromItem(item);
        lines << QString(depth, QLatin1Char('.')) + (node ? node->name() : QStringLiteral("?"))
                     + (item->isHidden() ? QStringLiteral("h") : QString())
                     + (item->isExpanded() && item->childCount() ? QStringLiteral("+") : QString());
    }
    return lines;
}

// A scene of named nodes: A, N (expanded) with children M1 and M2 (hidden), M2 with child K, B.
struct Scene
{
    explicit Scene(Document &doc)
    {
        // addNull numbers the base name it is given, so "A" becomes "A0", whereas setName below
        // sets exactly "M1", "M2" and "K". The expected lists and the byName keys use these final
        // names.
        a = doc.addNull(QStringLiteral("A"));
        n = doc.addNull(QStringLiteral("N"));
        m1 = doc.insert(n, new KZMeshNode);
        m1->setName(QStringLiteral("M1"));
        // The false inserts M2 hidden. Its child K has no flag of its own, which lets the tests
        // tell a hidden item from one that merely sits under a hidden parent.
        m2 = doc.insert(n, new KZMeshNode, false);
        m2->setName(QStringLiteral("M2"));
        k = doc.insert(m2, new KZNullNode);
        k->setName(QStringLiteral("K"));
        b = doc.addNull(QStringLiteral("B"));
        // Expanded only now, when the children exist, so that N0 and M2 both show "+" in the
        // starting state.
        n->item()->setExpanded(true);
        m2->item()->setExpanded(true);
        // The casts give the braced list a single element type, without which the loop could not
        // deduce one. The keys are read back from the nodes, after the numbering of names.
        for (KZContainerNode *node : {static_cast<KZContainerNode *>(a), static_cast<KZContainerNode *>(n),
                                      static_cast<KZContainerNode *>(m1), static_cast<KZContainerNode *>(m2),
                                      static_cast<KZContainerNode *>(k), static_cast<KZContainerNode *>(b)})
            byName.insert(node->name(), node);
    }
    // Plain pointers that the scene does not own. After a deletion they remain usable only as long
    // as the history keeps the nodes alive.
    KZNullNode *a, *n, *k, *b;
    KZMeshNode *m1, *m2;
    QHash<QString, KZContainerNode *> byName;
};

// What treeState gives for an untouched Scene, and what every undo back to the start must give
// again. M1, K and the top-level A0 and B0 have no "+" because they have no children.
const QStringList sceneState{"A0", "N0+", ".M1", ".M2h+", "..K", "B0"};

} // namespace

// Each test builds its own document, so indices into the undo stack count only the steps of that
// test. Slots ending in _data supply the rows for the slot of the same name.
class tst_KZNodeCommands : public QObject
{
    Q_OBJECT
private slots:
    void addingGivesANewItemEachTime()
    {
        Document doc(kzscene::Headless);
        KZNullNode *null = doc.addNull();
        KZMeshNode *mesh = doc.addMesh();
        // Locked after the add, outside the history. The item made by the redo must show this
        // later state, so it has to be filled from the node and not from what the node was when
        // first added.
        mesh->setLocked(true);
        doc.stack()->undo();
        // Undo takes away the item but not the node, which is why mesh can still be asked for its
        // item here and after the redo.
        QVERIFY(!mesh->item());
        doc.stack()->redo();
        QTreeWidgetItem *item = mesh->item();
        QCOMPARE(doc.tree()->topLevelItem(1), item);
        QCOMPARE(doc.tree()->currentItem(), item);
        // Columns 0 and 3 carry the same user data, so a click on either leads to the same node.
        // Column 1 shows visibility and column 2 the lock.
        QCOMPARE(item->data(3, Qt::UserRole), item->data(0, Qt::UserRole));
        QCOMPARE(item->checkState(1), Qt::Checked);
        QCOMPARE(item->checkState(2), Qt::Checked);
        // A Null node shows no check boxes.
        QVERIFY(!null->item()->data(1, Qt::CheckStateRole).isValid());
        QCOMPARE(doc.stack()->command(1)->text(), QStringLiteral("Add Node"));
    }

    void undoingAnAddSignalsTheTree()
    {
        Document doc(kzscene::Headless);
        doc.addNull();
        // The spy stores signal arguments as QVariant, so the pointer type must be registered
        // before the spy is made; otherwise the argument could not be read back below.
        qRegisterMetaType<KZNode *>();
        QSignalSpy spy(doc.tree(), &KZTreeWidget::onNodeUpdate);
        doc.stack()->undo();
        QCOMPARE(spy.count(), 1);
        // The signal carries a null node, because the node it would concern has just left the
        // tree.
        QVERIFY(!spy.at(0).at(0).value<KZNode *>());
    }

    void insertedItemIsBoldAndMayBeHidden()
    {
        Document doc(kzscene::Headless);
        Scene scene(doc);
        // Bold marks items placed by insertion under another node; N0, added at the top level,
        // stays in the normal weight.
        QVERIFY(scene.m1->item()->font(0).bold());
        QVERIFY(!scene.n->item()->font(0).bold());
        QVERIFY(scene.m2->item()->isHidden());
        QCOMPARE(treeState(doc), sceneState);
        // Being hidden does not take a mesh off the list: M2 is still there, in tree order after
        // M1.
        QCOMPARE(doc.project()->treeMeshes(), (QList<KZMeshNode *>{scene.m1, scene.m2}));
    }

    void insertWithoutParentKeepsTheNodeInTheTree()
    {
        Document doc(kzscene::Headless);
        auto *orphan = new KZNullNode;
        orphan->setName(QStringLiteral("Orphan"));
        doc.solution()->beginMacro(QStringLiteral("Insert"));
        // With no parent item the node must end up at the top level instead of existing in the
        // lists without an item. Its name stays "Orphan", since inserting does not number names as
        // adding does.
        doc.project()->insertNode(nullptr, orphan, true);
        doc.solution()->endMacro();
        QCOMPARE(doc.outline(), QStringList{"Orphan"});
        QVERIFY(doc.listsOutOfStep().isEmpty());
    }

    void deletingASubtreeAndUndoing()
    {
        Document doc(kzscene::Headless);
        Scene scene(doc);
        // Deleting M2 takes K along, so both must be flagged deleted and both must leave the tree,
        // although only M2 was named.
        doc.project()->deleteNode(scene.m2);
        QVERIFY(scene.m2->isDeleted() && scene.k->isDeleted());
        QVERIFY(!scene.m2->isSelected());
        QCOMPARE(treeState(doc), (QStringList{"A0", "N0+", ".M1", "B0"}));
        QVERIFY(doc.listsOutOfStep().isEmpty());

        doc.stack()->undo();
        QCOMPARE(treeState(doc), sceneState);
        // Undo also makes the restored node the current item, and brings back the hidden and
        // expanded flags that treeState compares.
        QCOMPARE(doc.tree()->currentItem(), scene.m2->item());
        QVERIFY(doc.listsOutOfStep().isEmpty());
        // The brought-back meshes keep their element slots while the command lives.
        const auto *command = static_cast<const KZUndoCommand *>(
            doc.stack()->command(doc.stack()->count() - 1)->child(0));
        // The step on the stack is a macro; the deletion itself is its first child, hence child(0)
        // above.
        QCOMPARE(command->text(), QStringLiteral("Delete Node"));
        // The mesh M2 is held, but the null K is not, even though the same command deleted both.
        QVERIFY(command->heldNodes().contains(scene.m2));
        QVERIFY(!command->heldNodes().contains(scene.k));

        // Top-level node with its subtree.
        doc.project()->deleteNode(scene.n);
        QCOMPARE(treeState(doc), (QStringList{"A0", "B0"}));
        doc.stack()->undo();
        QCOMPARE(treeState(doc), sceneState);
        doc.stack()->redo();
        QCOMPARE(treeState(doc), (QStringList{"A0", "B0"}));
        QVERIFY(doc.listsOutOfStep().isEmpty());
    }

    void deletingClearsTheCurrentTag()
    {
        Document doc(kzscene::Headless);
        KZMeshNode *mesh = doc.addMesh();
        auto *tag = new KZTagBase;
        mesh->appendTag(tag);
        doc.solution()->setCurrentTag(tag);
        // The tag hangs on the mesh being deleted. If it stayed current, the solution would go on
        // pointing at a tag whose node is no longer in the scene.
        doc.project()->deleteNode(mesh);
        QVERIFY(!doc.solution()->currentTag());
    }

    // When the history goes, a command frees what it owns and nothing else.
    void clearingTheHistoryFreesOwnedNodes_data()
    {
        // "action" is a list of words carried out in order, and "freed" names the nodes that must
        // be destroyed when the history is cleared. The rule behind the rows: a node in the tree
        // survives, and one that only the history still holds goes. So an applied delete frees N0
        // with M1, M2 and K, while the same delete undone frees nothing.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("freed");
        QTest::newRow("applied add") << "add" << QStringList();
        QTest::newRow("undone add") << "add undo" << QStringList{"New"};
        QTest::newRow("undone insert") << "insert undo" << QStringList{"New"};
        QTest::newRow("applied delete") << "delete" << QStringList{"N0", "M1", "M2", "K"};
        QTest::newRow("undone delete") << "delete undo" << QStringList();
        QTest::newRow("undone deletes") << "delete delete undo undo" << QStringList();
        QTest::newRow("applied change") << "change" << QStringList{"M1"};
        QTest::newRow("undone change") << "change undo" << QStringList{"New"};
        QTest::newRow("moves") << "move undo" << QStringList();
    }
    void clearingTheHistoryFreesOwnedNodes()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, freed);
        Document doc(kzscene::Headless);
        Scene scene(doc);
        QHash<QString, quint64> handles;
        // Liveness is checked by handle, because the node pointers may dangle once the history is
        // cleared. The handles therefore have to be collected while every node still exists.
        for (auto it = scene.byName.cbegin(); it != scene.byName.cend(); ++it)
            handles.insert(it.key(), it.value()->handle());
        auto *fresh = new KZNullNode;
        fresh->setName(QStringLiteral("New"));
        handles.insert(QStringLiteral("New"), fresh->handle());
        // Rows such as "delete" and "move" never give the fresh node to the project. The test then
        // has to delete it itself, and must not do so in the other rows, where the document or a
        // command owns it.
        bool freshHandedOver = false;

        const QStringList words = action.split(QLatin1Char(' '));
        for (const QString &word : words) {
            if (word == "add") {
                doc.project()->addNode(fresh);
                fresh->setName(QStringLiteral("New"));
                freshHandedOver = true;
            } else if (word == "insert") {
                doc.project()->insertNode(scene.b->item(), fresh, true);
                freshHandedOver = true;
            } else if (word == "delete") {
                // The first "delete" takes N0 with its subtree. A second one finds N0 deleted and
                // takes A0, so "delete delete undo undo" has two separate deletions to bring back.
                doc.project()->deleteNode(doc.project()->contains(scene.m2) && !scene.n->isDeleted()
                                              ? static_cast<KZNode *>(scene.n)
                                              : scene.a);
            } else if (word == "change") {
                // The replacement joins the project's nulls first; the command then puts it in the
                // tree in place of M1. Applied, the history is left holding M1; undone, it is left
                // holding the new null.
                doc.project()->appendNull(fresh);
                fresh->setName(QStringLiteral("New"));
                doc.solution()->pushCommand(new changeNodeCommand(scene.m1, fresh));
                freshHandedOver = true;
            } else if (word == "move") {
                // Mode 1 puts the third argument under the second, so N0 with its subtree goes
                // below B0. A move changes no ownership, hence the empty list in its row.
                QVERIFY(doc.project()->moveNode(1, scene.b, scene.n, false));
            } else if (word == "undo") {
                doc.stack()->undo();
            }
        }
        // Dropping the history destroys the commands, and with them the nodes they own. The check
        // below must come after this.
        doc.solution()->clearUndoStack();

        QStringList gone;
        for (auto it = handles.cbegin(); it != handles.cend(); ++it) {
            if (!KZNodeRegistry::isLive(it.value()))
                gone << it.key();
        }
        // QHash iterates in no fixed order, so both lists are sorted before being compared.
        gone.sort();
        freed.sort();
        QCOMPARE(gone, freed);
        QVERIFY(doc.listsOutOfStep().isEmpty());
        if (!freshHandedOver)
            delete fresh;
    }

    void moving_data()
    {
        // The modes, as the rows show them: 0 appends at the top level and needs no reference, 1
        // puts the node under the reference, 2 places it at the top level before the reference,
        // and 3 places it among the reference's siblings before it. An empty reference name is not
        // in byName and so yields a null pointer.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("moved");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("0 to the end") << 0 << "" << "A0" << QStringList{"N0+", ".M1", ".M2h+", "..K", "B0", "A0"};
        // M2 loses its "+" here because K was its only child.
        QTest::newRow("0 child to top level") << 0 << "" << "K" << QStringList{"A0", "N0+", ".M1", ".M2h", "B0", "K"};
        QTest::newRow("1 under a node") << 1 << "B0" << "N0" << QStringList{"A0", "B0+", ".N0+", "..M1", "..M2h+", "...K"};
        QTest::newRow("2 before the first") << 2 << "A0" << "B0" << QStringList{"B0", "A0", "N0+", ".M1", ".M2h+", "..K"};
        QTest::newRow("2 a child to top level") << 2 << "N0" << "K" << QStringList{"A0", "K", "N0+", ".M1", ".M2h", "B0"};
        QTest::newRow("2 before itself") << 2 << "A0" << "A0" << QStringList{"A0", "N0+", ".M1", ".M2h+", "..K", "B0"};
        QTest::newRow("3 before a sibling") << 3 << "M1" << "K" << QStringList{"A0", "N0+", ".K", ".M1", ".M2h", "B0"};
        // Only the moved item takes its visibility from the call: M2 moved with false becomes
        // ".M2+" without "h", while in the first row it travels inside or beside the moved node
        // untouched and keeps its "h".
        QTest::newRow("3 reorder siblings") << 3 << "M1" << "M2" << QStringList{"A0", "N0+", ".M2+", "..K", ".M1", "B0"};
    }
    void moving()
    {
        QFETCH(int, mode);
        QFETCH(QString, reference);
        QFETCH(QString, moved);
        QFETCH(QStringList, after);
        Document doc(kzscene::Headless);
        Scene scene(doc);
        // "1 under a node" lands under B, which then shows its child.
        QVERIFY(doc.project()->moveNode(mode, scene.byName.value(reference), scene.byName.value(moved), false));
        // Harmless for the undo comparison: B0 has no children again by then, so treeState shows
        // no "+" for it.
        if (mode == 1)
            scene.byName.value(reference)->item()->setExpanded(true);
        QCOMPARE(treeState(doc), after);
        QCOMPARE(doc.tree()->currentItem(), scene.byName.value(moved)->item());
        QVERIFY(doc.listsOutOfStep().isEmpty());
        QCOMPARE(doc.stack()->command(doc.stack()->count() - 1)->text(), QStringLiteral("Move Node"));

        doc.stack()->undo();
        QCOMPARE(treeState(doc), sceneState);
        QVERIFY(doc.listsOutOfStep().isEmpty());
        doc.stack()->redo();
        QCOMPARE(treeState(doc), after);
    }

    void refusedMoves_data()
    {
        // Refusals by reason: a node may not go under itself or a descendant, which would cut a
        // loop out of the tree; mode 1, 2 or 3 needs a reference; mode 2 wants a top-level one and
        // mode 3 one that has a parent; modes outside 0 to 3 do not exist; and deleted nodes may
        // be neither reference nor moved.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("moved");
        QTest::newRow("1 under itself") << 1 << "N0" << "N0";
        QTest::newRow("1 under its own child") << 1 << "M2" << "N0";
        QTest::newRow("1 under its grandchild") << 1 << "K" << "N0";
        QTest::newRow("1 without reference") << 1 << "" << "A0";
        QTest::newRow("2 with a child reference") << 2 << "M1" << "A0";
        QTest::newRow("2 without reference") << 2 << "" << "A0";
        QTest::newRow("3 with a top-level reference") << 3 << "B0" << "A0";
        QTest::newRow("3 into its own subtree") << 3 << "K" << "N0";
        QTest::newRow("3 without reference") << 3 << "" << "K";
        QTest::newRow("unknown mode") << 4 << "B0" << "A0";
        QTest::newRow("negative mode") << -1 << "B0" << "A0";
        QTest::newRow("deleted reference") << 1 << "deleted" << "A0";
        QTest::newRow("deleted node") << 0 << "" << "deleted";
    }
    void refusedMoves()
    {
        QFETCH(int, mode);
        QFETCH(QString, reference);
        QFETCH(QString, moved);
        Document doc(kzscene::Headless);
        Scene scene(doc);
        KZNullNode *deleted = doc.addNull(QStringLiteral("D"));
        doc.project()->deleteNode(deleted);
        // The key is a row's word, not the node's name. The node stays allocated because the
        // delete step in the history still holds it.
        scene.byName.insert(QStringLiteral("deleted"), deleted);
        const int steps = doc.stack()->count();
        QVERIFY(!doc.project()->moveNode(mode, scene.byName.value(reference), scene.byName.value(moved), false));
        // A refused move must leave no empty step on the stack, which the user would otherwise
        // have to undo for nothing.
        QCOMPARE(doc.stack()->count(), steps);
        QCOMPARE(treeState(doc), sceneState);

        // Pushed anyway, the command changes nothing either way.
        doc.solution()->pushCommand(new moveNodeCommand(mode, scene.byName.value(reference),
                                                        scene.byName.value(moved), false));
        QCOMPARE(treeState(doc), sceneState);
        // Undoes just the pushed command and not the deletion before it, so the tree must still
        // equal sceneState, without the extra node.
        doc.stack()->undo();
        QCOMPARE(treeState(doc), sceneState);
        QVERIFY(doc.listsOutOfStep().isEmpty());
    }

    void hiddenMoveLeavesTheCurrentItem()
    {
        Document doc(kzscene::Headless);
        Scene scene(doc);
        doc.tree()->setCurrentItem(scene.a->item());
        QVERIFY(doc.project()->moveNode(1, scene.b, scene.m1, true));
        QVERIFY(scene.m1->item()->isHidden());
        QCOMPARE(scene.m1->item()->parent(), scene.b->item());
        // Moving with the hidden flag must not make the moved item current, unlike the visible
        // moves in moving(), where it becomes current.
        QCOMPARE(doc.tree()->currentItem(), scene.a->item());
        doc.stack()->undo();
        QCOMPARE(treeState(doc), sceneState);
    }

    void changingANodeTakesItsPlace()
    {
        Document doc(kzscene::Headless);
        KZMeshNode *mesh = doc.addMesh();
        auto *modifier = new TestModifier;
        doc.project()->insertModifier(mesh->item(), modifier, true);
        // Locked on the node and ticked on its item, so the null that takes over the item has a
        // state it must clear and the undo has one it must restore.
        modifier->setLocked(true);
        mesh->item()->child(0)->setCheckState(2, Qt::Checked);
        QTreeWidgetItem *item = modifier->item();

        auto *null = new KZNullNode;
        null->setName(QStringLiteral("Frozen"));
        doc.project()->appendNull(null);
        doc.solution()->pushCommand(new changeNodeCommand(modifier, null));
        // The item itself is kept and only changes its node, so its place among its siblings is
        // preserved without removing or inserting anything.
        QCOMPARE(null->item(), item);
        QVERIFY(!modifier->item());
        QCOMPARE(item->text(0), null->name());
        QCOMPARE(containerFromItem(item), null);
        QCOMPARE(item->data(3, Qt::UserRole), item->data(0, Qt::UserRole));
        // checkState also reads Unchecked when a column has no check box at all, as is the case
        // for a null.
        QCOMPARE(item->checkState(1), Qt::Unchecked);
        QCOMPARE(item->checkState(2), Qt::Unchecked);
        QVERIFY(modifier->isDeleted() && !modifier->isSelected());
        QVERIFY(!null->isDeleted() && null->isSelected());
        QVERIFY(doc.project()->treeModifiers().isEmpty());
        QVERIFY(doc.listsOutOfStep().isEmpty());

        doc.stack()->undo();
        QCOMPARE(modifier->item(), item);
        QVERIFY(!null->item());
        QCOMPARE(item->text(0), modifier->name());
        QCOMPARE(item->checkState(1), Qt::Checked);
        QCOMPARE(item->checkState(2), Qt::Checked);
        QCOMPARE(doc.project()->treeModifiers(), QList<KZModifierNode *>{modifier});
        QVERIFY(doc.listsOutOfStep().isEmpty());
    }

    void renamingFollowsTheCurrentEditor()
    {
        Document doc(kzscene::Headless);
        KZNullNode *null = doc.addNull();
        // On the heap so that it can be destroyed while the command is still in the history. The
        // undo that follows must then change the name and the item without touching the old
        // editor.
        auto first = std::make_unique<QLineEdit>();
        null->setEditor(first.get());
        doc.solution()->pushCommand(new renameNodeCommand(null, QStringLiteral("Renamed")));
        QCOMPARE(null->item()->text(0), QStringLiteral("Renamed"));
        QCOMPARE(first->text(), QStringLiteral("Renamed"));

        // The editor the node has now is updated; a destroyed one is simply gone.
        first.reset();
        doc.stack()->undo();
        QCOMPARE(null->name(), QStringLiteral("Null0"));
        QLineEdit second;
        null->setEditor(&second);
        doc.stack()->redo();
        QCOMPARE(second.text(), QStringLiteral("Renamed"));
        QCOMPARE(null->item()->text(0), QStringLiteral("Renamed"));
    }

    void projectTexts_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("model name") << 0;
        QTest::newRow("comment") << 1;
        QTest::newRow("English model name") << 2;
        QTest::newRow("English comment") << 3;
        QTest::newRow("none") << 4;
    }
    void projectTexts()
    {
        QFETCH(int, which);
        Document doc(kzscene::Headless);
        KZProject *project = doc.project();
        // The order of this list must match the numbers in the "which" column, since the expected
        // value is patched in by that index.
        auto texts = [project] {
            return QStringList{project->modelName(), project->comment(), project->modelNameEnglish(),
                               project->commentEnglish()};
        };
        project->setModelName("m");
        project->setComment("c");
        project->setModelNameEnglish("e");
        project->setCommentEnglish("f");
        const QStringList before = texts();
        doc.solution()->pushCommand(new renameKZPNodeCommand(project, "new", which));
        QStringList expected = before;
        // Row 4 selects no text: the command must then leave all four as they were, and the guard
        // keeps the index inside the list.
        if (which >= 0 && which < 4)
            expected[which] = "new";
        QCOMPARE(texts(), expected);
        doc.stack()->undo();
        QCOMPARE(texts(), before);

        doc.solution()->pushCommand(new reinfoNodeCommand(project, "about"));
        QCOMPARE(project->information(), QStringLiteral("about"));
        doc.stack()->undo();
        QCOMPARE(project->information(), QStringLiteral("information"));
    }

    void selectingANode()
    {
        Document doc(kzscene::Headless);
        KZNullNode *first = doc.addNull();
        KZNullNode *second = doc.addNull();
        QCOMPARE(doc.tree()->currentItem(), second->item());
        // The command has to remember what was current before it: adding left the second node
        // current, and undo must return there.
        doc.solution()->pushCommand(new selectNodeCommand(first));
        QCOMPARE(doc.tree()->currentItem(), first->item());
        doc.stack()->undo();
        QCOMPARE(doc.tree()->currentItem(), second->item());
    }

    void visibilityAndLock()
    {
        Document doc(kzscene::Headless);
        KZMeshNode *mesh = doc.addMesh();
        auto *modifier = new TestModifier;
        doc.project()->insertModifier(mesh->item(), modifier, true);
        // A mesh belonging to the modifier; hiding or showing the modifier must carry over to it
        // in both directions.
        KZMeshNode *owned = modifier->attachedMesh(0);

        doc.solution()->pushCommand(new setVisibleCommand(modifier, false));
        QVERIFY(!modifier->isVisible());
        QVERIFY(!owned->isVisible());
        QCOMPARE(modifier->item()->checkState(1), Qt::Unchecked);
        doc.stack()->undo();
        QVERIFY(modifier->isVisible() && owned->isVisible());
        QCOMPARE(modifier->item()->checkState(1), Qt::Checked);
    }

    void lockingAMesh()
    {
        Document doc(kzscene::Headless);
        KZMeshNode *mesh = doc.addMesh();
        doc.solution()->pushCommand(new setLockedCommand(mesh, true));
        QVERIFY(mesh->isLocked());
        QCOMPARE(mesh->item()->checkState(2), Qt::Checked);
        doc.stack()->undo();
        QVERIFY(!mesh->isLocked());
        QCOMPARE(mesh->item()->checkState(2), Qt::Unchecked);
    }

    void blueprintSettings()
    {
        Document doc(kzscene::Headless);
        auto *blueprint = new KZBluePrint;
        doc.project()->addNode(blueprint);
        QCOMPARE(blueprint->name(), QStringLiteral("BluePrint0"));
        QCOMPARE(doc.project()->bluePrints(), QList<KZBluePrint *>{blueprint});
        // Taken by value, so it keeps the old settings while the command changes those of the
        // node.
        const KZBluePrintParam before = blueprint->param();
        KZBluePrintParam after;
        // Fields are given values to set the new parameters apart from the old ones, and the whole
        // struct is compared afterwards, so a field lost on the way shows up.
        after.projection = 1;
        after.textureIndex = 2;
        after.drawOrder = 1;
        after.blendMode = 2;
        after.opacity = 0.25f;
        doc.solution()->pushCommand(new blueprintSetParamCommand(blueprint, after));
        QCOMPARE(doc.stack()->command(doc.stack()->count() - 1)->text(), QStringLiteral("Assign Texture"));
        QVERIFY(blueprint->param() == after);
        doc.stack()->undo();
        QVERIFY(blueprint->param() == before);
    }

    void valueCommandsShowTheValueInTheEditor()
    {
        Document doc(kzscene::Headless);
        auto *flag = new KZBoolNodeContainer;
        auto *count = new KZIntNodeContainer;
        auto *amount = new KZFloatNodeContainer;
        doc.project()->addNode(flag);
        doc.project()->addNode(count);
        doc.project()->addNode(amount);
        QCheckBox box;
        KZSpinBox spin;
        spin.setRange(-100, 100);
        KZDoubleSpinBox doubleSpin;
        flag->setEditor(&box);
        count->setEditor(&spin);
        amount->setEditor(&doubleSpin);
        // The spies count how often each editor reports a change, since commands also write to
        // editors and a panel would react to those reports.
        QSignalSpy toggled(&box, &QCheckBox::toggled);
        QSignalSpy changed(&spin, QOverload<int>::of(&QSpinBox::valueChanged));
        QSignalSpy doubleChanged(&doubleSpin, QOverload<double>::of(&QDoubleSpinBox::valueChanged));

        doc.solution()->pushCommand(new setBoolBoolCommand(flag, true));
        QVERIFY(flag->data() && box.isChecked());
        QCOMPARE(toggled.count(), 1);

        doc.solution()->pushCommand(new setIntIntCommand(count, 7));
        QCOMPARE(count->data(), 7);
        QCOMPARE(spin.value(), 7);
        QCOMPARE(changed.count(), 1);
        doc.stack()->undo();
        QCOMPARE(count->data(), 0);
        QCOMPARE(spin.value(), 0);
        // Still one: the undo set the spin box from 7 back to 0 without emitting valueChanged,
        // whereas applying the command did emit it.
        QCOMPARE(changed.count(), 1);

        doc.solution()->pushCommand(new setFloatFloatCommand(amount, 2.5f));
        QCOMPARE(amount->data(), 2.5f);
        QCOMPARE(doubleSpin.value(), 2.5);
        doc.stack()->undo();
        QCOMPARE(doubleSpin.value(), 0.0);
        // For the float editor neither applying nor undoing emits. The value 2.5 is exact in both
        // float and double, so the plain comparisons above hold.
        QCOMPARE(doubleChanged.count(), 0);
    }

    // A panel slot that pushes a command when its editor changes must not re-enter the undo stack
    // when a redo changes the editor.
    void editorSignalsCannotPushDuringARedo()
    {
        Document doc(kzscene::Headless);
        auto *count = new KZIntNodeContainer;
        doc.project()->addNode(count);
        KZSpinBox spin;
        spin.setRange(-100, 100);
        count->setEditor(&spin);
        int slotRuns = 0;
        // Stands in for a panel. The path to guard against is: a command sets the spin box, the
        // spin box emits, and this slot tries to open a macro and push while that command is still
        // running.
        QObject::connect(&spin, QOverload<int>::of(&QSpinBox::valueChanged), &spin, [&](int value) {
            ++slotRuns;
            KZSolution *solution = KZSolution::instance();
            solution->beginMacro(QStringLiteral("Panel"));
            solution->pushCommand(new setIntIntCommand(count, value));
            solution->endMacro();
        });

        auto expectRefusals = [] {
            // An announced message covers one occurrence, and the test fails if it does not
            // arrive. That is why the pair is announced again before the redo.
            QTest::ignoreMessage(QtWarningMsg, "KZSolution::beginMacro: refused while a command is being applied");
            QTest::ignoreMessage(QtWarningMsg, "KZSolution::pushCommand: refused while a command is being applied");
        };
        expectRefusals();
        doc.solution()->beginMacro(QStringLiteral("Outer"));
        doc.solution()->pushCommand(new setIntIntCommand(count, 5));
        doc.solution()->endMacro();
        QCOMPARE(slotRuns, 1);
        const int steps = doc.stack()->count();
        // Only the outer command is in the step. The slot's own endMacro, whose beginMacro was
        // refused, must not have closed "Outer" early or upset the depth checked next.
        QCOMPARE(doc.stack()->command(steps - 1)->childCount(), 1);
        QCOMPARE(doc.solution()->macroDepth(), 0);
        QVERIFY(!doc.solution()->isApplyingCommand());

        doc.stack()->undo();
        expectRefusals();
        doc.stack()->redo();
        // One run from the first application and one from the redo; the undo in between set the
        // spin box back without emitting.
        QCOMPARE(slotRuns, 2);
        QCOMPARE(doc.stack()->count(), steps);
        QCOMPARE(count->data(), 5);
        // Outside a command the panel pushes as usual.
        spin.setValue(9);
        // The slot's macro is now accepted and becomes one step. The spin box already shows 9 when
        // the command applies it, so no second signal follows.
        QCOMPARE(doc.stack()->count(), steps + 1);
        QCOMPARE(count->data(), 9);
    }
};

// The class is declared with Q_OBJECT in a source file, so its moc output has to be included after
// it, as done below.
KZ_TEST(tst_KZNodeCommands)
#include "tst_kznodecommands.moc"
